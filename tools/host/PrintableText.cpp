/*
 * Makes arbitrary bytes displayable by escaping whatever is not printable ASCII, optionally after
 * cutting the text to a length.
 */
#include "tools/host/PrintableText.h"

#include <cstdio>

std::string PrintableText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
        {
            // Holds the backslash, x, two hex digits and the terminating NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

std::string ShortPrintable(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return PrintableText(text);
    return PrintableText(text.substr(0, maxBytes)) + "...";
}
