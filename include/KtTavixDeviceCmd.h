// The device commands a host passes to IKtTavixDevice::ExecuteCmd and RequestData.
// These values stay inside the library: the command table turns each into the group,
// item and action that travel on the wire. Several commands share one wire triple and
// differ only in their payload. Values missing from the list are not commands.
// The underlying type is fixed so that any int a host passes is a valid value to test.
#ifndef KT_TAVIX_DEVICE_CMD_H
#define KT_TAVIX_DEVICE_CMD_H

enum EKtTavixDeviceCmd : int
{
    // Start-up, identity and discovery.
    eCmdInitDevice = 1,
    eCmdGetVersion = 2,
    eCmdSearchDevice = 3,

    // Image capture, exposure and detect regions.
    eCmdGetImage = 4,
    eCmdSetExpose = 5,
    eCmdGetExpose = 6,
    eCmdSetDetectROI = 7,
    eCmdGetDetectROI = 8,
    eCmdGetQMatrixEx = 9,
    eCmdGetQMatrix = 10,
    eCmdSetDetectThres = 11,
    eCmdGetDetectThres = 12,
    eCmdIsEnableEyeROI = 13,
    eCmdEnableEyeROI = 14,
    eCmdSetExposeThresType = 15,
    eCmdGetExposeThresType = 16,
    eCmdSetExposeThresValue = 17,
    eCmdGetExposeThresValue = 18,

    // Streams: 19 ends a capture and precedes every one-shot detection.
    eCmdStopStream = 19,
    eCmdStartCapture = 20,

    // Image processing switches.
    eCmdEnableEdgeImage = 21,
    eCmdIsEnableEdgeImage = 22,
    eCmdEnableDenoise = 23,
    eCmdIsEnableDenoise = 24,
    eCmdEnableAWB = 25,
    eCmdIsEnableAWB = 26,

    // Network record, system status and trigger.
    eCmdGetConfigEyeNetWork = 27,
    eCmdGetSysStatus = 28,
    eCmdSetTriggerMode = 29,
    eCmdGetTriggerMode = 30,

    // Stored data and algorithm data.
    eCmdReadAlgoInfo = 31,
    eCmdReadAlgoData = 32,
    eCmdWriteCustomData = 33,
    eCmdReadCustomData = 34,
    eCmdReadKeyData = 35,
    eCmdWriteKeyData = 36,
    eCmdReadKernelData = 37,
    eCmdWriteKernelData = 38,

    // Wired network of the sensor.
    eCmdSetEyeAddress = 39,
    eCmdGetEyeAddress = 40,
    eCmdSetEyeMACAddress = 41,
    eCmdGetEyeMACAddress = 42,
    eCmdSetEyeAddress2Text = 43,
    eCmdSetEyeAddress2 = 44,
    eCmdGetEyeAddress2 = 45,

    // Third server that may receive the sensor's images, and Wi-Fi.
    eCmdSetThirdServerAddress = 46,
    eCmdGetThirdServerAddress = 47,
    eCmdSetThirdServerPort = 48,
    eCmdGetThirdServerPort = 49,
    eCmdSetThirdTransImage = 50,
    eCmdGetThirdTransImage = 51,
    eCmdConfigWifiInfo = 52,
    eCmdGetConfigWifiInfo = 53,

    // Picture transfer mode, name, reset, gap and second adapter.
    eCmdEnableTransPicMode = 54,
    eCmdIsEnableTransPicMode = 55,
    eCmdRenameDeviceName = 56,
    eCmdResetDevice = 57,
    eCmdSetGap = 58,
    eCmdGetGap = 59,
    eCmdSetNetWorkAdapter = 60,
    eCmdGetNetWorkAdapter = 61,

    // Shape detections (all group 1, item 7, action 3).
    eCmdDetectLine = 62,
    eCmdReserved63 = 63,
    eCmdDetectRect = 65,
    eCmdDetectTriangle = 66,
    eCmdDetectWorkpieceSlot = 67,
    eCmdReserved68 = 68,
    eCmdReserved69 = 69,

    // Detection parameters of the detect objects and the 3D model.
    eCmdSetLineDetectDistance = 70,
    eCmdSetRectDetectDistance = 71,
    eCmdSet3DModelDetectDistance = 72,
    eCmdSet3DModelThres = 73,
    eCmdSet3DModelMinSide = 74,
    eCmdSet3DModelData = 75,
    eCmdSetWorkpieceSlotDetectDistance = 76,
    eCmdSetCowNippleParam = 77,
    eCmdSetCatchDirect = 78,
    eCmdReserved79 = 79,
    eCmdGetCatchDirect = 80,
    eCmdSendMachineDataFile = 81,
    eCmdSendWorkpieceStandardFile = 82,
    eCmdSetTriangleDetectDistance = 84,
    eCmdReserved85 = 85,
    eCmdReserved86 = 86,
    eCmdReserved87 = 87,
    eCmdReserved88 = 88,

    // One-shot detections and the detection stream.
    eCmdDetect = 89,
    eCmdReserved90 = 90,
    eCmdDetectProduce = 91,
    eCmdStartDetect = 94,
    eCmdStopDetect = 95,
    eCmdReserved96 = 96,
    eCmdSwitchDetectType = 97,
    eCmdReserved98 = 98,
    eCmdReserved99 = 99,
    eCmdReserved100 = 100,

    // Multi-eye data, frame rate and detection switches.
    eCmdWriteMultiEyeData = 101,
    eCmdReadMultiEyeData = 102,
    eCmdReserved103 = 103,
    eCmdSetFrameRate = 104,
    eCmdGetFrameRate = 105,
    eCmdEnableAcc = 106,
    eCmdEnableDynamicROI = 107,
    eCmdReserved108 = 108,
    eCmdReserved109 = 109,
    eCmdSetDebugCode = 110,
    eCmdSetLogType = 111,
    eCmdSetDetectMode = 113,
    eCmdEnableEnhancedDetection = 114,
    eCmdIsEnableEnhancedDetection = 115,
    eCmdEnableLowLevelLaserDetect = 116,
    eCmdIsEnableLowLevelLaserDetect = 117,
    eCmdSetRobotCalibParam = 118,
    eCmdGetRobotCalibParam = 119,
    // Sent in place of eCmdDetect when a detection is repeated after a reconnection.
    eCmdRepeatDetect = 120,
    eCmdSetLaserDetectMode = 121,
    eCmdGetFixDisparity = 122,

    // Commands that no operation of the library sends.
    eCmdReserved123 = 123,
    eCmdReserved124 = 124,
    eCmdReserved125 = 125,
    eCmdReserved126 = 126,
    eCmdReserved128 = 128,
    eCmdReserved129 = 129,
    eCmdReserved130 = 130,
    eCmdReserved131 = 131,
    eCmdReserved132 = 132,
    eCmdReserved133 = 133,
    eCmdReserved134 = 134,
    eCmdReserved135 = 135,

    // Object count and camera gain.
    eCmdSetDetectObjectCount = 138,
    eCmdSetCameraGain = 145,
    eCmdGetCameraGain = 146,
    eCmdReserved147 = 147,
    eCmdReserved148 = 148
};

#endif
