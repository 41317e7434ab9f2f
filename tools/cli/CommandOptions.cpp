/*
 * Declares the options that subcommands have in common and words the errors for values they
 * refuse. Time and count options arrive as text and are parsed in a callback while CLI11 works
 * through the command line; a refused text becomes a CLI::ValidationError that starts with the
 * option's name. Accepted values are written straight into the caller's variables, so those must
 * still exist when parsing happens.
 */
#include "tools/cli/CommandOptions.h"

#include <cstdio>

#include "tools/cli/OptionValues.h"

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

// Set value to its default before calling, because the help text formats it here. The callback
// holds value by reference and name by copy, since it runs after this function has returned.
CLI::Option* AddDurationOption(CLI::App& command, const std::string& name, std::chrono::milliseconds& value,
                               const std::string& description)
{
    return command
        .add_option_function<std::string>(
            name,
            [name, &value](const std::string& text) {
                std::string error;
                if (!ParseDuration(text, value, error))
                    throw CLI::ValidationError(name + " " + error);
            },
            description + " (such as 5s or 500ms; default " + FormatDuration(value) + ")")
        ->type_name("TIME");
}

// The template overload in the header ends up here too, with a store that casts to the field's
// type. The bounds given must therefore fit that type.
CLI::Option* AddCountOption(CLI::App& command, const std::string& name, std::function<void(unsigned long long)> store,
                            unsigned long long low, unsigned long long high, const std::string& description)
{
    return command
        .add_option_function<std::string>(
            name,
            [name, store, low, high](const std::string& text) {
                std::string error;
                unsigned long long value = 0;
                if (!ParseWholeNumber(text, low, high, value, error))
                    throw CLI::ValidationError(name + " " + error);
                // Reached only after the text has parsed within the bounds, so a refused value
                // leaves the caller's field alone.
                store(value);
            },
            description)
        ->type_name("N");
}

int ReportUsage(const std::string& message)
{
    std::fprintf(stderr, "tavix: %s\n", message.c_str());
    return kExitUsage;
}
