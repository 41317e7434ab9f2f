// The alarm clock: a Stop that comes before the wait ends it at once, a stale Stop
// dropped by Arm does not shorten the next wait, Touch keeps a wait alive, time-out.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "KtKernel.h"

namespace
{
class AlarmClockTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(KtCreateAlarmClock(&m_clock)); }
    void TearDown() override { KtSafeRelease(&m_clock); }

    IKtAlarmClock* m_clock = nullptr;
};
}

TEST_F(AlarmClockTest, WaitWithoutStopTimesOut)
{
    m_clock->Wait(20);
    EXPECT_FALSE(m_clock->IsStopped());
}

TEST_F(AlarmClockTest, StopFromAnotherThreadEndsTheWaitInProgress)
{
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_clock->Stop();
    });
    m_clock->Wait(0xFFFFFFFF);
    stopper.join();
    EXPECT_TRUE(m_clock->IsStopped());
}

TEST_F(AlarmClockTest, StopBeforeTheWaitBeginsEndsItAtOnce)
{
    // The reply is processed before the sender starts to wait.
    m_clock->Arm();
    m_clock->Stop();
    m_clock->Wait(60000);
    EXPECT_TRUE(m_clock->IsStopped()) << "the early Stop was lost and the wait timed out";
}

TEST_F(AlarmClockTest, StaleStopDroppedByArmDoesNotShortenTheNextWait)
{
    // One exchange: stopped by its reply, then the channel's Stop after the wait.
    m_clock->Arm();
    m_clock->Stop();
    m_clock->Wait(60000);
    ASSERT_TRUE(m_clock->IsStopped());
    m_clock->Stop();

    // The next exchange arms first; without a reply its wait must run to its time-out.
    m_clock->Arm();
    m_clock->Wait(30);
    EXPECT_FALSE(m_clock->IsStopped()) << "a stale Stop ended the next wait";

    // And a Stop during that next exchange still ends it.
    m_clock->Arm();
    std::thread stopper([this] { m_clock->Stop(); });
    m_clock->Wait(60000);
    stopper.join();
    EXPECT_TRUE(m_clock->IsStopped());
}

TEST_F(AlarmClockTest, TouchKeepsTheWaitAlivePastItsTimeOut)
{
    // The toucher runs for three time-outs; only a working Touch lets the wait last
    // until the Stop at the end.
    std::thread toucher([this] {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end)
        {
            m_clock->Touch();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_clock->Stop();
    });
    m_clock->Wait(500);
    toucher.join();
    EXPECT_TRUE(m_clock->IsStopped()) << "the wait timed out although it was touched";
}
