// The TCP client against the emulated sensor over loopback: frame cutting from real
// segments, resynchronisation, refused lengths, broken connections and sends.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "KtMemory.h"
#include "KtTCPClient.h"
#include "protocol/KtPackageParser.h"
#include "support/TestBytes.h"
#include "support/TestLogCapture.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
// Upper bound in milliseconds for each wait in these tests. A wait returns as soon as its
// condition holds, so only a failing test spends the whole time.
constexpr unsigned int kWaitMs = 5000;

// Builds one complete frame with the parser's own AppendFrame, so the expected bytes follow the
// same layout as the code under test. An empty payload is passed as a null pointer with size 0.
Bytes Frame(unsigned int group, unsigned int item, unsigned int action, unsigned int uniqueId, const Bytes& payload)
{
    Bytes out;
    CKtPackageParser::AppendFrame(SKtCommand(group, item, action, uniqueId), payload.empty() ? nullptr : payload.data(),
                                  static_cast<unsigned int>(payload.size()), out);
    return out;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Records what the client delivers.
class CRecordingNotify : public IKtTCPClientNotify
{
public:
    // Copies the packet out while the block is locked and unlocks it before returning, so the
    // record doesn't depend on the block's lifetime. A failed lock leaves the method early:
    // nothing is recorded and the waiting test runs into its timeout.
    void OnReceiveData(IKtMemBlock* block) override
    {
        IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
        ASSERT_TRUE(block->LockMemory(lock));
        Bytes packet(lock.data, lock.data + lock.size);
        block->UnLockMemory();
        // m_lock is taken only after the block is unlocked, so it covers nothing but the shared
        // list that the test thread reads.
        std::lock_guard<std::mutex> guard(m_lock);
        m_packets.push_back(packet);
        m_changed.notify_all();
    }
    void OnSocketBroken(EKtNotifySocketFailed reason) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_brokenReasons.push_back(reason);
        m_changed.notify_all();
    }
    // Here only to satisfy the interface; a call counts as a test failure.
    bool CanUseCircleBuffer(unsigned char*, unsigned int) override
    {
        ADD_FAILURE() << "the client never asks for a circle buffer";
        return false;
    }

    // Returns the predicate's last value, so false means the time ran out with fewer than count
    // packets. More than count also passes, which is why tests compare the full list afterwards.
    bool WaitForPackets(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                  [&] { return m_packets.size() >= count; });
    }
    bool WaitForBroken()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return !m_brokenReasons.empty(); });
    }
    // Returns a copy made under the lock, so the test can compare it while the client may still be
    // delivering.
    std::vector<Bytes> Packets()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_packets;
    }
    std::vector<EKtNotifySocketFailed> BrokenReasons()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_brokenReasons;
    }

private:
    std::mutex m_lock; // guards the records
    std::condition_variable m_changed;
    std::vector<Bytes> m_packets;
    std::vector<EKtNotifySocketFailed> m_brokenReasons;
};

// Forwards to a real pool and records every size asked for.
class CRecordingPool : public IKtRandomMemBlockPool
{
public:
    CRecordingPool() : m_inner(nullptr) { KtCreateMemBlockPool(&m_inner); }
    ~CRecordingPool() override { KtSafeRelease(&m_inner); }

    // The size is noted before the request is forwarded, so a request the inner pool turns down
    // would still be listed. The inner scope ends the lock before the forwarded call, which
    // therefore runs without m_lock held.
    bool GetMemBlock(unsigned int size, IKtMemBlock** out) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(size);
        }
        return m_inner->GetMemBlock(size, out);
    }
    std::vector<unsigned int> Requests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    IKtRandomMemBlockPool* m_inner; // one reference
    std::mutex m_lock;              // guards m_requests
    std::vector<unsigned int> m_requests;
};

