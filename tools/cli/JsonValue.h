// A small JSON reader for the tool's input files (RFC 8259 values; numbers as doubles).
#ifndef CLI_JSON_VALUE_H
#define CLI_JSON_VALUE_H

#include <map>
#include <string>
#include <vector>

struct SJsonValue
{
    enum EType
    {
        eNull,
        eBool,
        eNumber,
        eString,
        eArray,
        eObject
    };
    EType type = eNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<SJsonValue> items;             // eArray
    std::map<std::string, SJsonValue> members; // eObject

    // The member called name, or null when this is no object or has no such member.
    const SJsonValue* Find(const std::string& name) const;
};

// Parses the whole text as one value. False with error set ("line L: ...") otherwise.
// Nesting deeper than 64 levels and a member given twice in one object are refused.
bool ParseJson(const std::string& text, SJsonValue& value, std::string& error);

#endif
