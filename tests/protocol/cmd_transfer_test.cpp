// The command channel against the emulated sensor over loopback: the exchange under
// both kinds of tracking, time-outs, broken connections, reconnection, receive-all mode
// and the sensor's state and exception reports.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KtKernel.h"
#include "KtMemory.h"
#include "KtResultCodes.h"
#include "protocol/KtPackageParser.h"
#include "protocol/KtTavixCmdTransfer.h"
#include "support/TestBytes.h"
#include "support/TestLogCapture.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
// Upper bound in milliseconds for waits on another thread. The recorder's waits return as soon as
// their condition holds, so a passing test does not spend it there.
constexpr unsigned int kWaitMs = 5000;
// Used as the time-out where only the sensor or a break should end the wait: a result of
// KT_E_BROKEN then cannot be a time-out in disguise.
constexpr unsigned int kNoLimit = 0xFFFFFFFF;

// Plays the device: records delivered packets and work statuses.
class CRecordingDevice : public IKtCmdTransferCallBack
{
public:
    // The payload is a copy, because param.data points into the frame's block, which is unlocked
    // before the packet is recorded.
    struct SPacket
    {
        SKtCommand cmd;
        Bytes payload;
    };

    // Flush reports (state kind 3, sub-kind from 1000) are scaffolding and not recorded.
    int OnTransData(const SKtCommand& cmd, const SKtProcFunParam& param) override
    {
        // Stays zero for packets that are not 12-byte 1/16 reports, so the check below lets those
        // through to the records.
        uint32_t report[3] = {0, 0, 0};
        if (cmd.group == 1 && cmd.item == 16 && param.length == 12)
            memcpy(report, param.data, sizeof(report));
        // The first Flush sends 3, 1001, 0 and is dropped here; a report such as 3, 9, 8 would be
        // recorded if it were delivered.
        if (report[0] == 3 && report[1] >= 1000)
            return 0;
        // The payload lies inside the frame's block.
        IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
        // Checks that the packet was handed over in place: a 4-byte payload sits at byte 20 of a
        // 28-byte block, with only the closing tag behind it.
        EXPECT_TRUE(param.block->LockMemory(lock));
        EXPECT_EQ(param.data, lock.data + g_nKtFrameHeaderSize);
        EXPECT_EQ(static_cast<uint64_t>(param.length) + g_nKtFrameOverhead, lock.size);
        param.block->UnLockMemory();
        // Taken only after the block is unlocked, so the two locks are never held together. The
        // records need it because the test thread reads them while packets still come in.
        std::lock_guard<std::mutex> guard(m_lock);
        m_packets.push_back({cmd, Bytes(param.data, param.data + param.length)});
        m_changed.notify_all();
        return 0;
    }
    // Keeps statuses in the order of arrival. The notification wakes WaitForStatuses, which one
    // test calls from inside a log sink.
    void OnNotifyDeviceWorkStatus(EKtDeviceWorkStatus status) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_statuses.push_back(status);
        m_changed.notify_all();
    }

    // Returns a copy made under the lock, so a test can walk through it while the channel goes on
    // delivering.
    std::vector<SPacket> Packets()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_packets;
    }
    std::vector<EKtDeviceWorkStatus> Statuses()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_statuses;
    }
    // Waits until at least count packets have been recorded since the last Clear and returns false
    // after kWaitMs. The condition is tested before sleeping, so packets that came before the call
    // count too.
    bool WaitForPackets(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                  [&] { return m_packets.size() >= count; });
    }
    // Works like WaitForPackets, for statuses. The lock is given up during the wait; otherwise the
    // notifying thread could not add the status waited for.
    bool WaitForStatuses(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                  [&] { return m_statuses.size() >= count; });
    }
    // Empties both records but cannot hold back a report still on its way. Tests that compare
    // records per step therefore let Flush finish the previous step before they clear.
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_packets.clear();
        m_statuses.clear();
    }

private:
    std::mutex m_lock; // guards the records
    // Shared by both kinds of record, hence notify_all: waking a single waiter could pick the one
    // whose condition has not changed.
    std::condition_variable m_changed;
    std::vector<SPacket> m_packets;
    std::vector<EKtDeviceWorkStatus> m_statuses;
};

