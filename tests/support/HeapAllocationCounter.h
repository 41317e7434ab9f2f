// Replaces the global operator new of the test binary that includes this header (in
// exactly one of its files) and counts every call, so a test can show that a path
// allocates nothing. malloc is not counted: C libraries such as libjpeg use it directly.
#ifndef KT_TEST_HEAP_ALLOCATION_COUNTER_H
#define KT_TEST_HEAP_ALLOCATION_COUNTER_H

#include <atomic>
#include <cstdlib>
#include <new>

namespace KtTestHeap
{
inline std::atomic<long>& Allocations()
{
    static std::atomic<long> count(0);
    return count;
}

// Set on a thread whose allocations are not the tested code's (an emulator's thread in
// the same process): they are then not counted.
inline bool& ThreadUncounted()
{
    thread_local bool uncounted = false;
    return uncounted;
}

inline void* CountedAllocation(std::size_t size)
{
    if (!ThreadUncounted())
        Allocations().fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
}

// The deletes are not inlined so the compiler does not pair the new expressions of the
// including file with free().

void* operator new(std::size_t size)
{
    if (void* p = KtTestHeap::CountedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return KtTestHeap::CountedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

#endif
