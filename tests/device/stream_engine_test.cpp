// The stream engine on its own, behind fake ports: the commands a start, a stop and a
// recovery send, the state they leave, results that a frame makes, and the waits that a
// stop ends.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "KtResultCodes.h"
#include "KtStreamStats.h"
#include "device/KtStreamEngine.h"
#include "protocol/KtPackageParser.h"
#include "results/KtTavixDataWindowPool.h"
#include "support/TestBytes.h"

namespace
{
// Bounds each wait for a status, a result or the waiting thread, so a failing test ends with a
// message instead of hanging.
constexpr unsigned int kWaitMs = 5000;

// Records the commands and answers each with 0; Reconnect fails the first failedReconnects
// times. m_onCommand, when set, runs as each command executes, before it ends.
class CFakeCommands : public IKtCommandPort
{
public:
    // All three ways to send end in _Record, so the log keeps just the command and its order;
    // payloads and parameters are not checked here.
    int Execute(EKtTavixDeviceCmd cmd, unsigned char*, unsigned int, unsigned int) override { return _Record(cmd); }
    int ExecuteWord(EKtTavixDeviceCmd cmd, uint32_t) override { return _Record(cmd); }
    int Request(EKtTavixDeviceCmd cmd, unsigned char*, unsigned int, SKtTavixNotifyData&) override
    {
        return _Record(cmd);
    }
    // Sends nothing and is not logged; the tests read the flag to see that a running stream has it
    // set and an ended one has it cleared.
    void SwitchRecvMode(bool recvAll) override { m_recvAll = recvAll; }
    int Reconnect() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_reconnects;
        // The counter is raised before the comparison: with m_failedReconnects = 2, calls 1 and 2
        // return KT_E_TCP_CONNECT, call 3 returns KT_OK, and m_reconnects stands at 3.
        return m_reconnects <= m_failedReconnects ? KT_E_TCP_CONNECT : KT_OK;
    }
    bool HasChannel() override { return true; }
    bool OnCallbackThread() const override { return false; }

    // Returns a copy made under the lock, so a test can compare it while the engine may still be
    // recording.
    std::vector<EKtTavixDeviceCmd> Commands()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_commands;
    }
    std::atomic<bool> m_recvAll{false};
    std::function<void(EKtTavixDeviceCmd)> m_onCommand; // set before the engine sends
    int m_failedReconnects = 0;
    int m_reconnects = 0;

private:
    int _Record(EKtTavixDeviceCmd cmd)
    {
        // Runs before m_lock is taken. The hook may call back into the engine through Feed, and a
        // command sent from there would otherwise lock this non-recursive mutex twice. Such a
        // nested command would be logged ahead of cmd.
        if (m_onCommand)
            m_onCommand(cmd);
        std::lock_guard<std::mutex> lock(m_lock);
        m_commands.push_back(cmd);
        return KT_OK;
    }
    std::mutex m_lock; // guards m_commands and m_reconnects
    std::vector<EKtTavixDeviceCmd> m_commands;
};

// Records the statuses the engine reports.
class CFakeHost : public IKtHostPort, public IKtDetectionContext
{
public:
    void Notify(EKtDeviceWorkStatus status) override { _Record(status); }
    bool DeliverNotify(EKtDeviceWorkStatus status) override
    {
        _Record(status);
        return true;
    }
    bool HasNotify() override { return true; }
    IKtTavixDeviceCallBack* CallBack() override { return nullptr; }
    int Reinitialise() override { return KT_OK; }
    int UpdateQMatrix() override { return KT_OK; }
    void FillCreateParam(IKtDetectFactory::SKtCreateDetectResultParam& param) override
    {
        memset(&param, 0, sizeof(param));
    }
    // Searches everything recorded so far, so a status reported before the call counts too and
    // returns at once. For the same reason it cannot tell a second report of a status from the
    // first. False means the status did not come within kWaitMs.
    bool WaitFor(EKtDeviceWorkStatus status)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
            for (EKtDeviceWorkStatus seen : m_statuses)
                if (seen == status)
                    return true;
            return false;
        });
    }

private:
    void _Record(EKtDeviceWorkStatus status)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_statuses.push_back(status);
        m_changed.notify_all();
    }
    std::mutex m_lock; // guards m_statuses
    std::condition_variable m_changed;
    std::vector<EKtDeviceWorkStatus> m_statuses;
};

