// Memory blocks: the last Release gives the block back to its cache instead of deleting it.
#include "framework/KtMemBlock.h"

#include <new>

#include "framework/KtMemBlockCache.h"

CKtMemBlock* CKtMemBlock::Create(unsigned int sizeClass, uint64_t capacity)
{
    unsigned char* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(capacity)];
    if (!buffer)
        return nullptr;
    CKtMemBlock* block = new (std::nothrow) CKtMemBlock(sizeClass, capacity, buffer);
    if (!block)
        delete[] buffer;
    return block;
}

CKtMemBlock::CKtMemBlock(unsigned int sizeClass, uint64_t capacity, unsigned char* buffer)
    : m_next(nullptr), m_sizeClass(sizeClass), m_capacity(capacity), m_buffer(buffer), m_size(0), m_cache(nullptr)
{
}

CKtMemBlock::~CKtMemBlock()
{
    delete[] m_buffer;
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
