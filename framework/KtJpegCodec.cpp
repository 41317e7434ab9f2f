// JPEG codec. libjpeg reports errors by longjmp: the functions that call setjmp keep
// only trivially destructible locals, and what they acquired is reachable from
// volatile locals, so the error path releases it. Warnings (corrupt or truncated
// data) are treated as errors.
#include "framework/KtJpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "framework/KtSurfacePool.h"

namespace
{
// Memory libjpeg may use for one image besides the surface.
constexpr long kMaxCodecMemory = 256L * 1024 * 1024;

// manager must stay the first member: libjpeg hands the handlers only a pointer to it, which they
// cast back to the whole struct to reach jump.
struct SKtJpegError
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires that error_exit never returns, so control goes back to the setjmp of the
// running encode or decode.
[[noreturn]] void OnJpegError(j_common_ptr info)
{
    longjmp(reinterpret_cast<SKtJpegError*>(info->err)->jump, 1);
}

// libjpeg passes a negative level for a warning and zero or more for trace messages; only warnings
// abandon the image.
void OnJpegMessage(j_common_ptr info, int level)
{
    if (level < 0)
        longjmp(reinterpret_cast<SKtJpegError*>(info->err)->jump, 1);
}

// Replaces the default handler, which would print the message to stderr.
void OnJpegOutput(j_common_ptr)
{
}

void InstallErrorHandlers(SKtJpegError& error)
{
    // Fills in every handler with its default, so it has to run before the three overrides.
    jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.emit_message = OnJpegMessage;
    error.manager.output_message = OnJpegOutput;
}

// Encodes a surface of a known format at a quality of 1-100.
bool EncodeChecked(IKtSurface* surface, int quality, unsigned char** out, unsigned long* length)
{
    jpeg_compress_struct info;
    memset(&info, 0, sizeof(info));
    SKtJpegError error;
    InstallErrorHandlers(error);
    info.err = &error.manager;
    // Written by libjpeg only, through their addresses; read after a longjmp.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp returns 0 when first called, and 1 when a handler jumps back. It precedes
    // jpeg_create_compress because that call can already raise an error.
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&info);
        free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    const bool grey = surface->GetFormat() == eSurfaceGray8;
    info.image_width = surface->GetWidth();
    info.image_height = surface->GetHeight();
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults are derived from in_color_space, so that is set first; they also reset the
    // quantisation tables, so the quality is set afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    unsigned char* pixels = surface->GetData();
    const size_t stride = surface->GetStride();
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = pixels + info.next_scanline * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last bytes and stores the final address and length in buffer and size,
    // so the outputs are assigned only after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    *out = buffer;
    *length = size;
    return true;
}
}

namespace KtJpegCodec
{
bool IsJpeg(const unsigned char* data, unsigned int length)
{
    // The length test comes first so that short input is never indexed.
    return length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool Decode(unsigned char* data, unsigned int length, IKtSurfacePool* pool, IKtSurface** out)
{
    jpeg_decompress_struct info;
    memset(&info, 0, sizeof(info));
    SKtJpegError error;
    InstallErrorHandlers(error);
    info.err = &error.manager;
    // Assigned after setjmp, so without volatile its value would be indeterminate after a longjmp
    // and the error path could not rely on it.
    IKtSurface* volatile surface = nullptr;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        if (surface)
            surface->Release();
        return false;
    }
    jpeg_create_decompress(&info);
    // info.mem exists only once jpeg_create_decompress has run, so the limit cannot be set
    // earlier.
    info.mem->max_memory_to_use = kMaxCodecMemory;
    jpeg_mem_src(&info, data, length);
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > CKtSurfacePool::kMaxDimension ||
        info.image_height > CKtSurfacePool::kMaxDimension)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool grey = info.num_components == 1;
    // jpeg_read_header sets a default output colour space, so this choice must follow it and
    // precede jpeg_start_decompress.
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    IKtSurface* made = nullptr;
    if (!pool->GetSurface(info.output_width, info.output_height, grey ? eSurfaceGray8 : eSurfaceRGB24, &made))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // From here on the error path owns the release, so a stream that breaks off midway returns its
    // surface.
    surface = made;
    unsigned char* pixels = made->GetData();
    const size_t stride = made->GetStride();
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = pixels + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    *out = made;
    return true;
}

bool Encode(IKtSurface* surface, int quality, unsigned char** out, unsigned long* length)
{
    if (!surface || !out || !length)
        return false;
    const EKtSurfaceFormat format = surface->GetFormat();
    if (format != eSurfaceGray8 && format != eSurfaceRGB24)
        return false;
    // Out-of-range qualities are clamped, not refused: 0 becomes 1 and 150 becomes 100.
    return EncodeChecked(surface, quality < 1 ? 1 : (quality > 100 ? 100 : quality), out, length);
}
}
