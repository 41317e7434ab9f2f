// Surface pool: recycles pixel buffers through a memory block pool.
#include "framework/KtSurfacePool.h"

#include <cstdint>
#include <new>

#include "framework/KtMemBlockCache.h"
#include "framework/KtSurface.h"

bool KtCreateSurfacePool(IKtSurfacePool** out)
{
    return CKtSurfacePool::CreateInstance(out);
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

CKtSurfacePool::CKtSurfacePool() : m_pixelPool(nullptr)
{
}

CKtSurfacePool::~CKtSurfacePool()
{
    KtSafeRelease(&m_pixelPool);
}

bool CKtSurfacePool::_Init()
{
    return KtCreateMemBlockPool(&m_pixelPool);
}

bool CKtSurfacePool::GetSurface(unsigned int width, unsigned int height, EKtSurfaceFormat format,
                                IKtSurface** out)
{
    if (!out || (format != eSurfaceGray8 && format != eSurfaceRGB24))
        return false;
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        return false;
    uint64_t bytes = static_cast<uint64_t>(width) * height * static_cast<unsigned int>(format);
    if (bytes > CKtMemBlockCache::kMaxBlockBytes)
        return false;
    IKtMemBlock* pixels = nullptr;
    if (!m_pixelPool->GetMemBlock(static_cast<unsigned int>(bytes), &pixels))
        return false;
    CKtSurface* surface = CKtSurface::Create(pixels, width, height, format);
    if (!surface)
        return false;
    *out = surface;
    return true;
}
