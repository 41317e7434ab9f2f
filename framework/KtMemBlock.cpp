// Memory blocks: the last Release gives the block back to its cache instead of deleting it.
#include "framework/KtMemBlock.h"

#include <sys/mman.h>

#include <new>

#include "framework/KtMemBlockCache.h"

namespace
{
// Buffers from this size on are mapped on their own, so that freeing one gives its pages back
// to the system at once: glibc keeps freed heap chunks, and freeing one of its own mapped
// chunks raises its threshold so that later ones come from the heap. Capacities this large
// are whole pages. AddressSanitizer builds keep the heap, whose overflow checks cover
// mappings of their own only if it made them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KT_HEAP_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KT_HEAP_CHECKED)
constexpr uint64_t kMappedBytes = ~0ull;
#else
constexpr uint64_t kMappedBytes = 64 * 1024;
#endif

unsigned char* AllocateBuffer(uint64_t capacity)
{
    if (capacity < kMappedBytes)
        return new (std::nothrow) unsigned char[static_cast<size_t>(capacity)];
    void* pages = mmap(nullptr, static_cast<size_t>(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<unsigned char*>(pages);
}

void FreeBuffer(unsigned char* buffer, uint64_t capacity)
{
    if (capacity < kMappedBytes)
        delete[] buffer;
    else if (buffer)
        munmap(buffer, static_cast<size_t>(capacity));
}
}

CKtMemBlock* CKtMemBlock::Create(unsigned int sizeClass, uint64_t capacity)
{
    unsigned char* buffer = AllocateBuffer(capacity);
    if (!buffer)
        return nullptr;
    CKtMemBlock* block = new (std::nothrow) CKtMemBlock(sizeClass, capacity, buffer);
    if (!block)
        FreeBuffer(buffer, capacity);
    return block;
}

CKtMemBlock::CKtMemBlock(unsigned int sizeClass, uint64_t capacity, unsigned char* buffer)
    : m_next(nullptr), m_sizeClass(sizeClass), m_capacity(capacity), m_buffer(buffer), m_size(0), m_cache(nullptr)
{
}

CKtMemBlock::~CKtMemBlock()
{
    FreeBuffer(m_buffer, m_capacity);
}

void CKtMemBlock::Hand(CKtMemBlockCache* cache, unsigned int size)
{
    m_refCount.store(1);
    m_size = size;
    m_next = nullptr;
    cache->AddRef();
    m_cache = cache;
}

unsigned int CKtMemBlock::Release()
{
    unsigned int before = m_refCount.fetch_sub(1);
    if (before != 1)
        return before - 1;
    // Another thread may take the block as soon as the cache has it: read m_cache first.
    CKtMemBlockCache* cache = m_cache;
    m_cache = nullptr;
    cache->Recycle(this);
    cache->Release();
    return 0;
}

bool CKtMemBlock::LockMemory(SKtLockMemory& lock)
{
    lock.data = m_buffer;
    lock.size = m_size;
    return true;
}

void CKtMemBlock::UnLockMemory()
{
}
