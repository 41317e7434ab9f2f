// Surfaces: rows are packed, stride = width x bytes per pixel. The last Release gives
// the pixels back to their block pool and the object to its cache.
#include "framework/KtSurface.h"

#include "framework/KtSurfaceCache.h"

CKtSurface::~CKtSurface()
{
    KtSafeRelease(&m_pixels);
}

void CKtSurface::Hand(CKtSurfaceCache* cache, IKtMemBlock* pixels, unsigned char* data, unsigned int width,
                      unsigned int height, EKtSurfaceFormat format)
{
    m_refCount.store(1);
    m_next = nullptr;
    m_pixels = pixels;
    m_data = data;
    m_width = width;
    m_height = height;
    m_stride = width * static_cast<unsigned int>(format);
    m_format = format;
    m_origin = SKtNL2DPoint{0, 0};
    cache->AddRef();
    m_cache = cache;
}

unsigned int CKtSurface::Release()
{
    unsigned int before = m_refCount.fetch_sub(1);
    if (before != 1)
        return before - 1;
    KtSafeRelease(&m_pixels);
    m_data = nullptr;
    // Another thread may take the surface as soon as the cache has it: read m_cache first.
    CKtSurfaceCache* cache = m_cache;
    m_cache = nullptr;
    cache->Recycle(this);
    cache->Release();
    return 0;
}
