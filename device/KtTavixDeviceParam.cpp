// The parameter family: each setter sends one value with one command, each getter reads
// the reply record that the command's reply handler filled.
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtTavixDeviceFacade.h"

namespace
{
constexpr unsigned int kBusyAttempts = 3;

// The family's members: command, payload form, refused while streaming.
const SKtParamCommand c_setExpose = {eCmdSetExpose, ePayloadWord, true};
const SKtParamCommand c_getExpose = {eCmdGetExpose, ePayloadWord, true};
const SKtParamCommand c_enableAWB = {eCmdEnableAWB, ePayloadWord, true};
const SKtParamCommand c_isEnableAWB = {eCmdIsEnableAWB, ePayloadWord, true};
const SKtParamCommand c_setFrameRate = {eCmdSetFrameRate, ePayloadWord, true};
const SKtParamCommand c_getFrameRate = {eCmdGetFrameRate, ePayloadWord, true};
const SKtParamCommand c_enableAcc = {eCmdEnableAcc, ePayloadByte, true};
const SKtParamCommand c_enableDenoise = {eCmdEnableDenoise, ePayloadWord, true};
const SKtParamCommand c_enableTransPicMode = {eCmdEnableTransPicMode, ePayloadBool, true};
const SKtParamCommand c_enableDynamicROI = {eCmdEnableDynamicROI, ePayloadByte, true};
const SKtParamCommand c_setTriggerMode = {eCmdSetTriggerMode, ePayloadWord, true};
const SKtParamCommand c_getTriggerMode = {eCmdGetTriggerMode, ePayloadWord, true};
const SKtParamCommand c_setRobotCalib = {eCmdSetRobotCalibParam, ePayloadWord, true};
const SKtParamCommand c_getRobotCalib = {eCmdGetRobotCalibParam, ePayloadWord, true};
const SKtParamCommand c_setLaserDetectMode = {eCmdSetLaserDetectMode, ePayloadWord, true};
const SKtParamCommand c_setDetectObjectCount = {eCmdSetDetectObjectCount, ePayloadWord, true};
const SKtParamCommand c_setCameraGain = {eCmdSetCameraGain, ePayloadWord, true};
const SKtParamCommand c_getCameraGain = {eCmdGetCameraGain, ePayloadWord, false};
const SKtParamCommand c_setDetectMode = {eCmdSetDetectMode, ePayloadWord, false};
const SKtParamCommand c_setDetectThres = {eCmdSetDetectThres, ePayloadWord, false};
const SKtParamCommand c_getDetectThres = {eCmdGetDetectThres, ePayloadWord, false};
const SKtParamCommand c_enableEyeROI = {eCmdEnableEyeROI, ePayloadBool, false};
const SKtParamCommand c_isEnableEyeROI = {eCmdIsEnableEyeROI, ePayloadWord, false};
const SKtParamCommand c_enableEdgeImage = {eCmdEnableEdgeImage, ePayloadBool, false};
const SKtParamCommand c_isEnableEdgeImage = {eCmdIsEnableEdgeImage, ePayloadWord, false};
const SKtParamCommand c_setExposeThresType = {eCmdSetExposeThresType, ePayloadWord, false};
const SKtParamCommand c_setExposeThresValue = {eCmdSetExposeThresValue, ePayloadWord, false};
const SKtParamCommand c_getExposeThresType = {eCmdGetExposeThresType, ePayloadWord, false};
const SKtParamCommand c_getExposeThresValue = {eCmdGetExposeThresValue, ePayloadWord, false};
const SKtParamCommand c_enableEnhancedDetection = {eCmdEnableEnhancedDetection, ePayloadWord, false};
const SKtParamCommand c_enableLowLevelLaser = {eCmdEnableLowLevelLaserDetect, ePayloadWord, false};
const SKtParamCommand c_setGap = {eCmdSetGap, ePayloadWord, false};
const SKtParamCommand c_setDebugCode = {eCmdSetDebugCode, ePayloadWord, true};
const SKtParamCommand c_setLogType = {eCmdSetLogType, ePayloadWord, true};
const SKtParamCommand c_setDetectROI = {eCmdSetDetectROI, ePayloadWord, true};
const SKtParamCommand c_switchDebugMode = {eCmdEnableTransPicMode, ePayloadWord, false};

uint32_t ReplyWord(const SKtTavixNotifyData& reply, unsigned int offset)
{
    uint32_t word = 0;
    memcpy(&word, reply.data + offset, sizeof(word));
    return word;
}
}

