// The detection stream: time stamp and frame index unwrapping for the clock variants, the
// result queue, the data callback path, the stream's start and stop rules, and the
// unsolicited packets that arrive while it runs.
#include <atomic>
#include <cstddef>

#include "KtStreamStats.h"
#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// The tests run a real device object against a simulated sensor and compare what the host gets
// with exact numbers. Where single counters matter, OpenQuiet starts a stream in which the sensor
// stays silent, and Feed then injects a hand-built packet and takes its result from the queue.
// Other tests let the simulator send a limited number of frames, or its own unsolicited reports,
// and wait for them to arrive. The device, the sensor and the simulated device come from the base
// fixture, and the unwrapping state lives as long as a stream, so cases that need a fresh start
// open a new device on an address of their own.
constexpr unsigned int kHeaderWord = 0x01000000u;

// Records the laser blocks a data callback receives.
class CBlockRecorder : public IKtEyeDeviceDataCallBack
{
public:
    // Runs on whichever thread delivers the packet, so the block is read first and the lock is
    // held just for the records. Both vectors grow under one lock, which keeps entry i of each
    // belonging to the same block.
    void OnAutoDetectBlock(IKtLaserEyeResultBlock* block) override
    {
        int count = 0;
        block->Get3DResult(eData3DPosition, count);
        std::lock_guard<std::mutex> guard(m_lock);
        m_timeStamps.push_back(block->GetTimeStamp());
        m_counts.push_back(count);
        m_changed.notify_all();
    }
    // Blocks that came before the call count too, since the condition looks at the total recorded
    // so far. Returns false if the total is still short after kWaitMs.
    bool WaitForBlocks(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                  [&] { return m_timeStamps.size() >= count; });
    }
    // Returns a copy, so a test can walk the list while further blocks are still being recorded.
    std::vector<unsigned long long> TimeStamps()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_timeStamps;
    }
    std::vector<int> Counts()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_counts;
    }

private:
    std::mutex m_lock; // guards the records
    std::condition_variable m_changed;
    std::vector<unsigned long long> m_timeStamps;
    std::vector<int> m_counts;
};

// A streamed result payload: the time header with the raw counters and one point.
Bytes ResultPayload(uint32_t rawTimeStamp, uint32_t rawFrameIndex)
{
    // Six 4-byte words and three 8-byte doubles make 48 bytes. The queue's byte limit test derives
    // its limit from this size.
    Bytes payload;
    for (uint32_t word : {kHeaderWord, rawTimeStamp, rawFrameIndex, 1u, 0u, 0u})
    {
        Bytes bytes = Le32(word);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    for (double value : {1.0, 2.0, 3.0})
    {
        Bytes bytes = ToBytes(value);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    return payload;
}

// Gives the tests exact control over the raw counters. Its helpers check with gtest macros, and a
// failed ASSERT inside a helper leaves that helper alone: the calling test carries on.
class StreamTest : public DeviceTest
{
protected:
    // Opens a device of clockVariant whose sensor accepts the stream commands but sends no
    // frames: the test hands the device its packets itself.
    void OpenQuiet(const std::string& address, unsigned int clockVariant)
    {
        SSimDeviceConfig config;
        config.clockVariant = clockVariant;
        OpenDevice(address, config, 0x110 | clockVariant);
        // Replaces the sensor's handling of the command that both starts and stops the stream: it
        // is answered, but no frames follow. The answer still comes from the script, so a test can
        // make a start or stop fail with SetScript.
        m_sensor->SetHandler(8, 7, 3, [](CSimSensor& sensor, const SSimFrame& request) {
            sensor.Answer(request, sensor.TakeScript(request));
        });
        // The detect type has to be chosen before the start, because stream packets without one
        // are dropped and Feed would then time out.
        ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
        ASSERT_EQ(0, m_device->StartDetect(0));
    }

    // Feeds one frame and takes its result: (time stamp, frame index).
    std::pair<unsigned long long, unsigned long long> Feed(uint32_t rawTimeStamp, uint32_t rawFrameIndex)
    {
        // The result taken below is the oldest in the queue, so it belongs to this packet only if
        // the queue was empty before. Tests that inject without taking must drain the queue before
        // they call Feed.
        EXPECT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(rawTimeStamp, rawFrameIndex)));
        IKtDetectResult* result = nullptr;
        int taken = m_device->GetAutoDetectResult(&result, kWaitMs);
        EXPECT_EQ(0, taken);
        // The failure is already recorded; returning zeros here avoids reading through a null
        // result.
        if (taken != 0)
            return {0, 0};
        // Both values are copied out before the release, as the result may be gone after it.
        std::pair<unsigned long long, unsigned long long> out(result->GetTimeStamp(), result->GetFrameIndex());
        KtSafeRelease(&result);
        return out;
    }

    // Builds the exact log text to search for, with the device pointer as the first argument. A
    // format with fewer placeholders is fine: surplus arguments are ignored, which is how the
    // prefix for CountPrefix is made.
    std::string Line(const char* format, unsigned int first, unsigned int second)
    {
        char line[160];
        snprintf(line, sizeof(line), format, static_cast<void*>(m_device), first, second);
        return line;
    }
};

