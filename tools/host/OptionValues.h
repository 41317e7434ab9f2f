// Option values as a user types them: times with a unit ("5s", "500ms") and whole
// numbers within a range, each refused with a sentence that says what was expected.
#ifndef HOST_OPTION_VALUES_H
#define HOST_OPTION_VALUES_H

#include <chrono>
#include <string>

// The longest time any option takes.
constexpr std::chrono::milliseconds kLongestDuration = std::chrono::hours(24);

// Parses a positive time with its unit: ms, s or min ("500ms", "5s", "0.5s", "2min"),
// from 1 ms to kLongestDuration. False with error set ("takes a time with its unit, such
// as 5s or 500ms ...") otherwise.
bool ParseDuration(const std::string& text, std::chrono::milliseconds& value, std::string& error);
// The shortest text ParseDuration reads back as value: "5s", "500ms", "2min".
std::string FormatDuration(std::chrono::milliseconds value);

// Parses a whole number from low to high (decimal). False with error set otherwise.
bool ParseWholeNumber(const std::string& text, unsigned long long low, unsigned long long high,
                      unsigned long long& value, std::string& error);

// Parses a decimal number from low to high ("25", "0.5"). False with error set otherwise.
bool ParseNumber(const std::string& text, double low, double high, double& value, std::string& error);

#endif