int CKtTavixDevice::_SendBytes(const SKtParamCommand& param, const void* data, unsigned int length)
{
    if (const int refused = _CheckCommand(param.refusedWhileStreaming))
        return refused;
    return _ExecuteCmd(param.command, static_cast<unsigned char*>(const_cast<void*>(data)), length, g_nTavixWaitForever);
}

int CKtTavixDevice::_SendParam(const SKtParamCommand& param, uint32_t value)
{
    switch (param.payload)
    {
    case ePayloadByte:
    {
        const unsigned char byte = static_cast<unsigned char>(value);
        return _SendBytes(param, &byte, sizeof(byte));
    }
    case ePayloadBool:
        value = value != 0 ? 1 : 0;
        break;
    case ePayloadWord:
        break;
    }
    return _SendBytes(param, &value, sizeof(value));
}

int CKtTavixDevice::_ReadParam(const SKtParamCommand& param, SKtTavixNotifyData& reply)
{
    if (const int refused = _CheckCommand(param.refusedWhileStreaming))
        return refused;
    return RequestData(param.command, nullptr, 0, reply);
}

int CKtTavixDevice::_ReadFlag(EKtTavixDeviceCmd cmd, int* code)
{
    SKtTavixNotifyData reply;
    int flag = 0;
    const int result = RequestData(cmd, nullptr, 0, reply);
    if (result == 0)
        flag = reply.data[0];
    if (code)
        *code = result;
    return flag;
}

int CKtTavixDevice::_SendWithBusyRetry(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length,
                                       bool virtualPath)
{
    int result = KT_E_SENSOR_BUSY;
    unsigned int attempts = 0;
    while (attempts < kBusyAttempts && result == KT_E_SENSOR_BUSY)
    {
        result = virtualPath ? ExecuteCmd(cmd, data, length, true, g_nTavixWaitForever)
                             : _ExecuteCmd(cmd, data, length, g_nTavixWaitForever);
        ++attempts;
    }
    if (result != 0)
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: Execute Failed: %d", static_cast<void*>(this), result);
    else if (attempts > 1)
        KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: Failed Times %d", static_cast<void*>(this),
                             static_cast<int>(attempts - 1));
    return result;
}

int CKtTavixDevice::SetExpose(EKtNLExposeMode mode, unsigned int value)
{
    if (const int refused = _CheckCommand(c_setExpose.refusedWhileStreaming))
        return refused;
    uint32_t payload[2] = {static_cast<uint32_t>(mode), value};
    return _SendWithBusyRetry(c_setExpose.command, reinterpret_cast<unsigned char*>(payload), sizeof(payload), false);
}

int CKtTavixDevice::GetExpose(EKtNLExposeMode& mode, unsigned int& value)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_getExpose, reply);
    if (result == 0)
    {
        mode = static_cast<EKtNLExposeMode>(ReplyWord(reply, 0));
        value = ReplyWord(reply, 4);
    }
    return result;
}

int CKtTavixDevice::EnableAWB(unsigned char on)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    uint32_t word = on;
    return ExecuteCmd(c_enableAWB.command, reinterpret_cast<unsigned char*>(&word), sizeof(word), true, g_nTavixWaitForever);
}

int CKtTavixDevice::IsEnableAWB(unsigned char& on)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_isEnableAWB, reply);
    if (result == 0)
        on = reply.data[0];
    return result;
}

