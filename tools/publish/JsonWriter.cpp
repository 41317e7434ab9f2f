#include "tools/publish/JsonWriter.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace
{
void AppendQuoted(std::string& out, const std::string& value)
{
    out += '"';
    for (unsigned char c : value)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        else
            out += static_cast<char>(c);
    }
    out += '"';
}
} // namespace

std::string JsonQuoted(const std::string& value)
{
    std::string out;
    AppendQuoted(out, value);
    return out;
}

CJsonWriter& CJsonWriter::Begin(unsigned int version)
{
    m_text.clear();
    m_text += '{';
    m_first = true;
    return Integer("v", version);
}

void CJsonWriter::_Key(const char* key)
{
    if (!m_first)
        m_text += ',';
    m_first = false;
    m_text += '"';
    m_text += key;
    m_text += "\":";
}

CJsonWriter& CJsonWriter::Integer(const char* key, uint64_t value)
{
    _Key(key);
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, value);
    m_text += text;
    return *this;
}

CJsonWriter& CJsonWriter::Signed(const char* key, int64_t value)
{
    _Key(key);
    char text[24];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    m_text += text;
    return *this;
}

CJsonWriter& CJsonWriter::Number(const char* key, double value)
{
    if (!std::isfinite(value))
        return Null(key);
    _Key(key);
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    m_text += text;
    return *this;
}

CJsonWriter& CJsonWriter::Boolean(const char* key, bool value)
{
    _Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

CJsonWriter& CJsonWriter::Null(const char* key)
{
    _Key(key);
    m_text += "null";
    return *this;
}

CJsonWriter& CJsonWriter::Text(const char* key, const std::string& value)
{
    _Key(key);
    AppendQuoted(m_text, value);
    return *this;
}

CJsonWriter& CJsonWriter::Raw(const char* key, const std::string& json)
{
    _Key(key);
    m_text += json;
    return *this;
}

CJsonWriter& CJsonWriter::Open(const char* key)
{
    _Key(key);
    m_text += '{';
    m_first = true;
    return *this;
}

CJsonWriter& CJsonWriter::End()
{
    m_text += '}';
    m_first = false;
    return *this;
}

const std::string& CJsonWriter::Finish()
{
    m_text += '}';
    return m_text;
}
