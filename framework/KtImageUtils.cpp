// Image utilities: decoding by content, placement in a full frame, saving.
#include "KtMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/KtJpegCodec.h"
#include "framework/KtPngCodec.h"

namespace KtImageUtils
{
// Chooses the decoder by the leading bytes, not by a declared type. Bytes that neither check
// recognises leave decoded false, and *out is written only on success.
bool CompressData2Surface(unsigned char* data, unsigned int length, const SKtNL2DPoint& origin,
                          IKtSurfacePool* pool, IKtSurface** out)
{
    if (!data || !pool || !out)
        return false;
    IKtSurface* surface = nullptr;
    bool decoded = false;
    if (KtJpegCodec::IsJpeg(data, length))
        decoded = KtJpegCodec::Decode(data, length, pool, &surface);
    else if (KtPngCodec::IsPng(data, length))
        decoded = KtPngCodec::Decode(data, length, pool, &surface);
    if (!decoded)
        return false;
    // A decoder yields pixels without a place; FillImage later reads this origin to position them
    // in the full frame.
    surface->SetOrigin(origin);
    *out = surface;
    return true;
}

// Copies the source at its origin into a new frame of the given resolution and clips what falls
// outside. A source wholly outside still succeeds and gives a blank frame.
bool FillImage(IKtSurface* source, IKtSurfacePool* pool, const SKtVideoResolution& resolution, IKtSurface** out)
{
    if (!source || !pool || !out)
        return false;
    IKtSurface* frame = nullptr;
    if (!pool->GetSurface(resolution.width, resolution.height, source->GetFormat(), &frame))
        return false;
    // The numeric value of a surface format doubles as its bytes per pixel, and the offsets and
    // row sizes below depend on that.
    const size_t pixelBytes = static_cast<size_t>(source->GetFormat());
    const size_t frameStride = frame->GetStride();
    unsigned char* frameData = frame->GetData();
    memset(frameData, 0, frameStride * resolution.height);

    // The part of the source that falls inside the frame, in frame coordinates (64-bit:
    // origins may be far outside).
    const SKtNL2DPoint origin = source->GetOrigin();
    const int64_t left = std::max<int64_t>(origin.x, 0);
    const int64_t top = std::max<int64_t>(origin.y, 0);
    // With origin.x -10, a source 100 wide and a frame 640 wide, left is 0 and right is 90: each
    // row copies 90 pixels, starting at source column 10.
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(origin.x) + source->GetWidth(), resolution.width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(origin.y) + source->GetHeight(), resolution.height);
    // This test must come before the cast to size_t, where a negative width would turn into a huge
    // byte count.
    if (left < right && top < bottom)
    {
        const size_t rowBytes = static_cast<size_t>(right - left) * pixelBytes;
        const unsigned char* sourceData = source->GetData();
        const size_t sourceStride = source->GetStride();
        for (int64_t y = top; y < bottom; ++y)
        {
            const unsigned char* from =
                sourceData + static_cast<size_t>(y - origin.y) * sourceStride + static_cast<size_t>(left - origin.x) * pixelBytes;
            memcpy(frameData + static_cast<size_t>(y) * frameStride + static_cast<size_t>(left) * pixelBytes, from, rowBytes);
        }
    }
    *out = frame;
    return true;
}

bool SaveImage(const char* path, IKtSurface* surface, SKtVideoResolution* resolution)
{
    if (!path || !surface)
        return false;
    if (!resolution)
        return KtPngCodec::Write(path, surface);
    // Placement needs a second surface, so a temporary pool supplies it for this one call; the
    // frame is released before its pool.
    IKtSurfacePool* pool = nullptr;
    if (!KtCreateSurfacePool(&pool))
        return false;
    IKtSurface* frame = nullptr;
    bool written = FillImage(surface, pool, *resolution, &frame) && KtPngCodec::Write(path, frame);
    KtSafeRelease(&frame);
    KtSafeRelease(&pool);
    return written;
}

bool EncodeJpeg(IKtSurface* surface, int quality, unsigned char** out, unsigned long* length)
{
    return KtJpegCodec::Encode(surface, quality, out, length);
}

void FreeEncoded(unsigned char* buffer)
{
    // The buffer from EncodeJpeg is malloc'd, so it must go back through free and not delete[].
    free(buffer);
}
}
