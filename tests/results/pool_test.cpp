// The result pools: handing out, recycling on the last outside release, limits, and pools
// that go away while their elements are still held.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "results/KtPool.h"

namespace
{
// Atomic because the threaded tests create and destroy elements on several threads. The tests that
// expect zero at their end rely on the earlier ones having left nothing alive.
std::atomic<int> g_liveElements(0);

// An element that records its clearing, to tell recycled elements from new ones.
class CTestElement : public IKtDetectResult
{
public:
    CTestElement() { ++g_liveElements; }
    ~CTestElement() override { --g_liveElements; }
    // Resetting the payload here lets a test mark an element and later see whether it was cleared
    // before being handed out again.
    void ClearResource() override
    {
        ++clears;
        payload = 0;
    }
    unsigned int GetType() override { return 99; }
    bool GetSurface(IKtSurface**, IKtSurface**) override { return false; }
    unsigned long long GetTimeStamp() override { return 0; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* text) override { text[0] = 0; }
    unsigned int RefCount() const { return m_refCount.load(); }
    bool HasParent() const { return m_parent != nullptr; }

    int clears = 0;
    int payload = 0;
};

typedef CKtElementAlloc<CTestElement> CTestAlloc;

// The caller owns the one reference to the returned pool. The allocator's creating reference is
// dropped here, so the pool alone keeps it for later elements.
IKtPool<IKtDetectResult>* MakePool(unsigned int maxCount)
{
    CTestAlloc* alloc = new CTestAlloc();
    IKtPool<IKtDetectResult>* pool = nullptr;
    EXPECT_TRUE(CKtPool<IKtDetectResult>::CreateInstance(alloc, maxCount, &pool));
    alloc->Release();
    return pool;
}

TEST(ResultPool, LimitIsNeverWaitedForAndReleasedElementComesBackCleared)
{
    IKtPool<IKtDetectResult>* pool = MakePool(1);
    IKtDetectResult* first = nullptr;
    ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &first));
    CTestElement* element = static_cast<CTestElement*>(first);
    // One reference belongs to the pool and one to the caller. The pool's own keeps the element
    // alive between uses, so the test may still read it after releasing it.
    EXPECT_EQ(2u, element->RefCount());
    element->payload = 7;

    IKtDetectResult* second = nullptr;
    // The only element allowed is out, so the query fails at once and leaves the output null.
    EXPECT_FALSE(pool->QueryPoolElement(0, nullptr, &second));
    EXPECT_EQ(nullptr, second);

    // Falling from 2 to 1 is what sends the element home: it is cleared and loses its parent
    // during this call. The parent is set again when the element is next handed out.
    EXPECT_EQ(1u, first->Release());
    EXPECT_EQ(1, element->clears);
    EXPECT_FALSE(element->HasParent());

    ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(0, element->payload);
    EXPECT_TRUE(element->HasParent());
    second->Release();
    pool->Release();
    EXPECT_EQ(0, g_liveElements.load());
}

TEST(ResultPool, ExtraReferencesDelayRecoveryToTheLastOutsideRelease)
{
    IKtPool<IKtDetectResult>* pool = MakePool(0xFFFFFFFF);
    IKtDetectResult* result = nullptr;
    ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &result));
    CTestElement* element = static_cast<CTestElement*>(result);
    // The count goes from 2 up to 4 and back to 2, which must not clear anything. Only the third
    // release brings it to 1 and recovers the element.
    result->AddRef();
    result->AddRef();
    result->Release();
    result->Release();
    EXPECT_EQ(0, element->clears);
    result->Release();
    EXPECT_EQ(1, element->clears);
    pool->Release();
    EXPECT_EQ(0, g_liveElements.load());
}

TEST(ResultPool, RefusesBadCreationArguments)
{
    CTestAlloc* alloc = new CTestAlloc();
    // Starting from a junk non-null value shows that a refused creation sets the output to null
    // instead of leaving it as it was.
    IKtPool<IKtDetectResult>* pool = reinterpret_cast<IKtPool<IKtDetectResult>*>(0x1);
    EXPECT_FALSE(CKtPool<IKtDetectResult>::CreateInstance(alloc, 0, &pool));
    EXPECT_EQ(nullptr, pool);
    EXPECT_FALSE(CKtPool<IKtDetectResult>::CreateInstance(nullptr, 5, &pool));
    EXPECT_EQ(nullptr, pool);
    EXPECT_FALSE(CKtPool<IKtDetectResult>::CreateInstance(alloc, 5, nullptr));
    alloc->Release();

    pool = MakePool(2);
    EXPECT_FALSE(pool->QueryPoolElement(0, nullptr, nullptr));
    EXPECT_FALSE(pool->RecoveryResource(nullptr));
    pool->Release();
}

