// What every subcommand shares: its exit statuses, the arguments that name a sensor, and
// options whose values are refused in words (times with a unit, bounded counts).
#ifndef CLI_COMMAND_OPTIONS_H
#define CLI_COMMAND_OPTIONS_H

#include <CLI/CLI.hpp>

#include <chrono>
#include <functional>
#include <string>

#include "tools/cli/SensorSession.h"

// Exit statuses of every subcommand, as tavix --help states them.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1; // the sensor, the network or a file failed
constexpr int kExitUsage = 2;   // the command line was wrong: a command, an option or a value

// The exit statuses in words, for the foot of every --help.
extern const char* const kExitStatusHelp;

// ADDRESS (an IPv4 address or a host name, required unless addressRequired is false),
// and the options of AddSensorDescriptionOptions.
void AddSensorArguments(CLI::App& command, SSessionOptions& options, bool addressRequired = true);
// --search, --resolution and --clock: how a sensor is described.
void AddSensorDescriptionOptions(CLI::App& command, SSessionOptions& options);

// A time option ("5s", "500ms"); its default is shown in the help.
CLI::Option* AddDurationOption(CLI::App& command, const std::string& name, std::chrono::milliseconds& value,
                               const std::string& description);

// A whole-number option from low to high; store receives the parsed value.
CLI::Option* AddCountOption(CLI::App& command, const std::string& name, std::function<void(unsigned long long)> store,
                            unsigned long long low, unsigned long long high, const std::string& description);
template <typename T>
CLI::Option* AddCountOption(CLI::App& command, const std::string& name, T& value, unsigned long long low,
                            unsigned long long high, const std::string& description)
{
    return AddCountOption(
        command, name, [&value](unsigned long long parsed) { value = static_cast<T>(parsed); }, low, high,
        description);
}

// Prints "tavix: <message>" on stderr and returns kExitUsage, for a value the command
// line gave that turns out wrong once the command runs.
int ReportUsage(const std::string& message);

// Set by the first SIGINT or SIGTERM once the handlers are installed; a long-running
// command ends cleanly when it sees it. A second signal ends the program.
bool IsInterrupted();
void InstallInterruptHandlers();

#endif
