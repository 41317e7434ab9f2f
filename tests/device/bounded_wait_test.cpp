// Every wait of the command path ends: a silent sensor times a command out whatever else
// it sends, Close ends a command in flight without a resend, the device's command limit
// applies to getters, refused replies fail their getter, and result waits wake on stop
// and close, also when several host threads wait as frames land.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "KtStreamStats.h"
#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// The frame rate request (6, 17, 2), answered by data packet (6, 17, 4).
constexpr unsigned int kRateGroup = 6;
constexpr unsigned int kRateItem = 17;

// How a stream's result waits are ended, and the code each wait then returns.
struct SStopCase
{
    bool close;
    int code;
};
const SStopCase c_stopCases[] = {{false, KT_E_STREAM_STOPPED}, {true, KT_E_BROKEN}};

// True while thread tid of this process sleeps in a futex wait.
bool SleepsInFutex(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return file >> number && number == SYS_futex;
}

// Yields until done() or kWaitMs pass; done()'s last value.
template <typename Done>
bool WaitUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return done();
}

class BoundedWaitTest : public DeviceTest
{
protected:
    // Runs call on a thread of its own and returns its result; a call that does not end
    // within kWaitMs fails the test and is ended by closing the device.
    int Bounded(const std::function<int()>& call)
    {
        std::future<int> running = std::async(std::launch::async, call);
        if (running.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the call did not end";
            m_device->Close();
        }
        return running.get();
    }

    void SilenceFrameRate()
    {
        SSimScript silent;
        silent.silent = true;
        m_sensor->SetScript(kRateGroup, kRateItem, 2, silent);
    }

    // True once the emulator has received a frame rate request.
    bool WaitForFrameRateRequest()
    {
        for (int attempt = 0; attempt < 1000 && FramesOf(kRateGroup, kRateItem, 2).empty(); ++attempt)
            KtSleep(2);
        return !FramesOf(kRateGroup, kRateItem, 2).empty();
    }

    int ExecuteFrameRate(unsigned int timeout)
    {
        return m_device->ExecuteCmd(eCmdGetFrameRate, nullptr, 0, true, timeout);
    }
};

TEST_F(BoundedWaitTest, SilentSensorTimesTheCommandOutWhateverElseItSends)
{
    enum EBackground
    {
        eIdle,
        eStreaming,
        eStateReports
    };
    int index = 0;
    for (EBackground background : {eIdle, eStreaming, eStateReports})
    {
        SCOPED_TRACE(background);
        OpenDevice("127.61.3." + std::to_string(++index));
        if (background == eStreaming)
        {
            ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
            ASSERT_EQ(0, m_device->StartDetect(0));
        }
        std::atomic<bool> reporting(background == eStateReports);
        std::thread reports([&] {
            for (int sent = 0; sent < 200 && reporting; ++sent)
            {
                m_sensor->SendStateReport(2, 2, 40);
                KtSleep(50);
            }
        });
        SilenceFrameRate();
        EXPECT_EQ(KT_E_TIMEOUT, Bounded([this] { return ExecuteFrameRate(300); }));
        reporting = false;
        reports.join();
        TearDown();
        SetUp();
    }
}

