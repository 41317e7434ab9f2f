// The model description file of tavix model: what a valid file gives the device, and the
// member each wrong file is refused for.
#include <gtest/gtest.h>

#include <string>

#include "tools/cli/ModelFile.h"

namespace
{
// A single text covers what a file may leave out. minSide is missing, so its flag must stay false
// while the one for distance becomes true, and the second object has auxPoints but no points, so
// those counts must come out as 1 and 0.
TEST(ModelFile, ValidFileGivesTheDescriptionsTheDeviceSends)
{
    // The numbers sit at the edges of what the members take: negative distances and types, an
    // exponent form, and 4294967295, the largest unsigned 32-bit index, which must survive
    // unchanged. The two panels differ in length, so a shared index count would show up.
    const std::string text = R"({
      "distance": {"near": -20, "far": 800},
      "thresholds": [0.5, 1e-3, -2],
      "objects": [
        {"type": 7, "points": [[1, 2, 3], [4, 5, 6]], "lines": [[0, 1]], "panels": [[0, 1], [1, 0, 4294967295]]},
        {"type": -1, "auxPoints": [[0.25, 0, 0]]}
      ]
    })";
    SModelFile model;
    std::string error;
    ASSERT_TRUE(ParseModelFile(text, model, error)) << error;
    EXPECT_TRUE(model.hasDistance);
    EXPECT_EQ(-20, model.nearDistance);
    EXPECT_EQ(0.001, model.thresholds[1]);
    EXPECT_FALSE(model.hasMinSide);
    const std::vector<SKtNL3DObjectDesc> descs = model.Descriptions();
    // Stops here when an object is lost, since the lines below index both entries.
    ASSERT_EQ(2u, descs.size());
    EXPECT_EQ(7, descs[0].objectType);
    EXPECT_EQ(2, descs[0].pointCount);
    EXPECT_EQ(6.0, descs[0].points[1].z);
    EXPECT_EQ(1u, descs[0].lines[0].values[1]);
    ASSERT_EQ(2, descs[0].panelCount);
    EXPECT_EQ(3, descs[0].panels[1].indexCount);
    EXPECT_EQ(4294967295u, descs[0].panels[1].indices[2]);
    EXPECT_EQ(0, descs[1].pointCount);
    EXPECT_EQ(1, descs[1].auxPointCount);
}

TEST(ModelFile, WrongFilesNameWhatIsWrong)
{
    struct SCase
    {
        std::string text;
        // A part of the refusal to look for, so the text around it may differ.
        std::string message;
    };
    const SCase cases[] = {
        {"", "line 1: syntax error while parsing value - unexpected end of input"},
        {"[1, 2]", "the model must be a JSON object"},
        {"{}", "the model file sets nothing"},
        {"{\"minSide\": 15} x", "expected end of input"},
        {"{\"minside\": 15}", "unknown member \"minside\""},
        {"{\"minSide\": 1.5}", "minSide must be a whole number"},
        {"{\"minSide\": 0x10}", "invalid literal; last read: '0x'"},
        {"{\"minSide\": -inf}", "invalid number"},
        {"{\"thresholds\": [1, 2]}", "thresholds must be a list of three numbers"},
        {"{\"distance\": {\"near\": 5}}", "distance must be"},
        {"{\"objects\": []}", "objects must be a list of at least one object"},
        {"{\"objects\": [{\"points\": []}]}", "objects[0].type must be a whole number"},
        {"{\"objects\": [{\"type\": 1, \"points\": [[1, 2]]}]}", "objects[0].points must be a list of [x, y, z]"},
        {"{\"objects\": [{\"type\": 1, \"lines\": [[1, 2, 3]]}]}", "objects[0].lines entries must hold 2 values"},
        {"{\"objects\": [{\"type\": 1, \"panels\": [[-1]]}]}", "objects[0].panels values must be whole numbers"},
        {"{\"objects\": [{\"type\": 1}, 5]}", "objects[1] must be an object"},
        {"{\"minSide\": 15,\n \"x\": \"open}", "line 2: syntax error while parsing value - invalid string: missing closing quote"},
        {std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
        {"{\"minSide\": 15, \"minSide\": 20}", "the member \"minSide\" is given more than once"},
        {"{\"objects\": [{\"type\": 1, \"points\": [[1, 2, 3]], \"points\": [[4, 5, 6]]}]}",
         "the member \"points\" is given more than once"},
    };
    for (const SCase& c : cases)
    {
        // Fresh for each case, so that a message left by the case before cannot make this one
        // pass.
        SModelFile model;
        std::string error;
        EXPECT_FALSE(ParseModelFile(c.text, model, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    }
}
}
