/*
 * Registers command-line options whose text is checked by the project's own parsers instead of the
 * option library's conversions. Each callback throws a ValidationError made of the option's name
 * and the parser's message, which reads as one sentence: "--port takes a whole number from 0 to
 * 65535; ...".
 */
#include "tools/host/OptionRules.h"

#include "tools/host/OptionValues.h"

// The name is captured by copy and value by reference, so value must live until parsing ends. It
// must also hold its default now, since the help text is built here: 5000 ms adds "; default 5s".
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
            description + " (such as 5s or 500ms" +
                (value.count() > 0 ? "; default " + FormatDuration(value) + ")" : ")"))
        ->type_name("TIME");
}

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
                // Runs only after the range check. The template overload narrows to its own type
                // in here, so high must fit that type.
                store(value);
            },
            description)
        ->type_name("N");
}

CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, double& value, double low, double high,
                             const std::string& description)
{
    return command
        .add_option_function<std::string>(
            name,
            [name, &value, low, high](const std::string& text) {
                std::string error;
                // ParseNumber assigns value only on success, so a refused text leaves the default
                // in place.
                if (!ParseNumber(text, low, high, value, error))
                    throw CLI::ValidationError(name + " " + error);
            },
            description)
        ->type_name("X");
}
