/*
 * Checks how command frames are written and read back, and which group, item and action belong to
 * each command value. Frames come from AppendFrame or PackageData and go through ParseData, often
 * after a test has damaged a copy. Expected positions are written out by hand: opening tag at 0,
 * unique id at 4, packed triple at 8, payload length at 16, payload at 20, closing tag behind it.
 * ReqGenerateCommand supplies the request and the matching reply, whose shared id ties an answer
 * to its command. No connection is needed, and only the last test uses more than one thread.
 */
#include "protocol/KtPackageParser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
typedef std::vector<unsigned char> Bytes;

// Releases the parser even when an ASSERT leaves a test early. The constructor uses EXPECT because
// an ASSERT returns from its function, which a constructor does not allow.
struct ParserHolder
{
    ParserHolder() { EXPECT_TRUE(CKtPackageParser::CreateInstance(&parser)); }
    ~ParserHolder() { KtSafeRelease(&parser); }
    CKtPackageParser* parser = nullptr;
};

class PackageParserTest : public ::testing::Test
{
protected:
    // Needs a parser that was created; there is no check for null here.
    CKtPackageParser& Parser() { return *m_holder.parser; }

    // Copies bytes, so the offset need not be aligned. The value is stored in the host's byte
    // order, which matches the frame on a little-endian machine; offset + 4 must not exceed the
    // vector's size.
    static void PutU32(Bytes& bytes, size_t offset, uint32_t value) { memcpy(&bytes[offset], &value, 4); }

    static uint32_t GetU32(const Bytes& bytes, size_t offset)
    {
        uint32_t value = 0;
        memcpy(&value, &bytes[offset], 4);
        return value;
    }

    // A well-formed frame of the given payload.
    static Bytes Frame(const SKtCommand& command, const Bytes& payload)
    {
        // Starts empty because AppendFrame adds to the vector it is given.
        Bytes frame;
        EXPECT_TRUE(CKtPackageParser::AppendFrame(command, payload.data(), static_cast<unsigned int>(payload.size()),
                                                  frame));
        return frame;
    }

    ParserHolder m_holder;
};

// A block over a vector whose lock can be made to fail; counts unlocks so that a
// missing or extra UnLockMemory shows.
class TestBlock : public IKtMemBlock
{
public:
    // Takes its own copy of the bytes, which stays public so that a test can damage the frame
    // between two parses.
    explicit TestBlock(const Bytes& bytes) : m_bytes(bytes) {}
    bool LockMemory(SKtLockMemory& lock) override
    {
        // A refused lock is not counted, so locks and unlocks must be equal whenever the parser
        // behaves.
        if (m_failLock)
            return false;
        ++m_locks;
        // Points into the vector itself. Nothing resizes it, so a payload pointer from ParseData
        // can still be compared after the unlock.
        lock.data = m_bytes.data();
        lock.size = static_cast<unsigned int>(m_bytes.size());
        return true;
    }
    void UnLockMemory() override { ++m_unlocks; }

    Bytes m_bytes;
    bool m_failLock = false;
    int m_locks = 0;
    int m_unlocks = 0;
};

TEST_F(PackageParserTest, EmptyPayloadMakesTwentyFourByteFrameWithTailAtTwenty)
{
    const Bytes frame = Frame(SKtCommand(8, 7, 3, 0x11223344), Bytes());
    ASSERT_EQ(24u, frame.size());
    EXPECT_EQ(0, memcmp(frame.data(), "cmds", 4));
    EXPECT_EQ(0x11223344u, GetU32(frame, 4));
    // The command is constructed as group, item, action but packed as group, action, item: 8, 7, 3
    // becomes 0x08030007.
    EXPECT_EQ(0x08030007u, GetU32(frame, 8));
    EXPECT_EQ(0xFFFFFFFFu, GetU32(frame, 12));
    EXPECT_EQ(0u, GetU32(frame, 16));
    EXPECT_EQ(0, memcmp(frame.data() + 20, "cmde", 4));
}

