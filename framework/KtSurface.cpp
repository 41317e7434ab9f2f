// Surfaces: rows are packed, stride = width x bytes per pixel.
#include "framework/KtSurface.h"

#include <new>

CKtSurface* CKtSurface::Create(IKtMemBlock* pixels, unsigned int width, unsigned int height,
                               EKtSurfaceFormat format)
{
    IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
    CKtSurface* surface = nullptr;
    if (pixels->LockMemory(memory))
    {
        pixels->UnLockMemory();
        surface = new (std::nothrow) CKtSurface(pixels, memory.data, width, height, format);
    }
    if (!surface)
        pixels->Release();
    return surface;
}

CKtSurface::CKtSurface(IKtMemBlock* pixels, unsigned char* data, unsigned int width, unsigned int height,
                       EKtSurfaceFormat format)
    : m_pixels(pixels), m_data(data), m_width(width), m_height(height),
      m_stride(width * static_cast<unsigned int>(format)), m_format(format), m_origin{0, 0}
{
}

CKtSurface::~CKtSurface()
{
    KtSafeRelease(&m_pixels);
}
