// A whole session against the emulated sensor: open and initialise, read the sensor's
// information, set and read back every parameter, detect once, stream a thousand frames
// with unwrapped time stamps, close.
#include <cmath>

#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// A single test takes one device through its whole life, and its steps depend on their order. The
// config fixes what the sensor will report, OpenDevice connects to it, and each setting is then
// written and checked, either through its getter or in the payload that m_simDevice recorded.
// Settings stay in force from step to step, so those that would slow or hold back the stream are
// set to 0 before StartDetect. The stream is checked frame by frame against values computed from
// the config, and Close comes last because it makes later calls fail.
class SessionTest : public DeviceTest
{
};

TEST_F(SessionTest, OpensReadsConfiguresDetectsStreamsAndCloses)
{
    SSimDeviceConfig config;
    config.clockVariant = 2;          // 1 us ticks, wrapping at 0x7FFFF
    config.firstTimeStamp = 0x7F000;  // wraps after a few frames
    config.ticksPerFrame = 1000;
    config.firstFrameIndex = 4090;    // wraps after six frames
    config.framesPerSecond = 0;
    config.streamFrameLimit = 1000;
    config.fixDisparity = 42;
    OpenDevice("127.41.0.1", config, 0x112);

    // Information read during initialisation.
    const SKtNLTavixDeviceInfoEx* info = m_device->GetDeviceInfo();
    // The test configures none of these strings: they are what the emulated sensor reports by
    // itself. The disparity of 42 and the Q matrix, in contrast, are compared with the config.
    EXPECT_STREQ("SIMDEV0001", info->deviceId);
    EXPECT_STREQ("desc-1.0", info->version);
    EXPECT_EQ(1u, static_cast<unsigned int>(m_device->GetSystemStatus()));
    EXPECT_EQ(42, m_device->GetFixDisparity());
    double q[16];
    ASSERT_EQ(0, m_device->GetQMatrix(q));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(config.qMatrix[i], q[i]) << i;
    SKtNLVersionInfo version;
    // Zeroed first, so that the strings compared below can only come from GetVersion.
    memset(&version, 0, sizeof(version));
    ASSERT_EQ(0, m_device->GetVersion(version));
    EXPECT_STREQ("app-1.0", version.appVersion);
    EXPECT_STREQ("product-1.0", version.productVersion);

    // Every parameter, set and read back.
    ASSERT_EQ(0, m_device->SetExpose(static_cast<EKtNLExposeMode>(2), 777));
    // Starts at 0, not at the expected 2, so a getter that returns success without writing its
    // output is noticed. The outputs below follow the same pattern, such as rate starting at 0
    // before 30 is expected.
    EKtNLExposeMode mode = static_cast<EKtNLExposeMode>(0);
    unsigned int exposure = 0;
    ASSERT_EQ(0, m_device->GetExpose(mode, exposure));
    EXPECT_EQ(2u, static_cast<unsigned int>(mode));
    EXPECT_EQ(777u, exposure);

    ASSERT_EQ(0, m_device->EnableAWB(1));
    unsigned char awb = 0;
    ASSERT_EQ(0, m_device->IsEnableAWB(awb));
    EXPECT_EQ(1, awb);

    ASSERT_EQ(0, m_device->SetFrameRate(30));
    unsigned short rate = 0;
    ASSERT_EQ(0, m_device->GetFrameRate(rate));
    EXPECT_EQ(30, rate);

    ASSERT_EQ(0, m_device->EnableTransPicMode(1));
    // This getter returns the value itself and reports its status through the pointer. Starting at
    // -5 shows that the 0 expected below was really stored.
    int code = -5;
    EXPECT_EQ(1, m_device->IsEnableTransPicMode(&code));
    EXPECT_EQ(0, code);

    ASSERT_EQ(0, m_device->SetTriggerMode(3));
    unsigned int trigger = 0;
    ASSERT_EQ(0, m_device->GetTriggerMode(trigger));
    EXPECT_EQ(3u, trigger);

    double calib[16];
    // The values 0, 1.5, 3 up to 22.5 all differ, so a misplaced element shows, and a double holds
    // each exactly, so the bytes can be compared.
    for (int i = 0; i < 16; ++i)
        calib[i] = i * 1.5;
    ASSERT_EQ(0, m_device->SetRobotCalibParam(calib));
    double calibBack[16] = {};
    ASSERT_EQ(0, m_device->GetRobotCalibParam(calibBack));
    EXPECT_EQ(0, memcmp(calib, calibBack, sizeof(calib)));

    ASSERT_EQ(0, m_device->SetCameraGain(0, 12));
    unsigned short gain = 0;
    ASSERT_EQ(0, m_device->GetCameraGain(0, gain));
    EXPECT_EQ(12, gain);

    // The negative value shows that the sign survives the way to the sensor and back.
    ASSERT_EQ(0, m_device->SetDetectThres(-5, 9));
    int thresA = 0;
    int thresB = 0;
    ASSERT_EQ(0, m_device->GetDetectThres(thresA, thresB));
    EXPECT_EQ(-5, thresA);
    EXPECT_EQ(9, thresB);

    ASSERT_EQ(0, m_device->EnableEyeROI(true));
    bool eyeROI = false;
    ASSERT_EQ(0, m_device->IsEnableEyeROI(eyeROI));
    EXPECT_TRUE(eyeROI);

    ASSERT_EQ(0, m_device->EnableEdgeImage(true));
    bool edge = false;
    ASSERT_EQ(0, m_device->IsEnableEdgeImage(edge));
    EXPECT_TRUE(edge);

    ASSERT_EQ(0, m_device->SetExposeThres(eExposeThresTypeWithValue, 500));
    EKtExposeThresType thresType = static_cast<EKtExposeThresType>(9);
    unsigned int thresValue = 0;
    ASSERT_EQ(0, m_device->GetExposeThres(thresType, thresValue));
    EXPECT_EQ(eExposeThresTypeWithValue, thresType);
    EXPECT_EQ(500u, thresValue);

    ASSERT_EQ(0, m_device->EnableEnhancedDetection(1));
    EXPECT_EQ(1, m_device->IsEnableEnhancedDetection(&code));
    EXPECT_EQ(0, code);
    ASSERT_EQ(0, m_device->EnableLowLevelLaserDetect(1));
    EXPECT_EQ(1, m_device->IsEnableLowLevelLaserDetect(&code));
    EXPECT_EQ(0, code);

    ASSERT_EQ(0, m_device->SetGap(17));
    EXPECT_EQ(17, m_device->GetGap(&code));
    EXPECT_EQ(0, code);

    // All eight numbers differ, so swapping the two rectangles, or two fields within one, makes
    // the comparisons fail.
    const SKtNLROIRect left = {10, 600, 20, 400};
    const SKtNLROIRect right = {30, 700, 40, 500};
    ASSERT_EQ(0, m_device->SetDetectROI(left, right));
    SKtNLROIRect leftBack = {};
    SKtNLROIRect rightBack = {};
    ASSERT_EQ(0, m_device->GetDetectROI(leftBack, rightBack));
    EXPECT_EQ(0, memcmp(&left, &leftBack, sizeof(left)));
    EXPECT_EQ(0, memcmp(&right, &rightBack, sizeof(right)));

    // The setters without a getter reach the sensor with their payloads.
    ASSERT_EQ(0, m_device->EnableDenoise(1));
    ASSERT_EQ(0, m_device->EnableAcc(1));
    ASSERT_EQ(0, m_device->EnableDynamicROI(1));
    ASSERT_EQ(0, m_device->SetLaserDetectMode(2));
    ASSERT_EQ(0, m_device->SetDetectObjectCount(4));
    ASSERT_EQ(0, m_device->SetDetectMode(6));
    ASSERT_EQ(0, m_device->SetDebugCode(2.5));
    ASSERT_EQ(0, m_device->SetLogType(8));
    // The payload widths differ by setter: the denoise flag is compared through Le32, the next two
    // flags are one byte each, and the debug code is the raw bytes of a double.
    EXPECT_EQ(Le32(1), m_simDevice->Parameter(4, 15, 1));
    EXPECT_EQ(Bytes{1}, m_simDevice->Parameter(6, 19, 1));
    EXPECT_EQ(Bytes{1}, m_simDevice->Parameter(6, 18, 1));
    EXPECT_EQ(Le32(2), m_simDevice->Parameter(6, 33, 3));
    EXPECT_EQ(Le32(4), m_simDevice->Parameter(8, 22, 1));
    EXPECT_EQ(Le32(6), m_simDevice->Parameter(6, 21, 1));
    EXPECT_EQ(ToBytes(2.5), m_simDevice->Parameter(8, 8, 1));
    EXPECT_EQ(Le32(8), m_simDevice->Parameter(8, 18, 1));

    // One-shot detection of a laser line.
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    IKtDetectResult* oneShot = nullptr;
    ASSERT_EQ(0, m_device->Detect(nullptr, 0, &oneShot));
    ASSERT_NE(nullptr, oneShot);
    // The cast gives another view of the same object, so only oneShot is released, and the points
    // are read before that.
    IKtDetectLaserResult* laser = dynamic_cast<IKtDetectLaserResult*>(oneShot);
    ASSERT_NE(nullptr, laser);
    int count = 0;
    const SKtNL3DPosition* points = laser->Get3DResult(eData3DPosition, count);
    ASSERT_EQ(64, count);
    EXPECT_DOUBLE_EQ(CSimLineSource::PointX(5), points[5].point.x);
    EXPECT_DOUBLE_EQ(CSimLineSource::LineHeight(0), points[5].point.z);
    KtSafeRelease(&oneShot);

    // A thousand streamed frames whose raw counters wrap, once the emulator, which applies
    // the trigger mode and the frame rate, runs free as fast as it can again.
    ASSERT_EQ(0, m_device->SetTriggerMode(0));
    ASSERT_EQ(0, m_device->SetFrameRate(0));
    ASSERT_EQ(0, m_device->StartDetect(0));
    EXPECT_TRUE(m_device->IsAutoDetecting());
    for (uint64_t frame = 0; frame < config.streamFrameLimit; ++frame)
    {
        IKtDetectResult* result = nullptr;
        ASSERT_EQ(0, m_device->GetAutoDetectResult(&result, kWaitMs)) << "frame " << frame;
        // The expected value never wraps. Frame 5 gives 520192 + 5000 = 525192, already past
        // 0x7FFFF (524287), and frame 999 gives 1519192, by which time the raw counter has wrapped
        // twice. The frame index likewise goes on from 4095 to 4096 at frame 6.
        const uint64_t ticks = config.firstTimeStamp + frame * config.ticksPerFrame;
        EXPECT_EQ(ticks, result->GetTimeStamp()) << "frame " << frame;
        EXPECT_EQ(config.firstFrameIndex + frame, result->GetFrameIndex()) << "frame " << frame;
        // Points are checked on frames 0, 250, 500 and 750 only; the counters are checked on each
        // frame.
        if (frame % 250 == 0)
        {
            IKtDetectLaserResult* line = dynamic_cast<IKtDetectLaserResult*>(result);
            ASSERT_NE(nullptr, line);
            const SKtNL3DPosition* streamed = line->Get3DResult(eData3DPosition, count);
            ASSERT_EQ(64, count);
            // The height follows the stream's own count from 0, so frame 0 expects the same
            // LineHeight(0) as the one-shot result before it.
            EXPECT_DOUBLE_EQ(CSimLineSource::LineHeight(frame), streamed[0].point.z);
        }
        KtSafeRelease(&result);
    }
    ASSERT_EQ(0, m_device->StopDetect());
    EXPECT_FALSE(m_device->IsAutoDetecting());

    m_device->Close();
    EXPECT_FALSE(m_device->IsOpen());
    // The same setter succeeded while the device was open; after Close it has to return an error.
    EXPECT_EQ(KT_E_BROKEN, m_device->SetGap(1));
}
}