// The format must hold exactly one conversion, %p; other numbers are written out in the text, as
// in "Device %p: Temperature 41". Text beyond 255 characters is cut off.
std::string DeviceLine(const char* format, const void* device)
{
    char line[256];
    snprintf(line, sizeof(line), format, device);
    return line;
}

// Gives each test its own pool, recorder, emulator and channel. The port is the same throughout,
// so the tests are kept apart by their loopback addresses; a new test needs an address that no
// other uses.
class CmdTransferTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(KtCreateMemBlockPool(&m_pool)); }
    // Releases the channel before the emulator it talks to and the pool it was created with. The
    // recorder is a fixture member and still exists at that point, so a last callback has a
    // target. The channel is null here in a test that never called Open.
    void TearDown() override
    {
        KtSafeRelease(&m_channel);
        m_sensor.reset();
        KtSafeRelease(&m_pool);
    }

    // Starts an emulator on address and opens a channel of protocolVersion to it; a test
    // wraps it in ASSERT_NO_FATAL_FAILURE, so that a failure here ends the test.
    void Open(const std::string& address, unsigned int protocolVersion = 3)
    {
        // Kept for the tests that compare the reconnection log lines, which name the address.
        m_address = address;
        m_sensor.reset(new CSimSensor(address));
        ASSERT_TRUE(m_sensor->Start());
        // Creating the channel connects at once, so the emulator must already be listening;
        // without a listener the creation fails, as CreationFailsWithoutSensor shows.
        ASSERT_TRUE(CKtTavixCmdTransfer::CreateInstance(m_pool, address.c_str(), CSimSensor::kPort, protocolVersion,
                                                        &m_channel));
        // Registered before the test sends anything, so that the packets of the first command are
        // recorded and the log lines carry this device's pointer.
        m_channel->Register(&m_device);
        // A TCP connect can complete before the other side has accepted it. Tests that let the
        // sensor speak first need the accepted client, so the test waits for it here.
        ASSERT_TRUE(m_sensor->WaitForClient(kWaitMs));
    }

    // Blocks until the command has its result. An empty payload goes out as a null pointer with
    // length 0, since data() of an empty vector may or may not be null.
    int Send(EKtTavixDeviceCmd cmd, unsigned int timeout = kNoLimit, Bytes payload = Bytes())
    {
        return m_channel->SendData(cmd, payload.empty() ? nullptr : payload.data(),
                                   static_cast<unsigned int>(payload.size()), timeout);
    }

    // Sends a state report that logs a known line and waits for it: everything the
    // sensor sent before it has then been handled.
    void Flush()
    {
        // A new number for each call, starting at 1001, makes the log line unique; with a repeated
        // number the wait would be satisfied by the line of an earlier flush. Numbers from 1000
        // upwards are also what the recorder leaves out.
        ++m_flushes;
        ASSERT_TRUE(m_sensor->SendStateReport(3, 1000 + m_flushes, 0));
        char line[128];
        snprintf(line, sizeof(line), "Device %p: Status %d, Value 0", static_cast<void*>(&m_device), 1000 + m_flushes);
        ASSERT_TRUE(m_log.WaitFor(line, kWaitMs));
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    CTestLogCapture m_log;
    CRecordingDevice m_device;
    IKtRandomMemBlockPool* m_pool = nullptr;
    std::unique_ptr<CSimSensor> m_sensor;
    // The fixture holds this reference: Open fills it and TearDown releases it.
    CKtTavixCmdTransfer* m_channel = nullptr;
    std::string m_address;
    int m_flushes = 0;
};

// The full exchange: reply, begin, two data packets, end. Under unique-id tracking the
// device gets the packets between begin and end and the end report; under the older
// tracking the reply and the begin report as well.
class CmdTransferExchangeTest : public CmdTransferTest, public ::testing::WithParamInterface<unsigned int>
{
};

