// The recording file: header and records read back as written, files cut short or
// damaged read to their last whole record with a message saying where, files of another
// kind or version refused, and a writer whose disk cannot keep up counting what it dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "tools/host/record/RecordChecksum.h"
#include "tools/host/record/RecordReader.h"
#include "tools/host/record/RecordWriter.h"

namespace
{
// A frame of n payload bytes whose content depends on number.
std::vector<unsigned char> Frame(unsigned int number, size_t n)
{
    // The layout is 4 bytes of start marker, 16 header bytes, n payload bytes and 4 bytes of end
    // marker, n + 24 in all. Frame(2, 21) has 45 bytes and its byte 4 is 2 * 31 + 4 = 66. The
    // header bytes are filler too, so these frames suit only code that treats a frame as opaque
    // bytes.
    std::vector<unsigned char> frame = {'c', 'm', 'd', 's'};
    frame.resize(20 + n + 4);
    for (size_t i = 4; i < 20 + n; ++i)
        frame[i] = static_cast<unsigned char>(number * 31 + i);
    memcpy(frame.data() + 20 + n, "cmde", 4);
    return frame;
}

// The values are fixed, so a second call gives the header to expect when reading back.
SRecordHeader SampleHeader()
{
    SRecordHeader header;
    header.description.size = sizeof header.description;
    std::strcpy(header.description.name, "line-7");
    header.description.protocolVersion = 3;
    header.description.hardwareFlags = 0x111;
    header.versions.mask = 0x22;
    std::strcpy(header.versions.appVersion, "app-2.1");
    // Multiples of 0.5 are exact in binary and all 16 differ, so a moved or rounded element would
    // show.
    for (int i = 0; i < 16; ++i)
        header.qMatrix[i] = i * 0.5;
    // The eight values differ, so exchanged regions would be noticed: the read-back test expects 7
    // in the third field of the right one, where the left one has 3.
    header.leftROI = {1, 2, 3, 4};
    header.rightROI = {5, 6, 7, 8};
    header.fixDisparity = 12;
    header.detectType = 0;
    // This value needs more than 32 bits, so a narrowed field would not read back equal.
    header.startWallTimeUs = 1766000000000000ull;
    header.startHostTimeNs = 987654321ull;
    header.parameters = {{"frame-rate", "100"}, {"expose", "1,5000"}};
    SRecordReply reply;
    reply.group = 6;
    reply.item = 17;
    reply.action = 4;
    reply.payload = {100, 0, 0, 0};
    header.replies.push_back(reply);
    return header;
}

// Writes a recording of count frames (frame i has 10 * i + 1 payload bytes, host time 1000 * i).
std::string WriteRecording(const std::string& name, unsigned int count)
{
    const std::string path = TempPath(name);
    CRecordWriter writer;
    std::string error;
    EXPECT_TRUE(writer.Open(path, SampleHeader(), error)) << error;
    for (unsigned int i = 0; i < count; ++i)
    {
        const std::vector<unsigned char> frame = Frame(i, 10 * i + 1);
        EXPECT_TRUE(writer.Append(frame.data(), frame.size(), 1000ull * i));
    }
    // The file is complete only after Close, so the path is handed out after it, and the written
    // count is checked then too.
    EXPECT_TRUE(writer.Close(error)) << error;
    EXPECT_EQ(count, writer.GetWritten());
    return path;
}

// Reads every record; returns how many were whole, with the reader's problem text.
unsigned int ReadAll(const std::string& path, std::string& problem)
{
    CRecordReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(path, error)) << error;
    SRecordFrame frame;
    unsigned int count = 0;
    CRecordReader::ENext next;
    while ((next = reader.Next(frame)) == CRecordReader::eNextRecord)
    {
        // The expected frame is rebuilt from the running count, so a skipped, repeated or
        // reordered record fails here even if its own bytes are intact.
        EXPECT_EQ(Frame(count, 10 * count + 1), frame.bytes) << "record " << count;
        EXPECT_EQ(1000ull * count, frame.hostTimeNs);
        ++count;
    }
    // The last value of next tells an ordinary end of the file, which gives an empty text, from a
    // damaged record, whose description comes from the reader.
    problem = next == CRecordReader::eNextDamaged ? reader.GetProblem() : "";
    return count;
}

// Mode "wb" empties an existing file, which lets the cases of a test reuse one path. The ASSERT
// leaves only this helper; the calling test goes on.
void Rewrite(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}
} // namespace

