#include "tools/cli/ModelFile.h"

#include <climits>
#include <cmath>

#include "tools/host/JsonText.h"

using nlohmann::json;

const char* const kModelFileHelp =
    "Model file (JSON): an object with any of these members, each sent when present:\n"
    "  \"distance\":   {\"near\": N, \"far\": N}      detection distance range, near < far\n"
    "  \"thresholds\": [T1, T2, T3]               three numbers\n"
    "  \"minSide\":    N                          minimum side length\n"
    "  \"objects\":    [OBJECT, ...]              the model's objects, at least one\n"
    "OBJECT: {\"type\": N, \"points\": [[x, y, z], ...], \"auxPoints\": [[x, y, z], ...],\n"
    "         \"lines\": [[a, b], ...], \"panels\": [[i, j, k, ...], ...]}\n"
    "  type is required; the lists may be left out (empty). Line and panel values are\n"
    "  whole numbers from 0 to 4294967295, sent as the sensor reads them.\n"
    "Example: {\"distance\": {\"near\": 200, \"far\": 800}, \"minSide\": 15,\n"
    "          \"objects\": [{\"type\": 1, \"points\": [[0,0,0], [10,0,0], [0,10,0]],\n"
    "                       \"panels\": [[0, 1, 2]]}]}\n";

namespace
{
// The member called name of an object, or null.
const json* Find(const json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto member = object.find(name);
    return member == object.end() ? nullptr : &*member;
}

bool IsWhole(const json* value, double low, double high)
{
    if (!value || !value->is_number())
        return false;
    const double number = value->get<double>();
    return std::floor(number) == number && number >= low && number <= high;
}

// Returns false so that a reader can set the message and leave in one statement.
bool Fail(std::string& error, const std::string& what)
{
    error = what;
    return false;
}

bool ReadPoints(const json* list, const std::string& where, std::vector<SKtNL3DPoint>& points,
                std::string& error)
{
    if (!list)
        return true;
    if (!list->is_array())
        return Fail(error, where + " must be a list of [x, y, z]");
    for (const json& item : *list)
    {
        if (!item.is_array() || item.size() != 3)
            return Fail(error, where + " must be a list of [x, y, z]");
        double xyz[3];
        for (int i = 0; i < 3; ++i)
        {
            if (!item[i].is_number() || !std::isfinite(item[i].get<double>()))
                return Fail(error, where + " holds a coordinate that is not a number");
            xyz[i] = item[i].get<double>();
        }
        points.push_back({xyz[0], xyz[1], xyz[2]});
    }
    return true;
}

// A list of lists of whole 32-bit values; width 0 lets each inner list have any length.
bool ReadWholeLists(const json* list, const std::string& where, size_t width,
                    std::vector<std::vector<unsigned int>>& out, std::string& error)
{
    if (!list)
        return true;
    if (!list->is_array())
        return Fail(error, where + " must be a list of lists");
    for (const json& item : *list)
    {
        if (!item.is_array() || (width && item.size() != width))
            return Fail(error, where + (width ? " entries must hold 2 values" : " entries must be lists"));
        std::vector<unsigned int> values;
        for (const json& value : item)
        {
            if (!IsWhole(&value, 0, 4294967295.0))
                return Fail(error, where + " values must be whole numbers from 0 to 4294967295");
            values.push_back(static_cast<unsigned int>(value.get<double>()));
        }
        out.push_back(values);
    }
    return true;
}

bool ReadObject(const json& item, size_t index, SModelObject& object, std::string& error)
{
    const std::string where = "objects[" + std::to_string(index) + "]";
    if (!item.is_object())
        return Fail(error, where + " must be an object");
    const json* type = Find(item, "type");
    if (!IsWhole(type, INT_MIN, INT_MAX))
        return Fail(error, where + ".type must be a whole number");
    object.type = static_cast<int>(type->get<double>());
    std::vector<std::vector<unsigned int>> lines;
    if (!ReadPoints(Find(item, "points"), where + ".points", object.points, error) ||
        !ReadPoints(Find(item, "auxPoints"), where + ".auxPoints", object.auxPoints, error) ||
        !ReadWholeLists(Find(item, "lines"), where + ".lines", 2, lines, error) ||
        !ReadWholeLists(Find(item, "panels"), where + ".panels", 0, object.panelIndices, error))
        return false;
    for (const std::vector<unsigned int>& line : lines)
        object.lines.push_back({{line[0], line[1]}});
    return true;
}
}

