/*
 * Reads JSON strictly and writes it in one compact form. ParseJson feeds the text through an
 * iterator that counts line ends into a local integer, and the builder reads that same integer
 * when it refuses something. The builder hides the base class's handlers with its own, which add
 * the depth and duplicate checks before passing the event on. The writing functions all end in
 * JsonText.
 */
#include "tools/host/JsonText.h"

#include <cmath>
#include <iterator>
#include <set>
#include <vector>

#include "tools/host/PrintableText.h"

namespace
{
// Arrays and objects count alike: the 64th open level is accepted and the 65th refused.
constexpr size_t kMaxDepth = 64;

// Walks the text for the parser and counts the lines it has read, so that a refusal
// found while parsing (a repeated member) can say where it is.
class CLineCountingIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CLineCountingIterator(const char* at, int* line) : m_at(at), m_line(line) {}
    const char& operator*() const { return *m_at; }
    CLineCountingIterator& operator++()
    {
        *m_line += *m_at == '\n';
        ++m_at;
        return *this;
    }
    bool operator==(const CLineCountingIterator& other) const { return m_at == other.m_at; }
    bool operator!=(const CLineCountingIterator& other) const { return m_at != other.m_at; }

private:
    const char* m_at;
    // Points to the counter shared with the builder, so it must outlive both iterators and the
    // parse.
    int* m_line; // not owned
};

// The library's document builder with the tools' refusals on top.
class CStrictBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json>
{
public:
    // The false turns off the base class's exceptions, so errors come back as return values. Text
    // and line are kept by reference and must outlive the builder.
    CStrictBuilder(nlohmann::json& value, const std::string& text, const int& line)
        : json_sax_dom_parser(value, false), m_text(text), m_line(line)
    {
    }

    bool start_object(std::size_t count)
    {
        // Each object gets its own set of names, so {"a":1,"b":{"a":2}} is accepted, while a
        // second "a" in the outer object is not.
        m_keys.emplace_back();
        return _Enter() && json_sax_dom_parser::start_object(count);
    }
    bool end_object()
    {
        m_keys.pop_back();
        --m_depth;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t count) { return _Enter() && json_sax_dom_parser::start_array(count); }
    bool end_array()
    {
        --m_depth;
        return json_sax_dom_parser::end_array();
    }
    bool key(std::string& name)
    {
        if (!m_keys.back().insert(name).second)
            return _Refuse(m_line, "the member \"" + ShortPrintable(name, 64) + "\" is given more than once");
        return json_sax_dom_parser::key(name);
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& failure)
    {
        int line = 1;
        for (size_t i = 0; i < position && i < m_text.size(); ++i)
            line += m_text[i] == '\n';
        // The library's message without its own prefix: "syntax error while parsing value - ...".
        std::string why = failure.what();
        const size_t start = why.find(": ");
        return _Refuse(line, start == std::string::npos ? why : why.substr(start + 2));
    }

    const std::string& Error() const { return m_error; }

private:
    bool _Enter()
    {
        return ++m_depth <= kMaxDepth || _Refuse(m_line, "nested too deeply");
    }
    bool _Refuse(int line, const std::string& why)
    {
        // The first reason is kept. Returning false makes the parser stop.
        if (m_error.empty())
            m_error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    const std::string& m_text;
    const int& m_line; // lines read so far by the parser
    size_t m_depth = 0;
    std::vector<std::set<std::string>> m_keys; // member names of each open object
    std::string m_error;
};
} // namespace

bool ParseJson(const std::string& text, nlohmann::json& value, std::string& error)
{
    int line = 1;
    nlohmann::json parsed;
    CStrictBuilder builder(parsed, text, line);
    const CLineCountingIterator begin(text.data(), &line);
    const CLineCountingIterator end(text.data() + text.size(), &line);
    // The result is built in a separate value, so the caller's value is left untouched when the
    // text is refused.
    if (!nlohmann::json::sax_parse(begin, end, &builder) || !builder.Error().empty())
    {
        error = builder.Error().empty() ? "line " + std::to_string(line) + ": not JSON" : builder.Error();
        return false;
    }
    value = std::move(parsed);
    return true;
}

JsonObject JsonNumber(double value)
{
    if (!std::isfinite(value))
        return nullptr;
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    // Below 2^53 the cast to int64_t cannot overflow or lose digits: 5.0 becomes 5 and 0.5 stays
    // as it is. Negative zero becomes plain 0.
    if (value == std::floor(value) && std::fabs(value) < kExactIntegers)
        return static_cast<int64_t>(value);
    return value;
}

std::string JsonText(const JsonObject& value)
{
    // The -1 asks for no line breaks or indentation, and false leaves non-ASCII characters
    // unescaped. With the default error handler, invalid UTF-8 would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonQuoted(const std::string& value)
{
    return JsonText(JsonObject(value));
}
