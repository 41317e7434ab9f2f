// The stream's check that a result payload has the layout of the detect type asked for:
// payloads of each layout built here, whole, cut, padded and read as the other types.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KtDetectResult.h"
#include "tools/cli/PayloadFit.h"

namespace
{
// Puts a payload together piece by piece; the adding methods return the object itself, so a layout
// reads as one chain in the order of its bytes.
class CBytes
{
public:
    // Shifting puts the low byte first whatever the host's byte order: 0x01000000 becomes 00 00 00
    // 01.
    CBytes& U32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
        return *this;
    }
    // The cast keeps the bit pattern, so a count of -1 is written as four ff bytes; the
    // negative-count cases rely on that.
    CBytes& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    CBytes& Zeros(size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, 0);
        return *this;
    }
    CBytes& Text(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    // The 12-byte time header: flag word, time stamp, frame index.
    CBytes& TimeHeader() { return U32(0x01000000u).U32(1234).U32(7); }
    // A length-prefixed image that starts as a JPEG does.
    CBytes& Jpeg() { return U32(6).Text("\xff\xd8\xff\xe0..", 6); }
    // Takes the length along, so zero bytes in the text would be kept and the end of the literal
    // is not looked for.
    CBytes& Text(const char* text, size_t length) { return Text(std::string(text, length)); }
    const std::vector<unsigned char>& Get() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

// A laser payload: time header, point count, 32 bytes a point and then either nothing or two
// images, the second with length 0. Laser(3, true) has 12 + 4 + 96 + 10 + 4 = 126 bytes. A
// negative count is written as given but adds no points; cast to size_t unchecked it would ask for
// a huge block.
std::vector<unsigned char> Laser(int32_t points, bool images)
{
    CBytes bytes;
    bytes.TimeHeader().I32(points).Zeros(32 * static_cast<size_t>(points > 0 ? points : 0));
    if (images)
        bytes.Jpeg().U32(0);
    return bytes.Get();
}

// A circle payload: one object with 36 bytes of its own, then its circles, each 40 bytes, a count
// of 2 and 2 * 24 bytes, and at the end two images. With a negative count the loop adds no circle
// while the count itself stays in the bytes.
std::vector<unsigned char> Circles(int32_t circleCount)
{
    CBytes bytes;
    bytes.TimeHeader().I32(1).Zeros(36).I32(circleCount);
    for (int32_t i = 0; i < circleCount; ++i)
        bytes.Zeros(40).U32(2).Zeros(48);
    return bytes.Jpeg().Jpeg().Get();
}

// The count word holds five for each mark: 10 stands for 10 / 5 = 2 records of 176 bytes. A word
// that is no multiple of five would be rounded down here.
std::vector<unsigned char> Marks(int32_t word)
{
    return CBytes().TimeHeader().I32(word).Zeros(176 * static_cast<size_t>(word / 5)).Get();
}

// The smallest payload that has every part of the layout filled or counted. The object count lies
// at byte 12 + 4 = 16 and the image is the last 8 bytes; the miscounted and the broken-image cases
// change bytes at those places, so they must move along when the layout changes.
std::vector<unsigned char> Object3D()
{
    CBytes bytes;
    bytes.Zeros(12).U32(0).U32(1);                            // header: line offset, one object
    bytes.Zeros(8).U32(1).Zeros(24).U32(2).Zeros(48);         // grab point, two points
    bytes.U32(1).Zeros(8).U32(1).U32(2).Zeros(8);             // one line, one face of two values
    bytes.U32(1).Zeros(8).U32(1).Zeros(32).U32(1).Zeros(32);  // its 2D record: box, one point pair
    bytes.U32(0).U32(0);                                      // no 2D lines, no faces
    bytes.U32(1).Zeros(216);                                  // one line of the line list
    return bytes.Text("\x89PNG\r\n\x1a\n", 8).Get();          // the image: every byte left
}

// Applies one change to a copy and returns it, so a broken payload can be written inside a table
// as a good one plus its fault.
template <typename Change>
std::vector<unsigned char> Changed(std::vector<unsigned char> bytes, Change change)
{
    change(bytes);
    return bytes;
}
} // namespace

TEST(PayloadFit, EachLayoutFitsItsOwnTypeAndNoOtherWhenItHoldsRecords)
{
    const unsigned int types[] = {eDetectLaser, eDetect3DObject, eDetectCircle, eDetectInfraredMark};
    const struct
    {
        const char* name;
        std::vector<unsigned char> payload;
        unsigned int type; // the one type whose layout it has
    } cases[] = {
        {"laser with images", Laser(3, true), eDetectLaser},
        {"laser without images", Laser(1, false), eDetectLaser},
        {"circles", Circles(2), eDetectCircle},
        {"infrared marks", Marks(10), eDetectInfraredMark},
        {"3D object", Object3D(), eDetect3DObject},
    };
    // Reads each of the five payloads as each of the four types, 20 checks, and expects a fit just
    // where the type is the payload's own. A check that was too loose would accept a foreign
    // layout here.
    for (const auto& c : cases)
        for (unsigned int type : types)
            EXPECT_EQ(PayloadFitsType(type, c.payload.data(), c.payload.size()), type == c.type)
                << c.name << " read as type " << type;
    // The other numbers of the same layouts.
    for (unsigned int laser : {eDetectLaser1, eDetectLaser17, eDetectLaser20, eDetectLaser21})
        EXPECT_TRUE(PayloadFitsType(laser, Laser(2, true).data(), Laser(2, true).size()));
    EXPECT_TRUE(PayloadFitsType(eDetectInfraredMark19, Marks(5).data(), Marks(5).size()));
}

