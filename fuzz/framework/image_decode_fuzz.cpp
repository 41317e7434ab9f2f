// Arbitrary bytes through image decoding. The first byte chooses how the rest is used:
// as it is, behind a JPEG or a PNG signature, or as byte edits of a small valid JPEG
// (the codec libraries are not instrumented, so edits of a real stream reach deeper
// into them than the coverage alone would lead). A surface that comes back has the
// first and last byte of every row read, so a buffer smaller than its shape shows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KtMemory.h"

namespace
{
const unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};
const unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

IKtSurfacePool* Pool()
{
    static IKtSurfacePool* pool = [] {
        IKtSurfacePool* made = nullptr;
        KtCreateSurfacePool(&made);
        return made;
    }();
    return pool;
}

// A valid 24 x 16 JPEG of a gradient, grey or colour.
std::vector<unsigned char> MakeJpeg(EKtSurfaceFormat format)
{
    std::vector<unsigned char> bytes;
    IKtSurface* image = nullptr;
    if (!Pool()->GetSurface(24, 16, format, &image))
        return bytes;
    for (unsigned int i = 0; i < image->GetStride() * 16; ++i)
        image->GetData()[i] = static_cast<unsigned char>(i * 5);
    unsigned char* encoded = nullptr;
    unsigned long length = 0;
    if (KtImageUtils::EncodeJpeg(image, 80, &encoded, &length))
        bytes.assign(encoded, encoded + length);
    KtImageUtils::FreeEncoded(encoded);
    KtSafeRelease(&image);
    return bytes;
}

const std::vector<unsigned char>& ValidJpeg(bool colour)
{
    static const std::vector<unsigned char> grey = MakeJpeg(eSurfaceGray8);
    static const std::vector<unsigned char> rgb = MakeJpeg(eSurfaceRGB24);
    return colour ? rgb : grey;
}

// Input after the mode byte: a flag byte (bit 0 colour, bit 1 cut the stream at the
// last edit), then edits of three bytes each: 16-bit offset, new value.
void EditJpeg(const uint8_t* data, size_t size, std::vector<unsigned char>& bytes)
{
    if (size < 1)
        return;
    bytes = ValidJpeg((data[0] & 1) != 0);
    if (bytes.empty())
        return;
    size_t end = bytes.size();
    for (size_t i = 1; i + 3 <= size; i += 3)
    {
        const size_t offset = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
        bytes[offset] = data[i + 2];
        end = offset + 1;
    }
    if (data[0] & 2)
        bytes.resize(end);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24))
        return 0;
    std::vector<unsigned char> bytes;
    switch (data[0] % 4)
    {
    case 1:
        bytes.assign(kJpegSignature, kJpegSignature + sizeof(kJpegSignature));
        bytes.insert(bytes.end(), data + 1, data + size);
        break;
    case 2:
        bytes.assign(kPngSignature, kPngSignature + sizeof(kPngSignature));
        bytes.insert(bytes.end(), data + 1, data + size);
        break;
    case 3:
        EditJpeg(data + 1, size - 1, bytes);
        break;
    default:
        bytes.assign(data + 1, data + size);
        break;
    }

    IKtSurface* surface = nullptr;
    const SKtNL2DPoint origin = {static_cast<int>(size), -1};
    // A null data pointer for empty input: the decoder must refuse it, not read it.
    unsigned char* input = bytes.empty() ? nullptr : bytes.data();
    if (!KtImageUtils::CompressData2Surface(input, static_cast<unsigned int>(bytes.size()), origin, Pool(), &surface))
    {
        if (surface)
            __builtin_trap();
        return 0;
    }
    const EKtSurfaceFormat format = surface->GetFormat();
    const unsigned int width = surface->GetWidth();
    const unsigned int height = surface->GetHeight();
    if ((format != eSurfaceGray8 && format != eSurfaceRGB24) || width == 0 || height == 0 || width > 16384 ||
        height > 16384 || surface->GetStride() < width * static_cast<unsigned int>(format) ||
        surface->GetOrigin().x != origin.x || surface->GetOrigin().y != origin.y)
        __builtin_trap();
    const unsigned char* pixels = surface->GetData();
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<unsigned int>(format);
    unsigned int sum = 0;
    for (unsigned int y = 0; y < height; ++y)
    {
        const unsigned char* row = pixels + static_cast<size_t>(y) * surface->GetStride();
        sum += row[0] + row[rowBytes - 1];
    }
    volatile unsigned int sink = sum;
    (void)sink;
    KtSafeRelease(&surface);
    return 0;
}
