#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ResultText.h"

namespace
{
struct SRenameOptions
{
    SSessionOptions session;
    std::string name;
};

int RunRename(const SRenameOptions& options)
{
    if (options.name.empty())
        return ReportUsage("the new name is empty");
    // The name the sensor reports keeps its closing NUL within the record's field.
    constexpr size_t kLongestName = sizeof(SKtNLTavixDeviceInfoEx::name) - 1;
    if (options.name.size() > kLongestName)
        return ReportUsage("the new name is " + std::to_string(options.name.size()) +
                           " bytes long; a sensor's name holds at most " + std::to_string(kLongestName));
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    std::vector<char> name(options.name.begin(), options.name.end());
    name.push_back('\0');
    const int result = session.GetDevice()->RenameDeviceName(name.data());
    if (result != KT_OK)
        return ReportFailure("renaming the sensor", result);
    std::printf("sensor renamed to %s\n", options.name.c_str());
    return kExitSuccess;
}
} // namespace

CommandRunner SetupRenameCommand(CLI::App& command)
{
    auto options = std::make_shared<SRenameOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("NAME", options->name, "the sensor's new name, as discovery will report it")->required();
    // The parser holds references into options, and the captured shared pointer keeps them valid
    // after this function returns.
    return [options] { return RunRename(*options); };
}
