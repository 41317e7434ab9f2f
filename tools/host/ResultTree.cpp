/*
 * Builds a tree of numbers, texts, objects and lists by value and renders it recursively as JSON
 * or as indented text. Adding a child copies it, so later changes to the original do not reach the
 * tree.
 */
#include "tools/host/ResultTree.h"

#include <cmath>
#include <cstdio>

#include "tools/host/PrintableText.h"

namespace
{
// Whole numbers below 1e15 in size print without a fraction or exponent, and others with six
// significant digits: 3 gives "3", 2.5 gives "2.5" and 1234567.5 gives "1.23457e+06". Infinities
// and NaN print as "null".
std::string NumberText(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[40];
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}
} // namespace

CResultNode CResultNode::Number(double value)
{
    CResultNode node(eNumber);
    node.m_number = value;
    return node;
}

CResultNode CResultNode::Text(const std::string& value)
{
    CResultNode node(eText);
    node.m_text = value;
    return node;
}

CResultNode CResultNode::Object() { return CResultNode(eObject); }
CResultNode CResultNode::List() { return CResultNode(eList); }

CResultNode CResultNode::Numbers(std::initializer_list<double> values)
{
    CResultNode list(eList);
    for (double value : values)
        list.Append(Number(value));
    return list;
}

CResultNode& CResultNode::Add(const std::string& name, const CResultNode& child)
{
    // Names and children grow together, so that m_names[i] belongs to m_children[i]. Append adds
    // no name and is therefore for lists only.
    m_names.push_back(name);
    m_children.push_back(child);
    return *this;
}

CResultNode& CResultNode::Append(const CResultNode& child)
{
    m_children.push_back(child);
    return *this;
}

std::string CResultNode::ScalarText() const
{
    return m_kind == eNumber ? NumberText(m_number) : PrintableText(m_text);
}

// Looks at direct children only. A node without children counts as flat, so an empty list prints
// as "[]".
bool CResultNode::IsFlat() const
{
    for (const CResultNode& child : m_children)
    {
        if (child.m_kind == eObject || child.m_kind == eList)
            return false;
    }
    return true;
}

JsonObject CResultNode::JsonValue() const
{
    switch (m_kind)
    {
    case eNumber: return JsonNumber(m_number);
    case eText: return m_text;
    case eObject:
    {
        JsonObject object = JsonObject::object();
        for (size_t i = 0; i < m_children.size(); ++i)
            object[m_names[i]] = m_children[i].JsonValue();
        return object;
    }
    case eList:
    {
        JsonObject list = JsonObject::array();
        for (const CResultNode& child : m_children)
            list.push_back(child.JsonValue());
        return list;
    }
    }
    return nullptr;
}

std::string CResultNode::Json() const { return JsonText(JsonValue()); }

// In an object at indent 0, a list "peaks" holding one object prints "peaks:", then "- 0" indented
// by two spaces, then that object's members by four.
std::string CResultNode::Readable(int indent) const
{
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    std::string out;
    if (m_kind == eObject)
    {
        for (size_t i = 0; i < m_children.size(); ++i)
        {
            const CResultNode& child = m_children[i];
            // Scalars and flat lists return no line break of their own, so it is added here. An
            // empty list takes this branch, which leaves " none" to empty objects.
            if (child.m_kind == eNumber || child.m_kind == eText || (child.m_kind == eList && child.IsFlat()))
                out += pad + m_names[i] + ": " + child.Readable(0) + "\n";
            else
                out += pad + m_names[i] + ":" + (child.m_children.empty() ? " none" : "") + "\n" +
                       child.Readable(indent + 1);
        }
        return out;
    }
    if (m_kind == eList)
    {
        if (IsFlat())
        {
            out = "[";
            for (size_t i = 0; i < m_children.size(); ++i)
                out += (i ? ", " : "") + m_children[i].ScalarText();
            return out + "]";
        }
        for (size_t i = 0; i < m_children.size(); ++i)
            out += pad + "- " + std::to_string(i) + "\n" + m_children[i].Readable(indent + 1);
        return out;
    }
    return ScalarText();
}