// In the first case the counter goes from 0x7FFF0 to 0x10. The wrap adds 0x7FFFF - 0x7FFF0 = 0xF
// and the new value 0x10, so the stamp grows by 0x1F. In the last case 0xFFFFFF00 ticks of 20 ns
// are 85899340.8 microseconds, expected as 85899341, so the conversion rounds to nearest. The wrap
// then adds 0xFF + 0x100 = 0x1FF ticks, about 10 microseconds.
TEST_F(StreamTest, TimeStampsUnwrapForEachClockVariant)
{
    struct SCase
    {
        unsigned int variant;
        std::vector<uint32_t> raw;
        std::vector<unsigned long long> micros;
    };
    const SCase cases[] = {
        {2, {0x7FFF0, 0x10, 0x30}, {0x7FFF0, 0x7FFF0 + 0x1F, 0x7FFF0 + 0x3F}}, // wrap counts one tick less
        {1, {1000, 2000, 3000}, {20, 40, 60}},                                  // 20 ns per tick
        {0, {1, 2, 4}, {1000000, 2000000, 4000000}},                           // 1 s per tick
        {7, {1, 2, 3}, {1000000, 2000000, 3000000}},                           // unknown variants count as 0
        {1, {0xFFFFFF00, 0x100}, {85899341, 85899351}},                        // 32-bit wrap: 0x1FF ticks
    };
    int index = 0;
    for (const SCase& c : cases)
    {
        OpenQuiet("127.41.5." + std::to_string(++index), c.variant);
        for (size_t i = 0; i < c.raw.size(); ++i)
            EXPECT_EQ(c.micros[i], Feed(c.raw[i], static_cast<uint32_t>(i)).first) << c.variant << " frame " << i;
        // Unwrapping depends on the frames before, so each case gets a new device. The closing
        // SetUp also leaves a live fixture for the TearDown that gtest runs after the test.
        TearDown();
        SetUp();
    }
}

// With protocol version 2 the stamps still advance by ticksPerFrame from firstTimeStamp, but there
// is no frame index to unwrap: it stays 0 for all five frames.
TEST_F(StreamTest, OlderSensorsCarryTheTimeStampInTheUniqueId)
{
    SSimDeviceConfig config;
    config.protocolVersion = 2;
    config.clockVariant = 2;
    config.framesPerSecond = 0;
    config.streamFrameLimit = 5;
    OpenDevice("127.41.5.19", config, 0x112);
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    ASSERT_EQ(0, m_device->StartDetect(0));
    for (uint64_t frame = 0; frame < config.streamFrameLimit; ++frame)
    {
        IKtDetectResult* result = nullptr;
        ASSERT_EQ(0, m_device->GetAutoDetectResult(&result, kWaitMs)) << frame;
        EXPECT_EQ(config.firstTimeStamp + frame * config.ticksPerFrame, result->GetTimeStamp()) << frame;
        EXPECT_EQ(0u, result->GetFrameIndex()) << frame;
        // The cast adds no reference: laser points into the same object and is valid until result
        // is released.
        IKtDetectLaserResult* laser = dynamic_cast<IKtDetectLaserResult*>(result);
        int count = 0;
        ASSERT_NE(nullptr, laser);
        laser->Get3DResult(eData3DPosition, count);
        EXPECT_EQ(64, count);
        KtSafeRelease(&result);
    }
    EXPECT_EQ(0, m_device->StopDetect());
}