TEST(Recording, HeaderAndRecordsReadBackAsWrittenAndAgainAfterRewind)
{
    const std::string path = WriteRecording("whole.ktrec", 20);
    CRecordReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    const SRecordHeader& header = reader.GetHeader();
    const SRecordHeader expected = SampleHeader();
    EXPECT_EQ(0, memcmp(&expected.description, &header.description, sizeof header.description));
    EXPECT_EQ(0, memcmp(&expected.versions, &header.versions, sizeof header.versions));
    EXPECT_EQ(0, memcmp(expected.qMatrix, header.qMatrix, sizeof header.qMatrix));
    EXPECT_EQ(7, header.rightROI.field3);
    EXPECT_EQ(12u, header.fixDisparity);
    EXPECT_EQ(expected.startWallTimeUs, header.startWallTimeUs);
    EXPECT_EQ(expected.startHostTimeNs, header.startHostTimeNs);
    EXPECT_EQ(expected.parameters, header.parameters);
    ASSERT_NE(nullptr, header.FindReply(6, 17, 4));
    EXPECT_EQ(expected.replies[0].payload, header.FindReply(6, 17, 4)->payload);
    // The group and item match the stored reply but the action does not, so a lookup has to
    // compare all three.
    EXPECT_EQ(nullptr, header.FindReply(6, 17, 6));

    std::string problem;
    EXPECT_EQ(20u, ReadAll(path, problem));
    EXPECT_EQ("", problem);
    SRecordFrame frame;
    // The reader is first run to the end, so that Rewind is tested from there. The next record
    // must then be the first one, with its single payload byte, and not the header.
    while (reader.Next(frame) == CRecordReader::eNextRecord)
    {
    }
    ASSERT_TRUE(reader.Rewind());
    ASSERT_EQ(CRecordReader::eNextRecord, reader.Next(frame));
    EXPECT_EQ(Frame(0, 1), frame.bytes);
}

TEST(Recording, DamagedFilesReadToTheirLastWholeRecord)
{
    const std::string whole = ReadFile(WriteRecording("source.ktrec", 10));
    // Offset of record i: the records follow the header, record j takes 16 + frame + 4 bytes.
    size_t recordsStart = whole.size();
    // The header's length is not known here, so the start is found backwards from the end of the
    // file. Record i takes 45 + 10 * i bytes, so the ten records take 900.
    for (unsigned int i = 0; i < 10; ++i)
        recordsStart -= 16 + (24 + 10 * i + 1) + 4;
    // This index counts from 0, so it is the record the messages call record 8. Seven records of
    // 45 to 105 bytes precede it, which puts it 525 bytes after recordsStart; it takes 115 bytes
    // itself.
    const size_t record7 = [&] {
        size_t offset = recordsStart;
        for (unsigned int i = 0; i < 7; ++i)
            offset += 16 + (24 + 10 * i + 1) + 4;
        return offset;
    }();
    struct SCase
    {
        const char* name;
        std::string bytes;
        unsigned int wholeRecords;
        std::string problem;
    };
    std::string flipped = whole;
    // Byte 30 of the frame lies in its payload. The marker and length stay intact, so only the
    // checksum can reveal the change.
    flipped[record7 + 16 + 30] ^= 0x40;
    std::string badMarker = whole;
    badMarker[record7] = 'x';
    std::string hugeLength = whole;
    // Bytes 4 to 7 of a record's prefix hold the frame length; all ones read as 4294967295.
    memset(&hugeLength[record7 + 4], 0xFF, 4);
    // The first cut leaves the 16-byte prefix and 24 of the 95 frame bytes, the second only 5
    // bytes of the prefix. The last cut falls on a record boundary, where nothing shows that more
    // had followed, so no problem is expected.
    const SCase cases[] = {
        {"cut inside record 8", whole.substr(0, record7 + 40), 7, "record 8 at byte " + std::to_string(record7) + " is cut short"},
        {"cut inside the prefix of record 8", whole.substr(0, record7 + 5), 7, "is cut short"},
        {"a flipped bit in record 8", flipped, 7, "fails its checksum"},
        {"record 8 without its marker", badMarker, 7, "does not begin with a record marker"},
        {"record 8 claims 4 GiB", hugeLength, 7, "claims a frame of 4294967295 bytes"},
        {"cut right after record 7", whole.substr(0, record7), 7, ""},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("damaged.ktrec");
        Rewrite(path, c.bytes);
        std::string problem;
        EXPECT_EQ(c.wholeRecords, ReadAll(path, problem));
        if (!c.problem.empty())
        {
            EXPECT_NE(std::string::npos, problem.find(c.problem)) << problem;
            EXPECT_NE(std::string::npos, problem.find("7 whole records read")) << problem;
        }
        else
            EXPECT_EQ("", problem);
    }
}