TEST(PayloadFit, CutPaddedOrMiscountedPayloadsDoNotFit)
{
    // Each changed row starts from a payload that fits and breaks one thing. Byte 12 + 4 + 32 + 4
    // = 52 is the first byte of the left image, after header, count, one point and image length;
    // size - 7 is the P of the PNG signature; and cutting 176 bytes takes away one mark while the
    // count still says two.
    const struct
    {
        const char* name;
        unsigned int type;
        std::vector<unsigned char> payload;
    } cases[] = {
        {"laser cut in its last point", eDetectLaser,
         Changed(Laser(2, false), [](std::vector<unsigned char>& b) { b.pop_back(); })},
        {"laser with a byte after its images", eDetectLaser,
         Changed(Laser(2, true), [](std::vector<unsigned char>& b) { b.push_back(0); })},
        {"laser with a negative count", eDetectLaser, Laser(-1, false)},
        {"laser image that is no JPEG or PNG", eDetectLaser,
         Changed(Laser(1, true), [](std::vector<unsigned char>& b) { b[12 + 4 + 32 + 4] = 'x'; })},
        {"circle with a negative circle count", eDetectCircle, Circles(-1)},
        {"circles cut in their right image", eDetectCircle,
         Changed(Circles(1), [](std::vector<unsigned char>& b) { b.pop_back(); })},
        {"marks whose count runs past the end", eDetectInfraredMark,
         Changed(Marks(10), [](std::vector<unsigned char>& b) { b.resize(b.size() - 176); })},
        {"3D object whose image is no image", eDetect3DObject,
         Changed(Object3D(), [](std::vector<unsigned char>& b) { b[b.size() - 7] = 'X'; })},
        {"3D object whose object count runs past the end", eDetect3DObject,
         Changed(Object3D(), [](std::vector<unsigned char>& b) { b[16] = 9; })},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(PayloadFitsType(c.type, c.payload.data(), c.payload.size())) << c.name;
}

TEST(PayloadFit, AnEmptyResultFitsEveryCountedLayoutAndUnknownTypesAreNotChecked)
{
    // No points, circles or marks and no images: the same bytes in each of these layouts.
    const std::vector<unsigned char> empty = CBytes().TimeHeader().U32(0).Get();
    for (unsigned int type : {eDetectLaser, eDetectCircle, eDetectInfraredMark})
        EXPECT_TRUE(PayloadFitsType(type, empty.data(), empty.size())) << type;
    // Gives the call a valid pointer although the length is 0, so the result depends on the type
    // alone.
    const unsigned char nothing = 0;
    EXPECT_TRUE(PayloadFitsType(eDetectLine, &nothing, 0));
    EXPECT_STREQ(DetectTypeWords(eDetectCircle), "circles");
    EXPECT_STREQ(DetectTypeWords(eDetectLaser21), "laser lines");
}

TEST(PayloadFit, OnlyResultPacketsGiveTheirPayload)
{
    const std::vector<unsigned char> body = Laser(1, false);
    // Wraps the laser payload in a packet. The length field is a parameter of its own, so that a
    // packet can claim another length than it carries.
    auto frame = [&](uint32_t word, uint32_t length) {
        CBytes bytes;
        bytes.Text("cmds").U32(1).U32(word).U32(0).U32(length).Text(std::string(body.begin(), body.end()));
        return bytes.Text("cmde").Get();
    };
    // The word packs three numbers: 5 in the top byte, 4 in the next and 6 in the low half, which
    // makes 0x05040006. The reply below differs in the top byte and the low half, so it must be
    // told apart by this word.
    const uint32_t result = 5u << 24 | 4u << 16 | 6u;
    const unsigned char* payload = nullptr;
    uint32_t length = 0;
    std::vector<unsigned char> whole = frame(result, static_cast<uint32_t>(body.size()));
    ASSERT_TRUE(ResultPayloadOf(whole.data(), whole.size(), payload, length));
    EXPECT_EQ(length, body.size());
    EXPECT_EQ(std::memcmp(payload, body.data(), body.size()), 0);
    const std::vector<unsigned char> reply = frame(6u << 24 | 4u << 16 | 17u, static_cast<uint32_t>(body.size()));
    EXPECT_FALSE(ResultPayloadOf(reply.data(), reply.size(), payload, length)) << "a reply is no result";
    // The body has 48 bytes and the packet claims 49. The extra byte would come from the closing
    // "cmde", so a check against the end of the buffer alone would miss it.
    const std::vector<unsigned char> overlong = frame(result, static_cast<uint32_t>(body.size()) + 1);
    EXPECT_FALSE(ResultPayloadOf(overlong.data(), overlong.size(), payload, length)) << "a length past the frame";
}