// The index counts modulo 4096, so raw 0 after 4095 becomes 4096 and raw 1 becomes 4097. The time
// stamps rise by an even 1000 to keep the clock out of the picture.
TEST_F(StreamTest, FrameIndexUnwrapsAtItsRange)
{
    OpenQuiet("127.41.5.20", 2);
    const uint32_t raw[] = {4094, 4095, 0, 1};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(4094u + i, Feed(1000 * (i + 1), raw[i]).second) << i;
}

// The first step, 1000 ticks, is the yardstick for a step back. Going from 12000 to 11500 is half
// a step, so the stamp follows it down and the event is logged. Going from 31500 to 11500 is
// twenty steps and counts as a wrap: 31500 + 11500 + (524287 - 31500) = 535787.
TEST_F(StreamTest, CounterThatStepsBackIsFollowedAndALongStepBackIsAWrap)
{
    CTestLogCapture log;
    OpenQuiet("127.41.5.21", 2);
    EXPECT_EQ(10000u, Feed(10000, 0).first);
    EXPECT_EQ(11000u, Feed(11000, 1).first);
    EXPECT_EQ(12000u, Feed(12000, 2).first);
    EXPECT_EQ(11500u, Feed(11500, 3).first);
    // The search text has the previous stamp first and the new one second. The blank and the line
    // ending are part of the logged text and have to match.
    EXPECT_EQ(1u, log.Count(Line("Device %p: ErrorData TimeStamp %u, OriTimeStamp %u \r\n", 12000, 11500)));
    EXPECT_EQ(31500u, Feed(31500, 4).first);
    // 20000 ticks back are 20 first steps: taken for a counter that wrapped forwards.
    const unsigned long long wrapped = 31500ull + (11500u + (0x7FFFFu - 31500u));
    EXPECT_EQ(wrapped, Feed(11500, 5).first);
}

// Steps are measured against the first one, 1000 ticks, and a report needs more than twice that.
// It also needs a notify interface: without one, the long step leaves no log line either.
TEST_F(StreamTest, StepFarLongerThanTheFirstIsReportedToTheHost)
{
    CTestLogCapture log;
    OpenQuiet("127.41.5.22", 2);
    CNotifyRecorder* notify = new CNotifyRecorder();
    Feed(1000, 0);
    Feed(2000, 1); // first step: 1000 ticks
    Feed(4500, 2); // 2500: more than twice, but no notify interface yet
    EXPECT_EQ(0u, log.CountPrefix(Line("Device %p: ErrorTimeStamp", 0, 0)));
    m_device->SetNotify(notify);
    Feed(6500, 3); // 2000: not more than twice
    EXPECT_TRUE(notify->Statuses().empty());
    // The step before this one was 2000, so 2500 would pass if steps were compared with their
    // predecessor. The report shows that the first step remains the reference.
    Feed(9000, 4); // 2500
    // Both numbers are the stamp of the long step itself, not the 6500 before it.
    EXPECT_EQ(1u, log.Count(Line("Device %p: ErrorTimeStamp %u OriTimeStamp %u", 9000, 9000)));
    ASSERT_EQ(1u, notify->Statuses().size());
    EXPECT_EQ(eDeviceWrongTimeStamp, notify->Statuses()[0]);
    // The device lets go of the recorder before the test gives up its own reference.
    m_device->SetNotify(nullptr);
    KtSafeRelease(&notify);
}

// An open device with a detect type but no started stream refuses the packet with an error code
// and queues nothing. The out pointer stays null when the wait times out.
TEST_F(StreamTest, PacketsOutsideAStreamAreIgnored)
{
    OpenDevice("127.41.5.23");
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    EXPECT_EQ(KT_E_ARGUMENT, Inject(SKtCommand(5, 6, 4), ResultPayload(1, 1)));
    IKtDetectResult* result = nullptr;
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetAutoDetectResult(&result, 50));
    EXPECT_EQ(nullptr, result);
}

