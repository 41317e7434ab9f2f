// Emulated sensors streaming on a shared pool of threads: each host gets every frame of its
// own sensor, in order and byte for byte as the sensor builds that frame on its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/KtPackageParser.h"
#include "support/TestAddress.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimStreamPool.h"

namespace
{
constexpr unsigned int kReceiveTimeoutMs = 5000;
// More frames than the line source's period, so that prebuilt frames go out again.
constexpr uint64_t kFrames = 130;

struct SWireFrame
{
    uint32_t uniqueId = 0;
    uint32_t word = 0; // group << 24 | action << 16 | item
    std::vector<unsigned char> payload;
};

// A host's end of one sensor's connection, reading whole frames with a bounded wait.
class CBareHost
{
public:
    explicit CBareHost(const std::string& address)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout = {kReceiveTimeoutMs / 1000, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(CSimSensor::kPort);
        inet_pton(AF_INET, address.c_str(), &target.sin_addr);
        m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    ~CBareHost() { close(m_socket); }

    static constexpr uint32_t Word(unsigned int group, unsigned int item, unsigned int action)
    {
        return (group << 24) | (action << 16) | item;
    }

    bool Send(unsigned int group, unsigned int item, unsigned int action, uint32_t value)
    {
        std::vector<unsigned char> request;
        CKtPackageParser::AppendFrame(SKtCommand(group, item, action, 1), &value, sizeof value, request);
        return m_connected && send(m_socket, request.data(), request.size(), 0) == ssize_t(request.size());
    }
    bool StartStream() { return Send(8, 7, 3, 1); }

    // The next frame of word, skipping up to 16 others (counted in skippedResults when they
    // are result frames); false on time-out.
    bool Next(uint32_t word, SWireFrame& frame, unsigned int* skippedResults = nullptr)
    {
        for (int packet = 0; packet < 16; ++packet)
        {
            unsigned char head[g_nKtFrameHeaderSize];
            if (!_Read(head, sizeof head))
                return false;
            uint32_t length = 0;
            memcpy(&frame.uniqueId, head + g_nKtFrameUniqueIdOffset, 4);
            memcpy(&frame.word, head + g_nKtFrameCommandOffset, 4);
            memcpy(&length, head + g_nKtFrameLengthOffset, 4);
            frame.payload.resize(length + g_nKtFrameTrailerSize);
            if (!_Read(frame.payload.data(), frame.payload.size()))
                return false;
            frame.payload.resize(length);
            if (frame.word == word)
                return true;
            if (skippedResults && frame.word == kResultWord)
                ++*skippedResults;
        }
        return false;
    }
    // The next result frame (5, 6, 4), skipping the command's answer; false on time-out.
    bool NextResult(SWireFrame& frame) { return Next(kResultWord, frame); }

    static constexpr uint32_t kResultWord = (5u << 24) | (4u << 16) | 6u; // Word(5, 6, 4)

private:
    bool _Read(unsigned char* data, size_t length)
    {
        return recv(m_socket, data, length, MSG_WAITALL) == static_cast<ssize_t>(length);
    }

    int m_socket = -1;
    bool m_connected = false;
};

struct SSensor
{
    SSensor(const std::string& address, unsigned int protocolVersion, CSimStreamPool& pool, bool multiClient = false)
        : sensor(address), source(256, false)
    {
        sensor.SetMultiClient(multiClient);
        SSimDeviceConfig config;
        config.protocolVersion = protocolVersion;
        config.framesPerSecond = 2000;
        config.streamFrameLimit = multiClient ? 0 : kFrames;
        config.firstFrameIndex = 4000; // the frame index wraps at 4096 during the stream
        config.streamPool = &pool;
        device.reset(new CSimDevice(sensor, config, &source));
        device->Install();
        started = sensor.Start();
    }
    ~SSensor()
    {
        device.reset();
        sensor.Stop();
    }

