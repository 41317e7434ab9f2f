#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/PrintableText.h"
#include "tools/host/ResultText.h"
#include "tools/cli/SettingsText.h"

namespace
{
// The printable text a table record starts with (the sensor's records lead with a name).
constexpr size_t kRecordNameBytes = 64;

struct SAlgoOptions
{
    SSessionOptions session;
    std::string name;
    std::string file;
    bool raw = false;
};

std::string LeadingText(const SKtEyeInnerAlgoLibInfo& info)
{
    const char* text = reinterpret_cast<const char*>(info.data);
    return PrintableText(std::string(text, strnlen(text, kRecordNameBytes)));
}

int ShowTable(IKtTavixDataExInterface& data, bool raw)
{
    unsigned int count = 0;
    int result = data.ReadAlgoInfo(nullptr, &count);
    // An empty table leaves this vector empty and skips the second call, so the listing is just
    // the line with a count of 0.
    std::vector<SKtEyeInnerAlgoLibInfo> infos(count);
    if (result == KT_OK && count)
        result = data.ReadAlgoInfo(infos.data(), &count);
    if (result != KT_OK)
        return ReportFailure("reading the algorithm table", result);
    std::printf("%u algorithm libraries\n", count);
    // The second call is handed count again and may change it, so the loop is also bounded by the
    // records allocated.
    for (unsigned int i = 0; i < count && i < infos.size(); ++i)
    {
        std::printf("%3u  %s\n", i, LeadingText(infos[i]).c_str());
        if (raw)
            std::fputs(HexDump(infos[i].data, sizeof(infos[i].data)).c_str(), stdout);
    }
    return kExitSuccess;
}

int SaveData(IKtTavixDataExInterface& data, const SAlgoOptions& options)
{
    // Asking without a buffer tells the size; the data stays with the device for the copy.
    unsigned int length = 0;
    int result = data.ReadAlgoData(options.name.c_str(), nullptr, length);
    if (result != KT_OK)
        return ReportFailure("reading the algorithm data \"" + options.name + "\"", result);
    if (length == 0)
        return ReportError("the sensor has no algorithm data named \"" + options.name + "\"");
    std::vector<unsigned char> bytes(length);
    result = data.ReadAlgoData(options.name.c_str(), bytes.data(), length);
    if (result != KT_OK)
        return ReportFailure("reading the algorithm data \"" + options.name + "\"", result);
    std::string error;
    if (!WriteDataFile(options.file, bytes.data(), length, error))
        return ReportError(error);
    std::printf("%s: %u bytes saved to %s\n", options.name.c_str(), length, options.file.c_str());
    return kExitSuccess;
}

int RunAlgo(const SAlgoOptions& options)
{
    // The two flags differ when just one option is given: --name alone compares false with true,
    // and the command ends before a session is opened.
    if (options.name.empty() != options.file.empty())
        return ReportUsage("--name and --out go together");
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    // The cast yields null for a device that does not implement the data interface, which is then
    // reported as not supported.
    IKtTavixDataExInterface* data = dynamic_cast<IKtTavixDataExInterface*>(session.GetDevice());
    if (!data)
        return ReportFailure("reading algorithm data", KT_E_NOT_SUPPORTED);
    return options.name.empty() ? ShowTable(*data, options.raw) : SaveData(*data, options);
}
} // namespace

CommandRunner SetupAlgoCommand(CLI::App& command)
{
    // The options are bound by reference, so the struct has to outlive this function; the runner's
    // copy of the pointer keeps it alive.
    auto options = std::make_shared<SAlgoOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("--name", options->name, "save the algorithm data of this name (with --out)");
    command.add_option("--out", options->file, "file for the algorithm data");
    command.add_flag("--raw", options->raw, "show each table record's bytes too");
    command.footer("Without --name, lists the sensor's algorithm libraries. Refused while the sensor streams.");
    return [options] { return RunAlgo(*options); };
}
