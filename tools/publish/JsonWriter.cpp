/*
 * Builds the text of one JSON object by appending to m_text: Begin opens it, the member calls add
 * a key through _Key and then a value, and Finish adds the last brace. m_first decides where
 * commas go, so an Open needs its End before the next outer member or Finish. Keys and Raw text
 * are copied as given, so they must already be fit for JSON.
 */
#include "tools/publish/JsonWriter.h"

#include "tools/host/ResultTree.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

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
    // The largest value, 18446744073709551615, has 20 digits, which fit with the closing zero.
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
    // JSON has no form for infinity or NaN, which snprintf would print as words.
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
    m_text += JsonQuoted(value);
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
    // The closed object is itself a member of the one around it, so the next key there needs a
    // comma, even after an empty object.
    m_first = false;
    return *this;
}

const std::string& CJsonWriter::Finish()
{
    m_text += '}';
    return m_text;
}
