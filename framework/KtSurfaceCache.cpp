// Surface cache: a bounded intrusive free list of surface objects, so steady take and
// release cycles allocate nothing; pixel buffers recycle through the block pool.
#include "framework/KtSurfaceCache.h"

#include <new>

#include "framework/KtSurface.h"

namespace
{
// Free surface objects kept; a surface object is small, and holds no pixels while free.
constexpr unsigned int kMaxFreeSurfaces = 256;
}

CKtSurfaceCache* CKtSurfaceCache::Create()
{
    CKtSurfaceCache* cache = new (std::nothrow) CKtSurfaceCache();
    if (cache && !KtCreateMemBlockPool(&cache->m_pixelPool))
        KtSafeRelease(&cache);
    return cache;
}

CKtSurfaceCache::~CKtSurfaceCache()
{
    while (m_freeList)
    {
        CKtSurface* surface = m_freeList;
        m_freeList = surface->m_next;
        delete surface;
    }
    KtSafeRelease(&m_pixelPool);
}

bool CKtSurfaceCache::Take(unsigned int width, unsigned int height, EKtSurfaceFormat format, IKtSurface** out)
{
    const unsigned int bytes = width * height * static_cast<unsigned int>(format);
    IKtMemBlock* pixels = nullptr;
    if (!m_pixelPool->GetMemBlock(bytes, &pixels))
        return false;
    IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
    pixels->LockMemory(memory);
    pixels->UnLockMemory();

    CKtSurface* surface = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        surface = m_freeList;
        if (surface)
        {
            m_freeList = surface->m_next;
            --m_freeCount;
        }
    }
    if (!surface)
        surface = new (std::nothrow) CKtSurface();
    if (!surface)
    {
        pixels->Release();
        return false;
    }
    surface->Hand(this, pixels, memory.data, width, height, format);
    *out = surface;
    return true;
}

void CKtSurfaceCache::Recycle(CKtSurface* surface)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_freeCount < kMaxFreeSurfaces)
        {
            surface->m_next = m_freeList;
            m_freeList = surface;
            ++m_freeCount;
            return;
        }
    }
    delete surface;
}
