// The example programs do what they say against emulated sensors, found by discovery in
// a private network namespace; the README shows the first of them as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "support/TestNetNamespace.h"
#include "support/TestPrograms.h"

namespace
{
std::string SourceRoot()
{
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/tests/examples/"));
}

SRun Example(const std::string& name, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {std::string(KT_EXAMPLES_DIR) + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}
} // namespace

TEST(Examples, TheReadmeShowsTheFirstExampleAsItIs)
{
    const std::string readme = ReadFile(SourceRoot() + "/README.md");
    const std::string example = ReadFile(SourceRoot() + "/examples/find_and_stream.cpp");
    ASSERT_FALSE(example.empty());
    EXPECT_NE(readme.find("```cpp\n" + example + "```\n"), std::string::npos)
        << "the README's host example differs from examples/find_and_stream.cpp";
}

TEST(Examples, EachExampleDoesItsTaskAgainstEmulatedSensors)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    const std::string points = TempPath("example_profiles.xyz");
    const std::string folder = testing::TempDir();
    SRun stream;
    SRun parameters;
    SRun images;
    SRun several;
    SRun unreachable;
    ns.Run([&] {
        CTestSimProgram sim(KT_TAVIX_SIM_PATH, "127.0.0.5", {"--count", "2", "--points", "100"});
        if (!sim.Started())
            return;
        stream = Example("find_and_stream", {points});
        parameters = Example("read_and_change_parameters", {"127.0.0.5", "40"});
        images = Example("capture_images", {"127.0.0.6", folder});
        several = Example("several_sensors", {"20"});
        unreachable = Example("read_and_change_parameters", {"127.0.0.99"});
    });
    ASSERT_EQ(stream.status, 0) << stream.out << stream.err;
    EXPECT_NE(stream.out.find("frame 9: 100 points\n"), std::string::npos) << stream.out;
    EXPECT_EQ(CountLines(ReadFile(points)), 10 * 100);
    float x = 0, y = 0, z = 0;
    EXPECT_EQ(std::sscanf(ReadFile(points).c_str(), "%f %f %f", &x, &y, &z), 3);
    std::remove(points.c_str());

    ASSERT_EQ(parameters.status, 0) << parameters.out << parameters.err;
    EXPECT_NE(parameters.out.find("frame rate now: 40 per second\n"), std::string::npos) << parameters.out;

    ASSERT_EQ(images.status, 0) << images.out << images.err;
    for (const char* name : {"left.png", "right.png"})
    {
        const std::string path = folder + "/" + name;
        EXPECT_EQ(ReadFile(path).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << path;
        std::remove(path.c_str());
    }

    ASSERT_EQ(several.status, 0) << several.out << several.err;
    for (const char* line : {"2 sensors\n", "127.0.0.5: 20 frames, 2000 points\n", "127.0.0.6: 20 frames, 2000 points\n"})
        EXPECT_NE(several.out.find(line), std::string::npos) << several.out;

    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(unreachable.out.find("opening the sensor failed: no TCP connection to the sensor can be made "
                                   "(KT_E_TCP_CONNECT, -69999)"),
              std::string::npos)
        << unreachable.out;
}
