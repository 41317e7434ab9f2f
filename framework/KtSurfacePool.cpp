// Surface pool: checks the request, then takes a recycled surface from its cache.
#include "framework/KtSurfacePool.h"

#include <cstdint>
#include <new>

#include "framework/KtCreationLog.h"
#include "framework/KtMemBlockCache.h"
#include "framework/KtSurfaceCache.h"

// Checks size and format, then leaves the work to a shared surface cache that doesn't repeat these
// checks. The pool object holds just one reference on that cache.
bool KtCreateSurfacePool(IKtSurfacePool** out)
{
    return KtLogCreation("KtCreateSurfacePool", CKtSurfacePool::CreateInstance(out), out);
}

bool CKtSurfacePool::CreateInstance(IKtSurfacePool** out)
{
    if (!out)
        return false;
    CKtSurfacePool* pool = new (std::nothrow) CKtSurfacePool();
    if (pool && !pool->_Init())
        KtSafeRelease(&pool);
    *out = pool;
    return pool != nullptr;
}

CKtSurfacePool::CKtSurfacePool() : m_cache(nullptr)
{
}

CKtSurfacePool::~CKtSurfacePool()
{
    KtSafeRelease(&m_cache);
}

bool CKtSurfacePool::_Init()
{
    m_cache = CKtSurfaceCache::Create();
    return m_cache != nullptr;
}

bool CKtSurfacePool::GetSurface(unsigned int width, unsigned int height, EKtSurfaceFormat format,
                                IKtSurface** out)
{
    // The format value also serves as the bytes per pixel below and in the cache, so only the two
    // known ones may pass.
    if (!out || (format != eSurfaceGray8 && format != eSurfaceRGB24))
        return false;
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        return false;
    // Computed in 64 bits because the cache multiplies the same values in 32. 16384 x 16384 pixels
    // already make 268435456, the whole block limit at one byte each; whatever passes can't wrap
    // there.
    uint64_t bytes = static_cast<uint64_t>(width) * height * static_cast<unsigned int>(format);
    if (bytes > CKtMemBlockCache::kMaxBlockBytes)
        return false;
    return m_cache->Take(width, height, format, out);
}