// Runs a real engine on real pools, a real factory and a real device state; only the command port
// and the host are fakes. Tests act as the receive side through Feed and as the host through
// TakeFrameIndex.
class StreamEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KtCreateMemBlockPool(&m_memPool));
        ASSERT_TRUE(KtCreateSurfacePool(&m_surfacePool));
        ASSERT_TRUE(KtCreateDetectFactory(&m_factory));
        ASSERT_TRUE(CKtTavixDataWindowPool::CreateInstance(&m_windowPool));
        const SKtStreamEngineSetup setup = {m_factory, m_memPool, m_surfacePool, m_windowPool, 3, 2, this};
        // m_host is passed twice because it serves as both the host port and the detection
        // context.
        m_engine.reset(new CKtStreamEngine(setup, m_state, m_commands, m_host, m_host, m_gate));
        // No device is opened here, so the fixture walks the state to open itself; the tests start
        // their streams from there.
        m_state.MoveTo(eDeviceOpening);
        m_state.MoveTo(eDeviceOpen);
        ASSERT_EQ(0, m_engine->SwitchDetectType(eDetectLaser, nullptr, 0));
    }
    void TearDown() override
    {
        // The engine was given raw pointers to the pools and the factory, so it must be gone
        // before they are released.
        m_engine.reset();
        KtSafeRelease(&m_windowPool);
        KtSafeRelease(&m_factory);
        KtSafeRelease(&m_surfacePool);
        KtSafeRelease(&m_memPool);
    }

    // Hands the engine one streamed result packet with the raw counters.
    int Feed(uint32_t rawTimeStamp, uint32_t rawFrameIndex)
    {
        // Six little-endian words with the raw counters second and third, then one point as three
        // doubles: 24 + 24 = 48 bytes.
        Bytes payload;
        for (uint32_t word : {0x01000000u, rawTimeStamp, rawFrameIndex, 1u, 0u, 0u})
            Append(payload, Le32(word));
        for (double value : {1.0, 2.0, 3.0})
            Append(payload, ToBytes(value));
        const SKtCommand command(5, 6, 4);
        std::vector<unsigned char> frame;
        CKtPackageParser::AppendFrame(command, payload.data(), static_cast<unsigned int>(payload.size()), frame);
        IKtMemBlock* block = nullptr;
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(m_memPool->GetMemBlock(static_cast<unsigned int>(frame.size()), &block));
        IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
        EXPECT_TRUE(block->LockMemory(memory));
        memcpy(memory.data, frame.data(), frame.size());
        // The data pointer skips the frame header inside the locked block and the length covers
        // the payload alone. Both the lock and the local command must last until OnStreamResult
        // has returned.
        SKtProcFunParam param = {block, memory.data + g_nKtFrameHeaderSize, static_cast<int>(payload.size())};
        param.command = &command;
        m_engine->OnFrame(param);
        const int result = m_engine->OnStreamResult(&param);
        block->UnLockMemory();
        KtSafeRelease(&block);
        return result;
    }
    static void Append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

    // Takes the oldest waiting result. When none comes it records a failure and returns 0, which
    // matches no index the tests expect.
    unsigned long long TakeFrameIndex()
    {
        IKtDetectResult* result = nullptr;
        EXPECT_EQ(0, m_engine->GetAutoDetectResult(&result, kWaitMs));
        const unsigned long long index = result ? result->GetFrameIndex() : 0;
        KtSafeRelease(&result);
        return index;
    }

    IKtRandomMemBlockPool* m_memPool = nullptr;
    IKtSurfacePool* m_surfacePool = nullptr;
    IKtDetectFactory* m_factory = nullptr;
    CKtTavixDataWindowPool* m_windowPool = nullptr;
    CKtDeviceState m_state;
    CFakeCommands m_commands;
    CFakeHost m_host;
    CKtHostWaitGate m_gate;
    // Declared after the state, the fakes and the gate that it receives, so member destruction
    // would also end it before them.
    std::unique_ptr<CKtStreamEngine> m_engine;
};

