// Compressed images for tests: the JPEG of a surface as bytes.
#ifndef KT_TEST_JPEG_H
#define KT_TEST_JPEG_H

#include <gtest/gtest.h>

#include <vector>

#include "KtMemory.h"

// The JPEG of surface at quality (1-100); a test failure and no bytes when it cannot be
// encoded.
inline std::vector<unsigned char> EncodeJpegBytes(IKtSurface* surface, int quality)
{
    unsigned char* encoded = nullptr;
    unsigned long length = 0;
    EXPECT_TRUE(KtImageUtils::EncodeJpeg(surface, quality, &encoded, &length));
    std::vector<unsigned char> bytes(encoded, encoded + length);
    KtImageUtils::FreeEncoded(encoded);
    return bytes;
}

#endif
