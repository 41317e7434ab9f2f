// Pool memory that stays unused goes back: the idle count's rule, a block cache that a
// burst filled returning to empty (and the process to its size) once idle, and a cache in
// steady use keeping what it uses across sweeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/KtIdleTrim.h"
#include "framework/KtMemBlockCache.h"
#include "support/HeapAllocationCounter.h"
#include "support/ProcessMemory.h"

namespace
{
// Longest wait for a sweep to give memory back: three sweep periods are the rule, the rest
// is room for a loaded machine.
constexpr auto kGiveBackBound = std::chrono::seconds(15);

TEST(IdleCountTest, GivesBackOnlyWhatStayedFreeThroughTwoSweeps)
{
    // Each step: takes that leave these free counts (-1 ends the list), then a sweep with
    // freeNow items free, which must give back give.
    struct SStep
    {
        int takenDownTo[3];
        unsigned int freeNow;
        unsigned int give;
    };
    struct SCase
    {
        const char* name;
        std::vector<SStep> steps;
    };
    const SCase cases[] = {
        {"a burst of 100 comes home, then nothing is asked",
         {{{0, -1}, 100, 0}, {{-1}, 100, 0}, {{-1}, 100, 100}, {{-1}, 0, 0}}},
        {"steady use of all 10 keeps them all",
         {{{0, -1}, 10, 0}, {{0, -1}, 10, 0}, {{0, -1}, 10, 0}, {{0, -1}, 10, 0}}},
        {"steady use of 6 of 10 gives back the 4 never asked for",
         {{{4, -1}, 10, 0}, {{4, -1}, 10, 0}, {{4, -1}, 10, 4}, {{0, -1}, 6, 0}}},
        {"one period of less use gives nothing back",
         {{{0, -1}, 10, 0}, {{0, -1}, 10, 0}, {{8, -1}, 10, 0}, {{0, -1}, 10, 0}, {{0, -1}, 10, 0}}},
        {"items taken during the idle wait restart it",
         {{{-1}, 50, 0}, {{-1}, 50, 0}, {{0, -1}, 50, 0}, {{-1}, 50, 0}, {{-1}, 50, 50}}},
        {"items that came back late wait their own two periods",
         {{{-1}, 5, 0}, {{-1}, 20, 0}, {{-1}, 20, 5}, {{-1}, 15, 15}}},
    };
    for (const SCase& c : cases)
    {
        CKtIdleCount count;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const SStep& step = c.steps[i];
            for (int left : step.takenDownTo)
            {
                if (left < 0)
                    break;
                count.Taken(static_cast<unsigned int>(left));
            }
            EXPECT_EQ(step.give, count.Sweep(step.freeNow)) << c.name << ", sweep " << i;
        }
    }
}

class IdleBlockCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_cache = CKtMemBlockCache::Create();
        ASSERT_NE(nullptr, m_cache);
    }
    void TearDown() override { KtSafeRelease(&m_cache); }

    // Waits, within the bound, for the cache to hold no free block and, where the resident
    // size tells, for the process to be below residentBound bytes (the sweeper frees the
    // blocks it took off the lists after letting go of their lock).
    bool WaitForGiveBack(uint64_t residentBound)
    {
        const auto given = [&] {
            return m_cache->FreeBytes() == 0 &&
                   (!KtTestMemory::kResidentSizeFollowsFrees || KtTestMemory::ResidentBytes() < residentBound);
        };
        const auto deadline = std::chrono::steady_clock::now() + kGiveBackBound;
        while (!given() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return given();
    }

    CKtMemBlockCache* m_cache = nullptr;
};

TEST_F(IdleBlockCacheTest, BurstOfBlocksGoesBackToTheSystemOnceIdle)
{
    struct SCase
    {
        const char* name;
        unsigned int blockBytes;
        unsigned int count;
    };
    // Large blocks are mapped on their own; small ones come from the C heap, and most of
    // this burst is more than a class keeps, freed at once.
    const SCase cases[] = {
        {"large blocks", 256 * 1024, 160},
        {"small blocks", 2000, 20000},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint64_t before = KtTestMemory::ResidentBytes();
        std::vector<IKtMemBlock*> blocks(c.count, nullptr);
        for (IKtMemBlock*& block : blocks)
        {
            ASSERT_TRUE(m_cache->Take(c.blockBytes, &block));
            IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
            block->LockMemory(memory);
            memset(memory.data, 0x5A, memory.size);
            block->UnLockMemory();
        }
        // A heap chunk made after the burst keeps the heap from shrinking at its top, so
        // only handing whole free pages back returns the small blocks' memory.
        void* pin = malloc(64);
        const uint64_t burstBytes = static_cast<uint64_t>(c.blockBytes) * c.count;
        for (IKtMemBlock*& block : blocks)
            KtSafeRelease(&block);
        EXPECT_GT(m_cache->FreeBytes(), 0u);

        EXPECT_TRUE(WaitForGiveBack(before + burstBytes / 8))
            << m_cache->FreeBytes() << " bytes still held; resident " << before << " -> "
            << KtTestMemory::ResidentBytes() << " bytes after a " << burstBytes << "-byte burst";
        free(pin);
    }
}

TEST_F(IdleBlockCacheTest, SteadyUseKeepsItsBlocksAcrossSweeps)
{
    const unsigned int sizes[] = {300 * 1024, 300 * 1024, 4000, 4000, 100};
    IKtMemBlock* blocks[5] = {};
    const auto cycle = [&] {
        for (size_t i = 0; i < 5; ++i)
            EXPECT_TRUE(m_cache->Take(sizes[i], &blocks[i]));
        for (IKtMemBlock*& block : blocks)
            KtSafeRelease(&block);
    };
    cycle();
    // Three sweep periods of use: every sweep sees the blocks wanted in the period before.
    const long made = KtTestHeap::Allocations().load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * CKtIdleSweeper::kSweepMs + 200);
    unsigned int cycles = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        cycle();
        ++cycles;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(made, KtTestHeap::Allocations().load()) << "blocks made anew over " << cycles << " cycles";
    EXPECT_GT(m_cache->FreeBytes(), 600u * 1024);
}
}