// Runs once per protocol version with the same script. Only the expected packets and the id in the
// answers depend on the version.
TEST_P(CmdTransferExchangeTest, DeliversTheCommandsPacketsAndReturnsItsStatus)
{
    const unsigned int version = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open("127.32.1." + std::to_string(version), version));
    SSimScript script;
    // A payload unlike those of the data packets. With unique ids the reply must not reach the
    // device at all, and the packet count below would show it.
    script.replyPayload = {0xAA};
    script.dataPackets.resize(2);
    script.dataPackets[0].payload = {1};
    script.dataPackets[1].payload = {2, 2};
    script.protocolVersion = version;
    m_sensor->SetScript(eCmdSetFrameRate, script);

    ASSERT_EQ(Send(eCmdSetFrameRate, kNoLimit, Le32(30)), KT_OK);

    const std::vector<SSimFrame> frames = m_sensor->Frames();
    ASSERT_EQ(frames.size(), 1u);
    // The channel chooses the id, so the test reads it from the frame the sensor received.
    const unsigned int uniqueId = frames[0].command.uniqueId;
    // The third word packs the triple as group, action, item: 6, 1 and 17 give 0x06010011. The
    // length word counts only the 4 payload bytes, while the whole frame has 28.
    EXPECT_EQ(frames[0].bytes, Concat({{'c', 'm', 'd', 's'}, Le32(uniqueId), Le32(0x06010011), Le32(0xFFFFFFFF),
                                       Le32(4), Le32(30), {'c', 'm', 'd', 'e'}}));

    // Under the older tracking the answers carry id 0, so they cannot be matched to a command by
    // id.
    const unsigned int answerId = version >= 3 ? uniqueId : 0;
    std::vector<SKtCommand> expected;
    // Two more packets are expected here, the reply and the begin report, which makes five instead
    // of three.
    if (version < 3)
    {
        expected.push_back(SKtCommand(6, 17, 6, answerId));
        expected.push_back(SKtCommand(9, 2, 6, answerId));
    }
    expected.push_back(SKtCommand(6, 17, 6, answerId));
    expected.push_back(SKtCommand(6, 17, 6, answerId));
    expected.push_back(SKtCommand(9, 3, 6, answerId));
    const std::vector<CRecordingDevice::SPacket> packets = m_device.Packets();
    ASSERT_EQ(packets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(packets[i].cmd == expected[i]) << "packet " << i;
    // Indexed from the end because the last three packets are the same for both versions: with
    // five packets the data are at 2 and 3, with three at 0 and 1.
    EXPECT_EQ(packets[packets.size() - 3].payload, Bytes{1});
    EXPECT_EQ(packets[packets.size() - 2].payload, (Bytes{2, 2}));
    // The end report's payload is the command's status code, here 0.
    EXPECT_EQ(packets.back().payload, Le32(0));

    const void* device = &m_device;
    char sent[128];
    snprintf(sent, sizeof(sent), "Device: %p Send Cmd Group 6 Item 17 Action 1 %u", device, uniqueId);
    EXPECT_TRUE(m_log.Contains(sent));
    EXPECT_TRUE(m_log.Contains(DeviceLine("Device %p: ==> Begin Execute Command", device)));
    // Logged after the sender was woken.
    EXPECT_TRUE(m_log.WaitFor(DeviceLine("Device %p: ==> End Execute Command || Status Code 0\r\n", device), kWaitMs));
    // The fields are padded to three places, so group 9 appears as "cmd:  9".
    char received[128];
    snprintf(received, sizeof(received), "Device %p:cmd:%3d-item:%3d-action:%3d UniqueID:%u", device, 9, 3, 6,
             answerId);
    EXPECT_TRUE(m_log.Contains(received));
}

INSTANTIATE_TEST_SUITE_P(Tracking, CmdTransferExchangeTest, ::testing::Values(3u, 2u),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
                             return info.param >= 3 ? std::string("UniqueIds") : std::string("Older");
                         });

TEST_F(CmdTransferTest, SensorStatusCodesAreTheResult)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.1"));
    SSimScript refused;
    refused.statusCode = 5;
    m_sensor->SetScript(eCmdGetFrameRate, refused);
    // The sensor's own code comes back unchanged, although the exchange itself went through.
    EXPECT_EQ(Send(eCmdGetFrameRate), 5);
    EXPECT_TRUE(m_log.Contains(DeviceLine("Device %p: Tavix Device Return ErrorCode 5", &m_device)));

    SSimScript busy;
    // The first two requests are turned away and the third is served, without a new script in
    // between.
    busy.busyAnswers = 2;
    m_sensor->SetScript(eCmdGetFrameRate, busy);
    EXPECT_EQ(Send(eCmdGetFrameRate), KT_E_SENSOR_BUSY);
    EXPECT_EQ(Send(eCmdGetFrameRate), KT_E_SENSOR_BUSY);
    EXPECT_EQ(Send(eCmdGetFrameRate), KT_OK);
}