// The public framing description a host's TCP client starts with finds the frames the
// parser writes: same tags, length field where the parser puts it.
TEST_F(PackageParserTest, DefaultFramingDescriptionMatchesTheFrames)
{
    const SKtProtocolInfo info;
    // Five payload bytes give the length field a value that the description must lead to.
    const Bytes frame = Frame(SKtCommand(8, 7, 3, 1), Bytes(5, 0xAB));
    ASSERT_EQ(4u, info.headTagLen);
    ASSERT_EQ(4u, info.tailTagLen);
    EXPECT_EQ(0, memcmp(frame.data(), info.headTag, info.headTagLen));
    EXPECT_EQ(0, memcmp(frame.data() + frame.size() - info.tailTagLen, info.tailTag, info.tailTagLen));
    EXPECT_EQ(5u, GetU32(frame, info.lengthOffset));
    EXPECT_EQ(4u, info.lengthSize);
    // The field counts the payload alone: it says 5 in a frame of 29 bytes.
    EXPECT_EQ(0, info.lengthIsTotal);
}

TEST_F(PackageParserTest, InitDeviceRequestHasExactBytes)
{
    SKtCommand request;
    SKtCommand reply;
    ASSERT_EQ(1, Parser().ReqGenerateCommand(eCmdInitDevice, request, reply));
    // Replaces the generated id, which differs from run to run, with one whose four bytes are all
    // different, so that a wrong byte order shows.
    request.uniqueId = 0xA1B2C3D4;
    unsigned char payload[] = {0x10, 0x20, 0x30};
    unsigned char out[27];
    // A filler that does not occur in the expected frame, so a byte the parser failed to write is
    // noticed.
    memset(out, 0xEE, sizeof(out));
    // A value no measurement could give, to show that the writing call does not touch it.
    int outLength = -5;
    ASSERT_EQ(1, Parser().PackageData(request, payload, sizeof(payload), out, &outLength));
    // The numbers are little-endian: id 0xA1B2C3D4 starts with D4, and the triple 0x01010001
    // becomes 01 00 01 01. With 3 payload bytes the frame has 24 + 3 = 27.
    const unsigned char expected[27] = {'c', 'm', 'd', 's', 0xD4, 0xC3, 0xB2, 0xA1, 0x01, 0x00, 0x01, 0x01, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 'c', 'm', 'd', 'e'};
    EXPECT_EQ(0, memcmp(expected, out, sizeof(expected)));
    EXPECT_EQ(-5, outLength) << "writing leaves *outLength as it was";
}

TEST_F(PackageParserTest, PackageDataMeasuresAndRefusesMissingLengthOutput)
{
    int outLength = 0;
    // Without an output buffer the call only measures: 100 + 24 = 124. The missing payload does
    // not matter for that.
    EXPECT_EQ(1, Parser().PackageData(SKtCommand(1, 1, 1, 0), nullptr, 100, nullptr, &outLength));
    EXPECT_EQ(124, outLength);
    EXPECT_EQ(1, Parser().PackageData(SKtCommand(1, 1, 1, 0), nullptr, 100, nullptr, nullptr));

    unsigned char out[124];
    // When writing, the length pointer is required even though the buffer is large enough and the
    // call would leave the length alone.
    EXPECT_EQ(0, Parser().PackageData(SKtCommand(1, 1, 1, 0), nullptr, 100, out, nullptr));
}

TEST_F(PackageParserTest, LengthThatCannotFitAnIntIsRefusedNotWrapped)
{
    // 0xFFFFFFF0 + 24 would wrap to 8 in 32 bits and pass for a tiny frame. The call must fail and
    // leave the 7 in place.
    int outLength = 7;
    EXPECT_EQ(0, Parser().PackageData(SKtCommand(1, 1, 1, 0), nullptr, 0xFFFFFFF0u, nullptr, &outLength));
    EXPECT_EQ(7, outLength);
    Bytes out;
    EXPECT_FALSE(CKtPackageParser::AppendFrame(SKtCommand(1, 1, 1, 0), nullptr, 0xFFFFFFF0u, out));
    // The refusal has to come before anything is appended, so the caller's vector stays as it was.
    EXPECT_TRUE(out.empty());
}

