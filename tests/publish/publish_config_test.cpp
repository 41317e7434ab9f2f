// The settings of tavix publish: broker addresses, the config file and the checks made
// before anything is contacted, and the command's refusals with their exit status.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestAddress.h"
#include "support/TestFiles.h"
#include "support/TestPrograms.h"
#include "tools/publish/PublishConfig.h"

// Each row gives a text and either the host and port it splits into or a refusal. The brackets
// tell an IPv6 address's own colons from the one before the port, so a bare "::1" is refused, as
// are a missing closing bracket and text after it that is no port. 65536 is one past the highest
// port.
TEST(PublishConfig, BrokerAddressesWithAndWithoutPortAreReadOrRefused)
{
    const struct
    {
        const char* text;
        bool ok;
        const char* host;
        // 0 means that the text named no port, as for "broker"; a written "broker:0" is refused
        // and so cannot be mistaken for it.
        int port;
    } cases[] = {{"broker", true, "broker", 0},          {"10.0.0.1:1884", true, "10.0.0.1", 1884},
                 {"[::1]:8883", true, "::1", 8883},      {"[fe80::1]", true, "fe80::1", 0},
                 {":1883", false, "", 0},                {"broker:", false, "", 0},
                 {"broker:0", false, "", 0},             {"broker:65536", false, "", 0},
                 {"broker:-1", false, "", 0},            {"broker:12ab", false, "", 0},
                 {"::1", false, "", 0},                  {"[::1", false, "", 0},
                 {"[::1]x", false, "", 0}};
    for (const auto& c : cases)
    {
        std::string host, error;
        // No accepted row expects -1, so a parser that leaves the port untouched fails even where
        // 0 is due.
        int port = -1;
        EXPECT_EQ(ParseBrokerAddress(c.text, host, port, error), c.ok) << c.text << ": " << error;
        if (c.ok)
        {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
        else
            EXPECT_NE(error.find(c.text), std::string::npos) << "the refusal names the text: " << error;
    }
}

TEST(PublishConfig, TheFileFillsWhatTheCommandLineLeftAndRefusesWhatItDoesNotKnow)
{
    const std::string path = TempPath("publish_settings.json");
    std::ofstream(path) << R"({"mqtt": "broker.plant:1884", "topic_prefix": "plant/a", "username": "cell",
                               "password": "from-file", "allow_set": ["frame-rate", "expose"], "summary_every": 10})";
    SPublishConfig config;
    // Stands for a value the command line has already set. Its key is passed to the loader below,
    // which must then leave the field alone although the file says "plant/a".
    config.topicPrefix = "given";
    std::string error;
    ASSERT_TRUE(LoadPublishConfigFile(path, {"topic_prefix"}, config, error)) << error;
    EXPECT_TRUE(config.mqtt);
    // The one "mqtt" key both turns MQTT on and supplies the address, split into host and port
    // 1884.
    EXPECT_EQ(config.broker.host, "broker.plant");
    EXPECT_EQ(config.broker.port, 1884);
    EXPECT_EQ(config.topicPrefix, "given") << "the command line wins";
    EXPECT_EQ(config.broker.password, "from-file");
    EXPECT_EQ(config.allowSet, (std::vector<std::string>{"frame-rate", "expose"}));
    EXPECT_EQ(config.summaryEvery, 10u);
    EXPECT_TRUE(CheckPublishConfig(config, error)) << error;

    const struct
    {
        const char* content;
        const char* error;
    } refused[] = {{R"({"mqttt": "x"})", "no setting named \"mqttt\""},
                   {R"({"summary_every": 0})", "summary_every takes a whole number"},
                   {R"({"summary_every": 2.5})", "summary_every takes a whole number"},
                   {R"({"allow_set": "frame-rate"})", "allow_set takes a list"},
                   {R"({"username": 7})", "username takes a text"},
                   {R"(["mqtt"])", "one JSON object"},
                   {R"({"mqtt": )", "line 1"},
                   // A repeated member is neither read over nor merged into the first.
                   {R"({"topic_prefix": "plant", "topic_prefix": "/x"})", "member \"topic_prefix\" is given more than once"},
                   {"{\"allow_set\": [\"frame-rate\"],\n \"allow_set\": [\"expose\"]}", "line 2: the member \"allow_set\" is given more than once"}};
    for (const auto& c : refused)
    {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the loader sees just this row's content.
        std::ofstream(path) << c.content;
        // A fresh object for each row, so that nothing read for an earlier one carries over.
        SPublishConfig other;
        EXPECT_FALSE(LoadPublishConfigFile(path, {}, other, error)) << c.content;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.content << ": " << error;
    }
    std::remove(path.c_str());
}

