// tavix publish --zmq as a plant runs it, inside a private network namespace: emulated
// sensors on loopback addresses of their own, a real mosquitto broker, the publisher, and
// ZeroMQ subscribers in the same namespace and in a second one joined by a veth pair.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MqttTestSupport.h"
#include "ZmqTestSubscriber.h"
#include "support/TestFiles.h"
#include "support/TestNetNamespace.h"
#include "support/TestPrograms.h"
#include "tools/host/JsonText.h"
#include "tools/sim/lib/SimScene.h"

namespace
{
// Used for the emulator, for the scene made again in the test and for the sizes expected from the
// Python example, so these cannot drift apart.
constexpr unsigned int kPoints = 300;
// The limit for a single Receive, not for a whole test: a loop goes on as long as each message
// comes within five seconds of the one before.
constexpr int kWaitMs = 5000;
const std::string kPointsPort = "5556";

// A number in a health message: a member of its "stream" record, or of the message itself;
// -1 when absent.
double HealthNumber(const SMqttMessage& message, const std::string& name)
{
    nlohmann::json value;
    std::string error;
    if (!ParseJson(message.payload, value, error) || !value.is_object())
        return -1;
    const auto stream = value.find("stream");
    const bool inStream = stream != value.end() && stream->is_object() && stream->contains(name);
    const nlohmann::json& record = inStream ? *stream : value;
    return record.contains(name) && record[name].is_number() ? record[name].get<double>() : -1;
}

// Emulated sensors from 127.0.1.1, a broker on 127.0.0.1 and tavix publish --zmq on port
// kPointsPort of every address, all started in the namespace and stopped when the rig goes.
class CPublishRig
{
public:
    // Leaves m_ready false when something does not start, so a test must assert Ready() before
    // using the rig. The extra arguments go last on the publisher's command line.
    CPublishRig(CTestNetNamespace& ns, unsigned int sensors, unsigned int fps, unsigned int points,
                const std::vector<std::string>& extra)
    {
        ns.Run([&] {
            m_sim.reset(new CTestSimProgram(KT_TAVIX_SIM_PATH, "127.0.1.1",
                                            {"--count", std::to_string(sensors), "--fps", std::to_string(fps),
                                             "--points", std::to_string(points), "--no-images", "--no-discovery"}));
            m_broker.reset(new CTestBroker({"127.0.0.1"}));
            // Returning here leaves m_publish null, which is why the methods below test the
            // pointer before using it.
            if (!m_sim->Started() || !m_broker->Ready())
                return;
            std::vector<std::string> args = {KT_TAVIX_PATH, "publish"};
            // The emulator gives its sensors consecutive addresses, so three sensors end in 1, 2
            // and 3. The number goes into the last part of the address and has to stay below 256.
            for (unsigned int i = 1; i <= sensors; ++i)
                args.push_back("127.0.1." + std::to_string(i));
            args.insert(args.end(), {"--mqtt", "127.0.0.1", "--zmq", "tcp://*:" + kPointsPort});
            args.insert(args.end(), extra.begin(), extra.end());
            m_publish.reset(new CBackground(args, "publish_zmq"));
            // The constructor does not return before the publisher reports that it is running, so
            // a test can subscribe straight away.
            m_ready = m_publish->WaitForLog("publishing");
        });
    }

