// The memory block pool: exact sizes, recycling of block and buffer, blocks that
// outlive the pool, refusal of absurd sizes, concurrency, and no heap allocation in
// steady state (counted by the test binary's own operator new).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <vector>

#include "KtMemory.h"
#include "framework/PoolHandOff.h"
#include "support/HeapAllocationCounter.h"

namespace
{
class MemBlockPoolTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(KtCreateMemBlockPool(&m_pool)); }
    void TearDown() override { KtSafeRelease(&m_pool); }

    // The caller owns the reference returned and must release it. A refusal is recorded with
    // EXPECT because ASSERT cannot be used in a function that returns a value, so the test goes on
    // and may get null.
    IKtMemBlock* Get(unsigned int size)
    {
        IKtMemBlock* block = nullptr;
        EXPECT_TRUE(m_pool->GetMemBlock(size, &block)) << size;
        return block;
    }

    // Unlocks before returning, so the tests use the pointer after the lock is gone. They rely on
    // the data staying in place for as long as the block is referenced.
    static IKtMemBlock::SKtLockMemory Lock(IKtMemBlock* block)
    {
        IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
        EXPECT_TRUE(block->LockMemory(memory));
        block->UnLockMemory();
        return memory;
    }

    IKtRandomMemBlockPool* m_pool = nullptr;
};
}

TEST_F(MemBlockPoolTest, BlockReportsExactlyTheSizeAskedAndIsWritableThroughout)
{
    // Sizes sit on and next to powers of two, where rounding to a size class is most easily off by
    // one. Size 0 is included and must still give a pointer that is not null.
    const unsigned int sizes[] = {0, 1, 63, 64, 65, 127, 128, 129, 1000, 4096, 4097, 65536, 3u << 20, (3u << 20) + 1};
    for (unsigned int size : sizes)
    {
        SCOPED_TRACE(size);
        IKtMemBlock* block = Get(size);
        ASSERT_NE(nullptr, block);
        IKtMemBlock::SKtLockMemory memory = Lock(block);
        EXPECT_NE(nullptr, memory.data);
        EXPECT_EQ(size, memory.size);
        // Touches every byte promised, so a buffer shorter than the reported size would be overrun
        // here, where a memory checker can report it.
        memset(memory.data, 0xA5, memory.size);
        KtSafeRelease(&block);
    }
}

TEST_F(MemBlockPoolTest, ReleasedBlockComesBackForTheSameSizeClass)
{
    IKtMemBlock* first = Get(1000);
    unsigned char* firstData = Lock(first).data;
    // Both addresses are kept only to be compared after the release; neither is read through.
    IKtMemBlock* firstObject = first;
    KtSafeRelease(&first);

    IKtMemBlock* second = Get(990); // same class, different exact size
    EXPECT_EQ(firstObject, second);
    // The object coming back is not enough: its data buffer must be the same one too, while the
    // size reported is the 990 now asked for and not the earlier 1000.
    EXPECT_EQ(firstData, Lock(second).data);
    EXPECT_EQ(990u, Lock(second).size);

    // A block still referenced is not handed out again.
    IKtMemBlock* third = Get(1000);
    EXPECT_NE(second, third);
    EXPECT_NE(Lock(second).data, Lock(third).data);
    KtSafeRelease(&second);
    KtSafeRelease(&third);
}

TEST_F(MemBlockPoolTest, ReferenceCountKeepsABlockOutOfThePool)
{
    IKtMemBlock* block = Get(200);
    block->AddRef();
    // The block starts with one reference and AddRef makes two, so this Release returns 1 and the
    // block stays valid for the comparison below.
    EXPECT_EQ(1u, block->Release());
    IKtMemBlock* other = Get(200);
    EXPECT_NE(block, other) << "a block with a reference left was recycled";
    KtSafeRelease(&other);
    KtSafeRelease(&block);
}

TEST_F(MemBlockPoolTest, BlocksOutliveThePool)
{
    IKtMemBlock* small = Get(100);
    IKtMemBlock* large = Get(1u << 20);
    // The pool's owner lets go while both blocks are in use. Locking, writing and releasing them
    // afterwards must work without it.
    KtSafeRelease(&m_pool);
    IKtMemBlock::SKtLockMemory memory = Lock(large);
    memset(memory.data, 1, memory.size);
    KtSafeRelease(&large);
    memset(Lock(small).data, 2, 100);
    KtSafeRelease(&small); // the last block frees the pool's state (checked by the leak checker)
}