TEST_F(StreamTest, UnreadablePacketsAreDroppedAndTheStreamGoesOn)
{
    OpenQuiet("127.41.5.24", 2);
    Feed(1000, 0);
    // A payload that claims more bytes than its frame has. (A frame whose head does not
    // parse never reaches the device: the channel drops it.)
    std::vector<unsigned char> frame;
    const Bytes payload = ResultPayload(2000, 1);
    CKtPackageParser::AppendFrame(SKtCommand(5, 6, 4), payload.data(), static_cast<unsigned int>(payload.size()), frame);
    IKtMemBlock* block = nullptr;
    ASSERT_TRUE(m_memPool->GetMemBlock(static_cast<unsigned int>(frame.size()), &block));
    IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
    ASSERT_TRUE(block->LockMemory(memory));
    memcpy(memory.data, frame.data(), frame.size());
    // The data pointer already stands behind the frame header, yet the length given is that of the
    // whole frame. The claimed end therefore lies g_nKtFrameHeaderSize bytes past the real one.
    SKtProcFunParam tooLong = {block, memory.data + g_nKtFrameHeaderSize, static_cast<int>(frame.size())};
    // An unreadable packet is dropped without an error code. The block stays locked during the
    // call because memory.data points into it.
    EXPECT_EQ(0, m_device->OnTransData(SKtCommand(5, 6, 4), tooLong));
    block->UnLockMemory();
    KtSafeRelease(&block);
    // Nothing was queued: the wait runs its whole time-out.
    IKtDetectResult* result = nullptr;
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetAutoDetectResult(&result, 50));
    EXPECT_EQ(nullptr, result);
    // The same counters in a well-formed packet are accepted, so the dropped one did not end the
    // stream.
    EXPECT_EQ(2000u, Feed(2000, 1).first);
}

TEST_F(StreamTest, StartAndStopRules)
{
    OpenQuiet("127.41.5.25", 2);
    Inject(SKtCommand(5, 6, 4), ResultPayload(100, 0));
    Inject(SKtCommand(5, 6, 4), ResultPayload(200, 1));
    // A second start is refused and the running stream is left as it was, so the stop that follows
    // succeeds.
    EXPECT_EQ(KT_E_STREAMING, m_device->StartDetect(0));
    ASSERT_EQ(0, m_device->StopDetect());
    // Stopping leaves the queue; the results are still taken in order.
    IKtDetectResult* result = nullptr;
    ASSERT_EQ(0, m_device->GetAutoDetectResult(&result, kWaitMs));
    EXPECT_EQ(100u, result->GetTimeStamp());
    KtSafeRelease(&result);
    // Starting again discards the rest and restarts the time stamps.
    ASSERT_EQ(0, m_device->StartDetect(0));
    // The packet stamped 200 was still queued at the restart; the time-out shows it was discarded.
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetAutoDetectResult(&result, 50));
    EXPECT_EQ(50u, Feed(50, 0).first);

    // The sensor's status code comes back unchanged from the call. Start and stop use the same
    // command, so this one script serves to fail either of them.
    SSimScript failing;
    failing.statusCode = 6;
    m_sensor->SetScript(8, 7, 3, failing);
    EXPECT_EQ(6, m_device->StopDetect());
    // A stop that the sensor refuses leaves the device streaming, and the host can try again.
    EXPECT_TRUE(m_device->IsAutoDetecting());
    m_sensor->SetScript(8, 7, 3, SSimScript());
    EXPECT_EQ(0, m_device->StopDetect());
    EXPECT_FALSE(m_device->IsAutoDetecting());
    // A refused start leaves the stream idle.
    m_sensor->SetScript(8, 7, 3, failing);
    EXPECT_EQ(6, m_device->StartDetect(0));
    EXPECT_FALSE(m_device->IsAutoDetecting());
    EXPECT_EQ(KT_E_ARGUMENT, Inject(SKtCommand(5, 6, 4), ResultPayload(100, 0)));
}

