#include <chrono>
#include <cstdio>
#include <memory>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ImageFile.h"
#include "tools/host/ResultText.h"

namespace
{
struct SSnapshotOptions
{
    SSessionOptions session;
    std::string left;
    std::string right;
    std::chrono::milliseconds timeout{5000};
};

int RunSnapshot(const SSnapshotOptions& options)
{
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    const int result =
        session.GetDevice()->GetImage(&left, &right, static_cast<unsigned int>(options.timeout.count()));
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
            std::string error;
            if (!WriteImageFile(image.path, image.surface, error))
                status = ReportError(error);
            else
                std::printf("%s: %u x %u at (%d, %d)\n", image.path.c_str(), image.surface->GetWidth(),
                            image.surface->GetHeight(), image.surface->GetOrigin().x, image.surface->GetOrigin().y);
        }
    }
    KtSafeRelease(&left);
    KtSafeRelease(&right);
    return status;
}
} // namespace

CommandRunner SetupSnapshotCommand(CLI::App& command)
{
    auto options = std::make_shared<SSnapshotOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("--left", options->left, "write the left image to this file (.png or .jpg)")->required();
    command.add_option("--right", options->right, "write the right image to this file (.png or .jpg)")->required();
    AddDurationOption(command, "--timeout", options->timeout, "how long to wait for the images");
    return [options] {
        std::string error;
        for (const std::string* path : {&options->left, &options->right})
            if (!CheckImagePath(*path, error))
                return ReportUsage(error);
        return RunSnapshot(*options);
    };
}
