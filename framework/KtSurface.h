// An image surface whose pixels live in a memory block; the object itself goes back to
// its cache when released.
#ifndef KT_FRAMEWORK_SURFACE_H
#define KT_FRAMEWORK_SURFACE_H

#include "KtMemory.h"

class CKtSurfaceCache;

// Thread safety: AddRef/Release from any thread; the pixels are not serialised.
class CKtSurface : public IKtSurface
{
public:
    // An empty surface, not yet handed out.
    CKtSurface() {}
    ~CKtSurface() override;

    unsigned int Release() override;
    unsigned int GetWidth() override { return m_width; }
    unsigned int GetHeight() override { return m_height; }
    unsigned int GetStride() override { return m_stride; }
    EKtSurfaceFormat GetFormat() override { return m_format; }
    unsigned char* GetData() override { return m_data; }
    SKtNL2DPoint GetOrigin() override { return m_origin; }
    void SetOrigin(const SKtNL2DPoint& origin) override { m_origin = origin; }

    // Prepares the surface to be handed out: one reference, a zero origin, packed rows
    // over data (the first byte of pixels), a reference on cache. Takes over the
    // caller's reference on pixels.
    void Hand(CKtSurfaceCache* cache, IKtMemBlock* pixels, unsigned char* data, unsigned int width,
              unsigned int height, EKtSurfaceFormat format);

    CKtSurface* m_next = nullptr; // next free surface while the cache keeps this one; not owned

private:
    CKtSurfaceCache* m_cache = nullptr; // one reference held while the surface is handed out
    IKtMemBlock* m_pixels = nullptr;    // one reference held while handed out; goes back to its pool on release
    unsigned char* m_data = nullptr;    // first byte of m_pixels; not owned
    unsigned int m_width = 0;
    unsigned int m_height = 0;
    unsigned int m_stride = 0;
    EKtSurfaceFormat m_format = eSurfaceGray8;
    SKtNL2DPoint m_origin = {0, 0};
};

#endif
