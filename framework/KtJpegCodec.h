// JPEG decoding into surfaces and encoding of surfaces, over libjpeg.
#ifndef KT_FRAMEWORK_JPEG_CODEC_H
#define KT_FRAMEWORK_JPEG_CODEC_H

#include "KtMemory.h"

namespace KtJpegCodec
{
// True when the bytes begin like a JPEG stream.
bool IsJpeg(const unsigned char* data, unsigned int length);
// Decodes into a new surface from pool (grey stays grey, colour becomes RGB); false for
// corrupt or truncated data and for absurd dimensions, checked before any allocation.
bool Decode(unsigned char* data, unsigned int length, IKtSurfacePool* pool, IKtSurface** out);
// Encodes the surface; *out is malloc'd, freed with free().
bool Encode(IKtSurface* surface, int quality, unsigned char** out, unsigned long* length);
}

#endif
