// Giving back pool memory that has stayed unused. Every pool keeps its free items for reuse
// (so a steady stream allocates nothing) and counts, per free list, how many of them no
// request needed; a sweeper thread visits the pools once a second and has each give back the
// free items that stayed unused through the last two sweep periods. A burst (a stalled host
// that let thousands of results pile up) is so given back within three seconds of its end,
// while a steady stream keeps all it uses.
//
// Header only: the framework library and the device library each run their own sweeper over
// their own pools, with the same code.
#ifndef KT_FRAMEWORK_IDLE_TRIM_H
#define KT_FRAMEWORK_IDLE_TRIM_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Sanitizer builds put an allocator of their own in place of glibc's, whose arenas then hold
// nothing to give back (and are not set up: trimming them crashes).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KT_ALLOCATOR_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KT_ALLOCATOR_REPLACED 1
#endif
#endif
#if defined(__GLIBC__) && !defined(KT_ALLOCATOR_REPLACED)
#define KT_TRIM_GLIBC_HEAP 1
#include <malloc.h>
#endif

// Counts the free items of one free list that no request needed. Not thread safe: used
// under the lock that guards the list.
class CKtIdleCount
{
public:
    // After a take that left freeLeft items free.
    void Taken(unsigned int freeLeft)
    {
        if (freeLeft < m_lowSinceSweep)
            m_lowSinceSweep = freeLeft;
    }

    // At a sweep with freeNow items free: how many of them to give back, those that stayed
    // free through this sweep period and the one before. The caller gives back that many.
    unsigned int Sweep(unsigned int freeNow)
    {
        const unsigned int low = m_lowSinceSweep < freeNow ? m_lowSinceSweep : freeNow;
        const unsigned int give = low < m_lowBefore ? low : m_lowBefore;
        m_lowBefore = low - give;
        m_lowSinceSweep = freeNow - give;
        return give;
    }

private:
    unsigned int m_lowSinceSweep = 0; // fewest free items since the last sweep
    unsigned int m_lowBefore = 0;     // fewest free items in the period before, less what went back
};

// A pool the sweeper visits. The pool joins once made and leaves first thing in its
// destructor; TrimIdle runs on the sweeper thread and must not wait for host code.
class IKtIdleTrimmed
{
public:
    // Gives back the free items its idle counts allow; true when it gave back any.
    virtual bool TrimIdle() = 0;

protected:
    ~IKtIdleTrimmed() {}

private:
    friend class CKtIdleSweeper;
    IKtIdleTrimmed* m_sweepPrevious = nullptr; // links of the sweeper's list; not owned
    IKtIdleTrimmed* m_sweepNext = nullptr;
};

// The sweeper of one library: a thread that starts with the first pool and sleeps while
// none is there; it ends when the library is unloaded or the process exits.
// Thread safety: Join and Leave from any thread, also from within a TrimIdle.
class CKtIdleSweeper
{
public:
    static constexpr unsigned int kSweepMs = 1000;

    static void Join(IKtIdleTrimmed* pool) { Instance()._Join(pool); }
    // Waits for a TrimIdle of pool in progress on another thread; afterwards the sweeper
    // never touches pool again.
    static void Leave(IKtIdleTrimmed* pool) { Instance()._Leave(pool); }

private:
    // Never destroyed, so pools that leave during the process's exit still find it; the
    // thread is stopped by s_stopper.
    static CKtIdleSweeper& Instance()
    {
        static CKtIdleSweeper* sweeper = new CKtIdleSweeper();
        return *sweeper;
    }

    void _Join(IKtIdleTrimmed* pool)
    {
        (void)&s_stopper; // emitted, and so run at exit, in every library that sweeps
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        pool->m_sweepPrevious = nullptr;
        pool->m_sweepNext = m_first;
        if (m_first)
            m_first->m_sweepPrevious = pool;
        m_first = pool;
        if (!m_started && !m_stopping)
        {
            m_started = true;
            m_thread = std::thread([this] { _Run(); });
        }
        m_wake.notify_all();
    }

    void _Leave(IKtIdleTrimmed* pool)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_cursor == pool)
            m_cursor = pool->m_sweepNext;
        if (pool->m_sweepPrevious)
            pool->m_sweepPrevious->m_sweepNext = pool->m_sweepNext;
        else if (m_first == pool)
            m_first = pool->m_sweepNext;
        if (pool->m_sweepNext)
            pool->m_sweepNext->m_sweepPrevious = pool->m_sweepPrevious;
        pool->m_sweepPrevious = pool->m_sweepNext = nullptr;
        // What a pool frees as it goes sits in the C heap until the heap is trimmed.
        m_heapFreed = true;
    }

    void _Run()
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        while (!m_stopping)
        {
            m_wake.wait(guard, [this] { return m_stopping || m_first; });
            if (m_wake.wait_for(guard, std::chrono::milliseconds(kSweepMs), [this] { return m_stopping; }))
                break;
            _Sweep();
        }
    }

    // With m_lock held once. A TrimIdle may free the last reference on another pool, which
    // then leaves on this thread: m_cursor stays valid through that.
    void _Sweep()
    {
        bool freed = m_heapFreed;
        m_heapFreed = false;
        m_cursor = m_first;
        while (m_cursor)
        {
            IKtIdleTrimmed* pool = m_cursor;
            m_cursor = pool->m_sweepNext;
            freed = pool->TrimIdle() || freed;
        }
#if defined(KT_TRIM_GLIBC_HEAP)
        // glibc keeps freed small chunks in its arenas; this hands their whole pages back.
        if (freed)
            malloc_trim(0);
#endif
    }

    void _Stop()
    {
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_stopping = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    struct SKtStopper
    {
        ~SKtStopper() { Instance()._Stop(); }
    };
    static SKtStopper s_stopper;

    std::recursive_mutex m_lock;           // guards every member below; held through a sweep
    std::condition_variable_any m_wake;    // a pool joined, or the sweeper is stopping
    IKtIdleTrimmed* m_first = nullptr;     // the pools, newest first; not owned
    IKtIdleTrimmed* m_cursor = nullptr;    // the next pool the sweep in progress visits
    bool m_heapFreed = false;              // a pool left since the last sweep
    bool m_started = false;
    bool m_stopping = false;
    std::thread m_thread;
};

inline CKtIdleSweeper::SKtStopper CKtIdleSweeper::s_stopper;

#endif
