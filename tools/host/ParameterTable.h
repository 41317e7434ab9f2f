// The sensor parameters that `tavix get` and `tavix set` reach, by readable name: one
// row per parameter with its getter and setter on the device.
#ifndef HOST_PARAMETER_TABLE_H
#define HOST_PARAMETER_TABLE_H

#include <functional>
#include <string>
#include <vector>

#include "KtResultCodes.h"
#include "KtTavixDevice.h"

// One parameter. Its value is count values of one kind, separated by commas: u unsigned
// 32-bit, i signed 32-bit, s unsigned 16-bit, c unsigned 8-bit, b on/off (1, 0, on, off,
// true, false), d floating point.
struct SParameter
{
    const char* name;
    char kind;
    size_t count;
    const char* fields; // what the values are, in order, when there are several
    const char* description;
    // Reads the value as text; returns the device's result code. Empty for write-only rows.
    std::function<int(IKtTavixDevice&, std::string&)> get;
    // Writes the parsed values (one per kind); returns the device's result code. Empty for
    // read-only rows.
    std::function<int(IKtTavixDevice&, const std::vector<double>&)> set;
};

// Every parameter, in the order `tavix get` lists them.
const std::vector<SParameter>& ParameterTable();
// The row of that name, or null.
const SParameter* FindParameter(const std::string& name);
// The form of the row's value in words: "a whole number from 0 to 65535".
std::string ParameterForm(const SParameter& parameter);
// What the row's values mean and their unit where known ("sensor units" where only the
// sensor knows); empty when there is nothing more to say than the description.
const char* ParameterMeaning(const SParameter& parameter);
// A list of the parameters that can be set (writable) or read, one line each with their
// form (and a second with their meaning where known), for the foot of a --help.
std::string ParameterHelp(bool writable);
// Parses text by the row's kind and count; false with error set, naming the parameter
// and its form, when it does not fit.
bool ParseParameterValue(const SParameter& parameter, const std::string& text, std::vector<double>& values,
                         std::string& error);

#endif