TEST_F(CmdTransferTest, UnknownCommandSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.2"));
    // 64 is a gap within the range of command values and 1000 lies beyond it; both must be refused
    // before a frame is written.
    EXPECT_EQ(Send(static_cast<EKtTavixDeviceCmd>(64)), KT_E_UNKNOWN_COMMAND);
    EXPECT_EQ(Send(static_cast<EKtTavixDeviceCmd>(1000)), KT_E_UNKNOWN_COMMAND);
    ASSERT_EQ(Send(eCmdGetFrameRate), KT_OK);
    const std::vector<SSimFrame> frames = m_sensor->Frames();
    // The valid command was sent last on the same connection, so a frame of the refused ones would
    // have arrived before it and made the count larger than one.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command.item, 17u);
}

// A late answer of a timed-out command carries its old unique id and must not end the
// next command, nor be delivered to it.
TEST_F(CmdTransferTest, LateAnswerOfTimedOutCommandIsNotTakenForTheNext)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.3"));
    SSimScript silent;
    silent.silent = true;
    m_sensor->SetDefaultScript(silent);
    EXPECT_EQ(Send(eCmdGetFrameRate, 200), KT_E_TIMEOUT);
    // A time-out is logged in the same form as a code from the sensor.
    EXPECT_TRUE(m_log.Contains(DeviceLine("Device %p: Tavix Device Return ErrorCode -79997", &m_device)));

    // Runs on its own thread because Send blocks while this thread plays the sensor. The limit is
    // finite since the future's destructor waits for the call: if an ASSERT leaves the test early,
    // it still ends.
    std::future<int> next = std::async(std::launch::async, [&] { return Send(eCmdGetFrameRate, kWaitMs); });
    // The frame of the timed-out command counts as the first, so two frames mean that the second
    // command has gone out.
    ASSERT_TRUE(m_sensor->WaitForFrames(2, kWaitMs));
    const std::vector<SSimFrame> frames = m_sensor->Frames();
    ASSERT_NE(frames[0].command.uniqueId, frames[1].command.uniqueId);

    // Both values are marks: if the old answer were accepted, the result would be 7 or a packet
    // with 0xEE would be recorded.
    SSimScript stale;
    stale.statusCode = 7;
    stale.dataPackets.resize(1);
    stale.dataPackets[0].payload = {0xEE};
    m_sensor->Answer(frames[0], stale);
    SSimScript answer;
    answer.dataPackets.resize(1);
    answer.dataPackets[0].payload = {0x11};
    m_sensor->Answer(frames[1], answer);
    EXPECT_EQ(next.get(), KT_OK);

    const std::vector<CRecordingDevice::SPacket> packets = m_device.Packets();
    // One data packet and the end report, both from the second answer; the stale answer's packets
    // must not raise the count.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].payload, Bytes{0x11});
    EXPECT_EQ(packets[1].cmd.uniqueId, frames[1].command.uniqueId);
}

TEST_F(CmdTransferTest, EachAnswerEndsItsOwnWaitOnly)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.4"));
    // Answers that arrive before the sender waits must still end the wait at once; a lost
    // one would end in a time-out.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Send(eCmdGetFrameRate, 20000), KT_OK) << "command " << i;
    // The Stop that closes a wait must not end the next one early.
    SSimScript silent;
    silent.silent = true;
    m_sensor->SetScript(eCmdGetTriggerMode, silent);
    // The sensor sends nothing for this command, so any result but a time-out would come from
    // something left behind by the hundred commands before it.
    EXPECT_EQ(Send(eCmdGetTriggerMode, 300), KT_E_TIMEOUT);
}

