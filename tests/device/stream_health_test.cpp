// Stream health and host time: the counters under a steady stream, missed frames, packets
// that make no result, a full queue and a cut connection; each result's host receive time;
// the frame tap; and the fit of a sensor clock that runs fast, with jitter and late frames.
#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "KtStreamStats.h"
#include "tests/device/DeviceTestSupport.h"
#include "support/TestAddress.h"

using namespace devicetest;

namespace
{
constexpr unsigned int kHeaderWord = 0x01000000u;


// A streamed result payload: the time header with the raw counters and one point.
Bytes ResultPayload(uint32_t rawTimeStamp, uint32_t rawFrameIndex)
{
    Bytes payload;
    for (uint32_t word : {kHeaderWord, rawTimeStamp, rawFrameIndex, 1u, 0u, 0u})
        payload = Concat({payload, Le32(word)});
    for (double value : {1.0, 2.0, 3.0})
        payload = Concat({payload, ToBytes(value)});
    return payload;
}

// Takes the next result; an event left set by an earlier result may first report an empty
// queue, which is tried again.
int TakeResult(IKtTavixDevice* device, IKtDetectResult** result)
{
    int code = KT_E_RESULT_QUEUE_EMPTY;
    for (int attempt = 0; attempt < 3 && code == KT_E_RESULT_QUEUE_EMPTY; ++attempt)
        code = device->GetAutoDetectResult(result, kWaitMs);
    return code;
}

SKtStreamStats Stats(IKtDevice* device)
{
    SKtStreamStats stats;
    memset(&stats, 0xA5, sizeof stats);
    stats.size = sizeof stats;
    EXPECT_EQ(0, KtGetStreamStats(device, &stats));
    return stats;
}

// Counts the frames a tap sees and keeps the triple of the last one.
class CCountingTap : public IKtFrameTap
{
public:
    void OnFrame(const unsigned char* frame, unsigned int length, unsigned long long hostTime) override
    {
        ++m_frames;
        m_bytes += length;
        if (length >= 12 && memcmp(frame, "cmds", 4) == 0 && memcmp(frame + length - 4, "cmde", 4) == 0)
            ++m_whole;
        m_lastHostTime = hostTime;
    }
    std::atomic<unsigned int> m_frames{0};
    std::atomic<unsigned int> m_whole{0};
    std::atomic<unsigned long long> m_bytes{0};
    std::atomic<unsigned long long> m_lastHostTime{0};
};

class StreamHealthTest : public DeviceTest
{
protected:
    // A device whose sensor accepts the stream commands but sends no frames: the test
    // hands the device its packets itself.
    void OpenQuiet(const std::string& address)
    {
        SSimDeviceConfig config;
        config.clockVariant = 2; // 1 us ticks: raw time stamps read as microseconds
        OpenDevice(address, config, 0x112);
        m_sensor->SetHandler(8, 7, 3, [](CSimSensor& sensor, const SSimFrame& request) {
            sensor.Answer(request, sensor.TakeScript(request));
        });
        ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
        ASSERT_EQ(0, m_device->StartDetect(0));
    }

    void Take(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            IKtDetectResult* result = nullptr;
            ASSERT_EQ(0, TakeResult(m_device, &result));
            KtSafeRelease(&result);
        }
    }
};
} // namespace

TEST_F(StreamHealthTest, ASteadyStreamIsCountedAndEachResultCarriesItsHostReceiveTime)
{
    SSimDeviceConfig config;
    config.framesPerSecond = 0;
    config.streamFrameLimit = 50;
    config.clockVariant = 2;
    OpenDevice(LoopbackAddress("63.1"), config, 0x112);
    const SKtStreamStats before = Stats(m_device);
    CCountingTap tap;
    ASSERT_EQ(0, KtSetFrameTap(m_device, &tap));
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    const unsigned long long start = KtHostTimeNow();
    ASSERT_EQ(0, m_device->StartDetect(0));
    unsigned long long previous = start;
    unsigned long long lastTimeStamp = 0;
    for (unsigned int i = 0; i < 50; ++i)
    {
        IKtDetectResult* result = nullptr;
        ASSERT_EQ(0, TakeResult(m_device, &result));
        unsigned long long hostTime = 0;
        EXPECT_EQ(0, KtGetResultHostTime(result, &hostTime));
        EXPECT_GE(hostTime, previous);
        EXPECT_LE(hostTime, KtHostTimeNow());
        previous = hostTime;
        lastTimeStamp = result->GetTimeStamp();
        KtSafeRelease(&result);
    }
    ASSERT_EQ(0, m_device->StopDetect());
    ASSERT_EQ(0, KtSetFrameTap(m_device, nullptr));

    const SKtStreamStats stats = Stats(m_device);
    EXPECT_EQ(50u, stats.framesReceived - before.framesReceived);
    EXPECT_EQ(50u, stats.resultsQueued);
    EXPECT_EQ(50u, stats.resultsTaken);
    EXPECT_EQ(0u, stats.resultsDropped + stats.packetsDropped + stats.frameGaps + stats.reconnects);
    EXPECT_EQ(0u, stats.queueDepth);
    EXPECT_GE(stats.queueHighWater, 1u);
    EXPECT_EQ(previous, stats.lastFrameHostTime);
    EXPECT_EQ(50u, stats.fitSamples);
    // The tap saw every frame whole, and the device counted the same bytes.
    EXPECT_GE(tap.m_frames.load(), 50u);
    EXPECT_EQ(tap.m_frames.load(), tap.m_whole.load());
    EXPECT_EQ(tap.m_bytes.load(), stats.bytesReceived - before.bytesReceived);
    // The last frame's time stamp maps to about when it arrived (the stream was unpaced).
    unsigned long long mapped = 0;
    ASSERT_EQ(0, KtMapSensorTime(m_device, lastTimeStamp, &mapped));
    EXPECT_GE(mapped, start);
    EXPECT_LE(mapped, stats.lastFrameHostTime + 1000000000ull);
}

