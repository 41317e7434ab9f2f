// tavix publish as a plant runs it: a real mosquitto broker and emulated sensors in a
// private network namespace, subscribers that check what arrives, and parameter changes
// sent over MQTT that must reach the sensors.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MqttTestSupport.h"
#include "support/TestFiles.h"
#include "support/TestNetNamespace.h"
#include "support/TestPrograms.h"
#include "tools/host/JsonText.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
using nlohmann::json;

// A payload that does not parse is recorded as a failure and the test goes on. EXPECT is used
// because a fatal ASSERT can only stand in a function that returns void.
json Json(const std::string& text)
{
    json value;
    std::string error;
    EXPECT_TRUE(ParseJson(text, value, error)) << error << "\n" << text;
    return value;
}

// The member called name of an object, or null.
const json* Member(const json& value, const std::string& name)
{
    // The end iterator stands for both "not an object" and "no such member", so one comparison
    // covers both. The pointer returned points into value and is good only as long as value lives.
    const auto member = value.is_object() ? value.find(name) : value.end();
    return member == value.end() ? nullptr : &*member;
}

// The number as a double, or -1 when the member is absent or not a number. A check such as
// "greater than 0" therefore also fails when the member is missing.
double Number(const json& value, const std::string& name)
{
    const json* member = Member(value, name);
    return member && member->is_number() ? member->get<double>() : -1;
}

// An absent member and one that is not a string both give the empty string, so comparing with a
// non-empty text fails for them without a separate check.
std::string Text(const json& value, const std::string& name)
{
    const json* member = Member(value, name);
    return member && member->is_string() ? member->get<std::string>() : "";
}

// The sensor level of a topic tavix/<sensor>/...
std::string SensorOf(const std::string& topic)
{
    // For tavix/SIM0002/description the first slash is at 5 and the next at 13, so the 7
    // characters from 6 are taken: SIM0002. This holds for a prefix of one level;
    // plant/line/SIM0001/state would give line.
    const size_t first = topic.find('/');
    return topic.substr(first + 1, topic.find('/', first + 1) - first - 1);
}

// Takes args by value because the program's path and the publish command are put in front of them.
// The tests call it inside Run of a namespace, so that the addresses in args are those of that
// namespace.
std::unique_ptr<CBackground> StartPublish(std::vector<std::string> args, const std::string& name)
{
    args.insert(args.begin(), {KT_TAVIX_PATH, "publish"});
    return std::unique_ptr<CBackground>(new CBackground(args, name));
}
} // namespace