TEST_F(BoundedWaitTest, CloseEndsACommandInFlightAndNothingIsSentAgain)
{
    OpenDevice("127.61.4.1");
    SilenceFrameRate();
    std::future<int> running = std::async(std::launch::async, [this] {
        unsigned short rate = 7;
        const int result = m_device->GetFrameRate(rate);
        EXPECT_EQ(7, rate);
        return result;
    });
    ASSERT_TRUE(WaitForFrameRateRequest());
    m_device->Close();
    ASSERT_EQ(std::future_status::ready, running.wait_for(std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(KT_E_BROKEN, running.get());
    EXPECT_FALSE(m_device->IsOpen());
    EXPECT_EQ(KT_E_BROKEN, m_device->SetGap(1));
    EXPECT_EQ(1u, FramesOf(kRateGroup, kRateItem, 2).size());
}

TEST_F(BoundedWaitTest, GettersWaitAtMostTheDeviceCommandLimit)
{
    OpenDevice("127.61.4.2");
    ASSERT_EQ(0, KtSetDeviceCommandTimeout(m_device, 200));
    SilenceFrameRate();
    unsigned short rate = 7;
    EXPECT_EQ(KT_E_TIMEOUT, Bounded([&] { return m_device->GetFrameRate(rate); }));
    EXPECT_EQ(7, rate);
}

TEST_F(BoundedWaitTest, RefusedReplyFailsItsGetterAndLeavesTheOutputs)
{
    struct SCase
    {
        unsigned int group, item; // request (group, item, 2), answered with (group, item, 4)
        std::function<int(CKtTavixDevice*)> get; // returns the getter's code with untouched outputs, else 1
    };
    const SCase cases[] = {
        {6, 17,
         [](CKtTavixDevice* device) {
             unsigned short rate = 7;
             const int code = device->GetFrameRate(rate);
             return rate == 7 ? code : 1;
         }},
        {6, 37,
         [](CKtTavixDevice* device) {
             unsigned int mode = 7;
             const int code = device->GetTriggerMode(mode);
             return mode == 7 ? code : 1;
         }},
        {2, 2,
         [](CKtTavixDevice* device) {
             int first = 7;
             int second = 8;
             const int code = device->GetDetectThres(first, second);
             return first == 7 && second == 8 ? code : 1;
         }},
        {3, 14,
         [](CKtTavixDevice* device) {
             int code = 0;
             const int gap = device->GetGap(&code);
             return gap == 0 ? code : 1;
         }},
    };
    OpenDevice("127.61.4.3");
    for (const SCase& c : cases)
    {
        const unsigned int group = c.group;
        const unsigned int item = c.item;
        m_sensor->SetHandler(group, item, 2, [group, item](CSimSensor& sensor, const SSimFrame& request) {
            SSimScript script;
            script.dataPackets.push_back(SSimPacket(group, item, 4, Bytes(3, 9)));
            sensor.Answer(request, script);
        });
        EXPECT_EQ(KT_E_REPLY_LENGTH, c.get(m_device)) << group << "," << item;
    }
}

TEST_F(BoundedWaitTest, StopAndCloseWakeAHostWaitingForAResult)
{
    int index = 0;
    for (const SStopCase& c : c_stopCases)
    {
        SSimDeviceConfig config;
        config.framesPerSecond = 0;
        config.streamFrameLimit = 1;
        OpenDevice("127.61.5." + std::to_string(++index), config);
        ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
        ASSERT_EQ(0, m_device->StartDetect(0));
        // The one frame is taken; then the queue stays empty.
        IKtDetectResult* result = nullptr;
        ASSERT_EQ(0, m_device->GetAutoDetectResult(&result, kWaitMs));
        KtSafeRelease(&result);
        EXPECT_EQ(KT_E_TIMEOUT, m_device->GetAutoDetectResult(&result, 50));
        std::atomic<bool> waiting(false);
        std::future<int> waiter = std::async(std::launch::async, [&] {
            IKtDetectResult* taken = nullptr;
            waiting = true;
            const int code = m_device->GetAutoDetectResult(&taken, 20000);
            KtSafeRelease(&taken);
            return code;
        });
        for (int attempt = 0; attempt < 500 && !waiting; ++attempt)
            KtSleep(1);
        KtSleep(20);
        if (c.close)
            m_device->Close();
        else
            ASSERT_EQ(0, m_device->StopDetect());
        ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::milliseconds(kWaitMs)));
        EXPECT_EQ(c.code, waiter.get());
        TearDown();
        SetUp();
    }
}

TEST_F(BoundedWaitTest, EveryFrameReachesOneOfSeveralWaitersAndStopOrCloseEndsEveryWait)
{
    // The waiters keep starting their waits as frames land; a result left queued while all
    // of them sleep would never be taken. Their time-out lies far beyond every bound here:
    // a waiter that waits it out has missed its wake-up.
    constexpr unsigned int kLongWaitMs = 60000;
    constexpr int kWaiters = 4;
    constexpr uint64_t kFrames = 1500;
    int index = 0;
    for (const SStopCase& c : c_stopCases)
    {
        SSimDeviceConfig config;
        config.framesPerSecond = 0;
        config.streamFrameLimit = kFrames;
        OpenDevice("127.61.7." + std::to_string(++index), config);
        ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));

        std::atomic<uint64_t> taken(0);
        std::atomic<pid_t> tids[kWaiters];
        std::vector<std::future<int>> waiters;
        for (int i = 0; i < kWaiters; ++i)
        {
            tids[i] = 0;
            waiters.push_back(std::async(std::launch::async, [&, i] {
                tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
                for (;;)
                {
                    IKtDetectResult* result = nullptr;
                    const int code = m_device->GetAutoDetectResult(&result, kLongWaitMs);
                    KtSafeRelease(&result);
                    if (code != 0)
                        return code;
                    ++taken;
                }
            }));
        }
        ASSERT_EQ(0, m_device->StartDetect(0));
        EXPECT_TRUE(WaitUntil([&] { return taken.load() == kFrames; })) << taken.load() << " of " << kFrames;

        // All waiters asleep on the empty queue: the stop or close must reach each one.
        EXPECT_TRUE(WaitUntil([&] {
            for (const std::atomic<pid_t>& tid : tids)
                if (!SleepsInFutex(tid))
                    return false;
            return true;
        }));
        if (c.close)
            m_device->Close();
        else
            EXPECT_EQ(0, m_device->StopDetect());
        for (std::future<int>& waiter : waiters)
        {
            ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(10)));
            EXPECT_EQ(c.code, waiter.get());
        }
        TearDown();
        SetUp();
    }
}
}

