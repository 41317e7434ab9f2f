// The memory stream: writing without Open, typed values in and out, refused reads that
// copy nothing, growth, reuse after Clear, and sizes that would overflow 32 bits.
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "KtMemory.h"

TEST(MemFile, WriterWithoutOpenCollectsTypedValuesInHostOrder)
{
    // Room for the first int only; the 32 bytes written below force the buffer to grow between
    // values.
    CKtMemFile writer(4);
    SKtNLROIRect roi = {1, -2, 3, -4};
    writer << 7 << 0xA0B0C0D0u << 2.5 << roi;
    // An int, an unsigned int, a double and a rectangle of four 4-byte values, packed with no
    // padding or type marks between them.
    ASSERT_EQ(4u + 4u + 8u + 16u, writer.GetFileSize());
    const unsigned char* bytes = writer.GetBuffer(0);
    ASSERT_NE(nullptr, bytes);
    int first;
    memcpy(&first, bytes, 4);
    EXPECT_EQ(7, first);

    // The reader works on the writer's own buffer, so the writer must stay alive and unwritten
    // while it is read.
    CKtMemFile reader(writer.GetBuffer(0), writer.GetFileSize());
    EXPECT_TRUE(reader.Open(2));
    int a = 0;
    unsigned int b = 0;
    double c = 0;
    SKtNLROIRect r = {0, 0, 0, 0};
    reader >> a >> b >> c >> r;
    EXPECT_EQ(7, a);
    EXPECT_EQ(0xA0B0C0D0u, b);
    EXPECT_EQ(2.5, c);
    EXPECT_EQ(0, memcmp(&roi, &r, sizeof(r)));
    // Four typed reads must use up exactly the 32 bytes written, leaving the position at the end.
    EXPECT_EQ(writer.GetFileSize(), reader.GetPos());
}