// Holds one client, the recording pool it draws from, the notify and an emulator that is started
// on demand. Tests that need framing or a missing listener leave out or delay Connect, because
// SetUp only creates the client.
class TcpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pool = new CRecordingPool();
        ASSERT_TRUE(KtCreateTCPClient(m_pool, &m_client));
    }
    void TearDown() override
    {
        // The client goes first, while the fixture still holds its pool reference and m_notify
        // still exists as a member.
        KtSafeRelease(&m_client);
        KtSafeRelease(&m_pool);
    }

    // Starts an emulator on address and connects the client to it with m_notify.
    void Connect(const std::string& address)
    {
        // The emulator has to listen before the client connects. Waiting for it to see the client
        // matters too, since SendRaw and DropClient act on the accepted connection.
        m_sensor.reset(new CSimSensor(address));
        ASSERT_TRUE(m_sensor->Start());
        ASSERT_TRUE(m_client->Connect(address.c_str(), CSimSensor::kPort, &m_notify));
        ASSERT_TRUE(m_sensor->WaitForClient(kWaitMs));
    }

    CRecordingPool* m_pool = nullptr;
    IKtTCPClient* m_client = nullptr;
    CRecordingNotify m_notify;
    std::unique_ptr<CSimSensor> m_sensor;
};

// The frames have to stay above kStreamCases: objects at namespace scope in one source file are
// initialised in the order of their definitions, and the table copies these.
const Bytes kFrameA = Frame(6, 17, 6, 11, {1, 2, 3, 4});
const Bytes kFrameB = Frame(9, 3, 6, 11, {0, 0, 0, 0});
const Bytes kEmptyFrame = Frame(9, 2, 6, 12, {});
// Sent after every case: when it arrives, everything before it has been cut.
const Bytes kSentinel = Frame(1, 16, 4, 0, Bytes(12, 7));

// One byte stream and the packets that must come out of it. Bytes of stream that appear in no
// packet are garbage the client has to skip without a report.
struct SStreamCase
{
    const char* name;
    Bytes stream;               // bytes before the sentinel
    std::vector<Bytes> packets; // expected before the sentinel
};

// The cases run from clean frames to garbage that looks like the beginning of a head tag. Garbage
// directly before a frame checks that skipping stops exactly at the real tag and doesn't eat part
// of it.
const SStreamCase kStreamCases[] = {
    {"TwoFrames", Concat({kFrameA, kFrameB}), {kFrameA, kFrameB}},
    {"EmptyPayload", kEmptyFrame, {kEmptyFrame}},
    {"ThreeGarbageBytes", Concat({Text("xyz"), kFrameA}), {kFrameA}},
    // The head buffer fills with garbage and the first half of the head tag.
    {"TagCutByHeadBuffer", Concat({Bytes(18, 'x'), kFrameA}), {kFrameA}},
    {"FalseTagStarts", Concat({Text("cmcmdcmdcmdxcmd"), kFrameB}), {kFrameB}},
    {"LongGarbage", Concat({Bytes(257, 0xA5), kFrameA, kFrameB}), {kFrameA, kFrameB}},
};

// Each case is sent at once, in 7-byte pieces and one byte at a time.
const size_t kPieceSizes[] = {0, 7, 1};

// The parameter is a pair of indexes, first into kStreamCases and then into kPieceSizes. Indexes
// rather than values let the test derive a separate address and a readable name from them.
class TcpClientStreamTest : public TcpClientTest,
                            public ::testing::WithParamInterface<std::tuple<size_t, size_t>>
{
};

TEST_P(TcpClientStreamTest, DeliversEachFrameWholeInOrder)
{
    const size_t caseIndex = std::get<0>(GetParam());
    const size_t pieceIndex = std::get<1>(GetParam());
    const SStreamCase& streamCase = kStreamCases[caseIndex];
    // Gives each combination its own loopback address, so no two tests share a listener. Case 3
    // with piece 2 gives 1 + 3 * 3 + 2 = 12; the factor 3 is the number of piece sizes and has to
    // grow with that table.
    Connect("127.31.1." + std::to_string(1 + caseIndex * 3 + pieceIndex));

    ASSERT_TRUE(m_sensor->SendRaw(Concat({streamCase.stream, kSentinel}), kPieceSizes[pieceIndex], 1));
    // The extra one is the sentinel. Once it is there, a missing or surplus packet shows in the
    // comparison below without a further delay.
    ASSERT_TRUE(m_notify.WaitForPackets(streamCase.packets.size() + 1));

    std::vector<Bytes> expected = streamCase.packets;
    expected.push_back(kSentinel);
    EXPECT_EQ(m_notify.Packets(), expected);
    // Each packet had a block of its exact size.
    std::vector<unsigned int> sizes;
    for (const Bytes& packet : expected)
        sizes.push_back(static_cast<unsigned int>(packet.size()));
    // Compares number and order as well as size, so a block requested for garbage or for a false
    // tag would fail here even if it was never delivered.
    EXPECT_EQ(m_pool->Requests(), sizes);
    EXPECT_TRUE(m_notify.BrokenReasons().empty());
}

