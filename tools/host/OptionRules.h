// The option rules every program of the project follows: its exit statuses, and options
// whose values are refused in words (times with a unit, bounded counts and numbers).
#ifndef HOST_OPTION_RULES_H
#define HOST_OPTION_RULES_H

#include <CLI/CLI.hpp>

#include <chrono>
#include <functional>
#include <string>

// Exit statuses, as each program's --help states them.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1; // the sensor, the network or a file failed
constexpr int kExitUsage = 2;   // the command line was wrong: a command, an option or a value

// A time option ("5s", "500ms"); its default, unless zero, is shown in the help.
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

// A decimal-number option from low to high.
CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, double& value, double low, double high,
                             const std::string& description);

#endif