TEST_F(MemBlockPoolTest, AbsurdSizesAreRefusedWithoutTouchingOut)
{
    // The limit is 256 MiB, or 268435456 bytes: the first size here is one byte above it, and the
    // exact limit is accepted further down.
    const unsigned int sizes[] = {(256u << 20) + 1, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (unsigned int size : sizes)
    {
        // An address that is never read through. Starting from null would not show a refusal that
        // overwrites the pointer with null.
        IKtMemBlock* sentinel = reinterpret_cast<IKtMemBlock*>(static_cast<uintptr_t>(16));
        IKtMemBlock* block = sentinel;
        EXPECT_FALSE(m_pool->GetMemBlock(size, &block)) << size;
        EXPECT_EQ(sentinel, block);
    }
    IKtMemBlock* largest = Get(256u << 20);
    ASSERT_NE(nullptr, largest);
    EXPECT_EQ(256u << 20, Lock(largest).size);
    KtSafeRelease(&largest);
    EXPECT_FALSE(m_pool->GetMemBlock(16, nullptr));
}

TEST_F(MemBlockPoolTest, SteadyGetAndReleaseAllocateNothing)
{
    const unsigned int sizes[] = {24, 1500, 65536, 1u << 20, 4u << 20};
    // Warm-up: these rounds may allocate, and leave a free block for each size. Only one block is
    // held at a time here, while the measured cycles hold all five at once, so a count that stays
    // level also needs each size to have a free block of its own.
    for (int round = 0; round < 2; ++round)
        for (unsigned int size : sizes)
        {
            IKtMemBlock* block = Get(size);
            KtSafeRelease(&block);
        }
    long before = KtTestHeap::Allocations().load();
    for (int cycle = 0; cycle < 1000; ++cycle)
    {
        IKtMemBlock* blocks[5];
        for (int i = 0; i < 5; ++i)
            m_pool->GetMemBlock(sizes[i], &blocks[i]);
        for (IKtMemBlock*& block : blocks)
            KtSafeRelease(&block);
    }
    EXPECT_EQ(before, KtTestHeap::Allocations().load());
}

TEST_F(MemBlockPoolTest, BurstDoesNotPinAllItsBlocks)
{
    // 64 blocks of 4 MiB: far more than a class keeps free.
    std::vector<IKtMemBlock*> burst;
    // Together the blocks take 256 MiB, and all are held at once so that none can be reused within
    // the burst.
    for (int i = 0; i < 64; ++i)
        burst.push_back(Get(4u << 20));
    KtSafeRelease(burst);
    long before = KtTestHeap::Allocations().load();
    for (int i = 0; i < 64; ++i)
        burst.push_back(Get(4u << 20));
    // If all 64 blocks had been kept, the second burst could be served without allocating; the
    // count must rise because some were given back to the heap.
    EXPECT_GT(KtTestHeap::Allocations().load(), before) << "every block of the burst was kept";
    KtSafeRelease(burst);
}

TEST_F(MemBlockPoolTest, BlocksTakenOnOneThreadAndReleasedOnOthers)
{
    // A receive thread takes blocks and hands them to host threads that write and
    // release them, while those threads take and release blocks of their own.
    constexpr int kBlocks = 4000;
    const int consumed = RunPoolHandOff<IKtMemBlock>(
        kBlocks,
        [&](int i) {
            IKtMemBlock* block = nullptr;
            // Sizes cycle through seven values from 64 to 3064 bytes, so several size classes are
            // in traffic at once. The 3000-byte blocks taken by the host threads fall in the same
            // range.
            EXPECT_TRUE(m_pool->GetMemBlock(static_cast<unsigned int>(64 + (i % 7) * 500), &block));
            if (block)
            {
                IKtMemBlock::SKtLockMemory memory;
                block->LockMemory(memory);
                memset(memory.data, i & 0xFF, memory.size);
                block->UnLockMemory();
            }
            return block;
        },
        [](IKtMemBlock* block) {
            IKtMemBlock::SKtLockMemory memory;
            block->LockMemory(memory);
            // A block given to two holders at once would be written from two threads here, which a
            // thread checker can report.
            memset(memory.data, 0, memory.size);
            block->UnLockMemory();
            KtSafeRelease(&block);
        },
        [&] {
            IKtMemBlock* own = nullptr;
            if (m_pool->GetMemBlock(3000, &own))
                KtSafeRelease(&own);
        });
    // Each block handed over must be consumed exactly once.
    EXPECT_EQ(kBlocks, consumed);
}