// Every packet restarts the time-out: a command whose packets keep coming outlives it.
TEST_F(CmdTransferTest, PacketsKeepALongCommandAlive)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.11"));
    // The handler is chosen by group, item and action; 6, 17, 2 is the request of
    // eCmdGetFrameRate.
    m_sensor->SetHandler(6, 17, 2, [](CSimSensor& sensor, const SSimFrame& request) {
        const unsigned int id = request.command.uniqueId;
        sensor.SendFrame(SKtCommand(6, 17, 6, id), {});
        sensor.SendFrame(SKtCommand(9, 2, 6, id), {});
        for (int i = 0; i < 30; ++i)
        {
            // Thirty pauses of 50 ms add up to at least 1500 ms, more than the command's 1000 ms,
            // while each single gap stays far below it. A time-out counted from the start of the
            // command would fail here.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sensor.SendFrame(SKtCommand(6, 17, 6, id), {static_cast<unsigned char>(i)});
        }
        sensor.SendFrame(SKtCommand(9, 3, 6, id), Le32(0));
    });
    EXPECT_EQ(Send(eCmdGetFrameRate, 1000), KT_OK);
    // Thirty data packets and the end report. The count is read without waiting, so the channel
    // must hand the end report to the device before it wakes the sender.
    EXPECT_EQ(m_device.Packets().size(), 31u);
}

// Where the connection is cut while the sender waits: before any answer, after the
// reply, and in the middle of the begin report.
class CmdTransferBrokenTest : public CmdTransferTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(CmdTransferBrokenTest, WaitEndsAtOnceAndReconnectRestoresSending)
{
    // Gives the last octets 1, 25 and 31, so the three cases do not share an address.
    ASSERT_NO_FATAL_FAILURE(Open("127.32.3." + std::to_string(1 + GetParam())));
    SSimScript cut;
    cut.dropAfterBytes = GetParam();
    m_sensor->SetScript(eCmdGetFrameRate, cut);

    EXPECT_EQ(Send(eCmdGetFrameRate, kNoLimit), KT_E_BROKEN);
    EXPECT_FALSE(m_channel->IsConnect());
    // Notified after the sender was woken.
    ASSERT_TRUE(m_device.WaitForStatuses(1));
    // One break gives exactly one notification.
    EXPECT_EQ(m_device.Statuses(), std::vector<EKtDeviceWorkStatus>{eDeviceBroken});
    // Refused at once although no limit is set: a channel known to be broken does not start a
    // wait.
    EXPECT_EQ(Send(eCmdGetTriggerMode, kNoLimit), KT_E_BROKEN);

    // Replaces the cutting script first; otherwise the command after the reconnection would be cut
    // off as well.
    m_sensor->SetScript(eCmdGetFrameRate, SSimScript());
    ASSERT_EQ(m_channel->ReConnect(), KT_OK);
    EXPECT_TRUE(m_channel->IsConnect());
    char line[128];
    snprintf(line, sizeof(line), "Device %p: ReConnect %s:%d Success", static_cast<void*>(&m_device),
             m_address.c_str(), CSimSensor::kPort);
    EXPECT_TRUE(m_log.Contains(line));
    EXPECT_EQ(Send(eCmdGetFrameRate), KT_OK);
    // The first connection and the one made by ReConnect; the refused command did not open
    // another.
    EXPECT_EQ(m_sensor->ConnectionCount(), 2u);
    // The command refused while broken never reached the sensor.
    const std::vector<SSimFrame> frames = m_sensor->Frames();
    // The command that was cut off and the one after the reconnection.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].command.item, 17u);
}

// Bytes the sensor sends before it cuts: none; 24, a whole reply without payload; and 30, which
// ends 6 bytes into the begin report, so the channel is left holding part of a frame.
INSTANTIATE_TEST_SUITE_P(CutPoints, CmdTransferBrokenTest, ::testing::Values(0, 24, 30));

