// A result as a small tree of named values, printed either readably or as one JSON line.
#ifndef HOST_RESULT_TREE_H
#define HOST_RESULT_TREE_H

#include <string>
#include <vector>

#include "tools/host/JsonText.h"

// A number, a text, an object of named children or a list of children.
class CResultNode
{
public:
    static CResultNode Number(double value);
    static CResultNode Text(const std::string& value);
    static CResultNode Object();
    static CResultNode List();
    // A list of numbers.
    static CResultNode Numbers(std::initializer_list<double> values);

    // Adds a named child to an object; returns this node.
    CResultNode& Add(const std::string& name, const CResultNode& child);
    // Appends a child to a list; returns this node.
    CResultNode& Append(const CResultNode& child);

    // The node as JSON: objects keep their members' order.
    JsonObject JsonValue() const;
    // The node as compact JSON, on one line.
    std::string Json() const;
    // The node as indented "name: value" lines; lists of numbers stay on one line.
    std::string Readable(int indent = 0) const;

private:
    enum EKind
    {
        eNumber,
        eText,
        eObject,
        eList
    };
    explicit CResultNode(EKind kind) : m_kind(kind), m_number(0) {}
    bool IsFlat() const;
    std::string ScalarText() const;

    EKind m_kind;
    double m_number;
    std::string m_text;
    std::vector<std::string> m_names;    // object children's names, in order
    std::vector<CResultNode> m_children;
};

#endif
