// What every subcommand shares: its exit statuses, the arguments that name a sensor, and
// options whose values are refused in words (times with a unit, bounded counts).
#ifndef CLI_COMMAND_OPTIONS_H
#define CLI_COMMAND_OPTIONS_H

#include <CLI/CLI.hpp>

#include <string>

#include "tools/host/OptionRules.h"
#include "tools/host/SensorSession.h"

// The exit statuses in words, for the foot of every --help.
extern const char* const kExitStatusHelp;

// ADDRESS (an IPv4 address or a host name, required unless addressRequired is false),
// and the options of AddSensorDescriptionOptions.
void AddSensorArguments(CLI::App& command, SSessionOptions& options, bool addressRequired = true);
// --search, --resolution and --clock: how a sensor is described.
void AddSensorDescriptionOptions(CLI::App& command, SSessionOptions& options);

// Prints "tavix: <message>" on stderr and returns kExitUsage, for a value the command
// line gave that turns out wrong once the command runs.
int ReportUsage(const std::string& message);

// Set by the first SIGINT or SIGTERM once the handlers are installed; a long-running
// command ends cleanly when it sees it. A second signal ends the program.
bool IsInterrupted();
void InstallInterruptHandlers();

#endif
