// The surface pool handed to the host: pixel buffers come from its own block pool.
#ifndef KT_FRAMEWORK_SURFACE_POOL_H
#define KT_FRAMEWORK_SURFACE_POOL_H

#include "KtMemory.h"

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

    IKtRandomMemBlockPool* m_pixelPool; // one reference held; surfaces hold their blocks
};

#endif