// A connection that ends after the command's end report leaves the command's status: the
// sender is held before its wait until the break has been handled.
TEST_F(CmdTransferTest, BreakAfterTheEndReportKeepsTheCommandsStatus)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.12"));
    // Answers in full and closes right behind it, so the end report and the break reach the
    // channel almost together.
    m_sensor->SetHandler(6, 17, 2, [](CSimSensor& sensor, const SSimFrame& request) {
        sensor.Answer(request, SSimScript());
        sensor.DropClient();
    });
    // Reaches the sink through its user pointer, because the sink is a plain function and its
    // lambda cannot capture anything.
    struct SHold
    {
        CRecordingDevice* device;
        bool held;
    } hold = {&m_device, false};
    // The send line is logged on the sending thread before it waits. Holding that thread here
    // until the broken status arrives fixes the order that is otherwise left to chance: end
    // report, break, and only then the wait.
    KtLogUtils::SetLogSink(
        [](int, const char* line, void* user) {
            SHold* hold = static_cast<SHold*>(user);
            if (strstr(line, "Send Cmd Group") != nullptr)
                hold->held = hold->device->WaitForStatuses(1);
        },
        &hold);
    const int result = Send(eCmdGetFrameRate, kNoLimit);
    // Must come before the checks, since hold is a local that the sink still points to and an
    // ASSERT may leave the function.
    KtLogUtils::SetLogSink(nullptr, nullptr);
    // If the line had not been seen, or the break had not come within the limit, the sender was
    // not held and the result below would say nothing about this order.
    ASSERT_TRUE(hold.held);
    EXPECT_EQ(m_device.Statuses(), std::vector<EKtDeviceWorkStatus>{eDeviceBroken});
    // The status was already there when the wait began, so it takes precedence over the break.
    EXPECT_EQ(result, KT_OK);
    EXPECT_FALSE(m_channel->IsConnect());
}

TEST_F(CmdTransferTest, ReconnectOnlyWhenBrokenAndReportsFailure)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.5"));
    // On a working connection the call succeeds without doing anything: the count stays at one.
    EXPECT_EQ(m_channel->ReConnect(), KT_OK);
    EXPECT_EQ(m_sensor->ConnectionCount(), 1u);

    m_sensor->Stop();
    // With the emulator stopped the result is the same whether the break is noticed before sending
    // or during the wait.
    ASSERT_EQ(Send(eCmdGetFrameRate, kNoLimit), KT_E_BROKEN);
    // Nothing listens at the address now. The channel must stay broken but usable, for the same
    // object reconnects further down.
    EXPECT_EQ(m_channel->ReConnect(), KT_E_TCP_CONNECT);
    EXPECT_FALSE(m_channel->IsConnect());
    char line[128];
    snprintf(line, sizeof(line), "Device %p: ReConnect %s:%d Failed", static_cast<void*>(&m_device),
             m_address.c_str(), CSimSensor::kPort);
    EXPECT_TRUE(m_log.Contains(line));

    ASSERT_TRUE(m_sensor->Start());
    EXPECT_EQ(m_channel->ReConnect(), KT_OK);
    EXPECT_EQ(Send(eCmdGetFrameRate), KT_OK);
}

TEST_F(CmdTransferTest, CreationFailsWithoutSensor)
{
    CKtTavixCmdTransfer* channel = nullptr;
    EXPECT_FALSE(CKtTavixCmdTransfer::CreateInstance(m_pool, "127.32.2.6", CSimSensor::kPort, 3, &channel));
    // A failed creation must leave the caller's pointer null, as there is nothing to release.
    EXPECT_EQ(channel, nullptr);
    // No device can be registered before the channel exists, so the line shows a null pointer,
    // which glibc prints as (nil).
    EXPECT_TRUE(m_log.Contains("Device (nil): TCP Connect 127.32.2.6:6677 Failed"));
}