TEST_F(StreamHealthTest, MissedFramesPacketsWithoutResultAndAFullQueueAreCounted)
{
    OpenQuiet(LoopbackAddress("63.2"));
    // Frame indexes 0, 1, 4, 5, 9: five frames, 5 missed; the steps over the gaps are more
    // than twice the first step, so they are wrong time steps too.
    const uint32_t indexes[] = {0, 1, 4, 5, 9};
    for (uint32_t index : indexes)
        ASSERT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(1000 + 1000 * index, index)));
    Take(5);
    SKtStreamStats stats = Stats(m_device);
    EXPECT_EQ(5u, stats.framesReceived);
    EXPECT_EQ(5u, stats.frameGaps);
    EXPECT_EQ(5u, stats.resultsTaken);
    EXPECT_EQ(2u, stats.wrongTimeSteps);

    // A detect type without results: the packet is received and dropped.
    ASSERT_EQ(0, m_device->SwitchDetectType(5, nullptr, 0));
    ASSERT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(11000, 10)));
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    stats = Stats(m_device);
    EXPECT_EQ(6u, stats.framesReceived);
    EXPECT_EQ(1u, stats.packetsDropped);

    // A queue of three that the host does not empty: seven of ten results are dropped.
    ASSERT_EQ(0, KtSetResultQueueLimit(m_device, 3));
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(12000 + 1000 * i, 11 + i)));
    stats = Stats(m_device);
    EXPECT_EQ(7u, stats.resultsDropped);
    EXPECT_EQ(3u, stats.queueDepth);
    EXPECT_EQ(5u, stats.queueHighWater); // the first five waited together
    EXPECT_EQ(15u, stats.resultsQueued);
    EXPECT_EQ(5u, stats.frameGaps);

    // A time step more than twice the first is counted, with or without a notify interface.
    ASSERT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(12000 + 1000 * 9 + 5000, 21)));
    EXPECT_EQ(3u, Stats(m_device).wrongTimeSteps);
}

TEST_F(StreamHealthTest, ACutConnectionIsCountedOnceRepaired)
{
    OpenQuiet(LoopbackAddress("63.3"));
    ASSERT_EQ(0u, Stats(m_device).reconnects);
    m_sensor->DropClient();
    // The stop command finds the connection broken, connects again and is sent again.
    ASSERT_EQ(0, m_device->StopDetect());
    EXPECT_EQ(1u, Stats(m_device).reconnects);
}

