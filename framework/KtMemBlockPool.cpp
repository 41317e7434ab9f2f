// Memory block pool.
#include "framework/KtMemBlockPool.h"

#include <new>

#include "framework/KtCreationLog.h"
#include "framework/KtMemBlockCache.h"

// Gives the host a pool object that forwards each request to a reference-counted block cache,
// which does the size checks and the locking.
bool KtCreateMemBlockPool(IKtRandomMemBlockPool** out)
{
    return KtLogCreation("KtCreateMemBlockPool", CKtMemBlockPool::CreateInstance(out), out);
}

bool CKtMemBlockPool::CreateInstance(IKtRandomMemBlockPool** out)
{
    if (!out)
        return false;
    CKtMemBlockPool* pool = new (std::nothrow) CKtMemBlockPool();
    if (pool && !pool->_Init())
        KtSafeRelease(&pool);
    *out = pool;
    return pool != nullptr;
}

CKtMemBlockPool::CKtMemBlockPool() : m_cache(nullptr)
{
}

CKtMemBlockPool::~CKtMemBlockPool()
{
    // Drops only the pool's own reference; the cache goes once the last block handed out has come
    // back.
    KtSafeRelease(&m_cache);
}

bool CKtMemBlockPool::_Init()
{
    m_cache = CKtMemBlockCache::Create();
    return m_cache != nullptr;
}

bool CKtMemBlockPool::GetMemBlock(unsigned int size, IKtMemBlock** out)
{
    // Take refuses a null out, so it isn't checked here.
    return m_cache->Take(size, out);
}