int CKtTavixDevice::SetFrameRate(unsigned short rate)
{
    return _SendParam(c_setFrameRate, rate);
}

int CKtTavixDevice::GetFrameRate(unsigned short& rate)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_getFrameRate, reply);
    if (result == 0)
        rate = static_cast<unsigned short>(ReplyWord(reply, 0) & 0xFFFFu);
    return result;
}

int CKtTavixDevice::EnableAcc(unsigned char on)
{
    return _SendParam(c_enableAcc, on);
}

int CKtTavixDevice::EnableDenoise(unsigned char on)
{
    return _SendParam(c_enableDenoise, on);
}

int CKtTavixDevice::IsEnableDenoise()
{
    return 0;
}

int CKtTavixDevice::EnableTransPicMode(unsigned char on)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    uint32_t word = on != 0 ? 1 : 0;
    return ExecuteCmd(c_enableTransPicMode.command, reinterpret_cast<unsigned char*>(&word), sizeof(word), true,
                      g_nTavixWaitForever);
}

int CKtTavixDevice::IsEnableTransPicMode(int* code)
{
    if (IsAutoDetecting())
        return 0;
    return _ReadFlag(eCmdIsEnableTransPicMode, code);
}

int CKtTavixDevice::EnableDynamicROI(unsigned char on)
{
    return _SendParam(c_enableDynamicROI, on);
}

int CKtTavixDevice::SetTriggerMode(unsigned int mode)
{
    return _SendParam(c_setTriggerMode, mode);
}

int CKtTavixDevice::GetTriggerMode(unsigned int& mode)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_getTriggerMode, reply);
    if (result == 0)
        mode = ReplyWord(reply, 0);
    return result;
}

int CKtTavixDevice::SetRobotCalibParam(double* param)
{
    if (!param)
        return KT_E_DATA_MISSING;
    return _SendBytes(c_setRobotCalib, param, 16 * sizeof(double));
}

int CKtTavixDevice::GetRobotCalibParam(double* param)
{
    if (!param)
        return KT_E_DATA_MISSING;
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_getRobotCalib, reply);
    if (result == 0)
        memcpy(param, reply.data, 16 * sizeof(double));
    return result;
}

int CKtTavixDevice::SetLaserDetectMode(unsigned char mode)
{
    return _SendParam(c_setLaserDetectMode, mode);
}

int CKtTavixDevice::SetDetectObjectCount(unsigned int count)
{
    return _SendParam(c_setDetectObjectCount, count);
}

int CKtTavixDevice::SetCameraGain(unsigned int camera, unsigned short gain)
{
    (void)camera;
    return _SendParam(c_setCameraGain, gain);
}

int CKtTavixDevice::GetCameraGain(unsigned int camera, unsigned short& gain)
{
    (void)camera;
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_getCameraGain, reply);
    if (result == 0)
        gain = static_cast<unsigned short>(ReplyWord(reply, 0) & 0xFFFFu);
    return result;
}

int CKtTavixDevice::SetDetectMode(unsigned int mode)
{
    return _SendParam(c_setDetectMode, mode);
}

int CKtTavixDevice::SetDetectThres(int first, int second)
{
    uint32_t payload[2] = {static_cast<uint32_t>(first), static_cast<uint32_t>(second)};
    return _SendBytes(c_setDetectThres, payload, sizeof(payload));
}

int CKtTavixDevice::GetDetectThres(int& first, int& second)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_getDetectThres, reply);
    if (result == 0)
    {
        first = static_cast<int>(ReplyWord(reply, 0));
        second = static_cast<int>(ReplyWord(reply, 4));
    }
    return result;
}

int CKtTavixDevice::EnableEyeROI(bool on)
{
    return _SendParam(c_enableEyeROI, on);
}

int CKtTavixDevice::IsEnableEyeROI(bool& on)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_isEnableEyeROI, reply);
    if (result == 0)
        on = reply.data[0] != 0;
    return result;
}