TEST_F(StreamHealthTest, RefusedArgumentsAndASmallerRecordOfAnOlderHost)
{
    OpenQuiet(LoopbackAddress("63.4"));
    SKtStreamStats stats{};
    stats.size = 4;
    unsigned long long time = 0;
    const struct
    {
        const char* name;
        int code;
    } cases[] = {
        {"null device", KtGetStreamStats(nullptr, &stats)},
        {"size below the first fields", KtGetStreamStats(m_device, &stats)},
        {"null stats", KtGetStreamStats(m_device, nullptr)},
        {"null result", KtGetResultHostTime(nullptr, &time)},
        {"map without device", KtMapSensorTime(nullptr, 0, &time)},
        {"map to null", KtMapSensorTime(m_device, 0, nullptr)},
        {"tap of no device", KtSetFrameTap(nullptr, nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KT_E_ARGUMENT, c.code) << c.name;
    EXPECT_EQ(KT_E_DATA_MISSING, KtMapSensorTime(m_device, 0, &time)); // no frame yet

    // A host built with a shorter record gets exactly the fields it knows.
    ASSERT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(1000, 0)));
    unsigned char bytes[sizeof(SKtStreamStats) + 8];
    memset(bytes, 0x5A, sizeof bytes);
    SKtStreamStats* shorter = reinterpret_cast<SKtStreamStats*>(bytes);
    shorter->size = offsetof(SKtStreamStats, resultsQueued);
    ASSERT_EQ(0, KtGetStreamStats(m_device, shorter));
    EXPECT_EQ(1u, shorter->framesReceived);
    EXPECT_EQ(0x5A, bytes[offsetof(SKtStreamStats, resultsQueued)]);

    // A result of the stream carries its host time; one a factory makes directly does not.
    IKtDetectResult* result = nullptr;
    ASSERT_EQ(0, TakeResult(m_device, &result));
    EXPECT_EQ(0, KtGetResultHostTime(result, &time));
    KtSafeRelease(&result);
    const Bytes payload = ResultPayload(1000, 0);
    IKtMemBlock* block = nullptr;
    ASSERT_TRUE(m_memPool->GetMemBlock(static_cast<unsigned int>(payload.size()), &block));
    IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
    ASSERT_TRUE(block->LockMemory(memory));
    memcpy(memory.data, payload.data(), payload.size());
    block->UnLockMemory();
    IKtTavixResultDataMemBlock* data = nullptr;
    ASSERT_TRUE(KtCreateTavixDataMemBlock(block, 0, static_cast<unsigned int>(payload.size()), &data));
    IKtDetectFactory* factory = nullptr;
    ASSERT_TRUE(KtCreateDetectFactory(&factory));
    IKtDetectFactory::SKtCreateDetectResultParam param{};
    ASSERT_TRUE(factory->CreateDetectResult(eDetectLaser, data, m_surfacePool, param, &result));
    EXPECT_EQ(KT_E_DATA_MISSING, KtGetResultHostTime(result, &time));
    KtSafeRelease(&result);
    KtSafeRelease(&factory);
    KtSafeRelease(&data);
    KtSafeRelease(&block);
}

TEST_F(StreamHealthTest, AFastSensorClockWithJitterMapsToTheHostTimeOfItsFrames)
{
    // The sensor's clock runs 2000 ppm fast (a drift the short test can see) and its frames
    // leave up to 1.5 ms late, one in 40 by 15 ms; the frames are sent at 1 kHz for 1.2 s.
    constexpr double kPpm = 2000.0;
    constexpr unsigned int kFrames = 1200;
    OpenQuiet(LoopbackAddress("63.5"));
    std::mt19937 random(11);
    std::uniform_int_distribution<int> jitterUs(0, 1500);
    const unsigned long long start = KtHostTimeNow() + 2000000;
    std::vector<unsigned long long> capture(kFrames);
    std::vector<unsigned long long> sensorTime(kFrames);
    for (unsigned int i = 0; i < kFrames; ++i)
    {
        capture[i] = start + 1000000ull * i;
        const unsigned long long late = jitterUs(random) + (i % 40 == 39 ? 15000 : 0);
        while (KtHostTimeNow() < capture[i] + late * 1000)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // The frame was captured late before it is handed over, also when a busy host wakes
        // this loop later than asked: the delay the device sees is the one drawn.
        const unsigned long long earliest = i ? capture[i - 1] + 1000 : start;
        capture[i] = std::max<unsigned long long>(KtHostTimeNow() - late * 1000, earliest);
        const double sensorUs = (capture[i] - start) * 1e-3 * (1 + kPpm * 1e-6);
        const uint32_t raw = static_cast<uint32_t>(1000 + std::llround(sensorUs));
        ASSERT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(raw, i % 4096)));
        IKtDetectResult* result = nullptr;
        ASSERT_EQ(0, TakeResult(m_device, &result));
        sensorTime[i] = result->GetTimeStamp();
        KtSafeRelease(&result);
    }
    const SKtStreamStats stats = Stats(m_device);
    EXPECT_NEAR(kPpm, stats.driftPpm, 200.0);
    // Mapped times keep a constant distance to the capture times (the least delay seen),
    // within a bound far below the jitter, over the whole window.
    std::vector<long long> distance;
    for (unsigned int i = kFrames / 2; i < kFrames; ++i)
    {
        unsigned long long mapped = 0;
        ASSERT_EQ(0, KtMapSensorTime(m_device, sensorTime[i], &mapped));
        distance.push_back(static_cast<long long>(mapped) - static_cast<long long>(capture[i]));
    }
    const auto range = std::minmax_element(distance.begin(), distance.end());
    EXPECT_LT(*range.second - *range.first, 1000000) << "spread of mapped minus capture times (ns)";
    EXPECT_GT(*range.first, -1000000);
}
