// Writes one compact JSON object into a text that is reused from message to message, so
// that a message per frame costs no allocation once the text has grown to its size.
// Integers are written exactly (64 bits), unlike doubles.
#ifndef PUBLISH_JSON_WRITER_H
#define PUBLISH_JSON_WRITER_H

#include <cstdint>
#include <string>

// Thread safety: one thread at a time.
class CJsonWriter
{
public:
    // Starts a new object; every message starts with "v": its format version.
    CJsonWriter& Begin(unsigned int version);
    CJsonWriter& Integer(const char* key, uint64_t value);
    CJsonWriter& Signed(const char* key, int64_t value);
    // A finite value with up to 9 significant digits; null when not finite.
    CJsonWriter& Number(const char* key, double value);
    CJsonWriter& Boolean(const char* key, bool value);
    CJsonWriter& Null(const char* key);
    CJsonWriter& Text(const char* key, const std::string& value);
    // A value that is JSON already (an object built elsewhere).
    CJsonWriter& Raw(const char* key, const std::string& json);
    // Opens a nested object under key; End closes it.
    CJsonWriter& Open(const char* key);
    CJsonWriter& End();
    // Closes the outer object and returns the text (valid until the next Begin).
    const std::string& Finish();

private:
    void _Key(const char* key);

    std::string m_text;
    bool m_first = true; // no member written yet in the innermost open object
};

#endif
