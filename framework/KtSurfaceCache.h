// The shared state of a surface pool: the pixel block pool and the free surface objects.
#ifndef KT_FRAMEWORK_SURFACE_CACHE_H
#define KT_FRAMEWORK_SURFACE_CACHE_H

#include <mutex>

#include "KtMemory.h"

class CKtSurface;

// Reference-counted so that surfaces in use keep it alive after the pool object is
// gone: the pool holds one reference and every surface handed out holds one.
// Thread safety: Take and Recycle from any thread.
class CKtSurfaceCache : public IKtUnknown
{
public:
    // A new cache with one reference (the caller's); null when memory runs out.
    static CKtSurfaceCache* Create();

    // On true *out holds one new reference to a zero-origin surface over a fresh pixel
    // block of width x height x format bytes. The caller has checked the arguments.
    bool Take(unsigned int width, unsigned int height, EKtSurfaceFormat format, IKtSurface** out);
    // Called by a surface whose last reference went (its pixels already released);
    // keeps or frees it.
    void Recycle(CKtSurface* surface);

private:
    CKtSurfaceCache() {}
    ~CKtSurfaceCache() override;

    IKtRandomMemBlockPool* m_pixelPool = nullptr; // one reference held; surfaces hold their blocks

    std::mutex m_mutex;                // guards m_freeList and m_freeCount
    CKtSurface* m_freeList = nullptr;  // surfaces owned by the cache, linked through their next field
    unsigned int m_freeCount = 0;
};

#endif
