/*
 * Reads and writes sensor parameters by name. Both commands look the name up in the parameter
 * table and check that the entry can be read or set before they open a session, so a typing error
 * is reported without contacting the sensor. The entry's own get or set function then talks to the
 * device. RunGet without a name goes through the whole table.
 */
#include <cstdio>
#include <vector>

#include "tools/cli/Commands.h"
#include "tools/cli/ParameterTable.h"
#include "tools/cli/ResultText.h"

namespace
{
// Null means the error has already been printed, so callers only return.
const SParameter* FindOrReport(const std::string& name)
{
    const SParameter* parameter = FindParameter(name);
    if (!parameter)
        ReportError("no parameter named \"" + name + "\" (tavix get ADDRESS lists them)");
    return parameter;
}
} // namespace

int RunGet(const SSessionOptions& options, const std::string& name)
{
    const SParameter* only = nullptr;
    if (!name.empty())
    {
        only = FindOrReport(name);
        if (!only)
            return 1;
        // An entry with an empty get can only be set, and one with an empty set could only be
        // read.
        if (!only->get)
            return ReportError(std::string("parameter ") + only->name + " can only be set");
    }
    CSensorSession session;
    if (!session.Open(options))
        return 1;
    // A single value is printed bare, without its name, so that scripts can use it directly.
    if (only)
    {
        std::string value;
        const int result = only->get(*session.GetDevice(), value);
        if (result != KT_OK)
            return ReportFailure(std::string("reading ") + only->name, result);
        std::printf("%s\n", value.c_str());
        return 0;
    }
    // One parameter that fails does not end the listing: its error text takes the place of the
    // value, the rest are still read, and the exit code becomes 1.
    int status = 0;
    for (const SParameter& parameter : ParameterTable())
    {
        if (!parameter.get)
            continue;
        std::string value;
        const int result = parameter.get(*session.GetDevice(), value);
        if (result == KT_OK)
            std::printf("%-20s %s\n", parameter.name, value.c_str());
        else
        {
            std::printf("%-20s (%s)\n", parameter.name, ResultText(result).c_str());
            status = 1;
        }
    }
    return status;
}

int RunSet(const SSessionOptions& options, const std::string& name, const std::string& value)
{
    const SParameter* parameter = FindOrReport(name);
    if (!parameter)
        return 1;
    if (!parameter->set)
        return ReportError(std::string("parameter ") + parameter->name + " can only be read");
    std::vector<double> values;
    std::string error;
    // Also makes sure that values has exactly the number of entries the setter will index.
    if (!ParseParameterValue(*parameter, value, values, error))
        return ReportError(error);
    CSensorSession session;
    if (!session.Open(options))
        return 1;
    const int result = parameter->set(*session.GetDevice(), values);
    if (result != KT_OK)
        return ReportFailure(std::string("setting ") + parameter->name, result);
    return 0;
}