    bool Ready() const { return m_ready; }
    std::string Logs() const
    {
        // Usable at any stage of a failed start: parts that were not created add an empty text.
        return "publish:\n" + (m_publish ? m_publish->Log() : "") + "\nsim:\n" + (m_sim ? m_sim->Log() : "") +
               "\nbroker:\n" + (m_broker ? m_broker->Log() : "");
    }
    // Stops the publisher with SIGTERM; its exit status.
    int StopPublisher() { return m_publish ? m_publish->Stop(SIGTERM) : -1; }
    std::string PublisherLog() const { return m_publish ? m_publish->Log() : ""; }

private:
    std::unique_ptr<CTestSimProgram> m_sim;
    std::unique_ptr<CTestBroker> m_broker;
    std::unique_ptr<CBackground> m_publish; // stopped first: declared last
    bool m_ready = false;
};

// Compares received points with a scene computed in the test from the frame index alone, so it
// does not matter which sensor a frame came from or at which frame the subscriber joined.
TEST(PublishZmq, EverySensorsFramesCarryThePointsTheLibraryDecoded)
{
    KT_SKIP_WITHOUT_BROKER();
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    CPublishRig rig(ns, 3, 200, kPoints, {});
    ASSERT_TRUE(rig.Ready()) << rig.Logs();

    // The emulator's scene, made again here: frame n's profile is the same in every sensor.
    IKtSurfacePool* pool = nullptr;
    ASSERT_TRUE(KtCreateSurfacePool(&pool));
    SSimSceneConfig sceneConfig;
    // The point count and the switched-off images match the options the rig gives the emulator;
    // with another count, each frame would be reported as wrong.
    sceneConfig.pointsPerFrame = kPoints;
    sceneConfig.images = false;
    CSimScene scene(sceneConfig, pool);
    pool->Release();

    std::map<std::string, uint64_t> lastIndex;
    int received = 0;
    int malformed = 0;
    int wrongPoints = 0;
    int outOfOrder = 0;
    CTestSubscriber health;
    bool healthConnected = false;
    ns.Run([&] {
        healthConnected = health.Connect("127.0.0.1", "tavix/+/health");
        CZmqTestSubscriber subscriber;
        if (!subscriber.Connect("tcp://127.0.0.1:" + kPointsPort))
            return;
        std::vector<SKtNL3DPosition> expected;
        SZmqTestMessage message;
        // Ends after 300 messages, or earlier when none comes within the wait, which the count
        // check after Run then reports. A malformed message still counts as received because
        // continue runs the increment.
        for (; received < 300 && subscriber.Receive(message, kWaitMs); ++received)
        {
            if (!message.WellFormed())
            {
                ++malformed;
                continue;
            }
            auto last = lastIndex.find(message.topic);
            // Compared within one topic, since each sensor counts its own frames. After index 7, a
            // 9 passes, while a second 7 or a 6 is counted as out of order.
            outOfOrder += last != lastIndex.end() && message.header.frameIndex <= last->second;
            lastIndex[message.topic] = message.header.frameIndex;
            scene.MakeProfile(message.header.frameIndex, expected);
            // The count is compared first, and a mismatch keeps the loop from reading past the
            // received points. Coordinates lie three to a point, so point 2 is at 6, 7 and 8; the
            // scene's values are narrowed to float before the exact comparison.
            bool equal = message.header.pointCount == expected.size();
            for (size_t i = 0; equal && i < expected.size(); ++i)
                equal = message.points[3 * i] == static_cast<float>(expected[i].point.x) &&
                        message.points[3 * i + 1] == static_cast<float>(expected[i].point.y) &&
                        message.points[3 * i + 2] == static_cast<float>(expected[i].point.z);
            wrongPoints += !equal;
        }
    });
    ASSERT_EQ(300, received) << rig.Logs();
    EXPECT_EQ(0, malformed);
    EXPECT_EQ(0, wrongPoints) << "points differ from the emulator's scene at the frame's index";
    EXPECT_EQ(0, outOfOrder);
    ASSERT_EQ(3u, lastIndex.size()) << "every sensor has a topic of its own";
    // Each sensor's health counts the frames sent under its topic.
    ASSERT_TRUE(healthConnected);
    for (const auto& sensor : lastIndex)
    {
        const std::string topic = "tavix/" + sensor.first + "/health";
        SMqttMessage counted;
        // An early health message may still say that nothing was published, so the wait goes on
        // until the counter is above 0 and keeps the latest such message.
        EXPECT_TRUE(health.WaitUntil([&](const std::vector<SMqttMessage>& all) {
            for (const SMqttMessage& message : all)
                if (message.topic == topic && HealthNumber(message, "zmq_published") > 0)
                    counted = message;
            return !counted.topic.empty();
        })) << topic;
        // A missing counter reads as -1, so this also fails when the message has no such member.
        EXPECT_EQ(0, HealthNumber(counted, "zmq_dropped")) << counted.payload;
    }
    EXPECT_EQ(0, rig.StopPublisher()) << rig.PublisherLog();
    EXPECT_NE(std::string::npos, rig.PublisherLog().find(" dropped")) << rig.PublisherLog();
}

TEST(PublishZmq, StoppedSubscriberCostsCountedDropsWhileTheSensorKeepsStreaming)
{
    KT_SKIP_WITHOUT_BROKER();
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    CPublishRig rig(ns, 1, 500, 2048, {"--zmq-hwm", "10"});
    ASSERT_TRUE(rig.Ready()) << rig.Logs();
    CTestSubscriber health;
    bool joined = false;
    std::vector<SMqttMessage> messages;
    ns.Run([&] {
        // Takes one frame, then reads nothing: its queue and the connection fill up.
        CZmqTestSubscriber subscriber(1);
        SZmqTestMessage message;
        joined = subscriber.Connect("tcp://127.0.0.1:" + kPointsPort) && subscriber.Receive(message, kWaitMs) &&
                 health.Connect("127.0.0.1", "tavix/+/health");
        // A busy host may run the sensor below its rate: the health messages are awaited
        // until the stream has carried more than 500 frames since the first of them.
        if (joined)
            health.WaitUntil(
                [](const std::vector<SMqttMessage>& all) {
                    return all.size() >= 3 && HealthNumber(all.back(), "framesReceived") -
                                                      HealthNumber(all.front(), "framesReceived") >
                                                  500;
                },
                std::chrono::seconds(20));
        messages = health.Messages();
    });
    ASSERT_TRUE(joined) << rig.Logs();
    ASSERT_GE(messages.size(), 3u);
    // Health messages come a second apart: frames kept arriving meanwhile, none waited in
    // a full queue, and the frames the subscriber could not take were counted.
    const SMqttMessage& latest = messages.back();
    const double first = HealthNumber(messages[0], "framesReceived");
    const double last = HealthNumber(latest, "framesReceived");
    ASSERT_GE(first, 0) << messages[0].payload;
    EXPECT_GT(last - first, 500) << latest.payload;
    EXPECT_EQ(0, HealthNumber(latest, "resultsDropped")) << latest.payload;
    EXPECT_GT(HealthNumber(latest, "zmq_dropped"), 0) << latest.payload;
    EXPECT_EQ(0, rig.StopPublisher()) << rig.PublisherLog();
}

TEST(PublishZmq, PythonSubscriberInAnotherNamespaceWritesTheFramesToNumpy)
{
    KT_SKIP_WITHOUT_BROKER();
    CTestNetNamespace plant;
    KT_SKIP_WITHOUT_NAMESPACE(plant);
    CTestNetNamespace office;
    KT_SKIP_WITHOUT_NAMESPACE(office);
    // The two ends share a subnet, so the office reaches the publisher's port directly. The
    // publisher binds to all addresses, the veth one among them.
    ASSERT_TRUE(KtTestConnectVeth(plant, "vplant", "198.18.7.1/24", office, "voffice", "198.18.7.2/24"));
    CPublishRig rig(plant, 2, 200, kPoints, {});
    ASSERT_TRUE(rig.Ready()) << rig.Logs();
    const std::string output = TempPath("points.npy");
    SRun run;
    office.Run([&] {
        run = RunProgram({"/usr/bin/python3", KT_EXAMPLES_SOURCE_DIR "/python/zmq_subscriber.py",
                          "tcp://198.18.7.1:" + kPointsPort, "--frames", "40", "--timeout", "10", "--output", output});
    });
    ASSERT_EQ(0, run.status) << run.out << run.err << rig.Logs();
    EXPECT_NE(std::string::npos, run.out.find(": " + std::to_string(kPoints) + " points, z ")) << run.out;
    // 40 frames of 300 points make 12000 points. The array's shape is checked against the same
    // product further down: one dimension with one element for each point.
    EXPECT_NE(std::string::npos, run.out.find(output + ": " + std::to_string(40 * kPoints) + " points from 40 frames"))
        << run.out;
    const std::string npy = ReadFile(output);
    // rfind with position 0 can match at the start of the text and nowhere else, so this asks
    // whether the file begins with the marker of the npy format.
    EXPECT_EQ(0u, npy.rfind("\x93NUMPY", 0));
    EXPECT_NE(std::string::npos, npy.find("'shape': (" + std::to_string(40 * kPoints) + ",)")) << npy.substr(0, 128);
    std::remove(output.c_str());
}
// Needs neither broker, sensor nor namespace, because the program is expected to give up on its
// options. RunProgram collects the exit status, so a publisher that kept running would not pass.
TEST(PublishZmq, AnEndpointThatCannotBeBoundOrAZeroHighWaterMarkIsRefusedAtOnce)
{
    const struct
    {
        std::vector<std::string> options;
        int status;
        // An endpoint that cannot be bound ends with status 1, a value the option does not accept
        // with status 2. The first text stops before the reason, which is not compared.
        const char* message;
    } cases[] = {{{"--zmq", "bogus://nowhere"}, 1, "cannot publish on bogus://nowhere: "},
                 {{"--zmq", "tcp://127.0.0.1:5556", "--zmq-hwm", "0"}, 2, "--zmq-hwm"}};
    for (const auto& c : cases)
    {
        std::vector<std::string> args = {KT_TAVIX_PATH, "publish", "127.0.1.1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const SRun run = RunProgram(args);
        EXPECT_EQ(c.status, run.status) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
    }
}
} // namespace
