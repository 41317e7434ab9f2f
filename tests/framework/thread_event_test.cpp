// Events and threads: reset modes, poll and unbounded waits, the stop event handed to
// the procedure, and that releasing a thread never leaves it running.
#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "KtKernel.h"

namespace
{
// Exercises kernel events and threads through their factories, releasing by hand what the
// factories return. The event cases pin how a poll, a bounded wait and an unbounded wait treat the
// signal in both reset modes. The thread cases follow one order: create, set the procedure, start,
// ask for a stop, wait for the exit, release. Procedures share locals with the test body by
// reference, so a case reads or drops those locals after the procedure has finished with them.
IKtEvent* MakeEvent(bool manualReset, bool initiallySignalled)
{
    IKtEvent* event = nullptr;
    EXPECT_TRUE(KtKernel::KtCreateEvent(manualReset, initiallySignalled, &event));
    return event;
}

IKtThread* MakeThread()
{
    IKtThread* thread = nullptr;
    EXPECT_TRUE(KtKernel::KtCreateThread(&thread, 0xFFFFFFFF));
    return thread;
}
}

TEST(Event, ResetModesDecideWhetherAWaitConsumesTheSignal)
{
    struct Case
    {
        bool manualReset;
        bool initiallySignalled;
        bool firstPoll;
        bool secondPoll;
    };
    // Columns are reset mode, initial state, first poll, second poll. The last row is the one
    // where the polls differ: an auto-reset event created signalled gives its signal to the first
    // Wait(0), so the second finds nothing.
    const Case cases[] = {
        {true, false, false, false},
        {true, true, true, true},
        {false, false, false, false},
        {false, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "manual " << c.manualReset << " initial " << c.initiallySignalled);
        IKtEvent* event = MakeEvent(c.manualReset, c.initiallySignalled);
        EXPECT_EQ(c.firstPoll, event->Wait(0));
        EXPECT_EQ(c.secondPoll, event->Wait(0));
        event->Set();
        EXPECT_TRUE(event->Wait(0));
        // The poll above took the signal of an auto-reset event, while a manual-reset one still
        // has it, so the expected value equals the mode itself.
        EXPECT_EQ(c.manualReset, event->Wait(0));
        // Needed for the manual rows, whose signal is still up; in the auto-reset rows it acts on
        // an event that is already clear.
        event->Reset();
        EXPECT_FALSE(event->Wait(0));
        EXPECT_FALSE(event->Wait(5)); // a bounded wait on an unsignalled event times out
        KtSafeRelease(&event);
    }
}

TEST(Event, SetFromAnotherThreadEndsAnUnboundedWait)
{
    // Manual reset keeps the signal up, so the case passes whether Set runs before or after the
    // wait begins.
    IKtEvent* event = MakeEvent(true, false);
    std::thread setter([event] { event->Set(); });
    EXPECT_TRUE(event->Wait(0xFFFFFFFF));
    setter.join();
    KtSafeRelease(&event);
}

TEST(Event, AutoResetSignalReleasesExactlyOneOfTwoWaiters)
{
    // The signal stays until one wait takes it, so Set may come before either waiter is waiting.
    IKtEvent* event = MakeEvent(false, false);
    std::atomic<int> woken(0);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            // The bound lets the waiter that gets no signal time out; an unbounded wait would hang
            // the join below.
            if (event->Wait(300))
                ++woken;
        });
    event->Set();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(1, woken.load());
    KtSafeRelease(&event);
}

TEST(Thread, ProcRunsWithParamAndStopEventUntilStopped)
{
    IKtThread* thread = MakeThread();
    int param = 0;
    std::atomic<int> loops(0);
    std::atomic<bool> sawParam(false);
    std::string threadName;
    thread->SetThreadProc(
        [&](void* p, IKtEvent* stop) -> unsigned int {
            sawParam = (p == &param);
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof(name));
            threadName = name;
            while (!stop->Wait(0))
            {
                ++loops;
                std::this_thread::yield();
            }
            return 0;
        },
        "a-rather-long-thread-name", &param);
    thread->SetPriority(4);
    ASSERT_TRUE(thread->Start(0));
    EXPECT_FALSE(thread->Start(0)) << "a running thread cannot be started twice";
    // Stop may arrive before the procedure polls for the first time, so loops can still be 0 and
    // no count is expected.
    thread->Stop();
    // threadName is a plain string written by the other thread; it may be read only once the exit
    // has been seen.
    ASSERT_TRUE(thread->WaitExit(30000));
    EXPECT_TRUE(sawParam.load());
    // Linux keeps 15 characters of a thread name plus the terminator, so the 25-character name is
    // cut after "long-t".
    EXPECT_EQ("a-rather-long-t", threadName);
    KtSafeRelease(&thread);
}