TEST(MemFile, ReadBeyondTheEndCopiesNothingAndKeepsThePosition)
{
    unsigned char source[6] = {1, 2, 3, 4, 5, 6};
    CKtMemFile reader(source, sizeof(source));
    unsigned char out[8];
    // The count goes in as the number of bytes wanted and comes back as the number copied, so it
    // has to be set again before each read.
    unsigned int count = 4;
    ASSERT_TRUE(reader.Read(out, count));
    EXPECT_EQ(4u, reader.GetPos());

    // A filler that does not occur in the source, so even one byte copied by the refused read
    // would show.
    memset(out, 0xEE, sizeof(out));
    // Two of the six bytes are left. Asking for three must fail as a whole and not deliver the
    // two.
    count = 3;
    EXPECT_FALSE(reader.Read(out, count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(4u, reader.GetPos());
    for (unsigned char byte : out)
        EXPECT_EQ(0xEE, byte);

    int value = 12345;
    reader >> value; // two bytes left: a short read leaves the value untouched
    EXPECT_EQ(12345, value);

    // Position 4 plus 0xFFFFFFFF wraps to 3 in 32 bits, which would look like a place inside the
    // six bytes; the read must be refused all the same.
    count = 0xFFFFFFFFu;
    EXPECT_FALSE(reader.Read(out, count));
    count = 2;
    EXPECT_TRUE(reader.Read(out, count));
    // The last two bytes come out as 5 and 6, so none of the refused reads moved the position.
    EXPECT_EQ(5, out[0]);
    EXPECT_EQ(6, out[1]);
}

TEST(MemFile, ReaderRefusesWritesAndGetBufferStopsAtTheEnd)
{
    unsigned char source[3] = {9, 8, 7};
    CKtMemFile reader(source, sizeof(source));
    unsigned char extra = 1;
    EXPECT_FALSE(reader.Write(&extra, 1));
    EXPECT_EQ(3u, reader.GetFileSize());
    // The very address passed in comes back: the reader uses the caller's memory and holds no
    // copy, so the source must outlive it.
    EXPECT_EQ(source, reader.GetBuffer(0));
    EXPECT_EQ(source + 2, reader.GetBuffer(2));
    EXPECT_EQ(nullptr, reader.GetBuffer(4));
}

TEST(MemFile, WriterGrowsFromAnyCapacityAndKeepsEveryByte)
{
    // Capacity 0 is the edge case for growth, since doubling zero gives zero; 1 forces growth on
    // the first 3-byte chunk, and 1024 only later on the way to 9000 bytes.
    for (unsigned int capacity : {0u, 1u, 1024u})
    {
        SCOPED_TRACE(capacity);
        CKtMemFile writer(capacity);
        std::vector<unsigned char> expected;
        for (unsigned int i = 0; i < 3000; ++i)
        {
            // The first two bytes carry the chunk number, so 258 gives 2, 1, 0x5A. No two chunks
            // are alike, and one lost or misplaced during growth is noticed.
            unsigned char chunk[3] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 0x5A};
            ASSERT_TRUE(writer.Write(chunk, sizeof(chunk)));
            expected.insert(expected.end(), chunk, chunk + sizeof(chunk));
        }
        ASSERT_EQ(expected.size(), writer.GetFileSize());
        EXPECT_EQ(0, memcmp(expected.data(), writer.GetBuffer(0), expected.size()));
    }
}

TEST(MemFile, AppendingItsOwnBytesSurvivesGrowth)
{
    // Each append needs more room than is left, so the source bytes move during the write.
    CKtMemFile writer(4);
    const unsigned char seed[4] = {1, 2, 3, 4};
    ASSERT_TRUE(writer.Write(seed, sizeof(seed)));
    std::vector<unsigned char> expected(seed, seed + sizeof(seed));
    for (int round = 0; round < 6; ++round)
    {
        // Taken before the write, which changes it. Each round appends all but the first byte, so
        // the size goes 4, 7, 13, 25, 49, 97, 193.
        const unsigned int size = writer.GetFileSize();
        ASSERT_TRUE(writer.Write(writer.GetBuffer(1), size - 1));
        expected.insert(expected.end(), expected.begin() + 1, expected.begin() + size);
    }
    ASSERT_EQ(expected.size(), writer.GetFileSize());
    EXPECT_EQ(0, memcmp(expected.data(), writer.GetBuffer(0), expected.size()));
}

TEST(MemFile, ClearEmptiesForReuseWithoutLosingTheBuffer)
{
    CKtMemFile writer(64);
    writer << 1 << 2 << 3;
    unsigned char* before = writer.GetBuffer(0);
    unsigned int value = 0;
    unsigned int count = sizeof(value);
    // Moves the position off zero; otherwise the check that Clear resets it would pass without
    // Clear doing anything.
    ASSERT_TRUE(writer.Read(reinterpret_cast<unsigned char*>(&value), count));
    writer.Clear();
    EXPECT_EQ(0u, writer.GetFileSize());
    EXPECT_EQ(0u, writer.GetPos());
    writer << 42;
    // The 12 bytes written earlier fit in the capacity of 64, so an unchanged address shows that
    // Clear kept the buffer for reuse.
    EXPECT_EQ(before, writer.GetBuffer(0));
    EXPECT_EQ(4u, writer.GetFileSize());
}

TEST(MemFile, WriteThatWouldPassFourGibibytesIsRefused)
{
    CKtMemFile writer(16);
    unsigned char bytes[32] = {};
    ASSERT_TRUE(writer.Write(bytes, 16));
    // 16 + 0xFFFFFFF0 wraps to 0 in 32 bits; the write must be refused, not copied.
    EXPECT_FALSE(writer.Write(bytes, 0xFFFFFFF0u));
    EXPECT_EQ(16u, writer.GetFileSize());
    // A null source is refused when there are bytes to copy but accepted for a count of zero,
    // where nothing is read from it.
    EXPECT_FALSE(writer.Write(nullptr, 4));
    EXPECT_TRUE(writer.Write(nullptr, 0));
}