// Runs in stages on one publisher: descriptions, summaries and health, the reconnecting sensor,
// parameter changes, a flood of refused changes, and the shutdown. Later stages need the earlier
// ones: the ids learnt from the descriptions make up the topics, and the values sent over MQTT are
// read back from the sensor once the publisher has stopped.
TEST(PublishMqtt, EveryKindArrivesForEverySensorAndAllowedChangesReachTheSensor)
{
    KT_SKIP_WITHOUT_BROKER();
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    // Locals go in reverse order of declaration: the subscriber and the publisher end before the
    // emulators and the broker they talk to, and the namespace ends last.
    std::unique_ptr<CTestBroker> broker;
    std::unique_ptr<CTestSimProgram> sims;
    std::unique_ptr<CTestSimProgram> dropping;
    std::unique_ptr<CBackground> publish;
    CTestSubscriber subscriber;
    // Results are kept in flags and asserted after Run, because an ASSERT inside the lambda would
    // leave only the lambda and let the test go on.
    bool connected = false;
    bool started = false;
    ns.Run([&] {
        broker.reset(new CTestBroker({"127.0.0.1"}));
        // Two sensors of one emulator (ids SIM0001, SIM0002) and one of another emulator
        // whose id repeats the first and whose connection drops every second.
        sims.reset(new CTestSimProgram(KT_TAVIX_SIM_PATH, "127.0.0.5",
                                       {"--count", "2", "--fps", "50", "--points", "40", "--no-discovery"}));
        dropping.reset(new CTestSimProgram(KT_TAVIX_SIM_PATH, "127.0.0.9",
                                           {"--fps", "50", "--points", "40", "--no-discovery", "--drop-every", "1s"}));
        started = sims->Started() && dropping->Started();
        // Subscribed before the publisher starts, so that its messages are seen from the first one
        // on.
        connected = broker->Ready() && subscriber.Connect("127.0.0.1", "tavix/#");
        // The first two addresses belong to the emulator with --count 2, the third to the dropping
        // one. expose is left out of --allow-set on purpose: a change to it must be refused below.
        publish = StartPublish({"127.0.0.5", "127.0.0.6", "127.0.0.9", "--mqtt", "127.0.0.1",
                                "--allow-set", "frame-rate,detect-thres", "--summary-every", "5"},
                               "publish_kinds");
    });
    ASSERT_TRUE(connected) << broker->Log();
    ASSERT_TRUE(started) << sims->Log() << dropping->Log();

    // The retained description of each sensor, under an id of its own.
    std::map<std::string, std::string> idByAddress;
    // The suffix is 12 characters long, slash included. Topics go into a set, so a description
    // that arrives twice for one sensor still counts once.
    ASSERT_TRUE(subscriber.WaitUntil([](const std::vector<SMqttMessage>& messages) {
        std::set<std::string> sensors;
        for (const SMqttMessage& message : messages)
            if (message.topic.size() > 12 && message.topic.compare(message.topic.size() - 12, 12, "/description") == 0)
                sensors.insert(message.topic);
        return sensors.size() == 3;
    })) << publish->Log();
    for (const SMqttMessage& message : subscriber.Messages())
    {
        if (message.topic.find("/description") == std::string::npos)
            continue;
        const json description = Json(message.payload);
        EXPECT_EQ(Number(description, "v"), 1);
        EXPECT_EQ(Text(description, "sensor"), SensorOf(message.topic));
        ASSERT_NE(Member(description, "versions"), nullptr) << message.payload;
        EXPECT_EQ(Text(*Member(description, "versions"), "application"), "app-1.0");
        // Keyed by address, because the ids are what is being checked. Two descriptions with the
        // same address would leave fewer than three entries and fail the size check that follows.
        idByAddress[Text(description, "address")] = SensorOf(message.topic);
    }
    ASSERT_EQ(idByAddress.size(), 3u);
    EXPECT_EQ(idByAddress["127.0.0.6"], "SIM0002");
    // The repeated id is told apart by the address of whichever sensor claimed it second.
    const std::set<std::string> repeated = {idByAddress["127.0.0.5"], idByAddress["127.0.0.9"]};
    // Which of the two sensors is described first is not fixed, so both outcomes are accepted. Had
    // both got the same id, the set would hold a single element and match neither.
    EXPECT_TRUE(repeated == std::set<std::string>({"SIM0001", "SIM0001_127.0.0.5"}) ||
                repeated == std::set<std::string>({"SIM0001", "SIM0001_127.0.0.9"}))
        << idByAddress["127.0.0.5"] << " " << idByAddress["127.0.0.9"];
    // Summaries, health and changes are checked on this sensor because its id is unique and its
    // connection is not made to drop.
    const std::string second = "tavix/" + idByAddress["127.0.0.6"];
    const std::string droppingTopic = "tavix/" + idByAddress["127.0.0.9"];

    // Summaries of every fifth frame, with the profile's point count and z range, and
    // health once a second.
    ASSERT_TRUE(subscriber.WaitUntil([&](const std::vector<SMqttMessage>& messages) {
        // Counted afresh on each call, since the predicate is handed the whole list of messages.
        // Each comparison adds 0 or 1, and four summaries give at least three gaps to check below.
        int summaries = 0, health = 0;
        for (const SMqttMessage& message : messages)
        {
            summaries += message.topic == second + "/summary";
            health += message.topic == second + "/health";
        }
        return summaries >= 4 && health >= 2;
    })) << publish->Log();
    std::vector<double> indexes;
    for (const SMqttMessage& message : subscriber.On(second + "/summary"))
    {
        const json summary = Json(message.payload);
        EXPECT_EQ(Text(summary, "kind"), "laser");
        EXPECT_EQ(Number(summary, "points"), 40);
        EXPECT_LE(Number(summary, "z_min"), Number(summary, "z_max"));
        EXPECT_GT(Number(summary, "host_time_ns"), 0);
        EXPECT_GT(Number(summary, "sensor_time_us"), 0);
        indexes.push_back(Number(summary, "index"));
    }
    // Starts at 1 so that each index has one before it: 10, 15, 20 gives the gaps 5 and 5. A
    // summary that is skipped or sent twice would show as a gap of 10 or 0.
    for (size_t i = 1; i < indexes.size(); ++i)
        EXPECT_EQ(indexes[i] - indexes[i - 1], 5) << "one summary in five frames";
    // back() has an element to return, because the wait above ended only after at least two health
    // messages for this topic.
    const json health = Json(subscriber.On(second + "/health").back().payload);
    ASSERT_NE(Member(health, "stream"), nullptr);
    EXPECT_GT(Number(*Member(health, "stream"), "framesReceived"), 0);
    EXPECT_GT(Number(health, "summaries_published"), 0);

    // The dropping sensor's connection comes back each time, and the state says so.
    ASSERT_TRUE(subscriber.WaitUntil([&](const std::vector<SMqttMessage>& messages) {
        // The order matters: an online state counts only after a reconnecting one, so the state
        // sent at the first connection does not pass. For online, reconnecting, online the third
        // message ends the wait.
        bool reconnecting = false;
        for (const SMqttMessage& message : messages)
            if (message.topic == droppingTopic + "/state")
            {
                const std::string state = Text(Json(message.payload), "state");
                if (state == "reconnecting")
                    reconnecting = true;
                else if (reconnecting && state == "online")
                    return true;
            }
        return false;
    })) << publish->Log();

    // Allowed changes are applied and answered; refused values are answered with the
    // reason; a parameter not allowed is answered "not allowed" and never applied.
    ASSERT_TRUE(subscriber.Publish(second + "/set/expose", "1,777"));
    const json notAllowed = Json(subscriber.WaitFor(second + "/set/expose/result"));
    // The fallback is the value that fails, true here and false for the applied change below, so a
    // reply without an ok member cannot pass either check.
    EXPECT_FALSE(Member(notAllowed, "ok") ? Member(notAllowed, "ok")->get<bool>() : true);
    EXPECT_EQ(Text(notAllowed, "error"), "not allowed");
    EXPECT_EQ(Text(notAllowed, "name"), "expose");
    EXPECT_EQ(Text(notAllowed, "value"), "1,777");
    ASSERT_TRUE(subscriber.Publish(second + "/set/frame-rate", "40"));
    const json applied = Json(subscriber.WaitFor(second + "/set/frame-rate/result"));
    EXPECT_EQ(Member(applied, "ok") ? Member(applied, "ok")->get<bool>() : false, true) << Text(applied, "error");
    EXPECT_EQ(Text(applied, "value"), "40");
    // Sends value to set/detect-thres and returns the reply it gets.
    const std::string replies = second + "/set/detect-thres/result";
    // Replies to all values share one topic, so the number already there is taken before sending
    // and the wait is for one more. On the second call before is 1 and the wait ends at 2; the
    // last reply is then the one to this value. That holds because only one change to this
    // parameter is under way at a time.
    auto answer = [&](const std::string& value) {
        const size_t before = subscriber.On(replies).size();
        EXPECT_TRUE(subscriber.Publish(second + "/set/detect-thres", value));
        EXPECT_TRUE(subscriber.WaitUntil([&](const std::vector<SMqttMessage>& messages) {
            size_t count = 0;
            for (const SMqttMessage& message : messages)
                count += message.topic == replies;
            return count > before;
        }));
        return Json(subscriber.On(replies).back().payload);
    };
    // Four ways to be refused: a word, one number where a pair such as 3,4 is taken, bytes that
    // are not valid UTF-8, and 5000 characters against a limit of 1024 bytes. Only part of the
    // error text is compared, so the rest of its wording is free to change.
    const struct
    {
        std::string value;
        const char* error;
    } refused[] = {{"banana", "detect-thres takes"},
                   {"1", "detect-thres takes"},
                   {"\xff\xfe\x01", "detect-thres takes"},
                   {std::string(5000, '1'), "longer than 1024 bytes"}};
    for (const auto& entry : refused)
    {
        const json reply = answer(entry.value);
        ASSERT_NE(Member(reply, "ok"), nullptr);
        EXPECT_FALSE(Member(reply, "ok")->get<bool>()) << entry.value;
        EXPECT_NE(Text(reply, "error").find(entry.error), std::string::npos) << Text(reply, "error");
    }
    // The reply is a temporary that lives until the end of the full expression, so the pointer
    // from Member is still good when get reads it.
    EXPECT_TRUE(Member(answer("3,4"), "ok")->get<bool>());

    // A flood of changes not allowed gets a bounded number of answers; an allowed change
    // sent after it is still answered.
    constexpr size_t kFlood = 300;
    // The names cycle through no-such-0 to no-such-6, so the flood is spread over seven topics and
    // not one.
    for (size_t i = 0; i < kFlood; ++i)
        ASSERT_TRUE(subscriber.Publish(second + "/set/no-such-" + std::to_string(i % 7), "1"));
    // Sent after the flood, so its reply also gives the publisher time to work through the flood
    // before the answers are counted.
    EXPECT_TRUE(Member(answer("5,6"), "ok")->get<bool>());
    size_t floodAnswers = 0;
    // The subscriber listens to tavix/# and so also receives the flood it sent itself. The
    // 13-character prefix matches those requests too; only the 7-character ending /result picks
    // out the answers. The length check keeps size() - 7 from wrapping round.
    for (const SMqttMessage& message : subscriber.Messages())
        if (message.topic.compare(0, second.size() + 13, second + "/set/no-such-") == 0 &&
            message.topic.size() > 7 && message.topic.compare(message.topic.size() - 7, 7, "/result") == 0)
        {
            ++floodAnswers;
            EXPECT_EQ(Text(Json(message.payload), "error"), "not allowed");
        }
    EXPECT_GE(floodAnswers, 1u);
    // With 300 requests this allows 1 to 149 answers: silence would fail the check above, and an
    // answer to each request would fail here.
    EXPECT_LT(floodAnswers, kFlood / 2) << "answers to names not allowed are rate limited";

    // SIGTERM: exit 0 and every sensor's retained state says offline.
    EXPECT_EQ(publish->Stop(SIGTERM), 0) << publish->Log();
    // A new subscriber is needed: the broker marks a message as retained when it delivers it to a
    // new subscription, while the first subscriber got the same states live.
    CTestSubscriber late;
    std::map<std::string, std::string> finalStates;
    SRun frameRate;
    SRun expose;
    ns.Run([&] {
        ASSERT_TRUE(late.Connect("127.0.0.1", "tavix/+/state"));
        frameRate = RunProgram({KT_TAVIX_PATH, "get", "127.0.0.6", "frame-rate"});
        expose = RunProgram({KT_TAVIX_PATH, "get", "127.0.0.6", "expose"});
    });
    ASSERT_TRUE(late.WaitUntil([](const std::vector<SMqttMessage>& messages) { return messages.size() >= 3; }));
    for (const SMqttMessage& message : late.Messages())
    {
        EXPECT_TRUE(message.retained);
        EXPECT_EQ(Text(Json(message.payload), "state"), "offline") << message.topic;
    }
    // Only 40 was ever accepted for the frame rate, so reading it back shows that the change
    // reached the sensor and not just the reply.
    EXPECT_EQ(frameRate.out, "40\n") << frameRate.err;
    EXPECT_EQ(expose.status, 0) << expose.err;
    EXPECT_EQ(expose.out.find("777"), std::string::npos) << expose.out;
}