TEST_F(BoundedWaitTest, ALastReleaseRightAfterCloseLeavesNoWaiterInsideTheDevice)
{
    // Waiters of both kinds asleep; Close ends their waits and the host's last reference
    // goes at once: the waiters must not touch a freed device (the sanitizer build tells).
    constexpr int kWaiters = 4;
    const bool captures[] = {false, true};
    int index = 0;
    for (bool capture : captures)
    {
        SCOPED_TRACE(capture ? "GetCaptureImage" : "GetAutoDetectResult");
        SSimDeviceConfig config;
        config.framesPerSecond = 0;
        config.streamFrameLimit = 1;
        OpenDevice("127.61.8." + std::to_string(++index), config);
        CKtTavixDevice* device = m_device;
        if (capture)
        {
            // The sensor accepts the capture and sends no image.
            m_sensor->SetHandler(1, 4, 3, [](CSimSensor& sensor, const SSimFrame& request) {
                sensor.Answer(request, sensor.TakeScript(request));
            });
            ASSERT_EQ(0, device->StartCapture());
        }
        std::atomic<pid_t> tids[kWaiters];
        std::vector<std::future<int>> waiters;
        for (int i = 0; i < kWaiters; ++i)
        {
            tids[i] = 0;
            waiters.push_back(std::async(std::launch::async, [&tids, i, capture, device] {
                tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
                if (capture)
                {
                    IKtSurface* left = nullptr;
                    IKtSurface* right = nullptr;
                    return device->GetCaptureImage(&left, &right, 20000);
                }
                IKtDetectResult* result = nullptr;
                const int code = device->GetAutoDetectResult(&result, 20000);
                KtSafeRelease(&result);
                return code;
            }));
        }
        EXPECT_TRUE(WaitUntil([&] {
            for (const std::atomic<pid_t>& tid : tids)
                if (tid == 0 || !SleepsInFutex(tid))
                    return false;
            return true;
        }));
        device->Close();
        m_device = nullptr;
        KtSafeRelease(&device);
        for (std::future<int>& waiter : waiters)
        {
            ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(10)));
            EXPECT_EQ(KT_E_BROKEN, waiter.get());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(BoundedWaitTest, AfterCloseAResultWaitTakesWhatIsLeftAndThenEndsAtOnce)
{
    SSimDeviceConfig config;
    config.framesPerSecond = 0;
    config.streamFrameLimit = 2;
    OpenDevice("127.61.8.10", config);
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    ASSERT_EQ(0, m_device->StartDetect(0));
    ASSERT_TRUE(m_simDevice->WaitForFramesSent(2, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] {
        SKtStreamStats stats{};
        stats.size = sizeof(stats);
        KtGetStreamStats(m_device, &stats);
        return stats.queueDepth == 2;
    }));
    m_device->Close();
    for (int code : {KT_OK, KT_OK, KT_E_BROKEN})
    {
        IKtDetectResult* result = nullptr;
        EXPECT_EQ(code, Bounded([&] { return m_device->GetAutoDetectResult(&result, 60000); }));
        KtSafeRelease(&result);
    }
    // Open again: waits run to their time-out as before.
    SKtTavixOpenParam param = {640, 480, 0, 7};
    ASSERT_EQ(0, m_device->Open(&param));
    IKtDetectResult* result = nullptr;
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetAutoDetectResult(&result, 20));
}
