#include <cstdio>

#include "tools/cli/Commands.h"
#include "tools/cli/ResultText.h"

int RunSnapshot(const SSnapshotOptions& options)
{
    CSensorSession session;
    if (!session.Open(options.session))
        return 1;
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    const int result = session.GetDevice()->GetImage(&left, &right, options.timeoutMs);
    int status = 0;
    if (result != KT_OK)
        status = ReportFailure("capturing an image pair", result);
    else if (!left || !right)
        status = ReportError("the sensor sent no image pair");
    else
    {
        const struct
        {
            IKtSurface* surface;
            const std::string& path;
        } images[] = {{left, options.left}, {right, options.right}};
        for (const auto& image : images)
        {
            if (image.path.empty())
                continue;
            if (!KtImageUtils::SaveImage(image.path.c_str(), image.surface, nullptr))
                status = ReportError("cannot write " + image.path);
            else
                std::printf("%s: %u x %u at (%d, %d)\n", image.path.c_str(), image.surface->GetWidth(),
                            image.surface->GetHeight(), image.surface->GetOrigin().x, image.surface->GetOrigin().y);
        }
    }
    KtSafeRelease(&left);
    KtSafeRelease(&right);
    return status;
}
