// Texts from outside the tool (a sensor's fields, a value in a request) as a terminal or a
// reply may show them: control characters can neither move the cursor nor clear the screen.
#ifndef HOST_PRINTABLE_TEXT_H
#define HOST_PRINTABLE_TEXT_H

#include <cstring>
#include <string>

// text with every byte outside printable ASCII written as \xNN and the backslash as \\.
std::string PrintableText(const std::string& text);
// The first maxBytes bytes of text made printable, with "..." after them when text is longer.
std::string ShortPrintable(const std::string& text, size_t maxBytes = 32);

// A fixed-size text field of a sensor's record, up to its first NUL, made printable.
template <size_t N>
std::string PrintableField(const char (&field)[N])
{
    return PrintableText(std::string(field, strnlen(field, N)));
}

#endif
