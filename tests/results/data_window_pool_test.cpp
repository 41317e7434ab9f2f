// The pool of payload windows: a released window drops its packet block and is handed out
// again, windows outlive the pool's owner, and windows taken on one thread and released on
// another keep circulating without the pool growing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "KtMemory.h"
#include "results/KtTavixDataWindowPool.h"

namespace
{
// The current reference count of object, without changing it.
unsigned int References(IKtUnknown* object)
{
    object->AddRef();
    return object->Release();
}

class DataWindowPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KtCreateMemBlockPool(&m_blocks));
        ASSERT_TRUE(CKtTavixDataWindowPool::CreateInstance(&m_pool));
    }
    void TearDown() override
    {
        KtSafeRelease(&m_pool);
        KtSafeRelease(&m_blocks);
    }

    // A block of size bytes, byte i holding first + i.
    IKtMemBlock* Block(unsigned int size, unsigned char first)
    {
        IKtMemBlock* block = nullptr;
        EXPECT_TRUE(m_blocks->GetMemBlock(size, &block));
        IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
        EXPECT_TRUE(block->LockMemory(memory));
        for (unsigned int i = 0; i < size; ++i)
            memory.data[i] = static_cast<unsigned char>(first + i);
        block->UnLockMemory();
        return block;
    }

    // The first byte and the length the window exposes; false when it cannot be locked.
    static bool Peek(IKtTavixResultDataMemBlock* window, unsigned char& first, unsigned int& length)
    {
        IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
        if (!window->LockMemory(lock))
            return false;
        first = lock.data[0];
        length = lock.size;
        window->UnLockMemory();
        return true;
    }

    IKtRandomMemBlockPool* m_blocks = nullptr;
    CKtTavixDataWindowPool* m_pool = nullptr;
};

TEST_F(DataWindowPoolTest, ReleasedWindowDropsItsBlockAndServesTheNextPacket)
{
    IKtMemBlock* first = Block(32, 0);
    IKtMemBlock* second = Block(64, 100);
    const unsigned int blockReferences = References(first);

    IKtTavixResultDataMemBlock* window = nullptr;
    ASSERT_TRUE(m_pool->QueryWindow(first, 4, 8, &window));
    EXPECT_EQ(blockReferences + 1, References(first));
    unsigned char byte = 0;
    unsigned int length = 0;
    ASSERT_TRUE(Peek(window, byte, length));
    EXPECT_EQ(4, byte);
    EXPECT_EQ(8u, length);

    // A holder's extra reference keeps the window on its packet.
    window->AddRef();
    EXPECT_EQ(1u, window->Release());
    EXPECT_EQ(blockReferences + 1, References(first));

    IKtTavixResultDataMemBlock* const released = window;
    KtSafeRelease(&window);
    EXPECT_EQ(blockReferences, References(first)) << "the packet block stays held by a free window";

    ASSERT_TRUE(m_pool->QueryWindow(second, 10, 54, &window));
    EXPECT_EQ(released, window) << "a free window is handed out before a new one is made";
    EXPECT_EQ(1u, References(window));
    ASSERT_TRUE(Peek(window, byte, length));
    EXPECT_EQ(110, byte);
    EXPECT_EQ(54u, length);

    // While one window is out, the next packet gets another.
    IKtTavixResultDataMemBlock* other = nullptr;
    ASSERT_TRUE(m_pool->QueryWindow(first, 0, 32, &other));
    EXPECT_NE(window, other);
    KtSafeRelease(&other);
    KtSafeRelease(&window);
    KtSafeRelease(&first);
    KtSafeRelease(&second);
}

TEST_F(DataWindowPoolTest, RefusesNullArgumentsAndWindowsOutsideTheBlock)
{
    IKtTavixResultDataMemBlock* window = reinterpret_cast<IKtTavixResultDataMemBlock*>(0x1);
    EXPECT_FALSE(m_pool->QueryWindow(nullptr, 0, 8, &window));
    EXPECT_EQ(nullptr, window);

    IKtMemBlock* block = Block(16, 0);
    EXPECT_FALSE(m_pool->QueryWindow(block, 0, 8, nullptr));
    // A recycled window keeps refusing a range that runs past its new block.
    ASSERT_TRUE(m_pool->QueryWindow(block, 0, 16, &window));
    KtSafeRelease(&window);
    ASSERT_TRUE(m_pool->QueryWindow(block, 12, 8, &window));
    unsigned char byte = 0;
    unsigned int length = 0;
    EXPECT_FALSE(Peek(window, byte, length));
    KtSafeRelease(&window);
    KtSafeRelease(&block);
}