// The publisher reaches the broker over loopback in plant, while the subscriber and the Python
// example reach it from office over the veth pair, at 198.18.77.1. Login, allowed changes and
// summary rate come from a configuration file here, not from options.
TEST(PublishMqtt, ASubscriberInAnotherNamespaceSeesEventsAndChangesAParameterThroughTheExample)
{
    KT_SKIP_WITHOUT_BROKER();
    CTestNetNamespace plant;
    KT_SKIP_WITHOUT_NAMESPACE(plant);
    CTestNetNamespace office;
    KT_SKIP_WITHOUT_NAMESPACE(office);
    ASSERT_TRUE(KtTestConnectVeth(plant, "kt_plant", "198.18.77.1/24", office, "kt_office", "198.18.77.2/24"));
    const std::string passwordFile = TempPath("publish_password");
    // The file ends in a newline that is not part of the broker's password, so the login works
    // only if the publisher strips it. The temporary stream closes at the end of the statement,
    // which puts the text on disk before a program reads it.
    std::ofstream(passwordFile) << "s3cret-pw\n";
    const std::string config = TempPath("publish_config.json");
    std::ofstream(config) << "{\"mqtt\": \"127.0.0.1:1883\", \"username\": \"plant\", \"password_file\": \""
                          << passwordFile << "\", \"allow_set\": [\"frame-rate\"], \"summary_every\": 10}\n";

    std::unique_ptr<CTestBroker> broker;
    // Declared before the device, which is built on a reference to it, so the device is destroyed
    // first.
    std::unique_ptr<CSimSensor> sensor;
    std::unique_ptr<CSimDevice> device;
    std::unique_ptr<CBackground> publish;
    bool started = false;
    plant.Run([&] {
        broker.reset(new CTestBroker({"127.0.0.1", "198.18.77.1"}, "plant", "s3cret-pw"));
        // A sensor in this process, which can report objects and play a restart.
        sensor.reset(new CSimSensor("127.0.0.20"));
        started = sensor->Start();
        device.reset(new CSimDevice(*sensor, SSimDeviceConfig()));
        // Installed before the publisher is started, so that the device is in place when the first
        // connection comes in.
        device->Install();
        publish = StartPublish({"127.0.0.20", "--config", config}, "publish_office");
    });
    ASSERT_TRUE(broker->Ready()) << broker->Log();
    ASSERT_TRUE(started);
    CTestSubscriber subscriber;
    bool connected = false;
    // The publisher is already running by now and may have sent the description. It still arrives,
    // because the broker keeps it and hands it to a new subscription.
    office.Run([&] { connected = subscriber.Connect("198.18.77.1", "tavix/#", "plant", "s3cret-pw"); });
    ASSERT_TRUE(connected);
    const std::string topic = "tavix/SIMDEV0001";
    ASSERT_NE(subscriber.WaitFor(topic + "/description"), "") << publish->Log();

    // Objects and a restart of the sensor arrive as events; the state follows the recovery.
    ASSERT_TRUE(device->SendObjectReport(true, {1, 2}));
    ASSERT_TRUE(device->SendObjectReport(false, {3}));
    device->Restart();
    std::vector<std::string> events;
    EXPECT_TRUE(subscriber.WaitUntil([&](const std::vector<SMqttMessage>& messages) {
        // The predicate runs again over the whole list, so events left from the previous call
        // would be counted twice. After the wait the vector holds what the last call found, and
        // the checks below use it.
        events.clear();
        bool online = false;
        for (const SMqttMessage& message : messages)
        {
            if (message.topic == topic + "/event")
                events.push_back(Text(Json(message.payload), "event"));
            // States before the first event are ignored, as the sensor was online then too. After
            // it the latest state wins, so a later reconnecting sets online back to false until
            // the recovery is reported.
            if (message.topic == topic + "/state" && !events.empty())
                online = Text(Json(message.payload), "state") == "online";
        }
        return online && std::count(events.begin(), events.end(), "sensor_restarted") == 1;
    })) << publish->Log();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "object_arrived");
    EXPECT_EQ(events[1], "object_left");

    // The example prints each kind, and changes a parameter that the configuration allows.
    SRun kinds;
    SRun change;
    const std::string example = std::string(KT_EXAMPLES_SOURCE_DIR) + "/python/mqtt_subscriber.py";
    office.Run([&] {
        const std::vector<std::string> login = {"--host", "198.18.77.1", "--username", "plant", "--password-file",
                                                passwordFile};
        std::vector<std::string> args = {"/usr/bin/python3", example, "--seconds", "1.5"};
        args.insert(args.end(), login.begin(), login.end());
        kinds = RunProgram(args);
        args = {"/usr/bin/python3", example, "--sensor", "SIMDEV0001", "--set", "SIMDEV0001", "frame-rate", "40",
                "--seconds", "5"};
        args.insert(args.end(), login.begin(), login.end());
        change = RunProgram(args);
    });
    ASSERT_EQ(kinds.status, 0) << kinds.err;
    // The health and summary lines are matched only up to the word before their numbers, which
    // differ from run to run.
    for (const char* line : {"description SIMDEV0001: SIMDEV0001 at 127.0.0.20, 1280x960, application app-1.0\n",
                             "state       SIMDEV0001: online\n", "health      SIMDEV0001: frames ",
                             "summary     SIMDEV0001: frame "})
        EXPECT_NE(kinds.out.find(line), std::string::npos) << line << "\n" << kinds.out;
    ASSERT_EQ(change.status, 0) << change.err;
    EXPECT_NE(change.out.find("result      SIMDEV0001: frame-rate = 40: ok\n"), std::string::npos) << change.out;

    EXPECT_EQ(publish->Stop(SIGTERM), 0) << publish->Log();
    SRun frameRate;
    // The value is read straight from the sensor, after the publisher has let go of its
    // connection, so the example's "ok" is confirmed independently.
    plant.Run([&] { frameRate = RunProgram({KT_TAVIX_PATH, "get", "127.0.0.20", "frame-rate"}); });
    EXPECT_EQ(frameRate.out, "40\n") << frameRate.err;
    EXPECT_EQ(publish->Log().find("s3cret-pw"), std::string::npos);
    // Stopped while the device built on it still exists.
    sensor->Stop();
    std::remove(passwordFile.c_str());
    std::remove(config.c_str());
}

