/*
 * Turns the text of a model file into a checked SModelFile, and that into the array of
 * descriptions the device call takes. ParseModelFile reads the JSON tree and copies each known
 * member, passing objects on to ReadObject and its list readers. The first problem stops the work
 * with false and a message that names the place. Descriptions is meant for a finished model,
 * because its result points into the model's storage instead of copying it.
 */
#include "tools/cli/ModelFile.h"

#include <climits>
#include <cmath>

#include "tools/cli/JsonValue.h"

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
// Accepts a missing value as a plain "no", so callers can pass the result of Find directly and
// cover absent, mistyped and out-of-range members with one test. Comparing with floor refuses 2.5.
// Infinity would pass that comparison, but the inclusive limits stop it. They also keep the
// callers' later conversion to an integer type within range.
bool IsWhole(const SJsonValue* value, double low, double high)
{
    return value && value->type == SJsonValue::eNumber && std::floor(value->number) == value->number &&
           value->number >= low && value->number <= high;
}

// Returns false so that a reader can set the message and leave in one statement.
bool Fail(std::string& error, const std::string& what)
{
    error = what;
    return false;
}

bool ReadPoints(const SJsonValue* list, const std::string& where, std::vector<SKtNL3DPoint>& points,
                std::string& error)
{
    // An absent list is allowed and leaves points as it was, which for a new object means empty.
    if (!list)
        return true;
    if (list->type != SJsonValue::eArray)
        return Fail(error, where + " must be a list of [x, y, z]");
    for (const SJsonValue& item : list->items)
    {
        if (item.type != SJsonValue::eArray || item.items.size() != 3)
            return Fail(error, where + " must be a list of [x, y, z]");
        double xyz[3];
        for (int i = 0; i < 3; ++i)
        {
            // A number too large for a double, such as 1e999, comes out of the JSON reader as
            // infinity, so testing the type alone is not enough.
            if (item.items[i].type != SJsonValue::eNumber || !std::isfinite(item.items[i].number))
                return Fail(error, where + " holds a coordinate that is not a number");
            xyz[i] = item.items[i].number;
        }
        points.push_back({xyz[0], xyz[1], xyz[2]});
    }
    return true;
}

// A list of lists of whole 32-bit values; width 0 lets each inner list have any length.
bool ReadWholeLists(const SJsonValue* list, const std::string& where, size_t width,
                    std::vector<std::vector<unsigned int>>& out, std::string& error)
{
    if (!list)
        return true;
    if (list->type != SJsonValue::eArray)
        return Fail(error, where + " must be a list of lists");
    for (const SJsonValue& item : list->items)
    {
        // The message can name 2 values outright because 2 is the only nonzero width passed in.
        // Another width would need another message.
        if (item.type != SJsonValue::eArray || (width && item.items.size() != width))
            return Fail(error, where + (width ? " entries must hold 2 values" : " entries must be lists"));
        std::vector<unsigned int> values;
        for (const SJsonValue& value : item.items)
        {
            // The limit is the largest 32-bit unsigned value. A double holds it exactly, so the
            // comparison loses nothing.
            if (!IsWhole(&value, 0, 4294967295.0))
                return Fail(error, where + " values must be whole numbers from 0 to 4294967295");
            values.push_back(static_cast<unsigned int>(value.number));
        }
        out.push_back(values);
    }
    return true;
}