TEST_F(CmdTransferTest, ReceiveAllModeDeliversEveryPacket)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.7"));
    const Bytes result(100, 0x42);
    // A result with id 9 that no command asked for; outside receive-all mode it is dropped.
    ASSERT_TRUE(m_sensor->SendFrame(SKtCommand(5, 6, 4, 9), result));
    // Without this the empty list could just mean that the packet had not arrived yet.
    Flush();
    EXPECT_TRUE(m_device.Packets().empty());

    m_channel->SwitchRecvMode(true);
    ASSERT_TRUE(m_sensor->SendFrame(SKtCommand(5, 6, 4, 10), result));
    // An end report whose id belongs to no command. In this mode it is delivered like the rest.
    ASSERT_TRUE(m_sensor->SendFrame(SKtCommand(9, 3, 6, 11), Le32(0)));
    // Arrives as packet 1/16 with action 4 and id 0. Its kind is 2, so the recorder does not take
    // it for a flush.
    ASSERT_TRUE(m_sensor->SendStateReport(2, 2, 40));
    ASSERT_TRUE(m_device.WaitForPackets(3));
    const std::vector<CRecordingDevice::SPacket> packets = m_device.Packets();
    EXPECT_TRUE(packets[0].cmd == SKtCommand(5, 6, 4, 10));
    EXPECT_EQ(packets[0].payload, result);
    EXPECT_TRUE(packets[1].cmd == SKtCommand(9, 3, 6, 11));
    EXPECT_TRUE(packets[2].cmd == SKtCommand(1, 16, 4, 0));
    // A command still works in the mode, and its packets are delivered as well.
    EXPECT_EQ(Send(eCmdGetFrameRate), KT_OK);

    // The records are cleared after the mode is switched off, so that the packet with id 12 meets
    // the same conditions as the one with id 9 did.
    m_channel->SwitchRecvMode(false);
    m_device.Clear();
    ASSERT_TRUE(m_sensor->SendFrame(SKtCommand(5, 6, 4, 12), result));
    Flush();
    EXPECT_TRUE(m_device.Packets().empty());
}

TEST_F(CmdTransferTest, UnparsablePacketIsLoggedAndDropped)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.8"));
    // In this mode a packet that parses would be delivered, so an empty list at the end can be put
    // down to the parser's refusal.
    m_channel->SwitchRecvMode(true);
    Bytes frame;
    CKtPackageParser::AppendFrame(SKtCommand(5, 6, 4, 1), "abcd", 4, frame);
    // Only the closing tag is spoiled. Head tag and length still describe a 28-byte frame, so the
    // bytes reach the parser as one packet.
    memcpy(frame.data() + frame.size() - 4, "cmdx", 4);
    ASSERT_TRUE(m_sensor->SendRaw(frame));
    ASSERT_TRUE(m_log.WaitFor(DeviceLine("Device %p:Parse Data Failed", &m_device), kWaitMs));
    m_channel->SwitchRecvMode(false);
    // Also shows that the channel reads on correctly after the bad frame, since the flush report
    // behind it must still be understood.
    Flush();
    EXPECT_TRUE(m_device.Packets().empty());
}

struct SStateCase
{
    Bytes payload;
    const char* line; // with the device pointer's %p; null: nothing logged
    // An int rather than the enumeration, so that 0 can mean no notification; it is cast back when
    // compared.
    int workStatus;   // 0: none
};

// Builds the 12-byte payload of a state report from three little-endian words.
Bytes State(uint32_t kind, uint32_t subKind, uint32_t value)
{
    return Concat({Le32(kind), Le32(subKind), Le32(value)});
}

