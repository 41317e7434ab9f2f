// An allocator that default-initialises what a vector grows by, so that resizing a vector of
// point records leaves the new records unwritten instead of zero-filling them.
#ifndef KT_DEFAULT_INIT_ALLOCATOR_H
#define KT_DEFAULT_INIT_ALLOCATOR_H

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// For decoders that write every field of every record they hand out: growing costs no pass
// over the memory. Thread safety: stateless.
template <typename T>
class CKtDefaultInitAllocator
{
public:
    typedef T value_type;

    CKtDefaultInitAllocator() noexcept {}
    template <typename U>
    CKtDefaultInitAllocator(const CKtDefaultInitAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* memory, size_t count) noexcept { std::allocator<T>().deallocate(memory, count); }

    // Growing without a value: default-initialisation, nothing written for plain records.
    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

template <typename T, typename U>
bool operator==(const CKtDefaultInitAllocator<T>&, const CKtDefaultInitAllocator<U>&) noexcept
{
    return true;
}
template <typename T, typename U>
bool operator!=(const CKtDefaultInitAllocator<T>&, const CKtDefaultInitAllocator<U>&) noexcept
{
    return false;
}

// A vector of point records whose resize leaves the new records for the decoder to write.
template <typename T>
using CKtPointVector = std::vector<T, CKtDefaultInitAllocator<T>>;

#endif
