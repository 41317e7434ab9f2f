// The two programs run against each other: tavix-sim plays sensors on loopback addresses
// of their own and tavix, as a user runs it, talks to them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestAddress.h"
#include "support/TestFiles.h"
#include "support/TestNetNamespace.h"
#include "support/TestPrograms.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
// Points per frame the emulator sends in these tests.
constexpr int kPoints = 120;


// Runs tavix to its end with the given arguments. The list is taken by value because the program's
// path is put in front of it. A run that hangs is killed by RunProgram and has status -1, so it
// fails the status checks instead of blocking the tests.
SRun Tavix(std::vector<std::string> args)
{
    args.insert(args.begin(), KT_TAVIX_PATH);
    return RunProgram(args);
}

// tavix-sim sending kPoints per frame. Outside a private namespace it does not answer
// discovery, so that it never disturbs other tests' searches on the host's loopback.
class CSimProcess : public CTestSimProgram
{
public:
    // The argument list is built while the base class is being initialised, before this object
    // exists, which is why Arguments has to be static.
    CSimProcess(const std::string& address, std::vector<std::string> extra = {}, bool discovery = false)
        : CTestSimProgram(KT_TAVIX_SIM_PATH, address, Arguments(extra, discovery))
    {
    }

private:
    // Puts the point count first, then the test's own options, and turns discovery off unless it
    // was asked for. The tests compute sizes from kPoints, so they depend on this option being
    // passed.
    static std::vector<std::string> Arguments(std::vector<std::string> extra, bool discovery)
    {
        extra.insert(extra.begin(), {"--points", std::to_string(kPoints)});
        if (!discovery)
            extra.push_back("--no-discovery");
        return extra;
    }
};

// Width and height from a PNG's header; false when the bytes are no PNG.
bool PngSize(const std::string& content, unsigned int& width, unsigned int& height)
{
    // A PNG starts with 8 signature bytes, a 4-byte length and the name IHDR, then width and
    // height at bytes 16 and 20. The size test comes first because the last byte read below is
    // byte 23; when it fails, width and height are left as they were.
    if (content.size() < 24 || content.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || content.compare(12, 4, "IHDR") != 0)
        return false;
    // Reads a number with its high byte first, as PNG stores it: 00 00 05 00 is 5 * 256 = 1280.
    // The cast to unsigned char comes before the shift, since a signed char of 80 or more in hex
    // would spread its sign over the upper bits.
    auto word = [&](size_t at) {
        return (static_cast<unsigned int>(static_cast<unsigned char>(content[at])) << 24) |
               (static_cast<unsigned int>(static_cast<unsigned char>(content[at + 1])) << 16) |
               (static_cast<unsigned int>(static_cast<unsigned char>(content[at + 2])) << 8) |
               static_cast<unsigned int>(static_cast<unsigned char>(content[at + 3]));
    };
    width = word(16);
    height = word(20);
    return true;
}

// The vertex count a PLY header announces, after checking that the body holds exactly
// that many x, y, z float and frame records; -1 when the file is no such PLY.
long long PlyVertices(const std::string& content)
{
    const size_t end = content.find("end_header\n");
    if (content.compare(0, 4, "ply\n") != 0 || end == std::string::npos ||
        content.find("format binary_little_endian 1.0\n") == std::string::npos)
        return -1;
    // The body is binary and could hold these words by chance, so a match after the header's end
    // does not count.
    const size_t at = content.find("element vertex ");
    if (at == std::string::npos || at > end)
        return -1;
    // The conversion stops at the line end after the digits, so the rest of the header does not
    // matter.
    const long long count = std::atoll(content.c_str() + at + std::strlen("element vertex "));
    const size_t body = end + std::strlen("end_header\n");
    // A record is 16 bytes, so 4800 vertices need a body of 76800. A file with no points passes
    // with 0, which callers must tell apart from the -1 of a broken file.
    return content.size() - body == static_cast<size_t>(count) * 16 ? count : -1;
}
} // namespace

TEST(Programs, InfoShowsTheSensorDescribedFromItsAddress)
{
    // This emulator does not answer discovery, so the tool has to describe the sensor from its
    // address, as the first expected line says.
    CSimProcess sim(LoopbackAddress("1.1"));
    // Started tries a connection to the command port, so from here on the tool cannot fail merely
    // because the emulator is still starting.
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const SRun run = Tavix({"info", LoopbackAddress("1.1")});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& expected : std::vector<std::string>{"Sensor " + LoopbackAddress("1.1") + " (described from its address)", "resolution:      1280 x 960",
                                 "Versions", "Detection regions", "Q matrix", "Fixed disparity:"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    EXPECT_EQ(run.err, "") << "the library's own lines only with --verbose";
    // The same command once more with --verbose: the library's line about the version must now
    // appear, which shows that its absence above was the tool's choice and not a missing line.
    const SRun verbose = Tavix({"--verbose", "info", LoopbackAddress("1.1")});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("App Ver:app-1.0"), std::string::npos) << verbose.err;
    EXPECT_NE(sim.Log().find(LoopbackAddress("1.1")), std::string::npos);
    // A program ended by the signal itself has no exit status and would give -1, so 0 shows that
    // the emulator handled SIGTERM and left by its normal way.
    EXPECT_EQ(sim.Stop(), 0) << "the emulator ends cleanly on SIGTERM\n" << sim.Log();
}