TEST_F(PackageParserTest, NullPayloadKeepsLengthFieldAndTailPosition)
{
    unsigned char out[28];
    memset(out, 0xAB, sizeof(out));
    int outLength = 0;
    // The length still counts when no payload is given: the field says 4 and the closing tag
    // stands at 20 + 4 = 24, leaving the payload's place in between.
    ASSERT_EQ(1, Parser().PackageData(SKtCommand(6, 17, 1, 9), nullptr, 4, out, &outLength));
    uint32_t length = 0;
    memcpy(&length, out + 16, 4);
    EXPECT_EQ(4u, length);
    EXPECT_EQ(0, memcmp(out + 24, "cmde", 4));
}

TEST_F(PackageParserTest, ParseReturnsHeaderFieldsAndPayloadInsideBuffer)
{
    const Bytes payload = {1, 2, 3, 4, 5};
    // Values with their top bits set, so a field that was sign-extended on reading would not
    // compare equal.
    Bytes frame = Frame(SKtCommand(0xAB, 0xBEEF, 0x06, 0xDEADBEEF), payload);
    SKtCommand command;
    void* data = nullptr;
    int dataLength = -1;
    ASSERT_EQ(1, Parser().ParseData(frame.data(), static_cast<int>(frame.size()), &command, &data, &dataLength));
    EXPECT_EQ(0xABu, command.group);
    EXPECT_EQ(0xBEEFu, command.item);
    EXPECT_EQ(0x06u, command.action);
    EXPECT_EQ(0xDEADBEEFu, command.uniqueId);
    // The payload is not copied; the pointer leads into the frame and is good only as long as that
    // buffer.
    EXPECT_EQ(frame.data() + 20, data);
    ASSERT_EQ(5, dataLength);
    EXPECT_EQ(0, memcmp(payload.data(), data, payload.size()));
}

TEST_F(PackageParserTest, OnlyLowBitsOfTheTripleTravel)
{
    // Group and action keep 8 bits and the item 16. The numbers expose a spill: bit 16 of the item
    // 0x12345 is the lowest bit of the action in the packed word, so without masking the action
    // would read 0xFF instead of 0xFE.
    Bytes frame = Frame(SKtCommand(0x1FF, 0x12345, 0x2FE, 1), Bytes());
    SKtCommand command;
    ASSERT_EQ(1, Parser().ParseData(frame.data(), static_cast<int>(frame.size()), &command, nullptr, nullptr));
    EXPECT_EQ(0xFFu, command.group);
    EXPECT_EQ(0x2345u, command.item);
    EXPECT_EQ(0xFEu, command.action);
}

TEST_F(PackageParserTest, ExtraBytesBeforeTailStillParseWithHeaderLength)
{
    Bytes frame = Frame(SKtCommand(5, 6, 4, 3), Bytes{9, 8, 7});
    // Makes a 29-byte buffer whose length field still says 3. The closing tag is looked for at the
    // end of the buffer, and the length field alone decides how much payload is reported.
    frame.insert(frame.end() - 4, {0x55, 0x66});
    void* data = nullptr;
    int dataLength = 0;
    ASSERT_EQ(1, Parser().ParseData(frame.data(), static_cast<int>(frame.size()), nullptr, &data, &dataLength));
    EXPECT_EQ(3, dataLength);
    EXPECT_EQ(frame.data() + 20, data);
}