// BeginGetAutoDetect starts the stream itself and EndGetAutoDetect stops it. No detect type is
// selected for the first part: the callback gets its laser blocks without one, while queued
// results need it.
TEST_F(StreamTest, DataCallbackReceivesLaserBlocksInsteadOfTheQueue)
{
    SSimDeviceConfig config;
    config.clockVariant = 2;
    config.streamFrameLimit = 10;
    config.framesPerSecond = 0;
    OpenDevice("127.41.5.26", config, 0x112);
    // The recorder lives on the stack, so the callback has to be ended before the test returns.
    CBlockRecorder recorder;
    ASSERT_EQ(0, m_device->BeginGetAutoDetect(&recorder, nullptr));
    ASSERT_TRUE(recorder.WaitForBlocks(10));
    ASSERT_EQ(0, m_device->EndGetAutoDetect());
    std::vector<unsigned long long> stamps = recorder.TimeStamps();
    for (size_t i = 0; i < stamps.size(); ++i)
        EXPECT_EQ(config.firstTimeStamp + i * config.ticksPerFrame, stamps[i]) << i;
    for (int count : recorder.Counts())
        EXPECT_EQ(64, count);
    IKtDetectResult* result = nullptr;
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetAutoDetectResult(&result, 50));

    // After the callback is gone, streamed frames are queued as results (of the detect type).
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    ASSERT_EQ(0, m_device->StartDetect(0));
    ASSERT_EQ(0, m_device->GetAutoDetectResult(&result, kWaitMs));
    KtSafeRelease(&result);
    ASSERT_EQ(0, m_device->StopDetect());
    // The second stream sent frames as well, and the count is still 10: the device no longer calls
    // the recorder after EndGetAutoDetect.
    EXPECT_EQ(10u, recorder.TimeStamps().size());
}

// The return code alone does not tell whether the callback is in use: despite KT_E_STREAMING,
// packets of the running stream go to the recorder from then on. EndGetAutoDetect is therefore
// still needed.
TEST_F(StreamTest, BeginWhileStreamingIsRefusedButTakesTheCallback)
{
    OpenQuiet("127.41.5.27", 2);
    CBlockRecorder recorder;
    EXPECT_EQ(KT_E_STREAMING, m_device->BeginGetAutoDetect(&recorder, nullptr));
    EXPECT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(700, 0)));
    // No wait is needed, because an injected packet reaches the callback before Inject returns.
    ASSERT_EQ(1u, recorder.TimeStamps().size());
    EXPECT_EQ(700u, recorder.TimeStamps()[0]);
    EXPECT_EQ(1, recorder.Counts()[0]);
    ASSERT_EQ(0, m_device->EndGetAutoDetect());
}