TEST(Programs, ControlCharactersOfTheSensorsTextsAreShownEscaped)
{
    // A sensor whose device id would clear the terminal and whose version texts carry a
    // bell, a line end and a byte outside ASCII.
    CSimSensor sensor(LoopbackAddress("1.2"));
    ASSERT_TRUE(sensor.Start());
    SSimDeviceConfig config;
    config.versionEntries[0] = "app\x07\r\nfake: line";
    // The literal is split after \x9b because a hex escape takes as many hex digits as follow;
    // written in one piece, the 1 of "1m" would become part of the byte.
    config.versionEntries[4] = "ID\x1b[2J\x9b" "1m";
    CSimDevice device(sensor, config);
    device.Install();
    const SRun run = Tavix({"info", LoopbackAddress("1.2")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Apart from line ends, the output may hold printable ASCII alone. Reading it as unsigned char
    // makes bytes from 80 hex up count as 128 and more, so that they fail too.
    for (const unsigned char c : run.out)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << static_cast<int>(c) << " in\n" << run.out;
    // The two exact lines show that the characters are escaped, not dropped, and that the carriage
    // return and line end inside the version text do not start a line of their own.
    EXPECT_NE(run.out.find("device ID:       ID\\x1b[2J\\x9b1m\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("application:     app\\x07\\x0d\\x0afake: line\n"), std::string::npos) << run.out;
    sensor.Stop();
}

TEST(Programs, StreamWritesAValidPlyAndARangeImageOfOneRowPerFrame)
{
    CSimProcess sim(LoopbackAddress("2.1"));
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const std::string ply = TempPath("stream.ply");
    const std::string png = TempPath("range.png");
    // Both files are written from the same 40 frames, so their sizes can be checked against each
    // other: 40 * 120 = 4800 vertices in the PLY, and an image 120 wide and 40 high.
    const SRun run = Tavix({"stream", LoopbackAddress("2.1"), "--frames", "40", "--output", ply,
                            "--range-image", png});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("frames:          40 "), std::string::npos) << run.out;
    // A line that rewrites itself needs a carriage return, and here the output is collected by the
    // test and does not go to a terminal.
    EXPECT_EQ(run.out.find("\r"), std::string::npos) << "no live line when stdout is no terminal";
    EXPECT_EQ(PlyVertices(ReadFile(ply)), 40LL * kPoints);
    unsigned int width = 0;
    unsigned int height = 0;
    ASSERT_TRUE(PngSize(ReadFile(png), width, height));
    EXPECT_EQ(width, static_cast<unsigned int>(kPoints));
    EXPECT_EQ(height, 40u);
    std::remove(ply.c_str());
    std::remove(png.c_str());
}

TEST(Programs, StreamForSomeSecondsWritesEveryPointAsCsv)
{
    CSimProcess sim(LoopbackAddress("3.1"));
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const std::string csv = TempPath("stream.csv");
    // How many frames arrive in 500 ms depends on the machine, so the number is taken from the
    // tool's own summary and the file is checked against that.
    const SRun run = Tavix({"stream", LoopbackAddress("3.1"), "--duration", "500ms", "--layout", "point",
                            "--output", csv});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const size_t at = run.out.find("frames:");
    ASSERT_NE(at, std::string::npos) << run.out;
    // The conversion skips the spaces after the label and stops at the first character that is no
    // digit.
    const long frames = std::atol(run.out.c_str() + at + std::strlen("frames:"));
    EXPECT_GT(frames, 0);
    const std::string content = ReadFile(csv);
    EXPECT_EQ(content.compare(0, 18, "frame,index,x,y,z\n"), 0);
    // One header line and 120 lines for a frame: for 10 frames that would be 1201. A point lost or
    // written twice changes the total.
    EXPECT_EQ(CountLines(content), 1 + frames * kPoints);
    std::remove(csv.c_str());
}

// Each command is a process of its own, so the 25 that get prints can come only from the emulator,
// which kept it after set had ended.
TEST(Programs, SetThenGetAParameterByName)
{
    CSimProcess sim(LoopbackAddress("4.1"));
    ASSERT_TRUE(sim.Started()) << sim.Log();
    SRun run = Tavix({"set", LoopbackAddress("4.1"), "frame-rate", "25"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "frame-rate set to 25\n");
    run = Tavix({"get", LoopbackAddress("4.1"), "frame-rate"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "25\n");
    // Without a parameter name get lists the parameters, with the name padded to a column; alone
    // it prints the bare value, which scripts can use as it is.
    run = Tavix({"get", LoopbackAddress("4.1")});
    EXPECT_NE(run.out.find("frame-rate           25\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("detect-roi"), std::string::npos) << run.out;
}

TEST(Programs, FailuresAndUsageErrorsNameTheFaultOnOneLineWithTheirStatus)
{
    // Nothing listens on this address. Status 1: the sensor, the network or a file
    // failed; status 2: the command line was wrong.
    const struct
    {
        std::vector<std::string> args;
        int status;
        std::string expected;
    } cases[] = {
        {{"info", LoopbackAddress("5.9")}, 1, "opening the sensor at " + LoopbackAddress("5.9") + " failed: "},
        {{"stream", LoopbackAddress("5.9"), "--frames", "1"}, 1, "KT_E_TCP_CONNECT (-69999)"},
        {{"stream", LoopbackAddress("5.9"), "--output", "points.txt"}, 1, "unknown point file extension"},
        {{"stream", LoopbackAddress("5.9"), "--range-image", "/nonexistent-folder-of-tavix/r.png"}, 1,
         "cannot create /nonexistent-folder-of-tavix/r.png"},
        {{"info", "no-such-sensor.invalid"}, 1, "cannot find the IPv4 address of \"no-such-sensor.invalid\""},
        // Addresses of no one host: neither this host nor every host is asked.
        {{"info", "0.0.0.0"}, 1, "\"0.0.0.0\" cannot be a sensor's address: 0.0.0.0 is the unspecified address"},
        {{"info", "0"}, 1, "\"0\" cannot be a sensor's address: 0.0.0.0 is the unspecified address"},
        {{"get", "255.255.255.255", "frame-rate"}, 1, "255.255.255.255 is the broadcast address"},
        {{"stream", "224.0.0.1", "--frames", "1"}, 1, "224.0.0.1 is a multicast address"},
        {{"bogus"}, 2, "unknown command \"bogus\"; the commands are list, info, get, set, stream, snapshot"},
        {{}, 2, "a command is needed: list, info"},
        {{"--foo"}, 2, "unknown option \"--foo\" (tavix --help)"},
        {{"-v", "--foo=1", "info"}, 2, "unknown option \"--foo=1\""},
        {{"info"}, 2, "info: ADDRESS is required"},
        {{"get", LoopbackAddress("5.9"), "no-such-parameter"}, 2, "no parameter named \"no-such-parameter\""},
        {{"get", LoopbackAddress("5.9"), "acc"}, 2, "parameter acc can only be set"},
        {{"set", LoopbackAddress("5.9"), "frame-rate", "fast"}, 2, "frame-rate takes a whole number from 0 to 65535; got \"fast\""},
        {{"set", LoopbackAddress("5.9"), "frame-rate", "70000"}, 2, "frame-rate takes a whole number from 0 to 65535"},
        {{"set", LoopbackAddress("5.9"), "expose", "1,"}, 2, "expose takes 2 values separated by commas (mode,value)"},
        {{"stream", LoopbackAddress("5.9"), "--frames", "-1"}, 2, "--frames takes a whole number from 1 to"},
        {{"stream", LoopbackAddress("5.9"), "--timeout", "0s"}, 2, "--timeout takes a time with its unit, such as 5s"},
        {{"stream", LoopbackAddress("5.9"), "--timeout", "5"}, 2, "--timeout takes a time with its unit"},
        {{"snapshot", LoopbackAddress("5.9"), "--left", "l.png", "--right", "r.png", "--timeout", "500"}, 2,
         "--timeout takes a time with its unit"},
        {{"stream", LoopbackAddress("5.9"), "--resolution", "7"}, 2, "--resolution takes a whole number from 1 to 5"},
    };
    for (const auto& c : cases)
    {
        const SRun run = Tavix(c.args);
        // The empty argument list is one of the cases, so the first argument is not read without a
        // check.
        const std::string command = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(run.status, c.status) << command << ": " << c.expected << "\n" << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        // The message must begin with the program's name and take one line, so that a second
        // message or a usage text printed after it would fail the case.
        EXPECT_EQ(run.err.compare(0, 7, "tavix: "), 0) << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
    }
}

TEST(Programs, HelpOfEverySubcommandStatesTheExitStatusesAndGetAndSetListTheParameters)
{
    // The beginning of the sentence is enough; it is the same for the program itself and for its
    // subcommands.
    const std::string exitStatus = "Exit status: 0 success; 1 failure";
    for (const char* command :
         {"list", "info", "get", "set", "stream", "snapshot", "view", "detect", "data", "algo", "net", "wifi", "rename",
          "model"})
    {
        const SRun run = Tavix({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << command << run.out;
        EXPECT_NE(run.out.find(exitStatus), std::string::npos) << command << run.out;
    }
    const SRun top = Tavix({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find(exitStatus), std::string::npos) << top.out;
    const SRun get = Tavix({"get", "--help"});
    EXPECT_NE(get.out.find("frame-rate           frames per second: a whole number from 0 to 65535"), std::string::npos)
        << get.out;
    // The line break and the two spaces before the name match an entry of the parameter list, not
    // the same letters inside another word.
    EXPECT_EQ(get.out.find("\n  acc "), std::string::npos) << "write-only parameters are not offered for reading";
    const SRun set = Tavix({"set", "--help"});
    EXPECT_NE(set.out.find("\n  acc "), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("expose               exposure mode and value: 2 values"), std::string::npos) << set.out;
    // Units and meanings where they are known, sensor units where only the sensor knows.
    for (const char* meaning :
         {"\n                       mode and value in sensor units; the emulator ignores the mode",
          "\n                       the sensor's modes: 0 runs freely; the others hold the stream until a trigger comes",
          "\n                       sensor units; the emulator scales brightness by gain / 100"})
        EXPECT_NE(set.out.find(meaning), std::string::npos) << meaning << "\n" << set.out;
}

TEST(Programs, ListAndInfoFindTheEmulatorsByDiscoveryInAPrivateNamespace)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    // The results are kept outside the function passed to Run and checked after it. They start
    // with status -1, so when that function returns early the first assertion fails instead of the
    // test passing on empty output.
    SRun list;
    SRun listAgain;
    SRun info;
    SRun infoByAddress;
    SRun olderProtocol;
    SRun byName;
    int simStatus = -1;
    ns.Run([&] {
        // A count of 2 makes this one process play two sensors on neighbouring addresses; the
        // second is the one looked up with --search further down.
        CSimProcess sim("127.0.0.5", {"--count", "2"}, true);
        // The host name resolves to this one's address.
        CSimProcess local("127.0.0.1");
        // A sensor of protocol 2 (replies without unique ids, time stamps in the unique id)
        // with a counter that wraps every 52 frames: discovery tells the tool both.
        CSimProcess older("127.0.0.9", {"--protocol", "2", "--clock", "2", "--fps", "100"}, true);
        // An assertion macro here would leave the inner function alone; a plain return does the
        // same, and the untouched status values carry the failure out.
        if (!sim.Started() || !older.Started() || !local.Started())
            return;
        list = Tavix({"list"});
        // Asked twice so that the two outputs can be compared: neither the order of the answers
        // nor a changing value may alter the list.
        listAgain = Tavix({"list"});
        byName = Tavix({"get", "localhost", "frame-rate"});
        info = Tavix({"info", "127.0.0.6", "--search"});
        infoByAddress = Tavix({"info", "127.0.0.5"});
        // Neither --clock nor a protocol is given to the tool, so it must learn from the discovery
        // answer how this sensor counts time.
        olderProtocol = Tavix({"stream", "127.0.0.9", "--search", "--frames", "120"});
        // The emulator is stopped here, while the function is still running, and its status is
        // looked at with the other results.
        simStatus = sim.Stop();
    });
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("ADDRESS"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("127.0.0.5"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("127.0.0.6"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("1280x960"), std::string::npos) << list.out;
    // The emulator makes the MAC from the address: after 02:00 come its four bytes in hex, so 127
    // shows as 7f and the last number as 09. The 2 after it is the protocol.
    EXPECT_NE(list.out.find("127.0.0.9       02:00:7f:00:00:09 2 "), std::string::npos) << list.out;
    EXPECT_EQ(list.out, listAgain.out) << "a sensor is listed the same way in every run";
    EXPECT_EQ(byName.status, 0) << byName.err;
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Sensor 127.0.0.6 (found by discovery)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("hardware flags:  0x111"), std::string::npos) << info.out;
    // list and info name the same MAC for a sensor, and info by address makes up no name.
    EXPECT_NE(list.out.find("tavix-sim-1          127.0.0.5       02:00:7f:00:00:05"), std::string::npos) << list.out;
    ASSERT_EQ(infoByAddress.status, 0) << infoByAddress.err;
    EXPECT_NE(infoByAddress.out.find("MAC:             02:00:7f:00:00:05"), std::string::npos) << infoByAddress.out;
    EXPECT_NE(infoByAddress.out.find("name:            (reported by discovery only"), std::string::npos)
        << infoByAddress.out;
    ASSERT_EQ(olderProtocol.status, 0) << olderProtocol.err;
    // 120 frames at 100 per second cross the wrap at 52 frames twice. One wrap taken wrongly would
    // change the longest gap, so an equal mean and maximum of 10 ms shows that both were undone.
    EXPECT_NE(olderProtocol.out.find("time stamp gaps: 10.000 ms mean, 10.000 ms max"), std::string::npos)
        << olderProtocol.out;
    EXPECT_EQ(simStatus, 0);
}

TEST(Programs, TimeStampsStepByOneFramePeriodForEveryClockVariant)
{
    // The emulator's raw counters and the library's unwrapping agree: at 100 frames per
    // second every step is 10 ms, across the wraps of the 1 us counter (every 52 frames).
    const struct
    {
        std::string address;
        const char* clock;
    } cases[] = {{LoopbackAddress("9.1"), "1"}, {LoopbackAddress("9.2"), "2"}};
    for (const auto& c : cases)
    {
        // The emulator and the tool are given the same clock variant, because without discovery
        // the tool cannot find it out by itself.
        CSimProcess sim(c.address, {"--clock", c.clock, "--fps", "100", "--no-images"});
        ASSERT_TRUE(sim.Started()) << sim.Log();
        const SRun run = Tavix({"stream", c.address, "--clock", c.clock, "--frames", "120"});
        ASSERT_EQ(run.status, 0) << run.err << "\nemulator:\n" << sim.Log();
        // The mean alone could hide a step that is too long beside one that is too short; with the
        // maximum equal to it, no step was longer than 10 ms.
        EXPECT_NE(run.out.find("time stamp gaps: 10.000 ms mean, 10.000 ms max"), std::string::npos)
            << "clock " << c.clock << "\n" << run.out;
        EXPECT_NE(run.out.find("missed frames:   0\n"), std::string::npos) << run.out;
    }
}

TEST(Programs, SensorsSharingStreamThreadsEachStreamEveryFrameOnTime)
{
    // Three sensors on two stream threads; 600 frames span more than two belt periods of
    // prebuilt frames and a wrap of the 1 us counter.
    CSimProcess sim(LoopbackAddress("22.1"),
                    {"--count", "3", "--stream-threads", "2", "--clock", "2", "--fps", "1000", "--no-images"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    // The first and the third address are streamed one after the other, so a sensor further along
    // the list is held to the same timing as the first.
    for (const std::string& address : {LoopbackAddress("22.1"), LoopbackAddress("22.3")})
    {
        const SRun run = Tavix({"stream", address, "--clock", "2", "--frames", "600"});
        ASSERT_EQ(run.status, 0) << run.err << "\nemulator:\n" << sim.Log();
        EXPECT_NE(run.out.find("time stamp gaps: 1.000 ms mean, 1.000 ms max"), std::string::npos)
            << address << "\n" << run.out;
        EXPECT_NE(run.out.find("missed frames:   0\n"), std::string::npos) << run.out;
    }
}

TEST(Programs, StreamRepairsDroppedConnectionsAndCountsStateReports)
{
    // Connections are dropped every 500 ms and reports sent every 300 ms during a stream of 2.5 s.
    // How many of each fall into it depends on how fast the tool reconnects, so at least one of
    // each is asked for and no exact number.
    CSimProcess sim(LoopbackAddress("6.1"), {"--drop-every", "500ms", "--state-every", "300ms"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const SRun run = Tavix({"stream", LoopbackAddress("6.1"), "--duration", "2500ms"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // Reads the number after a label of the summary. A missing label gives -1, which fails the
    // comparisons below like a count that is too low.
    auto counter = [&](const char* label) {
        const size_t at = run.out.find(label);
        return at == std::string::npos ? -1L : std::atol(run.out.c_str() + at + std::strlen(label));
    };
    EXPECT_GE(counter("reconnects:"), 1) << run.out;
    EXPECT_GE(counter("sensor reports:"), 1) << run.out;
    // A tool that only kept reconnecting would pass the two checks above, so frames must have
    // arrived as well.
    EXPECT_GT(counter("frames:"), 0) << run.out;
}

TEST(Programs, BusyAnswersAreRetriedWhereTheLibraryRetriesThem)
{
    // The emulator answers busy twice before it accepts. The frame rate below still meets a busy
    // answer after expose got past its two, so the number is not one total shared by both
    // settings.
    CSimProcess sim(LoopbackAddress("7.1"), {"--busy", "2"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    // The exposure setting is retried past two busy answers; the frame rate is not.
    SRun run = Tavix({"set", LoopbackAddress("7.1"), "expose", "1,5000"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "expose set to 1,5000\n");
    // Reading the value back shows that the setting arrived in the end and that the busy answers
    // were not reported as success.
    run = Tavix({"get", LoopbackAddress("7.1"), "expose"});
    EXPECT_EQ(run.out, "1,5000\n") << run.err;
    run = Tavix({"set", LoopbackAddress("7.1"), "frame-rate", "30"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("setting frame-rate failed: the sensor is busy, KT_E_SENSOR_BUSY (-10014)"),
              std::string::npos)
        << run.err;
}

TEST(Programs, SnapshotWritesTheImagePairAsPng)
{
    CSimProcess sim(LoopbackAddress("8.1"));
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const std::string left = TempPath("left.png");
    const std::string right = TempPath("right.png");
    // One command writes both files, and each is checked for itself, so a pair with one good and
    // one empty file fails.
    const SRun run = Tavix({"snapshot", LoopbackAddress("8.1"), "--left", left, "--right", right});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& path : {left, right})
    {
        unsigned int width = 0;
        unsigned int height = 0;
        ASSERT_TRUE(PngSize(ReadFile(path), width, height)) << path;
        EXPECT_EQ(width, 1280u) << path;
        // The width is that of the sensor's images, while the test leaves the height open and
        // rules out just an empty picture.
        EXPECT_GT(height, 0u) << path;
        std::remove(path.c_str());
    }
}

TEST(Programs, ImageFilesAreWrittenInTheFormatTheirNameSaysOrRefused)
{
    CSimProcess sim(LoopbackAddress("80.1"), {"--fps", "200"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    // The first three bytes that JPEG files share; the fourth differs between kinds of JPEG and is
    // left out.
    const std::string jpegMagic = "\xff\xd8\xff";
    const std::string range = TempPath("range.JPG");
    SRun run = Tavix({"stream", LoopbackAddress("80.1"), "--frames", "5", "--range-image", range});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(range).compare(0, 3, jpegMagic), 0) << "a .JPG range image is JPEG";
    const std::string left = TempPath("left.jpeg");
    const std::string right = TempPath("right.png");
    // The two names ask for different formats in one run, so the format must be chosen for each
    // file and not once for the command.
    run = Tavix({"snapshot", LoopbackAddress("80.1"), "--left", left, "--right", right});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(left).compare(0, 3, jpegMagic), 0);
    unsigned int width = 0;
    unsigned int height = 0;
    EXPECT_TRUE(PngSize(ReadFile(right), width, height));
    for (const std::string& path : {range, left, right})
        std::remove(path.c_str());

    // Another extension is refused before the sensor is asked anything.
    const std::string bitmap = TempPath("range.bmp");
    // Status 2 marks this as a fault of the command line. The emulator is running and would
    // deliver frames, so the empty output and the missing file show that the name is checked
    // before the work starts.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"stream", LoopbackAddress("80.1"), "--frames", "5", "--range-image", bitmap},
          std::vector<std::string>{"snapshot", LoopbackAddress("80.1"), "--left", bitmap, "--right", right}})
    {
        run = Tavix(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("cannot tell the image format of " + bitmap + ": name it .png, .jpg or .jpeg"),
                  std::string::npos)
            << run.err;
        // Opening for reading fails when there is no such file, so this checks that the refused
        // name was not created, not even empty.
        EXPECT_FALSE(std::ifstream(bitmap).good());
        EXPECT_EQ(run.out, "");
    }
}

TEST(Programs, DetectSetsTheKindsParametersPrintsEachAnswerAndTriggers)
{
    CSimProcess sim(LoopbackAddress("14.1"));
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const std::string file = TempPath("standard.bin");
    {
        // The inner block closes the file before the first command runs; without it the bytes
        // could still be in the stream's buffer when tavix reads the file.
        std::ofstream out(file, std::ios::binary);
        out << "standard";
    }
    // The standard output is compared whole, so a line too many, such as a trigger despite
    // --no-trigger, fails the case. The error text is only searched for, and an empty one is found
    // in any output, so rows that succeed make no demand on it.
    const struct
    {
        std::vector<std::string> args;
        int status;
        std::string out; // the whole standard output
        std::string err; // found in the standard error
    } cases[] = {
        {{"line", "--distance", "100,500"}, 0, "distance 100 to 500: accepted\ndetect: accepted\n", ""},
        {{"rectangle", "--size", "1,2", "--size", "3.5,4", "--no-trigger"}, 0,
         "2 sizes kept for the detection: accepted\n", ""},
        {{"workpiece-slot", "--catch-direction", "3", "--standard-file", file, "--no-trigger"}, 0,
         "catch direction 3: accepted\nworkpiece standard file " + file + ": sent\n", ""},
        {{"cow-nipple", "--pair", "5,9"}, 0, "pair 5, 9: accepted\ndetect: accepted\n", ""},
        {{"asparagus", "--target-width", "12.5"}, 0, "target width 12.5 kept: accepted\ndetect: accepted\n", ""},
        // The sensor refuses a reversed range; the library refuses an empty one.
        {{"triangle", "--distance", "500,100"}, 1, "", "distance 500 to 100 failed: status -10002 reported by the sensor"},
        {{"line", "--distance", "100,100"}, 2, "", "distance 100 to 100 failed: an argument was refused"},
        {{"line", "--pair", "1,2"}, 2, "", "--pair does not apply to line detections"},
        {{"banana"}, 2, "", "no detection kind \"banana\"; the kinds are line, rectangle"},
        {{"workpiece-slot", "--machine-file", file + ".missing"}, 1, "", "it cannot be read or is empty"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args = {"detect", c.args[0], LoopbackAddress("14.1")};
        // The kind comes first, then the address, then the options of the row; the table leaves
        // the address out and it is put in here.
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const SRun run = Tavix(args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0];
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args[0] << run.err;
    }
    // The emulator saw the parameter commands and the triggers.
    for (const char* request : {"request group 6 item 1 action 3", "request group 1 item 7 action 3",
                                "request group 7 item 16 action 1", "request group 8 item 17 action 1"})
        EXPECT_NE(sim.Log().find(request), std::string::npos) << request;
    std::remove(file.c_str());
}

TEST(Programs, InterruptedStreamEndsWithItsSummaryAndCompleteFiles)
{
    CSimProcess sim(LoopbackAddress("10.1"));
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const std::string ply = TempPath("interrupted.ply");
    // Neither --frames nor --duration is given, so the interrupt is what ends this stream.
    CBackground stream({KT_TAVIX_PATH, "stream", LoopbackAddress("10.1"), "--output", ply}, "stream");
    ASSERT_TRUE(stream.Running());
    // The stream runs once the emulator has seen the start command (group 8, item 7).
    ASSERT_TRUE(sim.Program().WaitForLog("request group 8 item 7 action 3")) << sim.Log();
    // Leaves time for some frames to arrive, so that the interrupt falls into a running stream and
    // not into its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Stop also waits for the program to end, so the log is complete and the PLY file is finished
    // when they are read below.
    ASSERT_EQ(stream.Stop(SIGINT), 0) << stream.Log();
    const std::string log = stream.Log();
    const size_t at = log.find("frames:");
    ASSERT_NE(at, std::string::npos) << log;
    const long long frames = std::atoll(log.c_str() + at + std::strlen("frames:"));
    // The vertex count stands in the header, before the points, and the total is not known until
    // the end. An interrupted run must still fill it in, so count, body size and the frames of the
    // summary have to agree.
    EXPECT_EQ(PlyVertices(ReadFile(ply)), frames * kPoints) << log;
    std::remove(ply.c_str());
}

TEST(Programs, StreamFailsClearlyWhenTheSensorGoesAway)
{
    CSimProcess sim(LoopbackAddress("11.1"));
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const std::string ply = TempPath("vanished.ply");
    CBackground stream({KT_TAVIX_PATH, "stream", LoopbackAddress("11.1"), "--output", ply}, "vanished");
    // Waiting for the start command makes sure that the emulator disappears from under a running
    // stream; stopped earlier, it would test a failed connection instead.
    ASSERT_TRUE(sim.Program().WaitForLog("request group 8 item 7 action 3")) << sim.Log();
    ASSERT_EQ(sim.Stop(), 0);
    // The emulator does not come back, so the tool must give up by itself within the wait: 1 is
    // its failure status, while -1 would mean that it was still trying.
    EXPECT_EQ(stream.Wait(), 1) << stream.Log();
    const std::string log = stream.Log();
    EXPECT_NE(log.find("tavix: restarting the stream after the connection broke failed: "), std::string::npos) << log;
    // The number of points is open, as it depends on the moment of the loss. A result of 0 or more
    // means that header and body agree; -1 would mean a file left unfinished.
    EXPECT_GE(PlyVertices(ReadFile(ply)), 0) << "the points received so far are still a valid file";
    std::remove(ply.c_str());
}

TEST(Programs, TheEmulatorReportsAndAppliesItsLiveSettings)
{
    // One emulator serves the whole test and keeps what is set, so the steps depend on their
    // order: the defaults have to be read before the first set.
    CSimProcess sim(LoopbackAddress("15.1"), {"--fps", "100", "--no-images"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    // Before any setting: the rate it streams at and its default exposure and gain.
    const struct
    {
        const char* name;
        const char* value;
    } readbacks[] = {{"frame-rate", "100\n"}, {"expose", "0,5000\n"}, {"camera-gain", "100\n"}, {"trigger-mode", "0\n"}};
    for (const auto& readback : readbacks)
        EXPECT_EQ(Tavix({"get", LoopbackAddress("15.1"), readback.name}).out, readback.value) << readback.name;

    // A new frame rate is the stream's: its time stamps step by the new period.
    ASSERT_EQ(Tavix({"set", LoopbackAddress("15.1"), "frame-rate", "50"}).status, 0);
    // The tool is not told the rate. 1000 / 50 = 20 ms between the time stamps shows that the
    // emulator's stream really changed and not just the value that get returns.
    SRun run = Tavix({"stream", LoopbackAddress("15.1"), "--frames", "20"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("time stamp gaps: 20.000 ms mean, 20.000 ms max"), std::string::npos) << run.out;

    // Any trigger mode but 0 waits for a trigger that never comes: nothing streams, and the
    // time-out says why and how to stream again.
    ASSERT_EQ(Tavix({"set", LoopbackAddress("15.1"), "trigger-mode", "3"}).status, 0);
    // The short time-out keeps the test quick. No frame can arrive in this mode, so its length
    // does not decide the outcome.
    run = Tavix({"stream", LoopbackAddress("15.1"), "--frames", "1", "--timeout", "300ms"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("waiting for a frame failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tavix: the sensor waits for a trigger (trigger-mode 3); to stream freely: tavix set " +
                           LoopbackAddress("15.1") + " trigger-mode 0\n"),
              std::string::npos)
        << run.err;
    // Going back to mode 0 and streaming again shows that the advice in the message works and that
    // the timed-out run left the emulator usable.
    ASSERT_EQ(Tavix({"set", LoopbackAddress("15.1"), "trigger-mode", "0"}).status, 0);
    EXPECT_EQ(Tavix({"stream", LoopbackAddress("15.1"), "--frames", "5"}).status, 0);
    // A time-out in free-running mode has other causes: no word of triggers then.
    ASSERT_EQ(Tavix({"set", LoopbackAddress("15.1"), "frame-rate", "1"}).status, 0);
    run = Tavix({"stream", LoopbackAddress("15.1"), "--frames", "3", "--timeout", "300ms"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("trigger"), std::string::npos) << run.err;
}

TEST(Programs, StreamPrintsEveryResultKindReadablyOrAsJsonLines)
{
    const struct
    {
        const char* address;
        const char* type;
        const char* kind;
        const char* content; // a key every result of the kind carries
    } cases[] = {
        {"127.113.20.1", "12", "circle", "\"objects\":"},
        {"127.113.20.2", "18", "infrared mark", "\"marks\":[[" },
        {"127.113.20.3", "11", "3D object", "\"lines\":"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // The emulator and the tool are both told the type: the sensor streams one kind whatever
        // the host asks for, and the tool reads the payload by the type it was given.
        CSimProcess sim(c.address, {"--fps", "500", "--no-images", "--result-type", c.type});
        ASSERT_TRUE(sim.Started()) << sim.Log();
        const SRun json = Tavix({"stream", c.address, "--type", c.type, "--json", "--frames", "30"});
        ASSERT_EQ(json.status, 0) << json.err << json.out;
        // One line for each result and nothing else on the standard output, so that a program can
        // read it line by line. The summary is therefore looked for in the error output.
        EXPECT_EQ(CountLines(json.out), 30) << json.out;
        const std::string prefix = std::string("{\"kind\":\"") + c.kind + "\",\"type\":";
        EXPECT_EQ(json.out.compare(0, prefix.size(), prefix), 0) << json.out;
        EXPECT_NE(json.out.find(c.content), std::string::npos) << json.out;
        EXPECT_NE(json.err.find("frames:          30 "), std::string::npos) << json.err;

        const SRun readable = Tavix({"stream", c.address, "--type", c.type, "--frames", "3"});
        ASSERT_EQ(readable.status, 0) << readable.err;
        // With three frames the third heading must be there, which shows that the results are
        // numbered from 1 and that the last one is printed too.
        EXPECT_NE(readable.out.find(std::string("result 3:\n  kind: ") + c.kind + "\n"), std::string::npos)
            << readable.out;
    }
}

TEST(Programs, StreamOfResultsThatDoNotFitTheTypeAskedForSaysSoOnceAndShowsNone)
{
    // An emulator streams one type whatever the host asks; each pair streams another.
    const struct
    {
        const char* rest;
        std::vector<std::string> simType; // the emulator's --result-type, or none: laser lines
        const char* type;                 // what tavix stream asks for
        const char* words;
    } cases[] = {
        {"81.1", {}, "12", "circles"},
        {"81.2", {}, "11", "3D objects"},
        {"81.3", {}, "18", "infrared marks"},
        {"81.4", {"--result-type", "11"}, "0", "laser lines"},
        {"81.5", {"--result-type", "18"}, "12", "circles"},
        {"81.6", {"--result-type", "11"}, "19", "infrared marks"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("asked for ") + c.type);
        // The options common to the pairs come first; a row without a type adds none, so the
        // emulator then streams laser lines.
        std::vector<std::string> extra = {"--fps", "200"};
        extra.insert(extra.end(), c.simType.begin(), c.simType.end());
        const std::string address = LoopbackAddress(c.rest);
        CSimProcess sim(address, extra);
        ASSERT_TRUE(sim.Started()) << sim.Log();
        // Built as the whole sentence with its line end, so the number and words of the type asked
        // for must be right in both places where they appear.
        const std::string expected = std::string("tavix: the sensor's results do not fit detect type ") + c.type +
                                     " (" + c.words + "), so none is shown: it streams another type (an emulator "
                                     "streams " + c.words + " when started with tavix-sim --result-type " + c.type +
                                     ")\n";
        // Both output forms must refuse alike: a heading or an opened JSON object would mean that
        // a wrongly read payload was shown.
        for (bool json : {false, true})
        {
            std::vector<std::string> args = {"stream", address, "--type", c.type, "--frames", "20"};
            if (json)
                args.push_back("--json");
            const SRun run = Tavix(args);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
            // Looks for a second message after the first: the search starts one character past the
            // beginning of the expected sentence, so it cannot find that sentence again. The
            // tavix-sim inside it does not match, as no colon follows there.
            EXPECT_EQ(run.err.find("tavix: ", run.err.find(expected) + 1), std::string::npos)
                << "said once, and no other failure after it\n" << run.err;
            EXPECT_EQ(run.out.find("result 1:"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("{\"kind\""), std::string::npos) << run.out;
        }
    }
}

TEST(Programs, ObjectsAssemblesWhatPassesUnderTheLaserLine)
{
    // At 1000 frames per second the two objects pass quickly, and without images there is less to
    // send for each frame.
    CSimProcess sim("127.113.21.1", {"--fps", "1000", "--no-images"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const SRun run = Tavix({"objects", "127.113.21.1", "--reference-distance", "600", "--objects", "2", "--json"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    ASSERT_EQ(CountLines(run.out), 2) << run.out;
    // The scene's first group of objects crosses the line for about 180 frames (how many
    // depends on where the profile's points fall), with a ground line on each side; its
    // tallest box stands 110 mm high.
    int number = 0, lines = 0, objectLines = 0;
    // The scan starts at the beginning of the output and so reads the first object's line. It
    // returns how many numbers it converted; fewer than 3 means that a member is missing or stands
    // in another order.
    ASSERT_EQ(3, std::sscanf(run.out.c_str(), "{\"object\":%d,\"lines\":%d,\"objectLines\":%d,", &number, &lines,
                             &objectLines))
        << run.out;
    EXPECT_EQ(1, number);
    // The two extra lines are the ground lines before and behind the object, so 180 object lines
    // go with 182 lines in total.
    EXPECT_EQ(objectLines + 2, lines);
    // Allows 177 to 183, since a line at the object's edge may or may not have a point on it.
    EXPECT_NEAR(180, objectLines, 3);
    EXPECT_NE(run.out.find("\"height\":110,"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Objects of 127.113.21.1: 2 in "), std::string::npos) << run.err;
}

TEST(Programs, RecordedStreamReplaysAndDecodesAsTheSensorSentIt)
{
    CSimProcess sim(LoopbackAddress("60.1"), {"--fps", "1000"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    // Set before the recording so that it becomes part of it. 77 differs from the emulator's
    // default of 100, so the replay cannot give the right answer by chance.
    ASSERT_EQ(Tavix({"set", LoopbackAddress("60.1"), "camera-gain", "77"}).status, 0);
    const std::string recording = TempPath("run.ktrec");
    const SRun record = Tavix({"record", LoopbackAddress("60.1"), "--output", recording, "--frames", "200"});
    ASSERT_EQ(record.status, 0) << record.err << record.out;
    EXPECT_NE(record.out.find("records:         200 written to " + recording), std::string::npos) << record.out;
    EXPECT_NE(record.out.find("dropped:         0"), std::string::npos) << record.out;

    // The sensor's own stream, its replay and the offline decode give the same points.
    const std::string sensorCsv = TempPath("sensor.csv");
    const std::string replayCsv = TempPath("replay.csv");
    const std::string offlineCsv = TempPath("offline.csv");
    // This is a second stream, taken after the recording. Comparing the files relies on the
    // emulator starting every stream with the same frames and numbers.
    ASSERT_EQ(Tavix({"stream", LoopbackAddress("60.1"), "--frames", "200", "--output", sensorCsv}).status, 0);
    // The replay gets an address of its own, because the first emulator is still running and holds
    // its port.
    CSimProcess replay(LoopbackAddress("60.2"), {"--replay", recording, "--max"});
    ASSERT_TRUE(replay.Started()) << replay.Log();
    const SRun replayed = Tavix({"stream", LoopbackAddress("60.2"), "--frames", "200", "--output", replayCsv});
    ASSERT_EQ(replayed.status, 0) << replayed.err << replayed.out;
    // Reads the recording without a sensor. No frame number is given, so the stream ends by itself
    // with the file, after 200 frames.
    const SRun offline = Tavix({"stream", "--from", recording, "--output", offlineCsv});
    ASSERT_EQ(offline.status, 0) << offline.err << offline.out;
    EXPECT_NE(offline.out.find("frames:          200 "), std::string::npos) << offline.out;
    EXPECT_EQ(offline.err, "");
    const std::string expected = ReadFile(sensorCsv);
    // 200 frames of 120 points and the header make 24001 lines. This is checked first, so that two
    // equal but empty files cannot pass.
    EXPECT_EQ(CountLines(expected), 200 * kPoints + 1);
    // Compared with == inside EXPECT_TRUE, so that a difference does not print two files of 24001
    // lines.
    EXPECT_TRUE(expected == ReadFile(replayCsv)) << "replayed points differ";
    EXPECT_TRUE(expected == ReadFile(offlineCsv)) << "decoded points differ";
    // The time stamps step as the sensor stamped them (1 ms at 1000 fps).
    for (const SRun* run : {&replayed, &offline})
        EXPECT_NE(run->out.find("time stamp gaps: 1.000 ms mean, 1.000 ms max"), std::string::npos) << run->out;

    // The replay answers the parameters as the sensor did when it was recorded.
    const SRun gain = Tavix({"get", LoopbackAddress("60.2"), "camera-gain"});
    EXPECT_EQ(gain.out, "77\n") << gain.err;

    // A recording cut short (a crash while recording) decodes to its last whole record.
    const std::string whole = ReadFile(recording);
    const std::string cut = TempPath("cut.ktrec");
    {
        std::ofstream file(cut, std::ios::binary);
        // Leaves out the last 1000 bytes, so the recording has to be longer than that. The cut
        // falls inside the data and the last record is no longer complete.
        file.write(whole.data(), static_cast<std::streamsize>(whole.size() - 1000));
    }
    const SRun partial = Tavix({"stream", "--from", cut});
    // A shortened recording is still usable, so the status stays 0 and the loss is told on the
    // error output.
    EXPECT_EQ(partial.status, 0) << partial.err;
    EXPECT_NE(partial.err.find("is cut short; "), std::string::npos) << partial.err;
    EXPECT_NE(partial.err.find(" whole records read"), std::string::npos) << partial.err;
    EXPECT_EQ(Tavix({"stream", "--from", TempPath("none.ktrec")}).status, 1);
    // An address and a recording name two sources at once, which is a usage error with status 2;
    // the missing file above it is a failure with status 1.
    EXPECT_EQ(Tavix({"stream", LoopbackAddress("60.1"), "--from", recording}).status, 2);
    for (const std::string& path : {recording, sensorCsv, replayCsv, offlineCsv, cut})
        std::remove(path.c_str());
}

TEST(Programs, StatsPrintsTheStreamHealthAsATableOrJson)
{
    CSimProcess sim(LoopbackAddress("61.1"), {"--fps", "500"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const SRun table = Tavix({"stats", LoopbackAddress("61.1"), "--duration", "300ms"});
    ASSERT_EQ(table.status, 0) << table.err;
    // The figures vary from run to run, so the table is checked for its labels alone.
    for (const char* expected : {"frames received:", "dropped, queue full:", "frames missed:", "reconnects:",
                                 "queue high water:", "sensor clock drift:"})
        EXPECT_NE(table.out.find(expected), std::string::npos) << expected << "\n" << table.out;
    const SRun json = Tavix({"stats", LoopbackAddress("61.1"), "--duration", "300ms", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_NE(json.out.find("\"resultsDropped\":0,"), std::string::npos) << json.out;
    // The member must not be 0: a run that received nothing would also report no dropped results
    // and so pass the line above.
    EXPECT_EQ(json.out.find("\"framesReceived\":0,"), std::string::npos) << json.out;
}

TEST(Programs, StoresSettingsAndModelGoThroughTheirCommands)
{
    CSimProcess sim(LoopbackAddress("20.1"));
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const std::string address = LoopbackAddress("20.1");
    const std::string in = TempPath("store_in.bin");
    const std::string out = TempPath("store_out.bin");
    std::string bytes;
    // 7 and 256 have no common factor, so the first 256 steps give every byte value once, among
    // them zero and the line ends. A store that treats the data as text would change some of them.
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(i * 7);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the command below reads it.
    std::ofstream(in, std::ios::binary) << bytes;
    for (const char* store : {"matrix", "key"})
    {
        SRun run = Tavix({"data", "write", address, store, "--in", in});
        EXPECT_EQ(run.status, 0) << store << run.err;
        run = Tavix({"data", "read", address, store, "--out", out});
        EXPECT_EQ(run.status, 0) << store << run.err;
        EXPECT_EQ(bytes, ReadFile(out)) << store;
    }

    SRun run = Tavix({"algo", address});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  0  laser-line\n"), std::string::npos) << run.out;
    // Fetches the entry that the list above showed, by its name, into the file that the stores
    // used before; the old 300 bytes must be replaced, which the size of 1000 checks.
    run = Tavix({"algo", address, "--name", "laser-line", "--out", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(1000u, ReadFile(out).size());

    run = Tavix({"wifi", address, "--ssid", "plant", "--password", "hunter22"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The password goes out in the setting and must not come back, neither here nor in the plain
    // listing; the listing with --show-password then proves that it was stored all the same.
    EXPECT_EQ(run.out.find("hunter22"), std::string::npos) << "a password is not echoed";
    run = Tavix({"wifi", address});
    EXPECT_NE(run.out.find("ssid:      plant\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("hunter22"), std::string::npos) << run.out;
    run = Tavix({"wifi", address, "--show-password"});
    EXPECT_NE(run.out.find("password:  hunter22\n"), std::string::npos) << run.out;

    const std::string model = TempPath("model.json");
    std::ofstream(model) << "{\"distance\": {\"near\": 200, \"far\": 800}, \"minSide\": 15,\n"
                            " \"objects\": [{\"type\": 1, \"points\": [[0,0,0], [10,0,0], [0,10,0]],"
                            " \"lines\": [[0, 1]], \"panels\": [[0, 1, 2]]}]}\n";
    // The file holds distances, a minimum side and one object with points, a line and a panel, so
    // each kind of content goes through the command once.
    run = Tavix({"model", address, model});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("objects: 1 sent"), std::string::npos) << run.out;

    run = Tavix({"rename", address, "line-3"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Gives the sensor another address and then asks it there. This comes after the commands that
    // use the old address, as they would otherwise have to follow it.
    run = Tavix({"net", address, "--address", LoopbackAddress("20.7")});
    EXPECT_EQ(run.status, 0) << run.err;
    run = Tavix({"net", LoopbackAddress("20.7")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("address:   " + LoopbackAddress("20.7") + "\n"), std::string::npos) << run.out;
    for (const std::string& path : {in, out, model})
        std::remove(path.c_str());
}

TEST(Programs, SettingsCommandsRefuseWrongValuesBeforeTouchingTheSensor)
{
    const std::string bad = TempPath("bad_model.json");
    std::ofstream(bad) << "{\"distance\": {\"near\": 800, \"far\": 200}}";
    // A sparse file one byte over what one send may carry.
    const std::string huge = TempPath("huge_standard.bin");
    // Creates the file empty, because truncate changes an existing file; it then sets the length
    // to 0x100000000 = 4294967296, one more than the largest unsigned 32-bit number.
    std::ofstream(huge).close();
    ASSERT_EQ(truncate(huge.c_str(), 0x100000000LL), 0) << huge;
    struct SCase
    {
        std::vector<std::string> args;
        std::string message;
    };
    // No emulator runs in this test. A command that tried to connect would fail with status 1, so
    // the status 2 expected below shows that the values are judged first. The name of 64 bytes is
    // one over the limit, and the file that is too long is given to both options that send one.
    const SCase cases[] = {
        {{"data", "read", LoopbackAddress("21.9"), "flash"}, "no store named \"flash\""},
        {{"data", "read", LoopbackAddress("21.9"), "custom"}, "reading custom data needs --length"},
        {{"net", LoopbackAddress("21.9"), "--address", "10.0.0.300"}, "--address takes an IPv4 address"},
        {{"net", LoopbackAddress("21.9"), "--send-images", "yes"}, "--send-images takes on or off"},
        {{"wifi", LoopbackAddress("21.9"), "--password", "x"}, "setting the Wi-Fi needs --ssid"},
        {{"wifi", LoopbackAddress("21.9"), "--ssid", "a", "--mac", "02:00"}, "--mac takes a hardware address"},
        {{"model", LoopbackAddress("21.9"), bad}, "distance.near must be smaller than distance.far"},
        {{"algo", LoopbackAddress("21.9"), "--name", "laser-line"}, "--name and --out go together"},
        {{"detect", "workpiece-slot", LoopbackAddress("21.9"), "--standard-file", huge},
         "it holds 4294967296 bytes, more than the 4294967295"},
        {{"detect", "workpiece-slot", LoopbackAddress("21.9"), "--machine-file", huge}, "it holds 4294967296 bytes"},
        {{"rename", LoopbackAddress("21.9"), std::string(64, 'n')},
         "the new name is 64 bytes long; a sensor's name holds at most 63"},
        {{"rename", LoopbackAddress("21.9"), std::string(10000, 'n')}, "the new name is 10000 bytes long"},
    };
    for (const SCase& c : cases)
    {
        const SRun run = Tavix(c.args);
        EXPECT_EQ(run.status, 2) << c.args[0] << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.args[0];
    }
    std::remove(bad.c_str());
    std::remove(huge.c_str());
}

namespace
{
// The number after label in a command's summary, or -1 when the label is missing.
long Counter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    // The conversion skips the spaces that line the numbers up in a column. A count of 0 and a
    // missing label stay apart, as the latter gives -1.
    return at == std::string::npos ? -1L : std::atol(text.c_str() + at + label.size());
}
} // namespace

TEST(Programs, SeveralClientsUseTheEmulatorAtOnceAndShareItsSettings)
{
    const std::string address = LoopbackAddress("90.1");
    CSimProcess sim(address);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    CBackground stream({KT_TAVIX_PATH, "stream", address, "--duration", "3s"}, "watched");
    // The other clients must meet a stream that is really running; the emulator's log shows its
    // start command, while the tool's own process may exist long before that.
    ASSERT_TRUE(sim.Program().WaitForLog("request group 8 item 7 action 3")) << sim.Log();
    // Other clients while the stream runs: each is answered, and a setting one of them
    // changes is what the next one reads.
    for (int i = 0; i < 5; ++i)
    {
        const SRun info = Tavix({"info", address});
        EXPECT_EQ(info.status, 0) << i << ": " << info.err;
    }
    // One process sets the value and another reads it, so it has to live in the emulator and not
    // in a connection.
    const SRun set = Tavix({"set", address, "camera-gain", "150"});
    ASSERT_EQ(set.status, 0) << set.err;
    const SRun get = Tavix({"get", address, "camera-gain"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_NE(get.out.find("150"), std::string::npos) << get.out;
    // The stream ends by itself after 3 s, well within the wait. Its summary is written at the
    // end, so the log is read after this.
    ASSERT_EQ(stream.Wait(), 0) << stream.Log();
    // Exactly 0 is expected: the other clients may neither push the stream off its connection nor
    // cost it a frame. A missing label would give -1 and fail as well.
    EXPECT_EQ(Counter(stream.Log(), "reconnects:"), 0) << stream.Log();
    EXPECT_EQ(Counter(stream.Log(), "frames missed:"), 0) << stream.Log();
    EXPECT_GT(Counter(stream.Log(), "frames received:"), 0) << stream.Log();
    EXPECT_EQ(sim.Log().find("client replaced"), std::string::npos) << sim.Log();
}

TEST(Programs, ASingleClientEmulatorReplacesTheConnectionByTheNewOne)
{
    const std::string address = LoopbackAddress("90.2");
    CSimProcess sim(address, {"--single-client"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    // The stream runs for 2 s, long enough for the next command to come in between and for the
    // connection to be repaired.
    CBackground stream({KT_TAVIX_PATH, "stream", address, "--duration", "2s"}, "replaced");
    ASSERT_TRUE(sim.Program().WaitForLog("request group 8 item 7 action 3")) << sim.Log();
    Tavix({"info", address}); // may fail: the stream's recovery takes the sensor back
    EXPECT_TRUE(sim.Program().WaitForLog("client replaced")) << sim.Log();
    // The exit status is left unchecked and the call is made for the wait: the summary with the
    // number of reconnects is in the log once the program has ended.
    stream.Wait();
    EXPECT_GE(Counter(stream.Log(), "reconnects:"), 1) << stream.Log();
}

TEST(Programs, TheEmulatorTakesOptionsAsTavixDoes)
{
    // Calls the program directly, since CSimProcess would add options of its own and expects an
    // emulator that keeps running.
    const SRun help = RunProgram({KT_TAVIX_SIM_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 stopped by SIGINT or SIGTERM; 1 failure"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("2 usage error"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--single-client"), std::string::npos) << help.out;
    // Several rows go one step past a limit, as 65 where 64 is the most and -1 where 1 is the
    // least. The last row joins two options that are valid alone but contradict each other:
    // --count derives the further addresses from one given address.
    const struct
    {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--drop-every", "2"}, "--drop-every takes a time with its unit, such as 5s"},
        {{"--state-every", "0s"}, "--state-every takes a time with its unit"},
        {{"--fps", "2s"}, "--fps takes a number from 0 to 10000; got \"2s\""},
        {{"--speed", "0"}, "--speed takes a number from 0.001 to 1000"},
        {{"--count", "65"}, "--count takes a whole number from 1 to 64; got \"65\""},
        {{"--points", "-1"}, "--points takes a whole number from 1 to 2048"},
        {{"--result-type", "5"}, "--result-type takes one of 0, 1, 11, 12, 17, 18, 19, 20, 21; got \"5\""},
        {{"--foo"}, "--foo"},
        {{"--address", "not-an-address"}, "--address takes an IPv4 address"},
        {{"--address", LoopbackAddress("90.3"), "--address", LoopbackAddress("90.4"), "--count", "2"},
         "--count takes a single --address"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), KT_TAVIX_SIM_PATH);
        const SRun run = RunProgram(args);
        EXPECT_EQ(run.status, 2) << c.expected << "\n" << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(run.err.compare(0, 11, "tavix-sim: "), 0) << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
        // The checks together mean that a wrong option ends the program before it announces a
        // sensor. A program that started anyway would run until RunProgram killed it and have
        // status -1.
        EXPECT_EQ(run.out, "") << "nothing starts";
    }
    // A failed listen names the reason: here another emulator holds the address.
    CSimProcess holder(LoopbackAddress("90.5"));
    // The first emulator must really hold the port before the second tries it, or the second would
    // start normally and run until it is killed.
    ASSERT_TRUE(holder.Started()) << holder.Log();
    const SRun taken = RunProgram({KT_TAVIX_SIM_PATH, "--address", LoopbackAddress("90.5"), "--no-discovery"});
    EXPECT_EQ(taken.status, 1) << taken.err;
    EXPECT_NE(taken.err.find("tavix-sim: cannot listen on " + LoopbackAddress("90.5") + ":6677: Address already in use"),
              std::string::npos)
        << taken.err;
}