int CKtTavixDevice::EnableEdgeImage(bool on)
{
    return _SendParam(c_enableEdgeImage, on);
}

int CKtTavixDevice::IsEnableEdgeImage(bool& on)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(c_isEnableEdgeImage, reply);
    if (result == 0)
        on = reply.data[0] != 0;
    return result;
}

int CKtTavixDevice::SetExposeThres(EKtExposeThresType type, unsigned int value)
{
    int result = _SendParam(c_setExposeThresType, static_cast<uint32_t>(type));
    if (result == 0 && type == eExposeThresTypeWithValue)
        result = _SendParam(c_setExposeThresValue, value);
    return result;
}

int CKtTavixDevice::GetExposeThres(EKtExposeThresType& type, unsigned int& value)
{
    SKtTavixNotifyData reply;
    int result = _ReadParam(c_getExposeThresType, reply);
    if (result != 0)
        return result;
    type = static_cast<EKtExposeThresType>(ReplyWord(reply, 0));
    result = _ReadParam(c_getExposeThresValue, reply);
    if (result != 0)
        return result;
    value = ReplyWord(reply, 0);
    return 0;
}

int CKtTavixDevice::EnableEnhancedDetection(unsigned char on)
{
    return _SendParam(c_enableEnhancedDetection, on);
}

int CKtTavixDevice::IsEnableEnhancedDetection(int* code)
{
    return _ReadFlag(eCmdIsEnableEnhancedDetection, code);
}

int CKtTavixDevice::EnableLowLevelLaserDetect(unsigned char on)
{
    return _SendParam(c_enableLowLevelLaser, on);
}

int CKtTavixDevice::IsEnableLowLevelLaserDetect(int* code)
{
    return _ReadFlag(eCmdIsEnableLowLevelLaserDetect, code);
}

int CKtTavixDevice::SetGap(unsigned int gap)
{
    return _SendParam(c_setGap, gap);
}

int CKtTavixDevice::GetGap(int* code)
{
    SKtTavixNotifyData reply;
    int gap = 0;
    const int result = RequestData(eCmdGetGap, nullptr, 0, reply);
    if (result == 0)
        gap = static_cast<int>(ReplyWord(reply, 0));
    if (code)
        *code = result;
    return gap;
}

int CKtTavixDevice::SetDebugCode(double code)
{
    return _SendBytes(c_setDebugCode, &code, sizeof(code));
}

int CKtTavixDevice::SetLogType(unsigned int type)
{
    return _SendParam(c_setLogType, type);
}

int CKtTavixDevice::SetDetectROI(const SKtNLROIRect& left, const SKtNLROIRect& right)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    if (m_info.HasROIs(left, right))
        return 0;
    SKtNLROIRect payload[2] = {left, right};
    const int result =
        _SendWithBusyRetry(c_setDetectROI.command, reinterpret_cast<unsigned char*>(payload), sizeof(payload), true);
    if (result == 0)
        _UpdateROIInfo();
    return result;
}

int CKtTavixDevice::GetDetectROI(SKtNLROIRect& left, SKtNLROIRect& right)
{
    const int result = _UpdateROIInfo();
    if (result != 0)
        return result;
    m_info.GetROIs(left, right);
    return 0;
}

int CKtTavixDevice::EnableFlashLight(unsigned char on)
{
    (void)on;
    return KT_E_NOT_SUPPORTED;
}

void CKtTavixDevice::SetTransImageQuality(EKtNLImageCompress quality)
{
    m_transImageQuality = static_cast<int>(quality);
}

EKtNLImageCompress CKtTavixDevice::GetTransImageQuality()
{
    return static_cast<EKtNLImageCompress>(m_transImageQuality.load());
}

int CKtTavixDevice::_SwitchDebugMode(unsigned char on)
{
    return _SendParam(c_switchDebugMode, on);
}
