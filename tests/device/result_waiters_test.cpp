// Several host threads waiting in GetAutoDetectResult on one streaming device: every frame
// reaches one of them although they keep starting their waits as frames land, and once all
// of them sleep on an empty queue, StopDetect or Close ends every wait.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// Far beyond every bound of the test: a waiter that waits this long missed its wake-up.
constexpr unsigned int kLongWaitMs = 60000;
constexpr int kWaiters = 4;
constexpr uint64_t kFrames = 1500;

// True while thread tid of this process sleeps in a futex wait.
bool SleepsInFutex(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return file >> number && number == SYS_futex;
}

// Spins (yielding) until done() or 10 s pass; done()'s last value.
template <typename Done>
bool WaitUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return done();
}

class ResultWaitersTest : public DeviceTest
{
};

TEST_F(ResultWaitersTest, EveryFrameReachesAWaiterAndStopOrCloseEndsEveryWait)
{
    struct SCase
    {
        bool close;
        int code;
    };
    int index = 0;
    for (const SCase& c : {SCase{false, KT_E_STREAM_STOPPED}, SCase{true, KT_E_BROKEN}})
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