TEST(Recording, FilesOfAnotherKindOrVersionAreRefused)
{
    const std::string whole = ReadFile(WriteRecording("kinds.ktrec", 1));
    std::string version2 = whole;
    // Byte 8 belongs to the format version. The expected message names the version and not the
    // checksum, so a reader has to report the version first.
    version2[8] = 2;
    std::string badHeader = whole;
    badHeader[20] ^= 1;
    struct SCase
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const SCase cases[] = {
        {"not a recording", "P6\n1 1\n255\n...............", "is not a recording"},
        {"empty", "", "is not a recording"},
        {"format version 2", version2, "format version 2; this tool reads version 1"},
        {"header damaged", badHeader, "the header fails its checksum"},
        {"header cut short", whole.substr(0, 100), "the header is cut short"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("refused.ktrec");
        Rewrite(path, c.bytes);
        CRecordReader reader;
        std::string error;
        // Each refusal must come from Open itself, with the reason in error, before any record is
        // asked for.
        EXPECT_FALSE(reader.Open(path, error));
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
    CRecordReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(TempPath("missing.ktrec"), error));
    EXPECT_NE(std::string::npos, error.find("cannot open")) << error;
}

TEST(Recording, AWriterThatCannotKeepUpDropsAndCountsInsteadOfWaiting)
{
    // Two slots and frames of 1 MiB appended back to back: the disk thread falls behind.
    const std::string path = TempPath("slow.ktrec");
    CRecordWriter writer(2);
    std::string error;
    ASSERT_TRUE(writer.Open(path, SampleHeader(), error)) << error;
    const std::vector<unsigned char> frame = Frame(3, 1 << 20);
    constexpr unsigned int kAppends = 64;
    unsigned int accepted = 0;
    for (unsigned int i = 0; i < kAppends; ++i)
        accepted += writer.Append(frame.data(), frame.size(), i) ? 1 : 0;
    ASSERT_TRUE(writer.Close(error)) << error;
    // No drop is demanded, since a fast disk might take all 64 frames. What must hold is the
    // account: each append ends up either written or dropped, and a frame that Append accepted is
    // in the file after Close.
    EXPECT_EQ(kAppends, writer.GetWritten() + writer.GetDropped());
    EXPECT_EQ(accepted, writer.GetWritten());
    EXPECT_LE(writer.GetQueueHighWater(), 2u);

    CRecordReader reader;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    SRecordFrame read;
    // The file is counted independently, so the writer's own figure is checked against what a
    // reader finds.
    uint64_t count = 0;
    while (reader.Next(read) == CRecordReader::eNextRecord)
        ++count;
    EXPECT_EQ(writer.GetWritten(), count);
}

TEST(Recording, ChecksumIsCrc32cWithAndWithoutTheInstruction)
{
    const char* check = "123456789";
    // 0xE3069283 is the well-known check value of CRC-32C for the digits 1 to 9. Both functions
    // must give it, so recordings do not depend on which one computed the checksum.
    EXPECT_EQ(0xE3069283u, RecordCrc32c(0, check, 9));
    EXPECT_EQ(0xE3069283u, RecordCrc32cByTable(0, check, 9));
    // Continued over pieces and over lengths that are no multiple of a word.
    std::vector<unsigned char> bytes(1031);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    const uint32_t whole = RecordCrc32cByTable(0, bytes.data(), bytes.size());
    // The first result is passed in as the start value of the second call. The pieces have 13 and
    // 1018 bytes, neither a multiple of 4 or 8, so both leave a tail after whole words, and the
    // second starts at an odd offset.
    EXPECT_EQ(whole, RecordCrc32c(RecordCrc32c(0, bytes.data(), 13), bytes.data() + 13, bytes.size() - 13));
}

TEST(Recording, AFailingDiskIsReportedAtClose)
{
    // Only the character device is written: where /dev/full is missing, opening it would
    // create a plain file in /dev.
    struct stat device = {};
    // Writes to /dev/full fail as on a disk with no space left, so the error path can be tested
    // without filling a real disk.
    if (::stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode))
        GTEST_SKIP() << "/dev/full is no character device on this machine";
    CRecordWriter writer;
    std::string error;
    // The header is written and flushed at once: a full disk fails the open.
    EXPECT_FALSE(writer.Open("/dev/full", SampleHeader(), error));
    EXPECT_NE(std::string::npos, error.find("cannot write")) << error;
}