bool ReadObject(const SJsonValue& item, size_t index, SModelObject& object, std::string& error)
{
    // Messages carry the path to the fault, counted from 0: a bad coordinate in the second object
    // is reported under "objects[1].points".
    const std::string where = "objects[" + std::to_string(index) + "]";
    if (item.type != SJsonValue::eObject)
        return Fail(error, where + " must be an object");
    const SJsonValue* type = item.Find("type");
    // Also catches a missing type, so the pointer can be followed below without a test of its own.
    if (!IsWhole(type, INT_MIN, INT_MAX))
        return Fail(error, where + ".type must be a whole number");
    object.type = static_cast<int>(type->number);
    // Lines are first read as lists of any length and then copied into fixed pairs. The width of 2
    // given to ReadWholeLists guarantees that line[0] and line[1] exist.
    std::vector<std::vector<unsigned int>> lines;
    if (!ReadPoints(item.Find("points"), where + ".points", object.points, error) ||
        !ReadPoints(item.Find("auxPoints"), where + ".auxPoints", object.auxPoints, error) ||
        !ReadWholeLists(item.Find("lines"), where + ".lines", 2, lines, error) ||
        !ReadWholeLists(item.Find("panels"), where + ".panels", 0, object.panelIndices, error))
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
    SJsonValue root;
    if (!ParseJson(text, root, error))
        return false;
    if (root.type != SJsonValue::eObject)
        return Fail(error, "the model must be a JSON object");
    // Reset only after the text has proved to be a JSON object, so a syntax error leaves the
    // caller's model untouched. A later error can leave it partly filled, so it should be used
    // only when the result is true.
    model = SModelFile();
    // Refuses unknown names, so that a misspelling such as "minside" is reported and not silently
    // skipped.
    for (const auto& member : root.members)
        if (member.first != "distance" && member.first != "thresholds" && member.first != "minSide" &&
            member.first != "objects")
            return Fail(error, "unknown member \"" + member.first + "\"");
    if (const SJsonValue* distance = root.Find("distance"))
    {
        // Find returns null on anything but an object, so "distance": 5 ends in the same message
        // as a missing near or far.
        const SJsonValue* nearValue = distance->Find("near");
        const SJsonValue* farValue = distance->Find("far");
        if (!IsWhole(nearValue, INT_MIN, INT_MAX) || !IsWhole(farValue, INT_MIN, INT_MAX))
            return Fail(error, "distance must be {\"near\": N, \"far\": N} with whole numbers");
        model.hasDistance = true;
        model.nearDistance = static_cast<int>(nearValue->number);
        model.farDistance = static_cast<int>(farValue->number);
        // Equal limits are refused too: 200 and 800 pass, 200 and 200 do not.
        if (model.nearDistance >= model.farDistance)
            return Fail(error, "distance.near must be smaller than distance.far");
    }
    if (const SJsonValue* thresholds = root.Find("thresholds"))
    {
        if (thresholds->type != SJsonValue::eArray || thresholds->items.size() != 3)
            return Fail(error, "thresholds must be a list of three numbers");
        for (int i = 0; i < 3; ++i)
        {
            if (thresholds->items[i].type != SJsonValue::eNumber || !std::isfinite(thresholds->items[i].number))
                return Fail(error, "thresholds must be a list of three numbers");
            model.thresholds[i] = thresholds->items[i].number;
        }
        // Set only after all three numbers have passed, as the flag is what makes the command send
        // them.
        model.hasThresholds = true;
    }
    if (const SJsonValue* minSide = root.Find("minSide"))
    {
        if (!IsWhole(minSide, INT_MIN, INT_MAX))
            return Fail(error, "minSide must be a whole number");
        model.hasMinSide = true;
        model.minSide = static_cast<int>(minSide->number);
    }
    if (const SJsonValue* objects = root.Find("objects"))
    {
        // Because an empty list is refused, a model that had this member has at least one object.
        // That is why objects need no flag like the other parts: testing the list for emptiness is
        // enough.
        if (objects->type != SJsonValue::eArray || objects->items.empty())
            return Fail(error, "objects must be a list of at least one object");
        for (size_t i = 0; i < objects->items.size(); ++i)
        {
            // The object is added before it is read, so a failure leaves an incomplete last entry
            // in the model.
            model.objects.emplace_back();
            if (!ReadObject(objects->items[i], i, model.objects.back(), error))
                return false;
        }
    }
    // An empty object "{}" passes every test above and is stopped here, since the command would
    // have nothing to send.
    if (!model.hasDistance && !model.hasThresholds && !model.hasMinSide && model.objects.empty())
        return Fail(error, "the model file sets nothing (see tavix model --help)");
    return true;
}