TEST_F(StreamEngineTest, StartQueuesEachFrameAndStopEndsTheStreamAndItsWaits)
{
    EXPECT_EQ(KT_E_ARGUMENT, Feed(1000, 0)) << "no stream: the packet is ignored";
    ASSERT_EQ(0, m_engine->StartDetect());
    EXPECT_EQ(eDeviceStreaming, m_state.Get());
    EXPECT_TRUE(m_commands.m_recvAll);
    // The refused start must send nothing, or the command list compared next would be longer.
    EXPECT_EQ(KT_E_STREAMING, m_engine->StartDetect());
    // The log is never cleared, so this list also covers whatever SetUp's SwitchDetectType sent.
    const std::vector<EKtTavixDeviceCmd> started = {eCmdSwitchDetectType, eCmdStopStream, eCmdStartDetect,
                                                    eCmdStopStream};
    EXPECT_EQ(started, m_commands.Commands());
    ASSERT_EQ(0, Feed(1000, 4094));
    ASSERT_EQ(0, Feed(2000, 4095));
    // The raw index wraps after 4095, so this raw 0 must come out as 4096 and not as a restart.
    ASSERT_EQ(0, Feed(3000, 0));
    for (unsigned long long index : {4094ull, 4095ull, 4096ull})
        EXPECT_EQ(index, TakeFrameIndex());

    // The queue is empty by now, so this thread has nothing to take. Its 60 s timeout is far
    // longer than the waits below, so an early return comes from the stop and not from the
    // timeout.
    std::future<int> waiter = std::async(std::launch::async, [this] {
        IKtDetectResult* result = nullptr;
        const int code = m_engine->GetAutoDetectResult(&result, 60000);
        KtSafeRelease(&result);
        return code;
    });
    ASSERT_EQ(0, m_engine->StopDetect());
    // The wake-up may come before the waiter sleeps; a second stop then ends it.
    if (waiter.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        m_engine->WakeResultWaiters(KT_E_STREAM_STOPPED);
    // Checked before get(), which would otherwise block for as long as the waiter does.
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(KT_E_STREAM_STOPPED, waiter.get());
    EXPECT_EQ(eDeviceOpen, m_state.Get());
    EXPECT_FALSE(m_commands.m_recvAll);
}

TEST_F(StreamEngineTest, ABrokenStreamIsRecoveredWithABackoffAndItsIndexesRunOn)
{
    m_engine->EnableRecovery(true);
    m_commands.m_failedReconnects = 2;
    ASSERT_EQ(0, m_engine->StartDetect());
    ASSERT_EQ(0, Feed(1000, 7));
    ASSERT_EQ(0, Feed(2000, 8));
    // The outcome is awaited as a host status; the restored report is the sign that the state, the
    // reconnect count and the commands can be checked.
    m_engine->OnConnectionBroken();
    ASSERT_TRUE(m_host.WaitFor(eDeviceRecoveryRestored));
    EXPECT_EQ(eDeviceStreaming, m_state.Get());
    EXPECT_EQ(3, m_commands.m_reconnects);
    const std::vector<EKtTavixDeviceCmd> commands = m_commands.Commands();
    const std::vector<EKtTavixDeviceCmd> restart = {eCmdGetSysStatus, eCmdStopDetect, eCmdSwitchDetectType,
                                                    eCmdStopStream, eCmdStartDetect};
    ASSERT_GE(commands.size(), restart.size());
    // Only the tail is compared, because the first StartDetect left its own commands earlier in
    // the log.
    EXPECT_EQ(restart, std::vector<EKtTavixDeviceCmd>(commands.end() - restart.size(), commands.end()));
    // The restarted stream counts from 0 and from its first time stamp again.
    ASSERT_EQ(0, Feed(1000, 0));
    // Frames 7 and 8 were queued before the break and must survive it; raw index 0 of the
    // restarted stream then follows as 9.
    EXPECT_EQ(7u, TakeFrameIndex());
    EXPECT_EQ(8u, TakeFrameIndex());
    EXPECT_EQ(9u, TakeFrameIndex());
    m_engine->StopRecovery();
}

TEST_F(StreamEngineTest, AStreamTheSensorKeptAcrossTheBreakEndsBeforeTheRestartedOneContinuesTheIndexes)
{
    m_engine->EnableRecovery(true);
    ASSERT_EQ(0, m_engine->StartDetect());
    ASSERT_EQ(0, Feed(1000, 7));
    ASSERT_EQ(0, Feed(2000, 8));
    // The sensor streams on over the new connection: each command sees one more frame of
    // the old stream before it ends, until a stop ends that stream or a start restarts it
    // at its first time stamp and index 0.
    uint32_t oldFrames = 0;
    bool oldStreamRuns = true;
    // Installed after StartDetect, so only the recovery's commands run it. An old frame is fed
    // before the command takes effect, so the stop itself still sees one; the new stream's first
    // frame arrives while the start command is still executing.
    m_commands.m_onCommand = [&](EKtTavixDeviceCmd cmd) {
        if (oldStreamRuns)
        {
            ++oldFrames;
            // Continues from raw time 2000 and index 8 in even steps: the first old frame is 3000
            // and 9, the second 4000 and 10.
            Feed(2000 + 1000 * oldFrames, 8 + oldFrames);
        }
        if (cmd == eCmdStopDetect || cmd == eCmdStartDetect)
            oldStreamRuns = false;
        if (cmd == eCmdStartDetect)
            Feed(1000, 0);
    };
    m_engine->OnConnectionBroken();
    ASSERT_TRUE(m_host.WaitFor(eDeviceRecoveryRestored));
    // oldFrames is a plain local that the hook changes during recovery, so it is read only once
    // recovery has reported and been stopped.
    m_engine->StopRecovery();
    ASSERT_GE(oldFrames, 1u);
    // The old stream's frames count on; the restarted stream's first is the next one.
    for (unsigned long long index = 7; index <= 8 + oldFrames + 1; ++index)
        EXPECT_EQ(index, TakeFrameIndex());
    SKtStreamStats stats{};
    stats.size = sizeof(stats);
    m_engine->GetMonitor().Fill(stats, 0, 0, 0);
    // The jump back to raw index 0 and time 1000 must count neither as missed frames nor as a
    // wrong time step.
    EXPECT_EQ(0u, stats.frameGaps);
    EXPECT_EQ(0u, stats.wrongTimeSteps);
}

TEST_F(StreamEngineTest, ACaptureStreamMarksTheStreamOnlyFromOpen)
{
    EXPECT_TRUE(m_engine->BeginCaptureStream());
    EXPECT_TRUE(m_commands.m_recvAll);
    // Refused because the first call already marked the stream; EndStream below undoes that one
    // mark, returning the state to open and the receive mode to normal.
    EXPECT_FALSE(m_engine->BeginCaptureStream());
    m_engine->EndStream();
    EXPECT_EQ(eDeviceOpen, m_state.Get());
    EXPECT_FALSE(m_commands.m_recvAll);
}
}
