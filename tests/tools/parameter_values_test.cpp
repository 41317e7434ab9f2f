// Parameter values as the command line, the viewer and the MQTT set topics take them: the
// whole text, in the one form that set --help gives, or refused with the usual sentence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host/ParameterTable.h"

namespace
{
// Looks a row up by name. A missing name is recorded as a failure and an empty row is returned, so
// the caller goes on without a null pointer; that row is static because the function returns a
// reference.
const SParameter& Row(const char* name)
{
    const SParameter* parameter = FindParameter(name);
    EXPECT_NE(parameter, nullptr) << name;
    static const SParameter none{};
    return parameter ? *parameter : none;
}
} // namespace

TEST(ParameterValues, OnlyTheWholeTextInTheHelpsFormIsTaken)
{
    using std::string;
    // Values at a limit stand beside the first one past it, as 65535 and 65536. Texts with a zero
    // byte are built with their length, since a literal alone would end at that byte: a parser
    // that stops there would read "7" or "2" and accept them.
    const struct
    {
        const char* parameter;
        string text;
        std::vector<double> values; // empty: refused
    } cases[] = {
        {"camera-gain", "9", {9}},
        {"camera-gain", "65535", {65535}},
        {"camera-gain", "007", {7}},
        {"camera-gain", string("7\0 99", 5), {}},
        {"camera-gain", " +9", {}},
        {"camera-gain", "+9", {}},
        {"camera-gain", " 9", {}},
        {"camera-gain", "9 ", {}},
        {"camera-gain", "9\n", {}},
        {"camera-gain", "0x10", {}},
        {"camera-gain", "-0", {}},
        {"camera-gain", "65536", {}},
        {"camera-gain", "", {}},
        {"camera-gain", "9.0", {}},
        {"detect-thres", "-3,4", {-3, 4}},
        {"detect-thres", "-2147483648,2147483647", {-2147483648.0, 2147483647.0}},
        {"detect-thres", "3, 4", {}},
        {"detect-thres", "3,+4", {}},
        {"detect-thres", "--3,4", {}},
        {"detect-thres", "3,4,", {}},
        {"debug-code", "2.5", {2.5}},
        {"debug-code", "-1e3", {-1000}},
        {"debug-code", ".5", {0.5}},
        {"debug-code", "4.", {4}},
        {"debug-code", "1E-2", {0.01}},
        {"debug-code", "0x1p3", {}},
        {"debug-code", "inf", {}},
        {"debug-code", "nan", {}},
        {"debug-code", "1e", {}},
        {"debug-code", "e5", {}},
        {"debug-code", ".", {}},
        {"debug-code", "1e999", {}},
        {"debug-code", " 2.5", {}},
        {"debug-code", string("2\0.5", 4), {}},
        {"awb", "on", {1}},
        {"awb", "0", {0}},
        {"awb", "on ", {}},
        {"awb", string("1\0", 2), {}},
    };
    for (const auto& entry : cases)
    {
        const SParameter& parameter = Row(entry.parameter);
        std::vector<double> values;
        std::string error;
        const bool taken = ParseParameterValue(parameter, entry.text, values, error);
        // Names the case in the failure messages; the brackets make the right side a std::string
        // first, so that the plain character pointer can be joined to it.
        const std::string shown = entry.parameter + (" \"" + entry.text + "\"");
        // An empty list of expected values marks a refusal, so the verdict follows from the list
        // without a flag of its own.
        EXPECT_EQ(taken, !entry.values.empty()) << shown << ": " << error;
        if (entry.values.empty())
        {
            // A refusal must hand back no values, not even those read before the fault, such as
            // the 3 and 4 of "3,4,".
            EXPECT_TRUE(values.empty()) << shown;
            // Searching backwards from position 0 finds the sentence only at the very start. The
            // form is taken from ParameterForm, so the refusal and that function cannot drift
            // apart unnoticed.
            EXPECT_EQ(error.rfind(std::string(entry.parameter) + " takes " + ParameterForm(parameter) + "; got \"", 0),
                      0u)
                << shown << ": " << error;
        }
        else
            EXPECT_EQ(values, entry.values) << shown;
    }
}

TEST(ParameterValues, ARefusalQuotesOnlyAShortPrintablePartOfTheValue)
{
    std::vector<double> values;
    std::string error;
    // The value is over 70000 characters long, yet the message must stay under 200: it quotes the
    // first digits and puts three dots for the rest.
    ASSERT_FALSE(ParseParameterValue(Row("camera-gain"), std::string(70000, '1') + "x", values, error));
    EXPECT_LT(error.size(), 200u) << error.substr(0, 300);
    EXPECT_NE(error.find("\"11111111111111111111111111111111...\""), std::string::npos) << error;

    ASSERT_FALSE(ParseParameterValue(Row("camera-gain"), "7\x1b[2J\x07\xff", values, error));
    EXPECT_NE(error.find("got \"7\\x1b[2J\\x07\\xff\""), std::string::npos) << error;
    // Read as unsigned char, so that a byte such as ff would count as 255 and fail, and print as a
    // positive number.
    for (const unsigned char c : error)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
}
