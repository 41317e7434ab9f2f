#include <cstdio>
#include <memory>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ParameterTable.h"
#include "tools/host/PrintableText.h"
#include "tools/host/ResultText.h"

namespace
{
struct SGetOptions
{
    SSessionOptions session;
    std::string name; // empty: every readable parameter
};

int RunGet(const SGetOptions& options)
{
    const SParameter* only = nullptr;
    if (!options.name.empty())
    {
        only = FindParameter(options.name);
        if (!only)
            return ReportUsage("no parameter named \"" + options.name + "\" (tavix get --help lists them)");
        if (!only->get)
            return ReportUsage(std::string("parameter ") + only->name + " can only be set");
    }
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    if (only)
    {
        std::string value;
        const int result = only->get(*session.GetDevice(), value);
        if (result != KT_OK)
            return ReportFailure(std::string("reading ") + only->name, result);
        std::printf("%s\n", PrintableText(value).c_str());
        return kExitSuccess;
    }
    int status = kExitSuccess;
    for (const SParameter& parameter : ParameterTable())
    {
        if (!parameter.get)
            continue;
        std::string value;
        const int result = parameter.get(*session.GetDevice(), value);
        if (result == KT_OK)
            std::printf("%-20s %s\n", parameter.name, PrintableText(value).c_str());
        else
        {
            std::printf("%-20s (%s)\n", parameter.name, ResultText(result).c_str());
            status = kExitFailure;
        }
    }
    return status;
}
} // namespace

CommandRunner SetupGetCommand(CLI::App& command)
{
    // The parser fills this record after the function has returned, so the runner's captured
    // shared pointer has to keep it alive.
    auto options = std::make_shared<SGetOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("NAME", options->name, "parameter name (omit to read every readable one)");
    command.footer(ParameterHelp(false));
    return [options] { return RunGet(*options); };
}
