// Supervised streaming: with recovery on, a stream whose connection drops, or whose sensor
// restarts, runs again without the host's help and says so; with it off, nothing happens
// by itself.
#include "KtStreamStats.h"
#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
class StreamRecoveryTest : public DeviceTest
{
protected:
    void StartStream(const std::string& address, bool recovery)
    {
        SSimDeviceConfig config;
        config.framesPerSecond = 200;
        OpenDevice(address, config);
        m_notify = new CNotifyRecorder();
        m_device->SetNotify(m_notify);
        ASSERT_EQ(0, KtEnableStreamRecovery(m_device, recovery));
        ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
        ASSERT_EQ(0, m_device->StartDetect(0));
        ASSERT_EQ(0, TakeResult());
    }
    void TearDown() override
    {
        if (m_device)
            m_device->SetNotify(nullptr);
        KtSafeRelease(&m_notify);
        DeviceTest::TearDown();
    }

    // Takes one result; the code of the wait.
    int TakeResult(unsigned int timeout = kWaitMs)
    {
        IKtDetectResult* result = nullptr;
        const int code = m_device->GetAutoDetectResult(&result, timeout);
        KtSafeRelease(&result);
        return code;
    }

    // Takes results until one arrives after the stream came back, waiting through recovery.
    int TakeResultAfterRecovery()
    {
        int code = KT_E_RECOVERING;
        for (int attempt = 0; attempt < 50 && (code == KT_E_RECOVERING || code == KT_E_TIMEOUT); ++attempt)
            code = TakeResult(200);
        return code;
    }

    CNotifyRecorder* m_notify = nullptr; // one reference
};

TEST_F(StreamRecoveryTest, StreamRunsAgainAfterADropOrASensorRestart)
{
    int index = 0;
    for (bool restart : {false, true})
    {
        SCOPED_TRACE(restart ? "restart" : "drop");
        StartStream("127.61.6." + std::to_string(++index), true);
        const unsigned int initialisations = m_simDevice->Initialisations();
        if (restart)
            m_simDevice->Restart();
        else
            m_sensor->DropClient();
        ASSERT_TRUE(m_notify->WaitFor(eDeviceRecoveryRestored));
        // The restarted stream sends, and its frames reach the host.
        EXPECT_TRUE(m_simDevice->WaitForFramesSent(2, kWaitMs));
        EXPECT_EQ(0, TakeResultAfterRecovery());
        const std::vector<EKtDeviceWorkStatus> statuses = m_notify->Statuses();
        const auto seen = [&](EKtDeviceWorkStatus status) {
            return std::count(statuses.begin(), statuses.end(), status);
        };
        EXPECT_GE(seen(eDeviceBroken), 1);
        EXPECT_GE(seen(eDeviceRecoveryConnecting), 1);
        EXPECT_EQ(restart ? 1 : 0, seen(eDeviceRecoveryReinitialised));
        EXPECT_EQ(initialisations + (restart ? 1u : 0u), m_simDevice->Initialisations());
        EXPECT_TRUE(m_device->IsAutoDetecting());
        EXPECT_EQ(0, m_device->StopDetect());
        TearDown();
        SetUp();
    }
}

TEST_F(StreamRecoveryTest, WithoutRecoveryABrokenStreamStaysBroken)
{
    StartStream("127.61.6.10", false);
    m_sensor->DropClient();
    ASSERT_TRUE(m_notify->WaitFor(eDeviceBroken));
    // Results queued before the break may still come; then the wait times out.
    int code = 0;
    for (int attempt = 0; attempt < 1000 && code == 0; ++attempt)
        code = TakeResult(200);
    EXPECT_EQ(KT_E_TIMEOUT, code);
    for (EKtDeviceWorkStatus status : m_notify->Statuses())
        EXPECT_NE(eDeviceRecoveryConnecting, status);
}

TEST_F(StreamRecoveryTest, FrameIndexesRunOnAcrossRecoveriesAndOnlyRealLossesAreCounted)
{
    CTestLogCapture warnings(KtLogUtils::eLogWarning);
    StartStream("127.61.6.20", true);
    constexpr int kCuts = 3;
    unsigned long long last = 0;
    bool haveLast = false;
    unsigned long long jumps = 0; // frames the indexes skip
    const auto takeFrames = [&](int count) {
        int taken = 0;
        for (int attempt = 0; taken < count && attempt < 200; ++attempt)
        {
            IKtDetectResult* result = nullptr;
            const int code = m_device->GetAutoDetectResult(&result, 200);
            if (code != 0)
                continue;
            const unsigned long long index = result->GetFrameIndex();
            KtSafeRelease(&result);
            ++taken;
            if (haveLast)
            {
                ASSERT_GT(index, last);
                // Frames sent into the cut connection are lost for real, a handful of them.
                EXPECT_LT(index - last, 1000u);
                jumps += index - last - 1;
            }
            last = index;
            haveLast = true;
        }
        EXPECT_EQ(count, taken);
    };
    for (int cut = 0; cut < kCuts; ++cut)
    {
        takeFrames(5);
        const auto restored = [&] {
            const std::vector<EKtDeviceWorkStatus> statuses = m_notify->Statuses();
            return std::count(statuses.begin(), statuses.end(), eDeviceRecoveryRestored);
        };
        const auto before = restored();
        if (cut == kCuts - 1)
            m_simDevice->Restart();
        else
            m_sensor->DropClient();
        for (int attempt = 0; attempt < 500 && restored() == before; ++attempt)
            KtSleep(10);
        ASSERT_EQ(before + 1, restored());
    }
    takeFrames(5);
    SKtStreamStats stats{};
    stats.size = sizeof(stats);
    ASSERT_EQ(0, KtGetStreamStats(m_device, &stats));
    EXPECT_EQ(jumps, stats.frameGaps);
    // At most the step over the frames lost with each cut; the restarts themselves add none.
    EXPECT_LE(stats.wrongTimeSteps, static_cast<unsigned long long>(kCuts));
    EXPECT_TRUE(warnings.Containing("ErrorData TimeStamp").empty());
    EXPECT_EQ(0, m_device->StopDetect());
}
}
