/*
 * Decodes the compressed images behind a result's records into pooled surfaces, as a
 * length-prefixed pair or as one image filling the rest.
 */
#include "results/KtResultImages.h"

namespace
{
const unsigned int kImageLengthBytes = 4;

// Reads one length-prefixed image; false when the image part ends here.
bool DecodeOne(CKtByteReader& reader, IKtSurfacePool* pool, const SKtNLROIRect& roi, IKtSurface** out)
{
    unsigned int length = 0;
    if (reader.Remaining() <= kImageLengthBytes || !reader.Read(length))
        return false;
    // An empty left image still returns true, so that the right one is read.
    if (length == 0)
        return true;
    const unsigned char* bytes = nullptr;
    if (!reader.View(length, bytes))
        return false;
    const SKtNL2DPoint origin = {roi.field1, roi.field3};
    // Without a pool the bytes are passed over all the same, which keeps the reader at the next
    // length word.
    if (pool)
        KtImageUtils::CompressData2Surface(const_cast<unsigned char*>(bytes), length, origin, pool, out);
    return true;
}
}

void KtResultImages::DecodePair(CKtByteReader& reader, IKtSurfacePool* pool, const SKtNLROIRect& leftROI,
                                const SKtNLROIRect& rightROI, IKtSurface** left, IKtSurface** right)
{
    KtSafeRelease(left);
    KtSafeRelease(right);
    // Once the left image is cut short, the start of the right one is unknown, so it is not tried.
    if (DecodeOne(reader, pool, leftROI, left))
        DecodeOne(reader, pool, rightROI, right);
}

void KtResultImages::DecodeRest(CKtByteReader& reader, IKtSurfacePool* pool, IKtSurface** surface)
{
    const size_t remaining = reader.Remaining();
    // The decoder takes a 32-bit length, so a larger rest is refused rather than truncated.
    if (remaining == 0 || !pool || remaining > 0xFFFFFFFFu)
        return;
    KtSafeRelease(surface);
    const SKtNL2DPoint origin = {0, 0};
    KtImageUtils::CompressData2Surface(const_cast<unsigned char*>(reader.Current()),
                                       static_cast<unsigned int>(remaining), origin, pool, surface);
    reader.Skip(remaining);
}
