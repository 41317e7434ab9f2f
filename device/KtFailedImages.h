// A debug aid: the two images of a failed one-shot detection written as PNG files
// ("ErrLeftImage", "ErrRightImage") to the current directory, expanded to the full frame,
// when the framework's settings ask for it.
#ifndef KT_DEVICE_FAILED_IMAGES_H
#define KT_DEVICE_FAILED_IMAGES_H

#include "KtDetectResult.h"
#include "KtMemory.h"

// Writes the result's images when it has both; surfacePool (not owned) gives the full
// frames of resolution. Any thread.
void KtSaveFailedImages(IKtDetectResult* result, IKtSurfacePool* surfacePool, const SKtVideoResolution& resolution);

#endif
