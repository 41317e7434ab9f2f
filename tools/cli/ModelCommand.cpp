#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/cli/ModelFile.h"
#include "tools/host/ResultText.h"
#include "tools/cli/SettingsText.h"

namespace
{
struct SModelOptions
{
    SSessionOptions session;
    std::string file;
};

int RunModel(const SModelOptions& options)
{
    std::vector<unsigned char> bytes;
    std::string error;
    if (!ReadDataFile(options.file, bytes, error))
        return ReportError(error);
    SModelFile model;
    // Messages from the parser do not know the file, so its name is put in front.
    if (!ParseModelFile(std::string(bytes.begin(), bytes.end()), model, error))
        return ReportUsage(options.file + ": " + error);

    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    IKtTavixDevice& device = *session.GetDevice();
    // The flag tells a missing member from one given as 0: without it, the setter is not called at
    // all.
    if (model.hasDistance)
    {
        const int result = device.Set3DModelDetectDistance(model.nearDistance, model.farDistance);
        if (result != KT_OK)
            return ReportFailure("setting the model's distance range", result);
        std::printf("distance: %d to %d\n", model.nearDistance, model.farDistance);
    }
    if (model.hasThresholds)
    {
        const int result = device.Set3DModelThres(model.thresholds[0], model.thresholds[1], model.thresholds[2]);
        if (result != KT_OK)
            return ReportFailure("setting the model's thresholds", result);
        std::printf("thresholds: %g, %g, %g\n", model.thresholds[0], model.thresholds[1], model.thresholds[2]);
    }
    if (model.hasMinSide)
    {
        const int result = device.Set3DModelMinSide(model.minSide);
        if (result != KT_OK)
            return ReportFailure("setting the model's minimum side", result);
        std::printf("minimum side: %d\n", model.minSide);
    }
    if (!model.objects.empty())
    {
        // The descriptions hold pointers into the model's own lists, so the model must stay alive
        // and unchanged until the call below has returned.
        std::vector<SKtNL3DObjectDesc> descs = model.Descriptions();
        const int result = device.Set3DModelData(descs.data(), static_cast<int>(descs.size()));
        if (result != KT_OK)
            return ReportFailure("sending the model's objects", result);
        std::printf("objects: %zu sent\n", descs.size());
    }
    return kExitSuccess;
}
} // namespace

CommandRunner SetupModelCommand(CLI::App& command)
{
    // Parsing fills this record after the setup ends, and the runner's copy of the pointer keeps
    // it in existence.
    auto options = std::make_shared<SModelOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("FILE", options->file, "the model description (JSON)")->required();
    command.footer(kModelFileHelp);
    return [options] { return RunModel(*options); };
}
