// The images that may follow the records of a result body: either two length-prefixed
// camera images, or one image made of every byte that remains.
#ifndef KT_RESULT_IMAGES_H
#define KT_RESULT_IMAGES_H

#include "KtCommon.h"
#include "KtMemory.h"
#include "framework/KtByteReader.h"

namespace KtResultImages
{
// Releases *left and *right, then reads what follows the records: when more than 4 bytes
// remain, a 32-bit length and that many bytes of compressed left image, then the same for
// the right image. A length of 0 means no image; a length larger than what remains ends
// the image part (the image is skipped). Each image is placed at its ROI's first and third
// fields.
void DecodePair(CKtByteReader& reader, IKtSurfacePool* pool, const SKtNLROIRect& leftROI,
                const SKtNLROIRect& rightROI, IKtSurface** left, IKtSurface** right);

// When bytes remain and pool is given: releases *surface and makes it from every remaining
// byte (origin 0, 0; null when the bytes are no image), leaving the reader at the end.
// Otherwise nothing changes.
void DecodeRest(CKtByteReader& reader, IKtSurfacePool* pool, IKtSurface** surface);
}

#endif
