// The byte writer lays out what the reader reads back; the reader refuses every read
// the bytes do not hold, without moving.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/KtByteReader.h"
#include "framework/KtByteWriter.h"

namespace
{
using Bytes = std::vector<unsigned char>;

TEST(ByteWriter, ValuesAndTextsComeBackThroughTheReader)
{
    Bytes out = {0xAA}; // the writer appends after what the vector holds
    CKtByteWriter writer(out);
    const unsigned char raw[3] = {7, 8, 9};
    // The template argument fixes how many bytes are written: 4 for each integer, while the plain
    // 1.5 is a double and takes 8.
    writer.Write<uint32_t>(0x04030201).Write<int32_t>(-2).Write(1.5).WriteBytes(raw, sizeof(raw));
    // WriteText adds a terminating zero, so "ab" takes 3 bytes. A null source writes nothing,
    // whatever its length.
    writer.WriteText("ab").WriteZeros(2).WriteBytes(nullptr, 5);
    ASSERT_EQ(1u + 4 + 4 + 8 + 3 + 3 + 2, writer.Size());

    CKtByteReader reader(out.data(), out.size());
    unsigned char first = 0;
    uint32_t word = 0;
    int32_t negative = 0;
    double real = 0;
    unsigned char back[3] = {};
    ASSERT_TRUE(reader.Read(first) && reader.Read(word) && reader.Read(negative) && reader.Read(real));
    ASSERT_TRUE(reader.ReadBytes(back, sizeof(back)));
    EXPECT_EQ(0xAA, first);
    EXPECT_EQ(0x04030201u, word);
    EXPECT_EQ(1u, out[1]); // little-endian on the wire
    EXPECT_EQ(-2, negative);
    EXPECT_EQ(1.5, real);
    EXPECT_EQ(Bytes(raw, raw + 3), Bytes(back, back + 3));
    // What is left are the last 5 bytes: the two letters, their terminator and the two zeros.
    EXPECT_EQ((Bytes{'a', 'b', 0, 0, 0}), Bytes(reader.Current(), reader.Current() + reader.Remaining()));
}

TEST(ByteWriter, TextFieldsHaveExactlyTheirWidth)
{
    struct SCase
    {
        const char* text;
        size_t width;
        Bytes expected;
    };
    // A text as long as the field gets no terminator: "abcd" in 4 bytes is just its letters. Null
    // is written like an empty text.
    const SCase cases[] = {
        {"ab", 4, {'a', 'b', 0, 0}},
        {"abcd", 4, {'a', 'b', 'c', 'd'}},
        {"abcdef", 4, {'a', 'b', 'c', 'd'}}, // cut, not overrun
        {"", 2, {0, 0}},
        {nullptr, 3, {0, 0, 0}},
        {"x", 0, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Bytes out;
        CKtByteWriter(out).WriteTextField(c.text, c.width);
        EXPECT_EQ(c.expected, out);
    }
}

TEST(ByteReader, ShortReadsFailAndLeaveTheCursor)
{
    const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    CKtByteReader reader(data, sizeof(data));
    uint16_t half = 0;
    ASSERT_TRUE(reader.Read(half));

    uint64_t wide = 0;
    unsigned char buffer[8] = {};
    const unsigned char* view = nullptr;
    // After 2 of 6 bytes 4 are left, so requests for 8 and 5 bytes must fail. In Skip, adding the
    // largest value to the position would wrap round to 1.
    EXPECT_FALSE(reader.Read(wide));
    EXPECT_FALSE(reader.ReadBytes(buffer, 5));
    EXPECT_FALSE(reader.View(5, view));
    EXPECT_FALSE(reader.Skip(UINT64_MAX));
    EXPECT_EQ(2u, reader.Position());
    EXPECT_EQ(0u, wide);

    uint32_t peeked = 0;
    // The offset counts from the start of the data, not from the cursor: 2 + 4 is 6 and just fits,
    // 3 + 4 is 7 and does not.
    EXPECT_TRUE(reader.PeekAt(2, peeked));
    EXPECT_FALSE(reader.PeekAt(3, peeked));
    EXPECT_FALSE(reader.PeekAt(UINT64_MAX, peeked));
    // Records are counted from the cursor: 2 x 2 fills the 4 bytes left, 3 x 2 needs 6.
    EXPECT_TRUE(reader.HasRecords(2, 2));
    EXPECT_FALSE(reader.HasRecords(3, 2));
    // 2^63 x 4 is 2^65, which would wrap to 0 and seem to fit.
    EXPECT_FALSE(reader.HasRecords(UINT64_MAX / 2 + 1, 4)); // count x size overflows 64 bits
    EXPECT_EQ(2u, reader.Position());

    // Null data counts as empty, even with a length of 10.
    CKtByteReader empty(nullptr, 10);
    EXPECT_EQ(0u, empty.Remaining());
    EXPECT_FALSE(empty.Read(half));
}
}
