// JSON for the tools, through one library: the strict reader of their input files and the
// one way they write JSON.
#ifndef HOST_JSON_TEXT_H
#define HOST_JSON_TEXT_H

#include <string>

#include <nlohmann/json.hpp>

// Parses the whole text as one value. False with error set ("line L: ...") otherwise.
// Nesting deeper than 64 levels and a member given twice in one object are refused, the
// member named, so that a repeated setting is neither read over nor merged.
bool ParseJson(const std::string& text, nlohmann::json& value, std::string& error);

// What the tools write: members in the order they were added.
using JsonObject = nlohmann::ordered_json;

// A number as the tools write it: whole values below 2^53 as integers, others in the
// shortest form that reads back exactly, and null when not finite.
JsonObject JsonNumber(double value);

// value as compact JSON on one line. Bytes that are not UTF-8 become U+FFFD, so that
// the text is JSON whatever a sensor sent.
std::string JsonText(const JsonObject& value);

// value as a JSON string literal, quotes included.
std::string JsonQuoted(const std::string& value);

#endif
