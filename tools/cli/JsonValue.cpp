#include "tools/cli/JsonValue.h"

#include <cstdlib>
#include <cstring>

#include "tools/cli/PrintableText.h"

namespace
{
// Bounds the recursion, and with it the stack use, for deeply nested input. The outermost value
// has depth 0, so depth 64 is still read and depth 65 is refused.
constexpr int kMaxDepth = 64;

class CJsonParser
{
public:
    explicit CJsonParser(const std::string& text) : m_text(text), m_pos(0) {}

    bool ParseDocument(SJsonValue& value, std::string& error)
    {
        // The comma operator skips trailing space before the end test. The text "1 2" parses its
        // first value and then fails here, because the position is not at the end. On failure the
        // value may already be partly filled.
        const bool parsed = _Value(value, 0) && (_SkipSpace(), m_pos == m_text.size() || _Fail("text after the value"));
        if (!parsed)
            error = "line " + std::to_string(_Line()) + ": " + m_error;
        return parsed;
    }

private:
    bool _Fail(const std::string& why)
    {
        // The first message wins, as it is the most specific. When a member name lacks its closing
        // quote, _String says so, and the more general message from _Object is dropped.
        if (m_error.empty())
            m_error = why;
        return false;
    }

    // Counts the line breaks before the position where parsing stopped, starting from 1. A
    // malformed number leaves the position at its first character, so its own line is named.
    int _Line() const
    {
        int line = 1;
        for (size_t i = 0; i < m_pos && i < m_text.size(); ++i)
            line += m_text[i] == '\n';
        return line;
    }

    void _SkipSpace()
    {
        // strchr also finds the terminating zero of its list, so without the last test a zero byte
        // in the text would pass as space.
        while (m_pos < m_text.size() && strchr(" \t\r\n", m_text[m_pos]) && m_text[m_pos] != '\0')
            ++m_pos;
    }

    bool _Take(char expected)
    {
        _SkipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == expected)
        {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool _Word(const char* word)
    {
        const size_t length = strlen(word);
        // compare uses only the characters that are left, so a text cut off at "tru" is unequal
        // and nothing past the end is read. Letters following the word are left for the caller to
        // refuse.
        if (m_text.compare(m_pos, length, word) != 0)
            return _Fail("unexpected text");
        m_pos += length;
        return true;
    }

    bool _Value(SJsonValue& value, int depth)
    {
        if (depth > kMaxDepth)
            return _Fail("nested too deeply");
        _SkipSpace();
        if (m_pos >= m_text.size())
            return _Fail("a value is missing");
        const char first = m_text[m_pos];
        if (first == '{')
            return _Object(value, depth);
        if (first == '[')
            return _Array(value, depth);
        if (first == '"')
        {
            value.type = SJsonValue::eString;
            return _String(value.text);
        }
        if (first == 't' || first == 'f')
        {
            value.type = SJsonValue::eBool;
            value.boolean = first == 't';
            return _Word(first == 't' ? "true" : "false");
        }
        if (first == 'n')
        {
            value.type = SJsonValue::eNull;
            return _Word("null");
        }
        return _Number(value);
    }

    bool _Number(SJsonValue& value)
    {
        const char* start = m_text.c_str() + m_pos;
        if (!(*start == '-' || (*start >= '0' && *start <= '9')))
            return _Fail("unexpected text");
        // Only JSON's own number characters: no "inf", "nan" or hexadecimal forms.
        size_t length = 0;
        // The start[length] test ends the scan at the terminator, which strchr would otherwise
        // count as a match.
        while (start[length] && strchr("0123456789+-.eE", start[length]))
            ++length;
        const std::string digits(start, length);
        char* end = nullptr;
        value.number = std::strtod(digits.c_str(), &end);
        // strtod has to use up the whole run of characters. For "1-2" it stops after the 1, so the
        // number is refused.
        if (end != digits.c_str() + length)
            return _Fail("a malformed number");
        value.type = SJsonValue::eNumber;
        m_pos += length;
        return true;
    }

    bool _String(std::string& out)
    {
        // The callers have already seen the quote at this position. On success the position ends
        // just past the closing one.
        ++m_pos; // the opening quote
        while (m_pos < m_text.size())
        {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return _Fail("a control character inside a string");
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                break;
            const char escaped = m_text[m_pos++];
            // The two lists run in parallel: 'n' is at index 5 of from, and index 5 of to is the
            // line feed.
            const char* from = "\"\\/bfnrt";
            const char* to = "\"\\/\b\f\n\r\t";
            const char* found = strchr(from, escaped);
            if (found && escaped != '\0')
                out += to[found - from];
            else if (escaped == 'u' && m_pos + 4 <= m_text.size())
            {
                const unsigned long code = std::strtoul(m_text.substr(m_pos, 4).c_str(), nullptr, 16);
                m_pos += 4;
                // Only the ASCII range is needed for names; others become '?'.
                out += code < 0x80 ? static_cast<char>(code) : '?';
            }
            else
                return _Fail("an unknown escape in a string");
        }
        return _Fail("a string without its closing quote");
    }

    bool _Array(SJsonValue& value, int depth)
    {
        ++m_pos;
        value.type = SJsonValue::eArray;
        // The empty array is handled before the loop, because the loop wants a value after each
        // comma. That is also why "[1,]" fails.
        if (_Take(']'))
            return true;
        do
        {
            // The element is added first and filled in place. Its reference stays valid, since
            // nested parsing adds to the element's own lists and not to this one.
            value.items.emplace_back();
            if (!_Value(value.items.back(), depth + 1))
                return false;
        } while (_Take(','));
        return _Take(']') || _Fail("',' or ']' expected in an array");
    }

    bool _Object(SJsonValue& value, int depth)
    {
        ++m_pos;
        value.type = SJsonValue::eObject;
        if (_Take('}'))
            return true;
        do
        {
            _SkipSpace();
            std::string name;
            if (m_pos >= m_text.size() || m_text[m_pos] != '"' || !_String(name))
                return _Fail("a member name in quotes expected");
            if (!_Take(':'))
                return _Fail("':' expected after a member name");
            // A repeated member would be read over or merged into the first; neither is what was meant.
            if (value.members.count(name))
                return _Fail("the member \"" + ShortPrintable(name, 64) + "\" is given more than once");
            if (!_Value(value.members[name], depth + 1))
                return false;
        } while (_Take(','));
        return _Take('}') || _Fail("',' or '}' expected in an object");
    }

    // A reference, so the text must outlive the parser. In ParseJson the parser is a temporary
    // that ends with the statement.
    const std::string& m_text;
    size_t m_pos;
    std::string m_error;
};
}

const SJsonValue* SJsonValue::Find(const std::string& name) const
{
    if (type != eObject)
        return nullptr;
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

bool ParseJson(const std::string& text, SJsonValue& value, std::string& error)
{
    // Clears what the caller's value held before, since the readers append to its text and lists.
    value = SJsonValue();
    return CJsonParser(text).ParseDocument(value, error);
}