TEST_F(DataWindowPoolTest, WindowsOutliveThePoolsOwner)
{
    IKtMemBlock* block = Block(16, 7);
    const unsigned int blockReferences = References(block);
    IKtTavixResultDataMemBlock* windows[3] = {nullptr, nullptr, nullptr};
    for (unsigned int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_pool->QueryWindow(block, i, 4, &windows[i]));
    // One recycled window is free when the owner lets go, two are still out.
    KtSafeRelease(&windows[0]);
    KtSafeRelease(&m_pool);

    unsigned char byte = 0;
    unsigned int length = 0;
    ASSERT_TRUE(Peek(windows[2], byte, length));
    EXPECT_EQ(9, byte);
    KtSafeRelease(&windows[2]);
    ASSERT_TRUE(Peek(windows[1], byte, length));
    EXPECT_EQ(8, byte);
    // The last window takes the pool with it; the block is left as it was.
    KtSafeRelease(&windows[1]);
    EXPECT_EQ(blockReferences, References(block));
    KtSafeRelease(&block);
}

TEST_F(DataWindowPoolTest, WindowsTakenOnOneThreadAndReleasedOnAnotherKeepCirculating)
{
    constexpr size_t kQueued = 8;
    constexpr int kWindows = 20000;
    constexpr int kConsumers = 3;
    IKtMemBlock* block = Block(256, 0);
    std::mutex lock; // guards queue, produced and seen
    std::condition_variable changed;
    std::deque<std::pair<IKtTavixResultDataMemBlock*, unsigned int>> queue; // window (one reference) and its offset
    bool produced = false;
    std::set<IKtTavixResultDataMemBlock*> seen;
    int wrongBytes = 0;

    std::thread producer([&] {
        for (int i = 0; i < kWindows; ++i)
        {
            const unsigned int offset = static_cast<unsigned int>(i % 200);
            IKtTavixResultDataMemBlock* window = nullptr;
            if (!m_pool->QueryWindow(block, offset, 16, &window))
                break;
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return queue.size() < kQueued; });
            seen.insert(window);
            queue.push_back(std::make_pair(window, offset));
            changed.notify_all();
        }
        std::lock_guard<std::mutex> guard(lock);
        produced = true;
        changed.notify_all();
    });
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c)
        consumers.emplace_back([&] {
            for (;;)
            {
                IKtTavixResultDataMemBlock* window = nullptr;
                unsigned int offset = 0;
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] { return !queue.empty() || produced; });
                    if (queue.empty())
                        return;
                    window = queue.front().first;
                    offset = queue.front().second;
                    queue.pop_front();
                    changed.notify_all();
                }
                unsigned char byte = 0;
                unsigned int length = 0;
                const bool good = Peek(window, byte, length) && byte == offset && length == 16;
                KtSafeRelease(&window);
                if (!good)
                {
                    std::lock_guard<std::mutex> guard(lock);
                    ++wrongBytes;
                }
            }
        });
    producer.join();
    for (std::thread& consumer : consumers)
        consumer.join();

    EXPECT_EQ(0, wrongBytes);
    // At most the queued ones, one per consumer and the producer's next are out at once.
    EXPECT_LE(seen.size(), kQueued + kConsumers + 1);
    KtSafeRelease(&block);
}

// Windows a burst left on the free list are deleted once the pool stays idle; the pool goes
// on making windows afterwards.
TEST_F(DataWindowPoolTest, WindowsOfABurstAreDeletedOnceThePoolStaysIdle)
{
    IKtMemBlock* block = Block(64, 0);
    std::vector<IKtTavixResultDataMemBlock*> burst(200, nullptr);
    for (IKtTavixResultDataMemBlock*& window : burst)
        ASSERT_TRUE(m_pool->QueryWindow(block, 0, 16, &window));
    for (IKtTavixResultDataMemBlock*& window : burst)
        KtSafeRelease(&window);
    EXPECT_EQ(200u, m_pool->FreeCount());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (m_pool->FreeCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0u, m_pool->FreeCount());

    IKtTavixResultDataMemBlock* window = nullptr;
    ASSERT_TRUE(m_pool->QueryWindow(block, 8, 8, &window));
    KtSafeRelease(&window);
    EXPECT_EQ(1u, m_pool->FreeCount());
    KtSafeRelease(&block);
}
}