// The change is allowed by --allow-set and its value is acceptable, so being retained is the only
// ground left for refusing it. The sensor is then asked directly, to show that the refusal was
// more than a reply.
TEST(PublishMqtt, ARetainedChangeIsAnsweredAndNeverApplied)
{
    KT_SKIP_WITHOUT_BROKER();
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    std::unique_ptr<CTestBroker> broker;
    std::unique_ptr<CTestSimProgram> sim;
    std::unique_ptr<CBackground> publish;
    CTestSubscriber subscriber;
    bool connected = false;
    ns.Run([&] {
        broker.reset(new CTestBroker({"127.0.0.1"}));
        sim.reset(new CTestSimProgram(KT_TAVIX_SIM_PATH, "127.0.0.5", {"--points", "40", "--no-discovery"}));
        connected = broker->Ready() && sim->Started() && subscriber.Connect("127.0.0.1", "tavix/#");
    });
    ASSERT_TRUE(connected) << broker->Log() << sim->Log();
    // Kept by the broker before the publisher starts, as a change left behind would be.
    const std::string topic = "tavix/SIM0001/set/frame-rate";
    // The third argument makes the broker keep the message, so the publisher receives it as soon
    // as it subscribes.
    ASSERT_TRUE(subscriber.Publish(topic, "40", true));
    ns.Run([&] { publish = StartPublish({"127.0.0.5", "--mqtt", "127.0.0.1", "--allow-set", "frame-rate"}, "retained"); });
    const std::string reply = subscriber.WaitFor(topic + "/result");
    ASSERT_NE(reply, "") << publish->Log();
    const json refused = Json(reply);
    ASSERT_NE(Member(refused, "ok"), nullptr) << reply;
    EXPECT_FALSE(Member(refused, "ok")->get<bool>());
    EXPECT_EQ(Text(refused, "error"), "retained set messages are not applied");
    EXPECT_EQ(publish->Stop(SIGTERM), 0) << publish->Log();
    SRun frameRate;
    ns.Run([&] { frameRate = RunProgram({KT_TAVIX_PATH, "get", "127.0.0.5", "frame-rate"}); });
    // A get that failed would also print something other than 40, so its status is checked before
    // the inequality means anything.
    EXPECT_EQ(frameRate.status, 0) << frameRate.err;
    EXPECT_NE(frameRate.out, "40\n");
}