TEST(ResultPool, ElementHeldPastItsOwnersReleaseKeepsThePoolUntilItComesBack)
{
    IKtPool<IKtDetectResult>* pool = MakePool(0xFFFFFFFF);
    IKtDetectResult* held = nullptr;
    IKtDetectResult* returned = nullptr;
    ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &held));
    ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &returned));
    // This element is now idle inside the pool but still alive, so the live count stays at 2.
    returned->Release();
    EXPECT_EQ(2, g_liveElements.load());

    pool->Release(); // the owner lets go; the held element still has a live pool
    // Even the idle element stays, because the pool is not taken down in part while another one is
    // out.
    EXPECT_EQ(2, g_liveElements.load());
    CTestElement* element = static_cast<CTestElement*>(held);
    EXPECT_TRUE(element->HasParent());
    EXPECT_EQ(99u, held->GetType());
    held->AddRef();
    held->Release(); // an extra reference comes and goes: not yet back home
    EXPECT_EQ(0, element->clears);
    // This release destroys the pool and both elements, so neither held nor element may be used
    // after it.
    held->Release(); // back to the pool, which now goes with every element
    EXPECT_EQ(0, g_liveElements.load());
}

// A host thread may release its last results while another thread destroys the factory that
// owns their pool; neither order may reach a destroyed pool or leak an element.
TEST(ResultPool, ResultsReleasedWhileThePoolIsReleasedOnAnotherThread)
{
    const int kRounds = 200;
    const int kHeld = 16;
    for (int round = 0; round < kRounds; ++round)
    {
        IKtPool<IKtDetectResult>* pool = MakePool(0xFFFFFFFF);
        std::vector<IKtDetectResult*> held(kHeld, nullptr);
        // Every element is taken before the thread starts, so only the releases race with each
        // other.
        for (IKtDetectResult*& result : held)
            ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &result));
        std::thread releaser([&held] {
            for (IKtDetectResult* result : held)
                result->Release();
        });
        // If this comes before the last result's release, that release takes the pool down on the
        // other thread; otherwise the pool goes here.
        pool->Release();
        // The join has to come before the count is read, since the other thread may still be
        // destroying elements. It also keeps the vector, captured by reference, alive for long
        // enough.
        releaser.join();
        ASSERT_EQ(0, g_liveElements.load()) << "round " << round;
    }
}

TEST(ResultPool, ThreadsTakingAndReleasingShareFewElements)
{
    IKtPool<IKtDetectResult>* pool = MakePool(0xFFFFFFFF);
    const int kThreads = 4;
    const int kRounds = 2000;
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                IKtDetectResult* result = nullptr;
                if (!pool->QueryPoolElement(0, nullptr, &result))
                {
                    ++failures;
                    continue;
                }
                CTestElement* element = static_cast<CTestElement*>(result);
                if (element->payload != 0)
                    ++failures; // handed out before it was cleared
                element->payload = i + 1;
                result->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_LE(g_liveElements.load(), kThreads);
    pool->Release();
    EXPECT_EQ(0, g_liveElements.load());
}

// A stalled host let a burst of results pile up; once they are all back and the pool stays
// idle, the sweeper deletes the free elements, and the pool goes on handing out new ones.
TEST(ResultPool, ElementsOfABurstAreDeletedOnceThePoolStaysIdle)
{
    IKtPool<IKtDetectResult>* pool = MakePool(0xFFFFFFFF);
    const int live = g_liveElements.load();
    std::vector<IKtDetectResult*> burst(500, nullptr);
    for (IKtDetectResult*& result : burst)
        ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &result));
    for (IKtDetectResult*& result : burst)
        KtSafeRelease(&result);
    EXPECT_EQ(live + 500, g_liveElements.load());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (g_liveElements.load() > live && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(live, g_liveElements.load()) << "free elements kept after the pool went idle";

    IKtDetectResult* next = nullptr;
    ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &next));
    EXPECT_EQ(live + 1, g_liveElements.load());
    KtSafeRelease(&next);
    pool->Release();
    EXPECT_EQ(live, g_liveElements.load());
}
}
