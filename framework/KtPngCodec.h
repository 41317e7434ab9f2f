// PNG decoding into surfaces and writing of surfaces to files, over libpng.
#ifndef KT_FRAMEWORK_PNG_CODEC_H
#define KT_FRAMEWORK_PNG_CODEC_H

#include "KtMemory.h"

namespace KtPngCodec
{
// True when the bytes begin with the PNG signature.
bool IsPng(const unsigned char* data, unsigned int length);
// Decodes into a new surface from pool (grey stays grey, colour becomes RGB, alpha is
// dropped); false for corrupt or truncated data and absurd dimensions.
bool Decode(const unsigned char* data, unsigned int length, IKtSurfacePool* pool, IKtSurface** out);
// Writes the surface to path as PNG; true when the file was written.
bool Write(const char* path, IKtSurface* surface);
}

#endif