    CSimSensor sensor;
    CSimLineSource source;
    std::unique_ptr<CSimDevice> device;
    bool started = false;
};

// Frame n as the sensor builds it afresh: its payload, and the unique id that carries the
// time stamp of sensors before the time header.
void ExpectFrame(CSimDevice& device, unsigned int protocolVersion, uint64_t n, const SWireFrame& frame)
{
    std::vector<unsigned char> expected;
    ASSERT_TRUE(device.BuildResultPayload(n, expected));
    EXPECT_EQ(protocolVersion >= g_nKtFirstUniqueIdVersion ? 0u : device.RawTimeStamp(n), frame.uniqueId);
    ASSERT_EQ(expected.size(), frame.payload.size());
    EXPECT_EQ(0, memcmp(expected.data(), frame.payload.data(), expected.size()));
}
} // namespace

TEST(SimStreamsTest, SensorsSharingStreamThreadsEachSendEveryFrameInOrderAsBuiltAlone)
{
    CSimStreamPool pool(2);
    const unsigned int protocols[] = {3, 3, 3, 3, 2};
    std::vector<std::unique_ptr<SSensor>> sensors;
    std::vector<std::unique_ptr<CBareHost>> hosts;
    for (size_t i = 0; i < sizeof protocols / sizeof protocols[0]; ++i)
    {
        const std::string address = LoopbackAddress("70." + std::to_string(i + 1));
        sensors.emplace_back(new SSensor(address, protocols[i], pool));
        ASSERT_TRUE(sensors.back()->started) << address;
        hosts.emplace_back(new CBareHost(address));
        ASSERT_TRUE(hosts.back()->StartStream()) << address;
    }
    // The hosts read in turn, so each sensor's frames wait in its socket meanwhile.
    SWireFrame frame;
    for (uint64_t n = 0; n < kFrames; ++n)
        for (size_t i = 0; i < sensors.size(); ++i)
        {
            SCOPED_TRACE("sensor " + std::to_string(i) + " frame " + std::to_string(n));
            ASSERT_TRUE(hosts[i]->NextResult(frame));
            ExpectFrame(*sensors[i]->device, protocols[i], n, frame);
        }
    for (const std::unique_ptr<SSensor>& sensor : sensors)
        EXPECT_TRUE(sensor->device->WaitForFramesSent(kFrames, kReceiveTimeoutMs));
    // A stream that reached its limit leaves its thread.
    for (int wait = 0; wait < 500 && pool.StreamCount() > 0; ++wait)
        usleep(1000);
    EXPECT_EQ(0u, pool.StreamCount());
}

TEST(SimStreamsTest, ABodyChangedWhileStreamingGoesOutFromTheNextFrameOn)
{
    CSimStreamPool pool(1);
    SSensor sensor(LoopbackAddress("70.9"), 3, pool);
    ASSERT_TRUE(sensor.started);
    CBareHost host(sensor.sensor.Address());
    ASSERT_TRUE(host.StartStream());
    SWireFrame frame;
    ASSERT_TRUE(host.NextResult(frame));
    const size_t lineBytes = frame.payload.size();
    const std::vector<unsigned char> body(40, 7);
    sensor.device->SetResultBody(body);
    // Frames already in the socket carry the line; from the first with the new body on,
    // every frame carries it.
    uint64_t n = 1;
    for (; n < kFrames; ++n)
    {
        ASSERT_TRUE(host.NextResult(frame));
        if (frame.payload.size() != lineBytes)
            break;
    }
    ASSERT_LT(n, kFrames);
    for (const uint64_t first = n; n < kFrames; ++n)
    {
        SCOPED_TRACE(n);
        if (n > first)
        {
            ASSERT_TRUE(host.NextResult(frame));
        }
        ExpectFrame(*sensor.device, 3, n, frame);
    }
}

TEST(SimStreamsTest, SeveralClientsShareTheSettingsAndEachStreamGoesToTheConnectionsThatStartedIt)
{
    CSimStreamPool pool(1);
    SSensor sensor(LoopbackAddress("70.10"), 3, pool, true);
    ASSERT_TRUE(sensor.started);
    std::unique_ptr<CBareHost> first(new CBareHost(sensor.sensor.Address()));
    CBareHost second(sensor.sensor.Address());
    const uint32_t endReport = CBareHost::Word(9, 3, 6);
    const uint32_t gapValue = CBareHost::Word(3, 14, 4);
    SWireFrame frame;
    // What one client sets, the other reads: the gap setter (3, 14, 1) and its getter.
    const struct
    {
        CBareHost* setter;
        CBareHost* getter;
        uint32_t value;
    } changes[] = {{first.get(), &second, 77}, {&second, first.get(), 78}};
    for (const auto& change : changes)
    {
        ASSERT_TRUE(change.setter->Send(3, 14, 1, change.value));
        ASSERT_TRUE(change.setter->Next(endReport, frame));
        ASSERT_TRUE(change.getter->Send(3, 14, 2, 0));
        ASSERT_TRUE(change.getter->Next(gapValue, frame));
        ASSERT_EQ(4u, frame.payload.size());
        uint32_t read = 0;
        memcpy(&read, frame.payload.data(), sizeof read);
        EXPECT_EQ(change.value, read);
        ASSERT_TRUE(change.getter->Next(endReport, frame));
    }

    // The first client's stream goes to it alone: the second one's answer comes with no
    // result before it.
    ASSERT_TRUE(first->StartStream());
    for (int n = 0; n < 20; ++n)
        ASSERT_TRUE(first->NextResult(frame)) << n;
    unsigned int resultsToSecond = 0;
    ASSERT_TRUE(second.Send(3, 14, 2, 0));
    ASSERT_TRUE(second.Next(gapValue, frame, &resultsToSecond));
    EXPECT_EQ(0u, resultsToSecond);

    // The second one joins the running stream, which goes on where it was for the first.
    const uint64_t sentBeforeJoining = sensor.device->FramesSent();
    ASSERT_TRUE(second.StartStream());
    ASSERT_TRUE(second.NextResult(frame));
    EXPECT_GE(sensor.device->FramesSent(), sentBeforeJoining);
    // The first one goes away: the stream goes on for the second, and ends when that one stops it.
    first.reset();
    for (int n = 0; n < 20; ++n)
        ASSERT_TRUE(second.NextResult(frame)) << n;
    EXPECT_TRUE(sensor.device->IsStreaming());
    ASSERT_TRUE(second.Send(8, 7, 3, 0));
    for (int wait = 0; wait < 2000 && sensor.device->IsStreaming(); ++wait)
        usleep(1000);
    EXPECT_FALSE(sensor.device->IsStreaming()) << "the stream ends with the last connection that watched it";
}
