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

// Runs one example to its end. The program's path goes first as argv[0], then the arguments.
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
    // With an empty text the search below would look for nothing but an empty code block, so this
    // case is reported by itself.
    ASSERT_FALSE(example.empty());
    // The text must match to the byte, fences included. The example has to end with a line break
    // for the closing fence to stand on its own line.
    EXPECT_NE(readme.find("```cpp\n" + example + "```\n"), std::string::npos)
        << "the README's host example differs from examples/find_and_stream.cpp";
}

TEST(Examples, EachExampleDoesItsTaskAgainstEmulatedSensors)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    const std::string points = TempPath("example_profiles.xyz");
    const std::string folder = testing::TempDir();
    // The results live outside the lambda, so they are checked after the emulator's scope has
    // ended.
    SRun stream;
    SRun parameters;
    SRun images;
    SRun several;
    SRun unreachable;
    SRun detect;
    SRun refused;
    std::string detectLog;
    ns.Run([&] {
        CTestSimProgram sim(KT_TAVIX_SIM_PATH, "127.0.0.5", {"--count", "2", "--points", "100"});
        // This leaves only the lambda; the checks below then see results that no program has
        // filled.
        if (!sim.Started())
            return;
        stream = Example("find_and_stream", {points});
        parameters = Example("read_and_change_parameters", {"127.0.0.5", "40"});
        images = Example("capture_images", {"127.0.0.6", folder});
        several = Example("several_sensors", {"20"});
        // No emulated sensor has this address, so the connection must fail.
        unreachable = Example("read_and_change_parameters", {"127.0.0.99"});
        // Only what the emulator logged while the detect example ran.
        const size_t before = sim.Log().size();
        detect = Example("detect_object", {"127.0.0.5", "100", "500"});
        detectLog = sim.Log().substr(before);
        refused = Example("detect_object", {"127.0.0.6", "500", "100"});
    });
    ASSERT_EQ(stream.status, 0) << stream.out << stream.err;
    EXPECT_NE(stream.out.find("frame 9: 100 points\n"), std::string::npos) << stream.out;
    // Frames 0 to 9 with 100 points each give 1000 lines.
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
        // These eight bytes are the PNG signature. For an empty text the comparison is simply
        // unequal, because position 0 is still valid.
        EXPECT_EQ(ReadFile(path).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << path;
        std::remove(path.c_str());
    }

    ASSERT_EQ(several.status, 0) << several.out << several.err;
    // 20 frames of 100 points make 2000 for each sensor.
    for (const char* line : {"2 sensors\n", "127.0.0.5: 20 frames, 2000 points\n", "127.0.0.6: 20 frames, 2000 points\n"})
        EXPECT_NE(several.out.find(line), std::string::npos) << several.out;

    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(unreachable.out.find("opening the sensor failed: no TCP connection to the sensor can be made "
                                   "(KT_E_TCP_CONNECT, -69999)"),
              std::string::npos)
        << unreachable.out;

    ASSERT_EQ(detect.status, 0) << detect.out << detect.err;
    // The whole output is compared, so an additional line fails too.
    EXPECT_EQ(detect.out, "opening the sensor: accepted\nattaching the line detection: accepted\n"
                          "distance 100 to 500: accepted\ndetection distance now: 100 to 500\ndetect: accepted\n");
    // The line stops the sensor, sends the range, then triggers, in that order.
    size_t at = 0;
    for (const char* request : {"request group 1 item 3 action 3", "request group 6 item 1 action 3",
                                "request group 1 item 7 action 3"})
    {
        // Each search begins where the previous request was found, so a request logged too early
        // is not accepted. The three texts differ, so none can match at the same place again.
        at = detectLog.find(request, at);
        ASSERT_NE(at, std::string::npos) << request << "\n" << detectLog;
    }

    // The library refuses a reversed range before anything is sent; nothing is triggered.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("distance 500 to 100 failed: "), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("(KT_E_ARGUMENT, "), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("detect: "), std::string::npos) << refused.out;
}
