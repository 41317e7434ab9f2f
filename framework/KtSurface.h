// An image surface whose pixels live in a memory block from its pool's cache.
#ifndef KT_FRAMEWORK_SURFACE_H
#define KT_FRAMEWORK_SURFACE_H

#include "KtMemory.h"

// Thread safety: AddRef/Release from any thread; the pixels are not serialised.
class CKtSurface : public IKtSurface
{
public:
    // Takes over the caller's reference on pixels. Null when memory runs out (the
    // reference is then released).
    static CKtSurface* Create(IKtMemBlock* pixels, unsigned int width, unsigned int height,
                              EKtSurfaceFormat format);

    unsigned int GetWidth() override { return m_width; }
    unsigned int GetHeight() override { return m_height; }
    unsigned int GetStride() override { return m_stride; }
    EKtSurfaceFormat GetFormat() override { return m_format; }
    unsigned char* GetData() override { return m_data; }
    SKtNL2DPoint GetOrigin() override { return m_origin; }
    void SetOrigin(const SKtNL2DPoint& origin) override { m_origin = origin; }

private:
    CKtSurface(IKtMemBlock* pixels, unsigned char* data, unsigned int width, unsigned int height,
               EKtSurfaceFormat format);
    ~CKtSurface() override;

    IKtMemBlock* m_pixels; // one reference held; goes back to its pool with the surface
    unsigned char* m_data; // first byte of m_pixels
    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_stride;
    EKtSurfaceFormat m_format;
    SKtNL2DPoint m_origin;
};

#endif
