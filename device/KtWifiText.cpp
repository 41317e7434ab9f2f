#include "device/KtWifiText.h"

#include <cstring>
#include <vector>

namespace
{
constexpr size_t kEntryFields = 4;

// Splits at every separator, keeping empty pieces and the piece after the last one.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}
}

bool KtParseWifiText(const char* text, size_t length, SKtWifiEntry& entry)
{
    if (!text)
        return false;
    const std::string whole(text, strnlen(text, length));
    std::vector<std::string> candidate;
    for (const std::string& line : Split(whole, '\n'))
    {
        std::vector<std::string> fields = Split(line, '\t');
        // Four texts each followed by a tab make five fields; fewer is no entry.
        if (fields.size() <= kEntryFields)
            continue;
        fields.resize(kEntryFields);
        candidate.swap(fields);
        if (candidate[0] != g_szWifiSkippedSsid)
            break;
    }
    if (candidate.empty() || candidate[0].empty())
        return false;
    entry.ssid = candidate[0];
    entry.password = candidate[1];
    entry.macText = candidate[2];
    entry.extra = candidate[3];
    return true;
}
