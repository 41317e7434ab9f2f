// Block cache: intrusive free lists per size class, so steady take/recycle cycles
// allocate nothing. Each class keeps a bounded number of free blocks, and gives back those
// that stayed unused.
#include "framework/KtMemBlockCache.h"

#include <new>

#include "framework/KtMemBlock.h"

namespace
{
// Requests up to this size, zero included, share class 0.
constexpr unsigned int kMinBlockBytes = 64;
// Free memory each class may keep, and the bounds on its free block count.
constexpr uint64_t kFreeBytesPerClass = 64ull * 1024 * 1024;
constexpr uint64_t kMaxFreeBlocks = 256;

// The result stays between 1 and 256: 1 MiB blocks get 64 MiB / 1 MiB = 64, 64-byte blocks are cut
// to 256, and 256 MiB blocks, whose quotient is 0, still keep one.
unsigned int MaxFreeBlocks(uint64_t capacity)
{
    uint64_t count = kFreeBytesPerClass / capacity;
    if (count < 1)
        count = 1;
    if (count > kMaxFreeBlocks)
        count = kMaxFreeBlocks;
    return static_cast<unsigned int>(count);
}

void FreeChain(CKtMemBlock* block)
{
    while (block)
    {
        CKtMemBlock* next = block->m_next;
        delete block;
        block = next;
    }
}
}

CKtMemBlockCache* CKtMemBlockCache::Create()
{
    CKtMemBlockCache* cache = new (std::nothrow) CKtMemBlockCache();
    if (cache)
        CKtIdleSweeper::Join(cache);
    return cache;
}

CKtMemBlockCache::~CKtMemBlockCache()
{
    // Leaves the sweeper first, because the lists are then freed without their locks. Blocks
    // handed out hold references, so none is in use here.
    CKtIdleSweeper::Leave(this);
    for (SKtSizeClass& sizeClass : m_classes)
        FreeChain(sizeClass.freeList);
}

uint64_t CKtMemBlockCache::FreeBytes()
{
    uint64_t bytes = 0;
    for (SKtSizeClass& sizeClass : m_classes)
    {
        // One class is locked at a time, so the sum is no single snapshot while other threads take
        // and recycle.
        std::lock_guard<std::mutex> lock(sizeClass.mutex);
        for (CKtMemBlock* block = sizeClass.freeList; block; block = block->m_next)
            bytes += block->GetCapacity();
    }
    return bytes;
}

bool CKtMemBlockCache::TrimIdle()
{
    // Blocks that Recycle deleted since the last sweep count as freed too, even when no list
    // shrinks now.
    bool freed = m_heapFreed.exchange(false, std::memory_order_relaxed);
    for (SKtSizeClass& sizeClass : m_classes)
    {
        CKtMemBlock* idle = nullptr;
        {
            std::lock_guard<std::mutex> lock(sizeClass.mutex);
            // Idle blocks are only unlinked under the lock and deleted after it, so Take and
            // Recycle do not wait for the freeing. The loop relies on Sweep returning at most
            // freeCount.
            for (unsigned int give = sizeClass.idle.Sweep(sizeClass.freeCount); give > 0; --give)
            {
                CKtMemBlock* block = sizeClass.freeList;
                sizeClass.freeList = block->m_next;
                block->m_next = idle;
                idle = block;
                --sizeClass.freeCount;
            }
        }
        freed = freed || idle;
        FreeChain(idle);
    }
    return freed;
}

unsigned int CKtMemBlockCache::ClassOf(unsigned int size, uint64_t* capacity)
{
    // Sizes 0 and 1 must end here: __builtin_clz is undefined for 0.
    if (size <= kMinBlockBytes)
    {
        *capacity = kMinBlockBytes;
        return 0;
    }
    // 2^octave <= size - 1 < 2^(octave + 1); the class rounds up to a quarter of 2^octave.
    unsigned int octave = 31u - static_cast<unsigned int>(__builtin_clz(size - 1));
    uint64_t step = 1ull << (octave - 2);
    // For 100 bytes, octave 6 and step 16 round up to 112, and 112 / 16 - 5 = 2 gives class 3. 128
    // bytes fill class 4 exactly; 129 open class 5 with 160.
    uint64_t rounded = (static_cast<uint64_t>(size) + step - 1) & ~(step - 1);
    *capacity = rounded;
    unsigned int quarter = static_cast<unsigned int>(rounded / step) - 5;
    return 1 + (octave - 6) * 4 + quarter;
}

bool CKtMemBlockCache::Take(unsigned int size, IKtMemBlock** out)
{
    if (!out || size > kMaxBlockBytes)
        return false;
    uint64_t capacity = 0;
    unsigned int index = ClassOf(size, &capacity);
    SKtSizeClass& sizeClass = m_classes[index];
    CKtMemBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(sizeClass.mutex);
        block = sizeClass.freeList;
        if (block)
        {
            sizeClass.freeList = block->m_next;
            --sizeClass.freeCount;
            sizeClass.idle.Taken(sizeClass.freeCount);
        }
    }
    // An empty list leads to an allocation outside the lock; if that fails, *out stays untouched.
    if (!block)
        block = CKtMemBlock::Create(index, capacity);
    if (!block)
        return false;
    block->Hand(this, size);
    *out = block;
    return true;
}

void CKtMemBlockCache::Recycle(CKtMemBlock* block)
{
    SKtSizeClass& sizeClass = m_classes[block->GetSizeClass()];
    {
        std::lock_guard<std::mutex> lock(sizeClass.mutex);
        if (sizeClass.freeCount < MaxFreeBlocks(block->GetCapacity()))
        {
            // Once the lock is released another thread may own the block, so nothing touches it
            // after this push.
            block->m_next = sizeClass.freeList;
            sizeClass.freeList = block;
            ++sizeClass.freeCount;
            return;
        }
    }
    delete block;
    m_heapFreed.store(true, std::memory_order_relaxed);
}