// Two publishers share one broker, one with the right password and one with a wrong one. After the
// wrong one has been refused and stopped, the broker is restarted under the right one, and fresh
// subscribers check that description and state are retained again.
TEST(PublishMqtt, CredentialsAreCheckedAndALostBrokerIsRetriedAndToldTheRetainedMessagesAgain)
{
    KT_SKIP_WITHOUT_BROKER();
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    const std::string rightFile = TempPath("right_password");
    const std::string wrongFile = TempPath("wrong_password");
    // Written without a newline at the end, so a password file is accepted in this form as well.
    std::ofstream(rightFile) << "open-sesame";
    std::ofstream(wrongFile) << "guessed-wrong\n";
    std::unique_ptr<CTestBroker> broker;
    std::unique_ptr<CTestSimProgram> sim;
    std::unique_ptr<CBackground> publish;
    std::unique_ptr<CBackground> refused;
    CTestSubscriber subscriber;
    bool connected = false;
    ns.Run([&] {
        broker.reset(new CTestBroker({"127.0.0.1"}, "line", "open-sesame"));
        sim.reset(new CTestSimProgram(KT_TAVIX_SIM_PATH, "127.0.0.5",
                                      {"--count", "2", "--fps", "50", "--no-discovery", "--result-type", "12"}));
        connected = broker->Ready() && sim->Started() &&
                    subscriber.Connect("127.0.0.1", "plant/#", "line", "open-sesame");
        // A sensor takes one connection: each publisher serves its own.
        const std::vector<std::string> common = {"--mqtt", "127.0.0.1", "--username", "line", "--summary-every", "50"};
        std::vector<std::string> args = common;
        // The prefix has two levels, which puts the sensor's id on the third. --type names the
        // same result type that the emulator was told to send with --result-type.
        args.insert(args.end(),
                    {"127.0.0.5", "--password-file", rightFile, "--topic-prefix", "plant/line", "--type", "12"});
        publish = StartPublish(args, "publish_right");
        args = common;
        // This prefix lies outside plant/#, so whatever the subscriber receives comes from the
        // other publisher.
        args.insert(args.end(), {"127.0.0.6", "--password-file", wrongFile, "--topic-prefix", "wrong"});
        refused = StartPublish(args, "publish_wrong");
    });
    ASSERT_TRUE(connected) << broker->Log();
    ASSERT_NE(subscriber.WaitFor("plant/line/SIM0001/description"), "") << publish->Log();
    EXPECT_TRUE(refused->WaitForLog("refused the connection")) << refused->Log();
    EXPECT_NE(refused->Log().find("not authorised"), std::string::npos) << refused->Log();
    EXPECT_EQ(refused->Log().find("guessed-wrong"), std::string::npos) << "the password is never shown";
    // Being refused does not end the publisher: it is still there to take SIGTERM and exits with
    // 0.
    EXPECT_EQ(refused->Stop(SIGTERM), 0);
    // Shape results are summarised each as it lands, whatever --summary-every says.
    const json circles = Json(subscriber.WaitFor("plant/line/SIM0001/summary"));
    EXPECT_EQ(Text(circles, "kind"), "circle");
    ASSERT_NE(Member(circles, "result"), nullptr);
    EXPECT_EQ(Text(*Member(circles, "result"), "kind"), "circle");

    // The broker restarts without the retained messages; the publisher reconnects and
    // sends them again.
    bool restarted = false;
    // Run inside the namespace, so that the new broker process listens on the same loopback
    // address as the old one.
    ns.Run([&] { restarted = broker->Restart(); });
    ASSERT_TRUE(restarted) << broker->Log();
    // The word "again" ties the wait to the reconnection; without it the line about the first
    // connection could match.
    EXPECT_TRUE(publish->WaitForLog("connected to the MQTT broker at 127.0.0.1:1883 again")) << publish->Log();
    EXPECT_NE(publish->Log().find("lost the MQTT broker at 127.0.0.1:1883"), std::string::npos) << publish->Log();
    // A subscription that reaches the broker before the messages sent again gets them live,
    // not retained: a fresh subscriber asks again, a few times.
    const auto toldRetained = [](const std::vector<SMqttMessage>& messages) {
        bool description = false, state = false;
        for (const SMqttMessage& message : messages)
        {
            description = description || (message.retained && message.topic == "plant/line/SIM0001/description");
            state = state || (message.retained && message.topic == "plant/line/SIM0001/state" &&
                              Text(Json(message.payload), "state") == "online");
        }
        return description && state;
    };
    bool told = false;
    // Each attempt waits up to 3 seconds, so five of them bound the search to about 15 seconds.
    for (int attempt = 0; attempt < 5 && !told; ++attempt)
    {
        CTestSubscriber late;
        ns.Run([&] { connected = late.Connect("127.0.0.1", "plant/line/SIM0001/+", "line", "open-sesame"); });
        ASSERT_TRUE(connected);
        told = late.WaitUntil(toldRetained, std::chrono::seconds(3));
    }
    EXPECT_TRUE(told) << publish->Log();
    EXPECT_EQ(publish->Stop(SIGTERM), 0) << publish->Log();
    std::remove(rightFile.c_str());
    std::remove(wrongFile.c_str());
}

