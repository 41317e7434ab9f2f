// JSON for the tools, through one library: the strict reader of their input files.
#ifndef HOST_JSON_TEXT_H
#define HOST_JSON_TEXT_H

#include <string>

#include <nlohmann/json.hpp>

// Parses the whole text as one value. False with error set ("line L: ...") otherwise.
// Nesting deeper than 64 levels and a member given twice in one object are refused, the
// member named, so that a repeated setting is neither read over nor merged.
bool ParseJson(const std::string& text, nlohmann::json& value, std::string& error);

#endif