// Six streams times three piece sizes make 18 tests. A name joins both parts, as in
// TwoFrames_OneSegment or LongGarbage_7ByteSegments; GoogleTest needs the names to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Streams, TcpClientStreamTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kStreamCases)),
                                            ::testing::Range<size_t>(0, std::size(kPieceSizes))),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             const size_t piece = kPieceSizes[std::get<1>(info.param)];
                             return std::string(kStreamCases[std::get<0>(info.param)].name) + "_" +
                                    (piece ? std::to_string(piece) + "ByteSegments" : std::string("OneSegment"));
                         });

// Length fields that must be refused before any block is obtained, among them one whose
// 32-bit frame size would wrap round to a small number.
class TcpClientRefusedLengthTest : public TcpClientTest, public ::testing::WithParamInterface<unsigned int>
{
};

TEST_P(TcpClientRefusedLengthTest, ReportsBrokenOnceAndObtainsNoBlock)
{
    // The remainder maps the three lengths to the distinct last numbers 42, 96 and 73. A new
    // length must not share a remainder with these if its address is to stay separate.
    Connect("127.31.2." + std::to_string(1 + GetParam() % 200));
    Bytes head = Frame(5, 6, 4, 1, {});
    // Keeps only the head, so the length field written next is the sole statement about what
    // follows.
    head.resize(g_nKtFrameHeaderSize);
    // The frame size is this value plus the 24-byte head. 67108841 + 24 = 67108865 is one byte
    // over 64 MiB, while 0xFFFFFFE8 + 24 is exactly 2^32 and would look like 0 in 32-bit
    // arithmetic.
    const unsigned int length = GetParam();
    memcpy(head.data() + g_nKtFrameLengthOffset, &length, sizeof(length));
    // The valid sentinel behind the bad head shows that the client gives up on the connection: had
    // it skipped the head and searched on, the sentinel would arrive as a packet.
    ASSERT_TRUE(m_sensor->SendRaw(Concat({head, Bytes(64, 0), kSentinel})));

    ASSERT_TRUE(m_notify.WaitForBroken());
    // Disconnecting before the records are read means a second report raised by the stop itself
    // would be counted too.
    m_client->DisConnect();
    EXPECT_EQ(m_notify.BrokenReasons(), std::vector<EKtNotifySocketFailed>{eNotifySocketBroken});
    EXPECT_TRUE(m_notify.Packets().empty());
    EXPECT_TRUE(m_pool->Requests().empty());
}

// Packet sizes: just above 64 MiB, 0xFFFFFFFF, and a field that wraps to 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Lengths, TcpClientRefusedLengthTest,
                         ::testing::Values((64u << 20) - 24 + 1, 0xFFFFFFFFu, 0xFFFFFFE8u));

// The receive side notices the close first, and the sends that fail afterwards meet the same
// broken connection. Both paths together may produce only one report.
TEST_F(TcpClientTest, PeerCloseIsReportedOnceAcrossReceiveAndSend)
{
    Connect("127.31.3.1");
    m_sensor->DropClient();
    ASSERT_TRUE(m_notify.WaitForBroken());

    // Sends into the closed connection fail sooner or later; none reports again.
    const Bytes frame = Frame(1, 1, 1, 5, {});
    // TCP can accept data after the peer has closed and fail only when the reset has come back, so
    // one attempt isn't enough. The limit of 100 keeps the loop finite if no send ever fails.
    bool sendFailed = false;
    for (int attempt = 0; attempt < 100 && !sendFailed; ++attempt)
        sendFailed = !m_client->SendData(frame.data(), static_cast<unsigned int>(frame.size()));
    EXPECT_TRUE(sendFailed);
    m_client->DisConnect();
    EXPECT_EQ(m_notify.BrokenReasons(), std::vector<EKtNotifySocketFailed>{eNotifySocketBroken});
    EXPECT_FALSE(m_client->IsConnect());
}