// Both publishers meet the same broker certificate and differ in the authority they are given. The
// one with the signing authority must deliver its description; the other must fail to connect and
// deliver nothing.
TEST(PublishMqtt, TlsChecksTheBrokerAgainstTheGivenAuthority)
{
    KT_SKIP_WITHOUT_BROKER();
    if (access("/usr/bin/openssl", X_OK) != 0)
        GTEST_SKIP() << "needs the openssl tool to make the test's certificates";
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    // An authority that signed the broker's certificate (for 127.0.0.1), and another one.
    const std::string folder = TempPath("tls_");
    const std::string ca = folder + "ca.pem", other = folder + "other.pem", server = folder + "server.pem";
    // The publishers connect to an IP address and not to a host name, so the certificate must list
    // it as an IP entry for the check to match.
    std::ofstream(folder + "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    // The order counts for the last step, which needs the authority's key and certificate and the
    // broker's signing request. -nodes leaves the keys without a passphrase, so nothing stops to
    // ask for one, and -CAcreateserial leaves the ca.srl file that is removed at the end.
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         folder + "ca.key", "-out", ca, "-days", "1", "-subj", "/CN=test authority"},
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         folder + "other.key", "-out", other, "-days", "1", "-subj", "/CN=other authority"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         folder + "server.key", "-out", folder + "server.csr", "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", folder + "server.csr", "-CA", ca, "-CAkey", folder + "ca.key", "-CAcreateserial",
         "-out", server, "-days", "1", "-extfile", folder + "ext.cnf"}};
    // Each step is copied because the program's path is put in front of it; step[1] is then the
    // openssl command, req or x509, named in the failure message.
    for (std::vector<std::string> step : steps)
    {
        step.insert(step.begin(), "/usr/bin/openssl");
        const SRun run = RunProgram(step);
        ASSERT_EQ(run.status, 0) << step[1] << ": " << run.err;
    }
    // The broker, started as root, reads its files as the mosquitto user.
    chmod((folder + "server.key").c_str(), 0644);
    // TLS on 8883 for the publishers; the subscriber reads on the plain listener.
    const std::string tls = "listener 8883 127.0.0.1\ncafile " + ca + "\ncertfile " + server + "\nkeyfile " + folder +
                            "server.key\n";
    std::unique_ptr<CTestBroker> broker;
    std::unique_ptr<CTestSimProgram> sim;
    std::unique_ptr<CBackground> trusted;
    std::unique_ptr<CBackground> untrusted;
    CTestSubscriber subscriber;
    bool connected = false;
    ns.Run([&] {
        broker.reset(new CTestBroker({"127.0.0.1"}, "", "", tls));
        sim.reset(new CTestSimProgram(KT_TAVIX_SIM_PATH, "127.0.0.5",
                                      {"--count", "2", "--fps", "20", "--points", "10", "--no-discovery"}));
        // Subscribed to all topics, since the two publishers use different prefixes and silence
        // under one of them has to be noticed.
        connected = broker->Ready() && sim->Started() && subscriber.Connect("127.0.0.1", "#");
        trusted = StartPublish({"127.0.0.5", "--mqtt", "127.0.0.1:8883", "--cafile", ca, "--topic-prefix", "tls"},
                               "publish_tls");
        // No port is given, yet the log line expected below names 8883: with --cafile the default
        // port is the TLS one, not 1883.
        untrusted = StartPublish({"127.0.0.6", "--mqtt", "127.0.0.1", "--cafile", other, "--topic-prefix", "other"},
                                 "publish_untrusted");
    });
    ASSERT_TRUE(connected) << broker->Log();
    EXPECT_NE(subscriber.WaitFor("tls/SIM0001/description"), "") << trusted->Log();
    // Waiting for the failed connection first gives the empty topic below its meaning; checked too
    // early, it would be empty in either case.
    EXPECT_TRUE(untrusted->WaitForLog("cannot connect to the MQTT broker at 127.0.0.1:8883")) << untrusted->Log();
    EXPECT_TRUE(subscriber.On("other/SIM0002/description").empty()) << "a broker the authority did not sign is refused";
    EXPECT_EQ(trusted->Stop(SIGTERM), 0) << trusted->Log();
    EXPECT_EQ(untrusted->Stop(SIGTERM), 0) << untrusted->Log();
    for (const char* name : {"ca.key", "ca.pem", "ca.srl", "other.key", "other.pem", "server.key", "server.csr",
                             "server.pem", "ext.cnf"})
        std::remove((folder + name).c_str());
}