TEST(Thread, WaitExitIsFalseWhileTheProcRunsAndTrueWhenItHasReturned)
{
    IKtThread* thread = MakeThread();
    IKtEvent* release = MakeEvent(true, false);
    thread->SetThreadProc([release](void*, IKtEvent*) -> unsigned int { return release->Wait(0xFFFFFFFF) ? 0 : 1; },
                          "blocked", nullptr);
    ASSERT_TRUE(thread->Start(0));
    thread->Stop(); // ignored by this procedure
    EXPECT_FALSE(thread->WaitExit(10));
    release->Set();
    EXPECT_TRUE(thread->WaitExit(30000));
    // A second wait after the exit still succeeds: the first one does not use the exit up.
    EXPECT_TRUE(thread->WaitExit(0));
    KtSafeRelease(&thread);
    KtSafeRelease(&release);
}

TEST(Thread, StartRefusesWithoutProcAndRestartsAfterExit)
{
    IKtThread* thread = MakeThread();
    EXPECT_FALSE(thread->Start(0));
    EXPECT_TRUE(thread->WaitExit(0)) << "a thread never started has nothing to wait for";
    std::atomic<int> runs(0);
    thread->SetThreadProc([&](void*, IKtEvent*) -> unsigned int { return ++runs; }, "once", nullptr);
    ASSERT_TRUE(thread->Start(0));
    ASSERT_TRUE(thread->WaitExit(30000));
    // The procedure set before the first start is kept, so the restart needs no new SetThreadProc.
    ASSERT_TRUE(thread->Start(0));
    ASSERT_TRUE(thread->WaitExit(30000));
    EXPECT_EQ(2, runs.load());
    KtSafeRelease(&thread);
}

TEST(Thread, ReleasingARunningThreadStopsAndJoinsIt)
{
    IKtThread* thread = MakeThread();
    std::atomic<bool> finished(false);
    thread->SetThreadProc(
        [&](void*, IKtEvent* stop) -> unsigned int {
            stop->Wait(0xFFFFFFFF);
            finished = true;
            return 0;
        },
        "released", nullptr);
    ASSERT_TRUE(thread->Start(0));
    // The procedure waits without bound, so this returns only if the release signals the stop
    // event and then waits for the procedure.
    KtSafeRelease(&thread);
    EXPECT_TRUE(finished.load()) << "the procedure must have returned before the release ends";
}

TEST(Thread, ProcMayReleaseTheLastReferenceToItsOwnThread)
{
    IKtThread* thread = MakeThread();
    IKtEvent* done = MakeEvent(true, false);
    IKtEvent* go = MakeEvent(true, false);
    thread->SetThreadProc(
        [&thread, go, done](void*, IKtEvent* stop) -> unsigned int {
            // Holds the procedure back until Start has returned; otherwise the object could go
            // away while Start is still running on it.
            go->Wait(0xFFFFFFFF);
            // The release runs on the thread being released, so it must not wait for the procedure
            // to return: that would be waiting for itself.
            KtSafeRelease(&thread);
            // The stop event stays valid for the procedure after its thread object is gone.
            stop->Wait(0);
            // The thread object is gone by now, so WaitExit cannot be used; this event tells the
            // test that the procedure got past the release.
            done->Set();
            return 0;
        },
        "self-release", nullptr);
    ASSERT_TRUE(thread->Start(0));
    go->Set();
    EXPECT_TRUE(done->Wait(30000));
    KtSafeRelease(&go);
    KtSafeRelease(&done);
}