TEST_F(StreamTest, ObjectReportsAndRebarResultsReachTheHostWhileStreaming)
{
    OpenQuiet("127.41.5.28", 2);
    CNotifyRecorder* notify = new CNotifyRecorder();
    CDataRecorder data;
    m_device->SetNotify(notify);
    m_device->SetCallBack(&data);
    ASSERT_TRUE(m_simDevice->SendObjectReport(true, Bytes{1, 2}));
    ASSERT_TRUE(m_simDevice->SendObjectReport(false, Bytes{3}));
    ASSERT_TRUE(data.WaitForCalls(2));
    // The data callback and the status notification are separate calls, so two data calls do not
    // prove that the second status has arrived. The exact count below relies on this wait.
    EXPECT_TRUE(notify->WaitFor(eDeviceObjectLeft));
    std::vector<CDataRecorder::SCall> calls = data.Calls();
    EXPECT_EQ(eDeviceDataObjectCome, calls[0].type);
    EXPECT_EQ((Bytes{1, 2}), calls[0].data);
    EXPECT_EQ(eDeviceDataObjectLeave, calls[1].type);
    std::vector<EKtDeviceWorkStatus> statuses = notify->Statuses();
    ASSERT_EQ(2u, statuses.size());
    EXPECT_EQ(eDeviceObjectArrived, statuses[0]);
    EXPECT_EQ(eDeviceObjectLeft, statuses[1]);

    // A rebar result in the protocol 3 layout: count, value, one short item, blocks.
    Bytes rebar = Le32(1);
    Bytes value = Le32(0xABCD);
    rebar.insert(rebar.end(), value.begin(), value.end());
    rebar.resize(rebar.size() + 48 + 104 + 56, 0);
    // Byte 8 is the first one after the two leading words. The value is little-endian, so setting
    // this byte to 5 in the zeroed rest makes the whole field 5.
    rebar[8] = 5; // value0 of the item
    ASSERT_TRUE(m_simDevice->SendRebarResult(rebar));
    SKtRebarResult copy;
    // The test polls for the rebar result, for up to 500 times 5 ms. The marker 0xABCD tells the
    // sent result from an empty copy.
    for (int attempt = 0; attempt < 500 && copy.resultValue != 0xABCD; ++attempt)
    {
        KtSleep(5);
        m_device->GetRebarResult(copy);
    }
    EXPECT_EQ(0xABCDu, copy.resultValue);
    ASSERT_EQ(1u, copy.items.size());
    EXPECT_EQ(5u, copy.items[0].value0);
    // The bytes sent after value0 are all zero, so -1 cannot come from the packet: the host fills
    // it in for the short item.
    EXPECT_EQ(-1.0f, copy.items[0].value2);
    EXPECT_EQ(1u, copy.positions.size());
    EXPECT_EQ(nullptr, copy.image);
    m_device->SetCallBack(nullptr);
    m_device->SetNotify(nullptr);
    KtSafeRelease(&notify);
}
}

TEST_F(StreamTest, FullQueueDropsTheOldestResultsAndCountsThem)
{
    // With 48 bytes a packet the byte limit is 2 * 48 + 24 = 120: two packets take 96 and fit, a
    // third would make 144. In both cases 100, 200 and 300 are dropped and 400 and 500 remain.
    const size_t packetBytes = ResultPayload(100, 0).size();
    struct SCase
    {
        const char* name;
        const char* address;
        unsigned int results;    // count limit, or 0 to keep the default
        unsigned long long bytes; // byte limit, or 0 to keep the default
    };
    // Either limit keeps the two newest of five: two results, or room for two packets and a half.
    const SCase cases[] = {
        {"count", "127.41.5.29", 2, 0},
        {"bytes", "127.41.5.32", 0, 2 * packetBytes + packetBytes / 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenQuiet(c.address, 2);
        // Zero is refused by both setters, so here it can stand for leaving a limit alone.
        if (c.results)
        {
            ASSERT_EQ(0, KtSetResultQueueLimit(m_device, c.results));
        }
        if (c.bytes)
        {
            ASSERT_EQ(0, KtSetResultQueueByteLimit(m_device, c.bytes));
        }
        for (uint32_t i = 0; i < 5; ++i)
            ASSERT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(100 * (i + 1), i)));
        unsigned long long dropped = 0;
        ASSERT_EQ(0, KtGetDroppedResultCount(m_device, &dropped));
        EXPECT_EQ(3u, dropped);
        for (unsigned long long expected : {400u, 500u})
        {
            IKtDetectResult* result = nullptr;
            ASSERT_EQ(0, m_device->GetAutoDetectResult(&result, kWaitMs));
            EXPECT_EQ(expected, result->GetTimeStamp());
            KtSafeRelease(&result);
        }
        // The next case opens its own sensor and device.
        KtSafeRelease(&m_device);
        // This also runs after the last case, so the fixture's own TearDown finds nothing left to
        // close.
        m_sensor->Stop();
        m_simDevice.reset();
        m_sensor.reset();
    }
}

