// The result queue between the receive thread and the host threads: no taker sleeps
// through a result or a wake-up however their moments meet, the room for the limit is made
// before the stream needs it, so that the oldest results give way without allocating, and
// the bytes held stay within their limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "KtResultCodes.h"
#include "device/KtResultQueue.h"
#include "support/HeapAllocationCounter.h"

namespace
{
// Far beyond every bound below: a taker that waits this long has missed its wake-up.
constexpr unsigned int kLongWaitMs = 60000;
constexpr auto kBound = std::chrono::seconds(10);

std::atomic<int> g_liveResults(0);

// A result that knows its number and counts the live ones, so that a test sees every
// result released exactly once.
class CNumberedResult : public IKtDetectResult
{
public:
    explicit CNumberedResult(unsigned long long number) : m_number(number) { ++g_liveResults; }
    ~CNumberedResult() override { --g_liveResults; }
    unsigned int GetType() override { return eDetectLaser; }
    bool GetSurface(IKtSurface**, IKtSurface**) override { return false; }
    unsigned long long GetTimeStamp() override { return 0; }
    unsigned long long GetFrameIndex() override { return m_number; }
    void GetDesc(char* text) override { text[0] = '\0'; }
    void ClearResource() override {}

private:
    unsigned long long m_number;
};

// Spins until done() or the bound passes; done()'s last value. It does not yield, so that
// it acts within a few instructions of the moment done() turns true.
template <typename Done>
bool WaitUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (unsigned int spin = 1; !done(); ++spin)
        if (spin % 1024 == 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
    return true;
}

TEST(ResultQueue, EachResultWakesATakerThatStartsWaitingJustAsItLands)
{
    // Every result is pushed as soon as the one before was taken: the taker that took it is
    // then entering its next wait while the others sleep, the moment a lost wake-up needs.
    constexpr int kTakers = 4;
    constexpr unsigned long long kResults = 20000;
    CKtResultQueue queue(16);
    std::atomic<unsigned long long> taken(0);
    std::atomic<bool> inOrder(true);
    std::vector<std::future<int>> takers;
    for (int i = 0; i < kTakers; ++i)
        takers.push_back(std::async(std::launch::async, [&] {
            for (;;)
            {
                IKtDetectResult* result = nullptr;
                const int code = queue.Take(&result, kLongWaitMs);
                if (code != 0)
                    return code;
                if (result->GetFrameIndex() != taken.load())
                    inOrder = false;
                KtSafeRelease(&result);
                ++taken;
            }
        }));
    std::vector<IKtDetectResult*> results;
    for (unsigned long long i = 0; i < kResults; ++i)
        results.push_back(new CNumberedResult(i));
    unsigned long long pushed = 0;
    for (; pushed < kResults; ++pushed)
    {
        queue.Push(results[pushed]);
        if (!WaitUntil([&] { return taken.load() == pushed + 1; }))
            break;
    }
    EXPECT_EQ(kResults, pushed) << "result " << pushed << " was never taken";
    for (unsigned long long i = pushed + 1; i < kResults; ++i)
        KtSafeRelease(&results[i]);
    EXPECT_TRUE(inOrder);
    // Wake ends the takes waiting now: the taker of the last result must be back in one.
    EXPECT_TRUE(WaitUntil([&] { return queue.Sleepers() == kTakers; }));
    queue.Wake(KT_E_STREAM_STOPPED);
    for (std::future<int>& taker : takers)
    {
        ASSERT_EQ(std::future_status::ready, taker.wait_for(kBound));
        EXPECT_EQ(KT_E_STREAM_STOPPED, taker.get());
    }
    queue.Clear();
    EXPECT_EQ(0, g_liveResults.load());
}

TEST(ResultQueue, WakeEndsEverySleepingTakeWhileResultsLand)
{
    // Takers asleep on an empty queue; results and the wake-up arrive at once from two
    // threads. Each take ends with a result or the wake-up's code, and no result is lost.
    constexpr int kTakers = 4;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round)
    {
        CKtResultQueue queue(64);
        const int results = round % (kTakers + 2);
        std::vector<std::future<int>> takers;
        for (int i = 0; i < kTakers; ++i)
            takers.push_back(std::async(std::launch::async, [&] {
                IKtDetectResult* result = nullptr;
                const int code = queue.Take(&result, kLongWaitMs);
                KtSafeRelease(&result);
                return code;
            }));
        ASSERT_TRUE(WaitUntil([&] { return queue.Sleepers() == kTakers; })) << "round " << round;
        std::thread producer([&] {
            for (int i = 0; i < results; ++i)
                queue.Push(new CNumberedResult(static_cast<unsigned long long>(i)));
        });
        queue.Wake(KT_E_BROKEN);
        producer.join();
        int withResult = 0;
        for (std::future<int>& taker : takers)
        {
            ASSERT_EQ(std::future_status::ready, taker.wait_for(kBound)) << "round " << round;
            const int code = taker.get();
            EXPECT_TRUE(code == 0 || code == KT_E_BROKEN) << code;
            withResult += code == 0;
        }
        EXPECT_EQ(static_cast<uint64_t>(results - withResult), queue.Depth()) << "round " << round;
        queue.Clear();
        EXPECT_EQ(0, g_liveResults.load()) << "round " << round;
    }
}

