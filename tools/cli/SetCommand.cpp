#include <cstdio>
#include <memory>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ParameterTable.h"
#include "tools/host/ResultText.h"

namespace
{
struct SSetOptions
{
    SSessionOptions session;
    std::string name;
    std::string value;
};

int RunSet(const SSetOptions& options)
{
    const SParameter* parameter = FindParameter(options.name);
    if (!parameter)
        return ReportUsage("no parameter named \"" + options.name + "\" (tavix set --help lists them)");
    if (!parameter->set)
        return ReportUsage(std::string("parameter ") + parameter->name + " can only be read");
    std::vector<double> values;
    std::string error;
    if (!ParseParameterValue(*parameter, options.value, values, error))
        return ReportUsage(error);
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    const int result = parameter->set(*session.GetDevice(), values);
    if (result != KT_OK)
        return ReportFailure(std::string("setting ") + parameter->name, result);
    // Echoes the text as typed; the value is not read back from the sensor.
    std::printf("%s set to %s\n", parameter->name, options.value.c_str());
    return kExitSuccess;
}
} // namespace

CommandRunner SetupSetCommand(CLI::App& command)
{
    // Parsing fills this object after the function has returned, so the runner's copy of the
    // pointer keeps it alive.
    auto options = std::make_shared<SSetOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("NAME", options->name, "parameter name")->required();
    command.add_option("VALUE", options->value, "value; several values separated by commas")->required();
    command.footer(ParameterHelp(true));
    return [options] { return RunSet(*options); };
}
