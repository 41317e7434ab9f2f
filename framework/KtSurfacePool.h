// The surface pool handed to the host: a handle on a shared surface cache.
#ifndef KT_FRAMEWORK_SURFACE_POOL_H
#define KT_FRAMEWORK_SURFACE_POOL_H

#include "KtMemory.h"

class CKtSurfaceCache;

// Thread safety: GetSurface from any thread. Surfaces may outlive the pool object.
class CKtSurfacePool : public IKtSurfacePool
{
public:
    // Largest width or height of a surface.
    static constexpr unsigned int kMaxDimension = 16384;

    // *out gets one reference; false when out is null or memory runs out.
    static bool CreateInstance(IKtSurfacePool** out);

    // False for a zero or absurd size, an unknown format, or when memory runs out.
    bool GetSurface(unsigned int width, unsigned int height, EKtSurfaceFormat format,
                    IKtSurface** out) override;

private:
    CKtSurfacePool();
    ~CKtSurfacePool() override;
    bool _Init();

    CKtSurfaceCache* m_cache; // one reference held; surfaces in use hold their own
};

#endif