TEST_F(CmdTransferTest, StateReportsLogAndNotifyByTable)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.9"));
    // For kind 1 the value selects the row, for kinds 2 and 4 the sub-kind does. Kind 3 takes
    // sub-kinds outside any fixed list, which is what Flush relies on, and kind 5 uses sub-kind
    // and value as two time stamps. 3000000000 checks unsigned printing: as a signed number it
    // would read -1294967296.
    const SStateCase cases[] = {
        {State(1, 0, 1), "Device %p: Comming", eDeviceComing},
        {State(1, 0, 2), "Device %p: Reconnect", eDeviceReconnecting},
        {State(1, 0, 3), "Device %p: Eye Unstability", eDeviceEyeUnstable},
        {State(1, 0, 4), "Device %p: Eye TimeOut", eDeviceEyeTimeOut},
        {State(2, 1, 77), "Device %p: Memory 77", 0},
        {State(2, 2, 41), "Device %p: Temperature 41", 0},
        {State(3, 9, 8), "Device %p: Status 9, Value 8", 0},
        {State(4, 1, 3000000000u), "Device %p: Memory Full 3000000000", eDeviceMemoryFull},
        {State(4, 2, 5), "Device %p: Get Image Error 5", eDeviceImageCaptureError},
        {State(4, 3, 6), "Device %p: Task Full 6", eDeviceTaskQueueFull},
        {State(4, 4, 7), "Device %p: Error TimeStamp 7", eDeviceWrongTimeStamp},
        {State(5, 100, 200), "Device %p: Record Error PreTimeStamp 100, Current TimeStamp 200", 0},
        // Not in the table, or not exactly 12 bytes: nothing.
        {State(1, 0, 5), nullptr, 0},
        {State(1, 1, 1), nullptr, 0},
        {State(2, 3, 1), nullptr, 0},
        {State(6, 0, 0), nullptr, 0},
        {Concat({Le32(1), Le32(0)}), nullptr, 0},
        {Concat({State(1, 0, 2), Le32(0)}), nullptr, 0},
    };
    for (const SStateCase& stateCase : cases)
    {
        SCOPED_TRACE(stateCase.line ? stateCase.line : "ignored report");
        m_device.Clear();
        ASSERT_TRUE(m_sensor->SendFrame(SKtCommand(1, 16, 4), stateCase.payload));
        // Needed for the ignored reports above all: only when a later report has been handled does
        // the absence of a notification prove anything.
        Flush();
        if (stateCase.line)
        {
            // The log is not cleared between cases, so this works because the expected lines all
            // differ.
            EXPECT_EQ(m_log.Count(DeviceLine(stateCase.line, &m_device)), 1u);
        }
        std::vector<EKtDeviceWorkStatus> expected;
        if (stateCase.workStatus)
            expected.push_back(static_cast<EKtDeviceWorkStatus>(stateCase.workStatus));
        EXPECT_EQ(m_device.Statuses(), expected);
    }
    // The 16-byte case begins with a valid reconnect report. The count stays at one only if the
    // channel refuses it instead of reading its first 12 bytes.
    EXPECT_EQ(m_log.Count(DeviceLine("Device %p: Reconnect", &m_device)), 1u);
    EXPECT_TRUE(m_device.Packets().empty());
}

TEST_F(CmdTransferTest, ExceptionReportsShowTheBytesPresent)
{
    ASSERT_NO_FATAL_FAILURE(Open("127.32.2.10"));
    struct SCase
    {
        Bytes payload;
        const char* line;
    };
    // Each payload is a type, a byte count and the data. The count is printed as a signed number,
    // so 0xFFFFFFFF reads -1. The data shown are limited by both the count and what is there: a
    // count of 1 with two bytes shows only 10.
    const SCase cases[] = {
        {Concat({Le32(3), Le32(2), {0x0A, 0xFF}}), "Device %p: ExceptionData Type 3 Length 2 Data  0a ff"},
        // The count claims more bytes than came: only those present are shown.
        {Concat({Le32(4), Le32(1000), {0x01, 0x02}}), "Device %p: ExceptionData Type 4 Length 1000 Data  01 02"},
        {Concat({Le32(5), Le32(0), {0x01}}), "Device %p: ExceptionData Type 5 Length 0"},
        {Concat({Le32(6), Le32(0xFFFFFFFF), {0x01}}), "Device %p: ExceptionData Type 6 Length -1"},
        {Concat({Le32(7), Le32(1), {0x10, 0x20}}), "Device %p: ExceptionData Type 7 Length 1 Data  10"},
    };
    for (const SCase& exceptionCase : cases)
    {
        ASSERT_TRUE(m_sensor->SendFrame(SKtCommand(1, 17, 4), exceptionCase.payload));
        Flush();
        EXPECT_TRUE(m_log.Contains(DeviceLine(exceptionCase.line, &m_device))) << exceptionCase.line;
    }
    // Exactly eight bytes: nothing.
    ASSERT_TRUE(m_sensor->SendFrame(SKtCommand(1, 17, 4), Concat({Le32(8), Le32(1)})));
    // The line must be given the chance to appear before its absence is checked.
    Flush();
    EXPECT_FALSE(m_log.Contains(DeviceLine("Device %p: ExceptionData Type 8 Length 1", &m_device)));
    // Exception reports are only logged and never turn into a work status.
    EXPECT_TRUE(m_device.Statuses().empty());
}
}