TEST(ResultQueue, LimitIsPreallocatedAndTheOldestResultsGiveWay)
{
    struct SCase
    {
        unsigned int firstLimit;
        unsigned int limit; // set before the pushes, raising or lowering the first
    };
    for (const SCase& c : {SCase{64, 64}, SCase{8, 200}, SCase{200, 8}})
    {
        CKtResultQueue queue(c.firstLimit);
        queue.SetLimit(c.limit);
        const unsigned int extra = 5;
        std::vector<IKtDetectResult*> results;
        for (unsigned int i = 0; i < c.limit + extra; ++i)
            results.push_back(new CNumberedResult(i));

        // Filling to the limit and beyond, dropping and taking allocate nothing.
        const long before = KtTestHeap::Allocations().load();
        for (IKtDetectResult* result : results)
            queue.Push(result);
        const uint64_t depth = queue.Depth();
        const unsigned long long dropped = queue.Dropped();
        IKtDetectResult* oldest = nullptr;
        const bool took = queue.TryTake(&oldest);
        const long allocations = KtTestHeap::Allocations().load() - before;

        EXPECT_EQ(0, allocations) << c.firstLimit << " -> " << c.limit;
        EXPECT_EQ(c.limit, depth);
        EXPECT_EQ(extra, dropped);
        ASSERT_TRUE(took);
        EXPECT_EQ(extra, oldest->GetFrameIndex());
        KtSafeRelease(&oldest);
        EXPECT_EQ(static_cast<int>(c.limit - 1), g_liveResults.load()) << "dropped results are released";
        queue.Clear();
        EXPECT_EQ(0, g_liveResults.load());
    }
}

TEST(ResultQueue, TheByteLimitDropsTheOldestResultsAndKeepsTheNewestWhateverItsSize)
{
    struct SCase
    {
        const char* name;
        unsigned int limit;
        uint64_t byteLimit;
        std::vector<uint64_t> sizes; // bytes of each result pushed, oldest first
        unsigned long long dropped;
        uint64_t bytesLeft;
        unsigned long long oldestLeft; // number of the oldest result still queued
    };
    const SCase cases[] = {
        {"under both limits", 10, 1000, {100, 200, 300}, 0, 600, 0},
        {"exactly at the byte limit", 10, 600, {100, 200, 300}, 0, 600, 0},
        {"one byte over drops the oldest", 10, 599, {100, 200, 300}, 1, 500, 1},
        {"a large result pushes out several", 10, 1000, {300, 300, 300, 900}, 3, 900, 3},
        {"a result above the limit stays alone", 10, 100, {50, 50, 5000}, 2, 5000, 2},
        {"the count binds before the bytes", 2, 1u << 30, {10, 10, 10, 10}, 2, 20, 2},
        {"results of no size count only", 3, 1, {0, 0, 0, 0, 0}, 2, 0, 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CKtResultQueue queue(c.limit, c.byteLimit);
        for (size_t i = 0; i < c.sizes.size(); ++i)
            queue.Push(new CNumberedResult(i), c.sizes[i]);
        EXPECT_EQ(c.dropped, queue.Dropped());
        EXPECT_EQ(c.bytesLeft, queue.Bytes());
        EXPECT_EQ(c.sizes.size() - c.dropped, queue.Depth());
        IKtDetectResult* oldest = nullptr;
        ASSERT_TRUE(queue.TryTake(&oldest));
        EXPECT_EQ(c.oldestLeft, oldest->GetFrameIndex());
        EXPECT_EQ(c.bytesLeft - c.sizes[c.oldestLeft], queue.Bytes()) << "a take gives its bytes back";
        KtSafeRelease(&oldest);
        queue.Clear();
        EXPECT_EQ(0u, queue.Bytes());
        EXPECT_EQ(0, g_liveResults.load()) << "dropped results are released";
    }

    // A lowered byte limit applies from the next result on.
    CKtResultQueue queue(100, 10000);
    for (int i = 0; i < 10; ++i)
        queue.Push(new CNumberedResult(i), 1000);
    queue.SetByteLimit(2500);
    queue.Push(new CNumberedResult(10), 1000);
    EXPECT_EQ(2u, queue.Depth());
    EXPECT_EQ(2000u, queue.Bytes());
    EXPECT_EQ(9u, queue.Dropped());
    queue.Clear();
}
}
