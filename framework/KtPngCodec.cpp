// PNG codec over libpng's simplified API, which reports errors by result, not longjmp.
#include "framework/KtPngCodec.h"

#include <cstring>

#include <png.h>

#include "framework/KtSurfacePool.h"

namespace KtPngCodec
{
// Recognises PNG data, decodes it into pooled surfaces and writes surfaces out as PNG files.
// Decode reads the header first, so it can check the dimensions and pick the format before taking
// a surface, then lets libpng fill that surface's rows directly.
bool IsPng(const unsigned char* data, unsigned int length)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return length >= sizeof(signature) && memcmp(data, signature, sizeof(signature)) == 0;
}

bool Decode(const unsigned char* data, unsigned int length, IKtSurfacePool* pool, IKtSurface** out)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length))
        return false;
    // From here until the final read, libpng holds state in image, so each early return must free
    // it.
    if (image.width == 0 || image.height == 0 || image.width > CKtSurfacePool::kMaxDimension ||
        image.height > CKtSurfacePool::kMaxDimension)
    {
        png_image_free(&image);
        return false;
    }
    const bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    // libpng converts to the format set here, so palette and 16-bit images also arrive as 8-bit
    // grey or RGB.
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    IKtSurface* surface = nullptr;
    if (!pool->GetSurface(image.width, image.height, grey ? eSurfaceGray8 : eSurfaceRGB24, &surface))
    {
        png_image_free(&image);
        return false;
    }
    // Compose dropped alpha onto black.
    png_color background = {0, 0, 0};
    // libpng counts the row stride in components; at one byte each, that equals the surface's
    // stride in bytes.
    if (!png_image_finish_read(&image, &background, surface->GetData(),
                               static_cast<png_int_32>(surface->GetStride()), nullptr))
    {
        png_image_free(&image);
        // The surface may be partly filled, so it goes back to the pool and out stays untouched.
        KtSafeRelease(&surface);
        return false;
    }
    *out = surface;
    return true;
}

bool Write(const char* path, IKtSurface* surface)
{
    if (!path || !surface)
        return false;
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = surface->GetWidth();
    image.height = surface->GetHeight();
    image.format = surface->GetFormat() == eSurfaceGray8 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    // The 0 asks for no conversion to 8 bits, as the samples already are.
    const bool written = png_image_write_to_file(&image, path, 0, surface->GetData(),
                                                 static_cast<png_int_32>(surface->GetStride()), nullptr) != 0;
    png_image_free(&image);
    return written;
}
}
