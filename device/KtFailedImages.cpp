#include "device/KtFailedImages.h"

#include <cstring>

#include "KtKernel.h"

namespace
{
constexpr unsigned int kPathBytes = 256;
}

void KtSaveFailedImages(IKtDetectResult* result, IKtSurfacePool* surfacePool, const SKtVideoResolution& resolution)
{
    IKtSurface* images[2] = {nullptr, nullptr};
    result->GetSurface(&images[0], &images[1]);
    if (images[0] && images[1])
    {
        static const char* const names[2] = {"ErrLeftImage", "ErrRightImage"};
        SKtVideoResolution size = resolution;
        for (int side = 0; side < 2; ++side)
        {
            IKtSurface* full = nullptr;
            if (!KtImageUtils::FillImage(images[side], surfacePool, size, &full))
                continue;
            char path[kPathBytes];
            memset(path, 0, sizeof(path));
            KtFilesUtils::MakeCurDirFileName(names[side], "png", path);
            KtImageUtils::SaveImage(path, full, &size);
            KtSafeRelease(&full);
        }
    }
    KtSafeRelease(&images[0]);
    KtSafeRelease(&images[1]);
}