// Runs the real program once per row and checks its exit status and a part of its error output.
// The arguments are wrong in one respect at a time, so the message shows which check refused them.
TEST(PublishConfig, WrongSettingsAreUsageErrorsThatNameTheFaultBeforeAnythingIsContacted)
{
    const std::string secret = TempPath("publish_secret");
    std::ofstream(secret) << "hunter22\n";
    const std::string empty = TempPath("publish_empty_secret");
    // A lone line end must count as no password, not as an empty one to log in with.
    std::ofstream(empty) << "\n";
    const struct
    {
        std::vector<std::string> args;
        // 2 is for wrong usage, 1 for a password file that is empty or cannot be read. A settings
        // file that cannot be read still counts as usage and gives 2.
        int status;
        const char* message;
    } cases[] = {
        {{"127.0.0.1"}, 2, "publish needs somewhere to publish"},
        {{"127.0.0.1", "--mqtt", "broker:70000"}, 2, "takes a port from 1 to 65535"},
        {{"127.0.0.1", "--mqtt", "b", "--allow-set", "frame-rate,bogus"}, 2,
         "\"bogus\" is no parameter that can be set"},
        {{"127.0.0.1", "--mqtt", "b", "--topic-prefix", "plant/#"}, 2, "the topic prefix \"plant/#\""},
        {{"127.0.0.1", "--mqtt", "b", "--topic-prefix", "/plant"}, 2, "must not begin or end with /"},
        {{"127.0.0.1", "--mqtt", "b", "--cafile", "ca.pem", "--keyfile", "k.pem"}, 2,
         "--certfile and --keyfile go together"},
        {{"127.0.0.1", "--mqtt", "b", "--certfile", "c.pem", "--keyfile", "k.pem"}, 2, "need --cafile"},
        {{"127.0.0.1", "--mqtt", "b", "--password-file", secret}, 2, "a password needs --username"},
        {{"127.0.0.1", "--mqtt", "b", "--username", "u", "--password-file", empty}, 1, "has no password"},
        {{"127.0.0.1", "--mqtt", "b", "--username", "u", "--password-file", "/nonexistent/secret"}, 1,
         "cannot read /nonexistent/secret"},
        {{"127.0.0.1", "--mqtt", "b", "--password", "hunter22"}, 2, "--password"},
        {{"127.0.0.1", "--mqtt", "b", "--config", "/nonexistent/settings.json"}, 2, "cannot read"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args = {KT_TAVIX_PATH, "publish"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SRun run = RunProgram(args);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Bites in the rows that bring the word in, through the secret file or directly after
        // --password; the latter must be refused without repeating the value.
        EXPECT_EQ(run.err.find("hunter22"), std::string::npos) << "a password is never shown";
    }
    std::remove(secret.c_str());
    std::remove(empty.c_str());
}

// The counterpart of the row above that gives no destination: --zmq without --mqtt has to pass the
// same check.
TEST(PublishConfig, PointsOverZeroMqAloneAreEnoughToPublish)
{
    // No sensor answers there: the publisher keeps trying until it is stopped.
    const std::string endpoint = "ipc://" + TempPath("publish_points.ipc");
    CBackground publish({KT_TAVIX_PATH, "publish", LoopbackAddress("213.9"), "--zmq", endpoint}, "publish_zmq_only");
    // This line in the log shows that the settings were accepted and the program has reached its
    // retries, so the signal below arrives while it is still trying.
    EXPECT_TRUE(publish.WaitForLog("cannot be reached; trying again")) << publish.Log();
    // Being stopped without ever having reached a sensor is a normal end, with status 0.
    EXPECT_EQ(publish.Stop(SIGTERM), 0) << publish.Log();
}