// DisConnect wakes the receive thread by shutting the socket down; the read that then
// returns nothing is the stop, not a failure to report or log.
TEST_F(TcpClientTest, DisconnectWhileThePeerIsSilentIsAQuietStop)
{
    // The capture has to exist before the connection starts, so that the log lines of the whole
    // receive loop fall within it.
    CTestLogCapture log;
    Connect("127.31.3.9");
    ASSERT_TRUE(m_sensor->SendRaw(kFrameA));
    // A delivered frame proves that the receive thread is up and has nothing left to read when the
    // disconnect comes.
    ASSERT_TRUE(m_notify.WaitForPackets(1));
    m_client->DisConnect();
    // Checked without any wait, so the test relies on the receive loop having ended and logged by
    // the time DisConnect returns.
    EXPECT_TRUE(log.Contains("Exit TCP Recv Thread"));
    EXPECT_TRUE(log.Contains("Exit TCP Recv"));
    EXPECT_EQ(0u, log.CountPrefix("Broken"));
    EXPECT_TRUE(m_notify.BrokenReasons().empty());
}

// A notify call may disconnect the client while its owner lets the client go: the client
// outlives the receive loop that is still to end, and goes once it has.
TEST_F(TcpClientTest, ReleasedDuringANotifyThatDisconnectedItGoesWhenItsLoopEnds)
{
    // Forces a fixed order between two threads: the callback disconnects and reports it, the test
    // thread releases the client, and only then does the callback return into the client's loop.
    class CDisconnectingNotify : public IKtTCPClientNotify
    {
    public:
        // Takes no reference, so the release in the test body gives up the only one the owner
        // held.
        explicit CDisconnectingNotify(IKtTCPClient* client) : m_client(client) {}
        void OnReceiveData(IKtMemBlock*) override
        {
            // Runs inside the client's own delivery, so DisConnect has to return without waiting
            // for that delivery to finish; otherwise the two would block each other.
            m_client->DisConnect();
            // The same guard covers setting the flag and the wait that follows. The wait gives the
            // mutex up while it blocks, which lets WaitForDisconnect and Released take it.
            std::unique_lock<std::mutex> guard(m_lock);
            m_disconnected = true;
            m_changed.notify_all();
            // Returns once the owner has released the client.
            m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return m_released; });
        }
        void OnSocketBroken(EKtNotifySocketFailed) override {}
        bool CanUseCircleBuffer(unsigned char*, unsigned int) override { return false; }
        bool WaitForDisconnect()
        {
            std::unique_lock<std::mutex> guard(m_lock);
            return m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return m_disconnected; });
        }
        void Released()
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
            m_changed.notify_all();
        }

    private:
        IKtTCPClient* m_client; // not owned
        std::mutex m_lock;      // guards the flags
        std::condition_variable m_changed;
        bool m_disconnected = false;
        bool m_released = false;
    };
    const std::string address = "127.31.3.10";
    // Done by hand because the fixture's Connect would register m_notify instead of the local
    // notify.
    m_sensor.reset(new CSimSensor(address));
    ASSERT_TRUE(m_sensor->Start());
    CDisconnectingNotify notify(m_client);
    ASSERT_TRUE(m_client->Connect(address.c_str(), CSimSensor::kPort, &notify));
    ASSERT_TRUE(m_sensor->SendRaw(kFrameA));
    ASSERT_TRUE(notify.WaitForDisconnect());
    // The callback is still blocked inside the client at this point, so the client object must
    // survive the loss of its owner's reference until the loop is left.
    KtSafeRelease(&m_client);
    notify.Released();
    // The client gives its pool reference back when it goes.
    unsigned int references = 0;
    // Polls for up to 500 * 10 ms = 5 seconds, because the client goes on its own thread at a
    // moment the test can't observe directly. This also keeps the local notify alive until the
    // loop no longer needs it.
    for (int attempt = 0; attempt < 500 && references != 1; ++attempt)
    {
        // Release returns the references that remain, so an AddRef and Release pair reads the
        // count without changing it. One means only the fixture's own reference is left.
        m_pool->AddRef();
        references = m_pool->Release();
        if (references != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(1u, references);
}

TEST_F(TcpClientTest, SendsExactBytesAndHandlesEmptyAndClosedSends)
{
    const Bytes frame = Frame(6, 17, 1, 77, {30, 0, 0, 0});
    // Before any connection a send is refused with false rather than queued for later.
    EXPECT_FALSE(m_client->SendData(frame.data(), static_cast<unsigned int>(frame.size())));
    EXPECT_FALSE(m_client->IsConnect());

    Connect("127.31.3.2");
    EXPECT_TRUE(m_client->IsConnect());
    // Zero bytes or a null data pointer count as nothing to send and succeed, whereas a null block
    // is an error. The cast is needed to pick the block overload.
    EXPECT_TRUE(m_client->SendData(frame.data(), 0));
    EXPECT_TRUE(m_client->SendData(nullptr, 10));
    EXPECT_FALSE(m_client->SendData(static_cast<IKtMemBlock*>(nullptr)));
    ASSERT_TRUE(m_client->SendData(frame.data(), static_cast<unsigned int>(frame.size())));

    IKtMemBlock* block = nullptr;
    ASSERT_TRUE(m_pool->GetMemBlock(static_cast<unsigned int>(kEmptyFrame.size()), &block));
    IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
    ASSERT_TRUE(block->LockMemory(lock));
    memcpy(lock.data, kEmptyFrame.data(), kEmptyFrame.size());
    block->UnLockMemory();
    ASSERT_TRUE(m_client->SendData(block));
    // Drops the test's reference right after the send. The bytes are checked at the sensor
    // afterwards, so the send must not need the caller to keep the block.
    KtSafeRelease(&block);

    ASSERT_TRUE(m_sensor->WaitForFrames(2, kWaitMs));
    const std::vector<SSimFrame> frames = m_sensor->Frames();
    // Exactly two frames also proves that the two empty sends put nothing on the wire, since stray
    // bytes would show up here or in the comparisons below.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, frame);
    EXPECT_EQ(frames[1].bytes, kEmptyFrame);

    m_client->DisConnect();
    EXPECT_FALSE(m_client->IsConnect());
    EXPECT_FALSE(m_client->SendData(frame.data(), static_cast<unsigned int>(frame.size())));
    EXPECT_TRUE(m_notify.BrokenReasons().empty());
}

TEST_F(TcpClientTest, SecondConnectKeepsTheFirstNotify)
{
    Connect("127.31.3.3");
    CRecordingNotify other;
    // Connecting again while connected succeeds but changes nothing: frames still go to m_notify
    // and the sensor counts one connection. The second notify is a local that is gone before
    // TearDown, so the client must not hold on to it.
    EXPECT_TRUE(m_client->Connect("127.31.3.3", CSimSensor::kPort, &other));
    ASSERT_TRUE(m_sensor->SendRaw(kFrameA));
    ASSERT_TRUE(m_notify.WaitForPackets(1));
    m_client->DisConnect();
    EXPECT_TRUE(other.Packets().empty());
    EXPECT_EQ(m_sensor->ConnectionCount(), 1u);
}

TEST_F(TcpClientTest, ConnectFailsWithoutListenerOrWithBadAddress)
{
    CTestLogCapture log(KtLogUtils::eLogError);
    EXPECT_FALSE(m_client->Connect("127.31.3.4", CSimSensor::kPort, &m_notify));
    // The port in the expected text has to match CSimSensor::kPort, and the ending is the system's
    // wording for a refused connection.
    EXPECT_TRUE(log.Contains("_connet error: 127.31.3.4:6677: Connection refused\n")) << "the error line names the OS error";
    EXPECT_FALSE(m_client->Connect("not an address", CSimSensor::kPort, &m_notify));
    EXPECT_FALSE(m_client->Connect(nullptr, CSimSensor::kPort, &m_notify));
    EXPECT_FALSE(m_client->IsConnect());
    // Without a connection there is no local address, and null is how the client says so.
    EXPECT_EQ(m_client->GetLocalAddr(), nullptr);
}

TEST_F(TcpClientTest, LoseDataReadsAndDropsEverything)
{
    Connect("127.31.3.5");
    // Switched on after connecting but before the first byte is sent, so no frame can slip
    // through.
    m_client->EnableLoseData(true);
    ASSERT_TRUE(m_sensor->SendRaw(Concat({kFrameA, kFrameB, Bytes(4000, 'x'), kFrameA})));
    // The close is seen only after every byte before it was read.
    m_sensor->DropClient();
    // No packet will ever arrive to wait for, so the broken report serves as the end mark.
    ASSERT_TRUE(m_notify.WaitForBroken());
    EXPECT_TRUE(m_notify.Packets().empty());
    EXPECT_TRUE(m_pool->Requests().empty());
}

TEST_F(TcpClientTest, CustomFramingWithBigEndianTotalLength)
{
    // Fields not set here keep the defaults of SKtProtocolInfo. Tag and length take two bytes
    // each, which makes a 4-byte head, and the length counts that head as well.
    SKtProtocolInfo info;
    memcpy(info.headTag, "AB", 2);
    info.headTagLen = 2;
    info.tailTagLen = 0;
    info.lengthOffset = 2;
    info.lengthSize = 2;
    info.lengthIsTotal = 1;
    info.lengthBigEndian = 1;
    m_client->SetRecvProtocol(info);
    // Out of limits: ignored, the framing above stays.
    SKtProtocolInfo invalid;
    // Each invalid setting breaks one limit and leaves the other fields at their defaults, so it
    // is that field which gets it ignored.
    invalid.lengthSize = 5;
    m_client->SetRecvProtocol(invalid);
    invalid = SKtProtocolInfo();
    invalid.lengthOffset = 97;
    m_client->SetRecvProtocol(invalid);

    Connect("127.31.3.6");
    // 0x0007 is 4 head bytes plus 3 of payload, and 0x0004 is a head alone. The third length,
    // 0x0102, is 258 bytes in total; read in the wrong byte order it would be 513.
    const Bytes first = {'A', 'B', 0x00, 0x07, 'x', 'y', 'z'};
    const Bytes headOnly = {'A', 'B', 0x00, 0x04};
    Bytes large = {'A', 'B', 0x01, 0x02};
    large.resize(0x102, 0x5A);
    // With the leading stray byte, 3-byte pieces cut the stream at awkward places: the first frame
    // is split between tag and length, the second inside its tag and the third inside its length.
    ASSERT_TRUE(m_sensor->SendRaw(Concat({Text("?"), first, headOnly, large}), 3, 1));
    ASSERT_TRUE(m_notify.WaitForPackets(3));
    EXPECT_EQ(m_notify.Packets(), (std::vector<Bytes>{first, headOnly, large}));
}

TEST_F(TcpClientTest, TotalLengthShorterThanTheHeadBreaksTheConnection)
{
    SKtProtocolInfo info;
    info.lengthIsTotal = 1;
    m_client->SetRecvProtocol(info);
    Connect("127.31.3.7");
    Bytes head = Frame(1, 1, 1, 1, {});
    head.resize(g_nKtFrameHeaderSize);
    // As a total, 19 is less than the 24-byte head, so subtracting the head would go below zero.
    // The client must break the connection instead of asking for a block.
    head[g_nKtFrameLengthOffset] = 19;
    ASSERT_TRUE(m_sensor->SendRaw(Concat({head, Bytes(40, 0)})));
    ASSERT_TRUE(m_notify.WaitForBroken());
    EXPECT_TRUE(m_notify.Packets().empty());
    EXPECT_TRUE(m_pool->Requests().empty());
}

TEST_F(TcpClientTest, LocalAddressOfTheConnection)
{
    Connect("127.31.3.8");
    const char* local = m_client->GetLocalAddr();
    ASSERT_NE(local, nullptr);
    in_addr parsed;
    EXPECT_EQ(inet_pton(AF_INET, local, &parsed), 1) << local;
    // rfind with position 0 can match only at the start, so this checks the prefix: a connection
    // to a loopback address has a loopback address at its own end too.
    EXPECT_EQ(std::string(local).rfind("127.", 0), 0u) << local;
}

TEST(TcpClientCreate, RefusesNullArguments)
{
    IKtRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KtCreateMemBlockPool(&pool));
    IKtTCPClient* client = nullptr;
    EXPECT_FALSE(KtCreateTCPClient(nullptr, &client));
    // A refused creation leaves the output pointer as it was, here null, so there is nothing to
    // release.
    EXPECT_EQ(client, nullptr);
    EXPECT_FALSE(KtCreateTCPClient(pool, nullptr));
    KtSafeRelease(&pool);
}
}
