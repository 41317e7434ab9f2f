/*
 * Converts option texts to durations and numbers, and durations back to text. The parsers share
 * one pattern: the refusal message is written first, so every early return already carries it, and
 * success assigns the value and clears the message. Texts are limited to digits, and a point where
 * decimals are allowed, before the C conversion functions see them, because those would also take
 * signs, spaces, exponents or "inf".
 */
#include "tools/host/OptionValues.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
struct STimeUnit
{
    const char* suffix;
    double milliseconds;
};
// Longest suffix first, so that "ms" is not read as "s".
const STimeUnit g_timeUnits[] = {{"min", 60000.0}, {"ms", 1.0}, {"s", 1000.0}};

bool EndsWith(const std::string& text, const std::string& suffix)
{
    // Strictly longer, so a bare unit such as "s" does not match and the number before the unit is
    // not empty.
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

bool ParseDuration(const std::string& text, std::chrono::milliseconds& value, std::string& error)
{
    error = "takes a time with its unit, such as 5s, 500ms or 2min, from 1ms to 24h; got \"" + text + "\"";
    for (const STimeUnit& unit : g_timeUnits)
    {
        if (!EndsWith(text, unit.suffix))
            continue;
        const std::string number = text.substr(0, text.size() - std::char_traits<char>::length(unit.suffix));
        if (number.find_first_not_of("0123456789.") != std::string::npos)
            return false;
        char* end = nullptr;
        errno = 0;
        const double amount = std::strtod(number.c_str(), &end);
        // The end check catches what the character filter lets through: "1.2.3" stops at its
        // second point, and "." converts nothing.
        if (errno != 0 || *end != '\0' || !std::isfinite(amount))
            return false;
        // Rounding comes before the range check: "1.5s" gives 1500, "0.5ms" rounds up to 1 and
        // passes, "0.4ms" rounds to 0 and is refused.
        const double milliseconds = std::round(amount * unit.milliseconds);
        if (milliseconds < 1.0 || milliseconds > static_cast<double>(kLongestDuration.count()))
            return false;
        value = std::chrono::milliseconds(static_cast<long long>(milliseconds));
        error.clear();
        return true;
    }
    return false;
}

std::string FormatDuration(std::chrono::milliseconds value)
{
    // Picks the largest unit that divides evenly: 120000 gives "2min", 90000 gives "90s", 1500
    // gives "1500ms". Zero gives "0min".
    const long long ms = value.count();
    if (ms % 60000 == 0)
        return std::to_string(ms / 60000) + "min";
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + "s";
    return std::to_string(ms) + "ms";
}

bool ParseWholeNumber(const std::string& text, unsigned long long low, unsigned long long high,
                      unsigned long long& value, std::string& error)
{
    error = "takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + "; got \"" + text +
            "\"";
    // An empty text must be refused here, since strtoull would turn it into 0 and a range starting
    // at 0 would accept it. A minus sign would wrap round to a huge number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    // errno reports a number too large for the type, which strtoull returns as the largest value.
    if (errno != 0 || *end != '\0' || number < low || number > high)
        return false;
    value = number;
    error.clear();
    return true;
}

bool ParseNumber(const std::string& text, double low, double high, double& value, std::string& error)
{
    // A stream prints bounds briefly, 0.5 as "0.5", where std::to_string would give "0.500000".
    std::ostringstream range;
    range << "takes a number from " << low << " to " << high << "; got \"" << text << "\"";
    error = range.str();
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(number) || number < low || number > high)
        return false;
    value = number;
    error.clear();
    return true;
}
