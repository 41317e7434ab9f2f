#include "tools/cli/CommandOptions.h"

#include <cstdio>

const char* const kExitStatusHelp =
    "Exit status: 0 success; 1 failure (of the sensor, the network or a file); "
    "2 usage error (an unknown command, option or parameter, or a value out of its range).\n";

void AddSensorArguments(CLI::App& command, SSessionOptions& options, bool addressRequired)
{
    command.add_option("ADDRESS", options.address, "the sensor's IPv4 address or host name")->required(addressRequired);
    AddSensorDescriptionOptions(command, options);
}

void AddSensorDescriptionOptions(CLI::App& command, SSessionOptions& options)
{
    command.add_flag("--search", options.search,
                     "find the sensor by discovery first and use what it reports about itself "
                     "(otherwise it is described from ADDRESS, --resolution and --clock)");
    AddCountOption(command, "--resolution", options.resolutionCode, 1, 5,
                   "resolution code of a sensor not found by discovery "
                   "(1: 1280x960, 2: 960x1280, 3: 2048x1520, 4: 1536x2048, 5: 4096x3040; default 1)");
    AddCountOption(command, "--clock", options.clockVariant, 0, 15,
                   "clock variant of the time stamps of a sensor not found by discovery "
                   "(0: 1 s, 1: 20 ns, 2: 1 us ticks; default 1)");
}

int ReportUsage(const std::string& message)
{
    std::fprintf(stderr, "tavix: %s\n", message.c_str());
    return kExitUsage;
}
