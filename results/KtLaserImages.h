// The two camera images that may follow the points of a laser line body.
#ifndef KT_LASER_IMAGES_H
#define KT_LASER_IMAGES_H

#include "KtCommon.h"
#include "KtMemory.h"
#include "framework/KtByteReader.h"

namespace KtLaserImages
{
// Releases *left and *right, then reads what follows the points: when more than 4 bytes
// remain, a 32-bit length and that many bytes of compressed left image, then the same for
// the right image. A length of 0 means no image; a length larger than what remains ends
// the image part. Each image is placed at its ROI's first and third fields.
void Decode(CKtByteReader& reader, IKtSurfacePool* pool, const SKtNLROIRect& leftROI, const SKtNLROIRect& rightROI,
            IKtSurface** left, IKtSurface** right);
}

#endif
