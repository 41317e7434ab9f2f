// The shared state of a memory block pool: free blocks kept by size class.
#ifndef KT_FRAMEWORK_MEM_BLOCK_CACHE_H
#define KT_FRAMEWORK_MEM_BLOCK_CACHE_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "KtMemory.h"
#include "framework/KtIdleTrim.h"

class CKtMemBlock;

// Reference-counted so that blocks in use keep it alive after the pool object is gone:
// the pool holds one reference and every block handed out holds one. Free blocks that no
// request needed for two sweep periods are freed by the idle sweeper (KtIdleTrim.h).
// Thread safety: Take, Recycle and FreeBytes from any thread.
class CKtMemBlockCache : public IKtUnknown, public IKtIdleTrimmed
{
public:
    // Largest block handed out.
    static constexpr unsigned int kMaxBlockBytes = 256u * 1024u * 1024u;

    // A new cache with one reference (the caller's); null when memory runs out.
    static CKtMemBlockCache* Create();

    // On true *out holds one new reference to a block of exactly size bytes.
    bool Take(unsigned int size, IKtMemBlock** out);
    // Called by a block whose last reference went; keeps or frees it.
    void Recycle(CKtMemBlock* block);

    // Bytes of the free blocks kept.
    uint64_t FreeBytes();

    // Frees the blocks of each class that stayed free through the last two sweep periods.
    bool TrimIdle() override;

    // Size class of a request and the buffer capacity of that class: 64 bytes, then
    // four classes per power of two, so no block wastes more than a quarter.
    static unsigned int ClassOf(unsigned int size, uint64_t* capacity);

private:
    CKtMemBlockCache() {}
    ~CKtMemBlockCache() override;

    // Classes up to kMaxBlockBytes: class 0 and four per power of two from 2^6 to 2^28.
    static constexpr unsigned int kClassCount = 1 + 4 * 22;

    struct SKtSizeClass
    {
        std::mutex mutex;            // guards freeList, freeCount and idle
        CKtMemBlock* freeList = nullptr; // blocks owned by the cache, linked through their next field
        unsigned int freeCount = 0;
        CKtIdleCount idle;
    };
    SKtSizeClass m_classes[kClassCount];
    std::atomic<bool> m_heapFreed{false}; // a recycled block was freed since the last sweep
};

#endif