// The device here is created but never opened: the settings are checked and accepted without a
// connection. A limit of 0 is an error, while the largest possible command time-out is allowed.
TEST_F(StreamTest, HostSettingsRefuseMissingDevicesAndArguments)
{
    unsigned long long dropped = 0;
    EXPECT_EQ(KT_E_ARGUMENT, KtSetDeviceCommandTimeout(nullptr, 10));
    EXPECT_EQ(KT_E_ARGUMENT, KtSetResultQueueLimit(nullptr, 10));
    EXPECT_EQ(KT_E_ARGUMENT, KtSetResultQueueByteLimit(nullptr, 10));
    EXPECT_EQ(KT_E_ARGUMENT, KtGetDroppedResultCount(nullptr, &dropped));
    EXPECT_EQ(KT_E_ARGUMENT, KtEnableStreamRecovery(nullptr, true));
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.5.30")));
    EXPECT_EQ(KT_E_ARGUMENT, KtSetResultQueueLimit(m_device, 0));
    EXPECT_EQ(KT_E_ARGUMENT, KtSetResultQueueByteLimit(m_device, 0));
    EXPECT_EQ(KT_E_ARGUMENT, KtGetDroppedResultCount(m_device, nullptr));
    EXPECT_EQ(0, KtSetDeviceCommandTimeout(m_device, 0xFFFFFFFFu));
    EXPECT_EQ(0, KtEnableStreamRecovery(m_device, true));
}

// OpenQuiet would select a detect type, so the quiet sensor is set up by hand. Each packet is
// still accepted with 0, and three dropped packets leave one warning, not three.
TEST_F(StreamTest, PacketsOfAStreamWithoutADetectTypeAreDroppedWithOneWarning)
{
    CTestLogCapture log(KtLogUtils::eLogWarning);
    OpenDevice("127.41.5.31", SSimDeviceConfig(), 0x112);
    m_sensor->SetHandler(8, 7, 3, [](CSimSensor& sensor, const SSimFrame& request) {
        sensor.Answer(request, sensor.TakeScript(request));
    });
    ASSERT_EQ(0, m_device->StartDetect(0));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(0, Inject(SKtCommand(5, 6, 4), ResultPayload(100 * (i + 1), i)));
    IKtDetectResult* result = nullptr;
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetAutoDetectResult(&result, 50));
    char line[160];
    snprintf(line, sizeof(line),
             "Device %p: stream data dropped: no detect type selected (call SwitchDetectType before StartDetect)\n",
             static_cast<void*>(m_device));
    EXPECT_EQ(1u, log.Count(line));
}

TEST_F(StreamTest, ObjectReportsWhileNothingRunsReachNoOneAndAreCounted)
{
    OpenDevice("127.41.5.40");
    CDataRecorder data;
    m_device->SetCallBack(&data);
    // Each call fills a fresh record. The size has to be set beforehand, as it tells the library
    // how much of the record the caller knows.
    const auto undelivered = [&] {
        SKtStreamStats stats{};
        stats.size = sizeof(stats);
        EXPECT_EQ(0, KtGetStreamStats(m_device, &stats));
        return stats.objectReportsUndelivered;
    };
    ASSERT_TRUE(m_simDevice->SendObjectReport(true, Bytes{1}));
    ASSERT_TRUE(m_simDevice->SendObjectReport(false, Bytes{2}));
    // The reports arrive on their own time, so the counter is polled for up to 1000 times 2 ms.
    for (int attempt = 0; attempt < 1000 && undelivered() < 2; ++attempt)
        KtSleep(2);
    EXPECT_EQ(2u, undelivered());
    // A command's answer comes after both reports: they were not held back for it.
    EXPECT_TRUE(m_device->CheckOnline());
    EXPECT_TRUE(data.Calls().empty());
    // A record of an older host, which ends before the counter, is filled up to its size.
    SKtStreamStats older{};
    // The size ends just before the counter, and the 77 put there is a marker. It must survive the
    // call, which proves that nothing is written past the stated size.
    older.size = offsetof(SKtStreamStats, objectReportsUndelivered);
    older.objectReportsUndelivered = 77;
    EXPECT_EQ(0, KtGetStreamStats(m_device, &older));
    EXPECT_EQ(77u, older.objectReportsUndelivered);
    // The count survives a new connection.
    m_device->Close();
    SKtTavixOpenParam param = {640, 480, 0, 7};
    ASSERT_EQ(0, m_device->Open(&param));
    // The counter belongs to the device object, not to the connection, so closing and opening
    // again does not reset it.
    EXPECT_EQ(2u, undelivered());
    m_device->SetCallBack(nullptr);
}