// Builds one description per object, made of counts and pointers into that object's lists. The
// result is usable only while the model exists and its lists stay unchanged. Another call rebuilds
// the panels, so descriptions from an earlier call should not be used after it.
std::vector<SKtNL3DObjectDesc> SModelFile::Descriptions()
{
    std::vector<SKtNL3DObjectDesc> descs;
    for (SModelObject& object : objects)
    {
        // Without this, a second call would append every panel again. The panels must also be
        // complete before their data pointer is taken below, since adding to the vector can move
        // its storage. For "panels": [[0, 1, 2]] the result is one panel with a count of 3 and a
        // pointer to those three indices.
        object.panels.clear();
        for (std::vector<unsigned int>& indices : object.panelIndices)
            object.panels.push_back({static_cast<int>(indices.size()), indices.data()});
        // An empty list gives a count of 0, and its pointer must not be followed.
        descs.push_back({object.type, object.points.data(), static_cast<int>(object.points.size()),
                         object.auxPoints.data(), static_cast<int>(object.auxPoints.size()), object.lines.data(),
                         static_cast<int>(object.lines.size()), object.panels.data(),
                         static_cast<int>(object.panels.size())});
    }
    return descs;
}

bool ParseModelFile(const std::string& text, SModelFile& model, std::string& error)
{
    json root;
    if (!ParseJson(text, root, error))
        return false;
    if (!root.is_object())
        return Fail(error, "the model must be a JSON object");
    model = SModelFile();
    for (const auto& member : root.items())
        if (member.key() != "distance" && member.key() != "thresholds" && member.key() != "minSide" &&
            member.key() != "objects")
            return Fail(error, "unknown member \"" + member.key() + "\"");
    if (const json* distance = Find(root, "distance"))
    {
        const json* nearValue = Find(*distance, "near");
        const json* farValue = Find(*distance, "far");
        if (!IsWhole(nearValue, INT_MIN, INT_MAX) || !IsWhole(farValue, INT_MIN, INT_MAX))
            return Fail(error, "distance must be {\"near\": N, \"far\": N} with whole numbers");
        model.hasDistance = true;
        model.nearDistance = static_cast<int>(nearValue->get<double>());
        model.farDistance = static_cast<int>(farValue->get<double>());
        if (model.nearDistance >= model.farDistance)
            return Fail(error, "distance.near must be smaller than distance.far");
    }
    if (const json* thresholds = Find(root, "thresholds"))
    {
        if (!thresholds->is_array() || (*thresholds).size() != 3)
            return Fail(error, "thresholds must be a list of three numbers");
        for (int i = 0; i < 3; ++i)
        {
            if (!(*thresholds)[i].is_number() || !std::isfinite((*thresholds)[i].get<double>()))
                return Fail(error, "thresholds must be a list of three numbers");
            model.thresholds[i] = (*thresholds)[i].get<double>();
        }
        model.hasThresholds = true;
    }
    if (const json* minSide = Find(root, "minSide"))
    {
        if (!IsWhole(minSide, INT_MIN, INT_MAX))
            return Fail(error, "minSide must be a whole number");
        model.hasMinSide = true;
        model.minSide = static_cast<int>(minSide->get<double>());
    }
    if (const json* objects = Find(root, "objects"))
    {
        if (!objects->is_array() || (*objects).empty())
            return Fail(error, "objects must be a list of at least one object");
        for (size_t i = 0; i < (*objects).size(); ++i)
        {
            model.objects.emplace_back();
            if (!ReadObject((*objects)[i], i, model.objects.back(), error))
                return false;
        }
    }
    if (!model.hasDistance && !model.hasThresholds && !model.hasMinSide && model.objects.empty())
        return Fail(error, "the model file sets nothing (see tavix model --help)");
    return true;
}