TEST_F(PackageParserTest, MalformedBuffersAreRefused)
{
    const Bytes good = Frame(SKtCommand(1, 12, 4, 77), Bytes{1, 2, 3, 4});
    ASSERT_EQ(28u, good.size());
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // One byte less than the smallest frame, which has 24.
    cases.push_back({"23 bytes", Bytes(good.begin(), good.begin() + 23)});
    Bytes wrongHead = good;
    wrongHead[3] = 'x';
    cases.push_back({"wrong head tag", wrongHead});
    Bytes wrongTail = good;
    wrongTail[27] = 'x';
    cases.push_back({"wrong tail tag", wrongTail});
    Bytes tailNotAtEnd = good;
    // All 28 bytes of the frame are intact, but the last four bytes of the buffer are no longer
    // the closing tag.
    tailNotAtEnd.push_back(0);
    cases.push_back({"tail not at the end of the buffer", tailNotAtEnd});
    // Length fields that claim more than the buffer holds; the last ones wrap to a small
    // number if the frame size is computed in 32 bits.
    for (uint32_t claimed : {5u, 0x7FFFFFFFu, 0xFFFFFFE8u, 0xFFFFFFECu, 0xFFFFFFFFu})
    {
        // 5 is one more than the payload present. With 24 added in 32 bits, 0xFFFFFFE8 becomes 0,
        // 0xFFFFFFEC becomes 4 and 0xFFFFFFFF becomes 23, all of which would seem to fit into 28
        // bytes.
        Bytes lying = good;
        PutU32(lying, 16, claimed);
        cases.push_back({"lying length", lying});
    }
    for (const Case& c : cases)
    {
        // A copy, because ParseData takes a buffer it could write to while the case is const.
        Bytes bytes = c.bytes;
        EXPECT_EQ(0, Parser().ParseData(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, nullptr))
            << c.name << " (" << bytes.size() << " bytes)";
    }

    Bytes bytes = good;
    // The size is plausible, so only the null pointer can be the reason for the refusal.
    EXPECT_EQ(0, Parser().ParseData(nullptr, 24, nullptr, nullptr, nullptr));
    // The size is a signed int; turned into an unsigned number, a negative one would look like a
    // huge buffer.
    EXPECT_EQ(0, Parser().ParseData(bytes.data(), -1, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, Parser().ParseData(bytes.data(), INT_MIN, nullptr, nullptr, nullptr));
}

TEST_F(PackageParserTest, BlockFormParsesLockedMemoryAndAlwaysUnlocks)
{
    // Created with new because it is given up through KtSafeRelease at the end.
    TestBlock* block = new TestBlock(Frame(SKtCommand(7, 11, 4, 42), Bytes{1, 2}));
    SKtCommand command;
    void* data = nullptr;
    int dataLength = 0;
    ASSERT_EQ(1, Parser().ParseData(block, &command, &data, &dataLength));
    EXPECT_EQ(42u, command.uniqueId);
    EXPECT_EQ(block->m_bytes.data() + 20, data);
    EXPECT_EQ(2, dataLength);

    // Spoils the opening tag, so that the second parse fails after the lock was taken; the unlock
    // has to happen on this path as well.
    block->m_bytes[0] = 'X';
    EXPECT_EQ(0, Parser().ParseData(block, &command, &data, &dataLength));
    EXPECT_EQ(2, block->m_locks);
    EXPECT_EQ(2, block->m_unlocks);

    block->m_failLock = true;
    EXPECT_EQ(0, Parser().ParseData(block, &command, &data, &dataLength));
    EXPECT_EQ(2, block->m_unlocks) << "a failed lock is not unlocked";

    EXPECT_EQ(0, Parser().ParseData(static_cast<IKtMemBlock*>(nullptr), &command, &data, &dataLength));
    KtSafeRelease(&block);
}

TEST_F(PackageParserTest, RequestAndReplyShareIdAndDifferInAction)
{
    SKtCommand request;
    SKtCommand reply;
    ASSERT_EQ(1, Parser().ReqGenerateCommand(eCmdSearchDevice, request, reply));
    EXPECT_EQ(9u, request.group);
    EXPECT_EQ(1u, request.item);
    // The action is what tells the two apart: 2 in the request and 6 in the reply, with group,
    // item and id the same.
    EXPECT_EQ(2u, request.action);
    EXPECT_EQ(9u, reply.group);
    EXPECT_EQ(1u, reply.item);
    EXPECT_EQ(6u, reply.action);
    EXPECT_EQ(request.uniqueId, reply.uniqueId);

    EXPECT_EQ(0, Parser().ReqGenerateCommand(static_cast<EKtTavixDeviceCmd>(64), request, reply));
}

// The processor clock barely moves between commands sent back to back; a repeated id would
// let the late reply of a timed-out command complete the next one.
TEST_F(PackageParserTest, CommandsSentBackToBackNeverRepeatTheLastId)
{
    SKtCommand request;
    SKtCommand reply;
    ASSERT_EQ(1, Parser().ReqGenerateCommand(eCmdSearchDevice, request, reply));
    unsigned int previous = request.uniqueId;
    for (int i = 0; i < 10000; ++i)
    {
        ASSERT_EQ(1, Parser().ReqGenerateCommand(eCmdSearchDevice, request, reply));
        ASSERT_NE(previous, request.uniqueId) << "after " << i << " commands";
        previous = request.uniqueId;
    }
}

TEST_F(PackageParserTest, TableHoldsExactlyTheCommandValuesAndNoOthers)
{
    // Fourteen unused values within 1 to 148, which leaves 148 - 14 = 134 commands.
    const std::set<int> gaps = {64, 83, 92, 93, 112, 127, 136, 137, 139, 140, 141, 142, 143, 144};
    int found = 0;
    // Starts below the first value and runs well past the last, so a lookup without range checks
    // would be noticed at both ends.
    for (int value = -1; value <= 300; ++value)
    {
        SKtCommand request;
        SKtCommand reply;
        const bool known = value >= 1 && value <= 148 && gaps.count(value) == 0;
        EXPECT_EQ(known ? 1 : 0,
                  Parser().ReqGenerateCommand(static_cast<EKtTavixDeviceCmd>(value), request, reply))
            << "command " << value;
        found += known ? 1 : 0;
    }
    // Counts the test's own expectation, not the parser's answers, and so catches a slip in the
    // list of gaps.
    EXPECT_EQ(134, found);
}

TEST_F(PackageParserTest, KnownCommandsHaveTheirTriples)
{
    struct Row
    {
        EKtTavixDeviceCmd command;
        unsigned int group, item, action;
    };
    // Setting and getting the frame rate share group and item and differ only in the action, so a
    // mix-up of the two shows in the last column.
    const Row rows[] = {
        {eCmdInitDevice, 1, 1, 1},     {eCmdGetVersion, 7, 11, 2},      {eCmdGetDetectROI, 2, 7, 3},
        {eCmdGetQMatrix, 8, 3, 2},     {eCmdStopStream, 1, 3, 3},       {eCmdGetConfigEyeNetWork, 1, 124, 2},
        {eCmdGetSysStatus, 1, 12, 2},  {eCmdRenameDeviceName, 1, 128, 1}, {eCmdDetect, 1, 7, 3},
        {eCmdStartDetect, 8, 7, 3},    {eCmdSwitchDetectType, 6, 16, 1}, {eCmdSetFrameRate, 6, 17, 1},
        {eCmdGetFrameRate, 6, 17, 2},  {eCmdRepeatDetect, 5, 17, 2},    {eCmdGetFixDisparity, 3, 16, 2},
        {eCmdSetDetectObjectCount, 8, 22, 1}, {eCmdGetCameraGain, 3, 15, 2}, {eCmdReserved148, 6, 35, 2},
    };
    for (const Row& row : rows)
    {
        SKtCommand request;
        SKtCommand reply;
        ASSERT_EQ(1, Parser().ReqGenerateCommand(row.command, request, reply)) << row.command;
        EXPECT_EQ(row.group, request.group) << row.command;
        EXPECT_EQ(row.item, request.item) << row.command;
        EXPECT_EQ(row.action, request.action) << row.command;
    }
}

TEST_F(PackageParserTest, OnlyTheDocumentedCommandsShareATriple)
{
    // Collects the command values under their triple; a set with more than one value is a shared
    // triple.
    typedef std::tuple<unsigned int, unsigned int, unsigned int> Triple;
    std::map<Triple, std::set<int>> byTriple;
    for (int value = 1; value <= 148; ++value)
    {
        SKtCommand request;
        SKtCommand reply;
        if (Parser().ReqGenerateCommand(static_cast<EKtTavixDeviceCmd>(value), request, reply))
            byTriple[Triple(request.group, request.item, request.action)].insert(value);
    }
    std::map<Triple, std::set<int>> shared;
    for (const auto& entry : byTriple)
        if (entry.second.size() > 1)
            shared.insert(entry);

    // The comparison works both ways: a new clash fails, and so does one that disappears. For
    // these commands the triple alone does not tell which was sent; ten values, for instance, all
    // go out as 1/7/3.
    const std::map<Triple, std::set<int>> expected = {
        {Triple(1, 7, 3), {62, 63, 65, 66, 67, 68, 69, 89, 90, 91}},
        {Triple(6, 1, 3), {70, 71, 72, 73, 74, 75, 77, 79, 84, 85, 96, 130}},
        {Triple(6, 12, 1), {76, 103}},
        {Triple(8, 7, 3), {94, 95}},
        {Triple(6, 1, 2), {99, 131}},
    };
    EXPECT_EQ(expected, shared);
}

TEST_F(PackageParserTest, EveryCommandFrameParsesBackToItsTriple)
{
    // Contains a zero byte, so a payload treated as text would come back too short.
    const Bytes payload = {0xC0, 0xFF, 0xEE, 0x00, 0x01};
    for (int value = 1; value <= 148; ++value)
    {
        SKtCommand request;
        SKtCommand reply;
        if (!Parser().ReqGenerateCommand(static_cast<EKtTavixDeviceCmd>(value), request, reply))
            continue;
        // The reply's action is 6 for each known command, so commands that differ only in their
        // action expect the same reply triple and are told apart by the unique id.
        EXPECT_EQ(6u, reply.action);
        // Once without payload and once with all five bytes.
        for (size_t size : {size_t(0), payload.size()})
        {
            Bytes frame = Frame(request, Bytes(payload.begin(), payload.begin() + size));
            SKtCommand parsed;
            void* data = nullptr;
            int dataLength = -1;
            ASSERT_EQ(1, Parser().ParseData(frame.data(), static_cast<int>(frame.size()), &parsed, &data,
                                            &dataLength))
                << "command " << value;
            EXPECT_TRUE(parsed == request) << "command " << value;
            EXPECT_EQ(static_cast<int>(size), dataLength);
            EXPECT_EQ(0, memcmp(payload.data(), data, size));
        }
    }
}

// One parser serves a sending and a receiving thread at once.
TEST_F(PackageParserTest, OneParserServesTwoThreads)
{
    CKtPackageParser& parser = Parser();
    const Bytes frame = Frame(SKtCommand(5, 6, 4, 1), Bytes(64, 0x5A));
    // Each counter is written by one thread and read only after both joins, so neither needs to be
    // atomic.
    int sent = 0;
    int parsed = 0;
    std::thread sender([&] {
        for (int i = 0; i < 2000; ++i)
        {
            SKtCommand request;
            SKtCommand reply;
            // Room for 24 bytes of framing and a payload of 4.
            unsigned char out[28];
            int outLength = 0;
            if (parser.ReqGenerateCommand(eCmdSetFrameRate, request, reply) &&
                parser.PackageData(request, out, 4, out, &outLength))
                ++sent;
        }
    });
    std::thread receiver([&] {
        // The receiver works on its own copy, so the parser is the only object both threads use.
        // ParseData returns 1 on success, which lets the sum serve as the count.
        Bytes copy = frame;
        for (int i = 0; i < 2000; ++i)
            parsed += parser.ParseData(copy.data(), static_cast<int>(copy.size()), nullptr, nullptr, nullptr);
    });
    sender.join();
    receiver.join();
    EXPECT_EQ(2000, sent);
    EXPECT_EQ(2000, parsed);
}
} // namespace
