#include "tools/cli/PayloadFit.h"

#include "KtDetectResult.h"
#include "KtShapeResult.h"
#include "framework/KtByteReader.h"

namespace
{
constexpr unsigned int kFrameHeadBytes = 20;
constexpr unsigned int kFrameTailBytes = 4;
constexpr uint32_t kHeaderWordFlag = 0x00FFFFFFu;

// Record sizes of the layouts on the wire (bytes).
constexpr uint64_t kLaserPointBytes = 32;
constexpr uint64_t kCircleObjectBytes = 4 + 16 + 16 + 4; // type, two rectangles, circle count
constexpr uint64_t kCircleBytes = 4 + 3 * 12 + 4;        // scalar, three points, point count
constexpr uint64_t kCirclePointPairBytes = 12 + 12;
constexpr int kMarkCountFactor = 5;                       // the mark word counts five per mark
constexpr uint64_t kMarkBytes = 176;
constexpr uint64_t kObjectHeaderBytes = 20;               // three unread words, line offset, object count
constexpr uint64_t kObjectPrefixBytes = 8;
constexpr uint64_t kObjectPointBytes = sizeof(SKtNL3DPoint); // grab points and 3D points
constexpr uint64_t kObjectLineBytes = sizeof(SKtNL3DObjectLine);
constexpr uint64_t kObjectPairBytes = 32;                 // a left and right image point as doubles
constexpr uint64_t kShapeLineBytes = 216;                 // a line record of the line list

// Steps over the result data header: none when the first word's top byte is 0, else 4 bytes,
// or 12 when the word's low 24 bits are 0.
bool SkipResultHeader(CKtByteReader& reader)
{
    uint32_t word = 0;
    if (!reader.PeekAt(0, word) || (word >> 24) == 0)
        return true;
    return reader.Skip((word & kHeaderWordFlag) == 0 ? 12 : 4);
}

// A count and that many records of recordBytes, all present.
bool SkipCounted(CKtByteReader& reader, uint64_t recordBytes)
{
    uint32_t count = 0;
    return reader.Read(count) && reader.HasRecords(count, recordBytes) && reader.Skip(count * recordBytes);
}

bool IsImage(const unsigned char* bytes, uint64_t length)
{
    const bool jpeg = length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    const bool png = length >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
    return jpeg || png;
}

// The two length-prefixed images that may end a payload, each empty (length 0) or a JPEG
// or PNG, with nothing after them.
bool ImagePairFits(CKtByteReader& reader)
{
    for (int side = 0; side < 2 && reader.Remaining() > 0; ++side)
    {
        uint32_t length = 0;
        const unsigned char* image = nullptr;
        if (!reader.Read(length) || !reader.View(length, image) || (length && !IsImage(image, length)))
            return false;
    }
    return reader.Remaining() == 0;
}

bool LaserFits(CKtByteReader& reader)
{
    int32_t points = 0;
    return SkipResultHeader(reader) && reader.Read(points) && points >= 0 &&
           reader.HasRecords(static_cast<uint64_t>(points), kLaserPointBytes) &&
           reader.Skip(static_cast<uint64_t>(points) * kLaserPointBytes) && ImagePairFits(reader);
}

bool CircleFits(CKtByteReader& reader)
{
    int32_t objects = 0;
    if (!SkipResultHeader(reader) || !reader.Read(objects))
        return false;
    if (objects > 0 && !reader.HasRecords(static_cast<uint64_t>(objects), kCircleObjectBytes))
        return false;
    for (int32_t i = 0; i < objects; ++i)
    {
        int32_t circles = 0;
        if (!reader.Skip(kCircleObjectBytes - 4) || !reader.Read(circles) || circles < 0 ||
            !reader.HasRecords(static_cast<uint64_t>(circles), kCircleBytes))
            return false;
        for (int32_t j = 0; j < circles; ++j)
            if (!reader.Skip(kCircleBytes - 4) || !SkipCounted(reader, kCirclePointPairBytes))
                return false;
    }
    return ImagePairFits(reader);
}

bool MarkFits(CKtByteReader& reader)
{
    int32_t word = 0;
    if (!SkipResultHeader(reader) || !reader.Read(word) || word < 0)
        return false;
    const uint64_t marks = static_cast<uint64_t>(word / kMarkCountFactor);
    return reader.HasRecords(marks, kMarkBytes) && reader.Skip(marks * kMarkBytes) && ImagePairFits(reader);
}

// A count of faces, each a count and that many 32-bit values.
bool SkipPanels(CKtByteReader& reader)
{
    uint32_t faces = 0;
    if (!reader.Read(faces) || !reader.HasRecords(faces, 4))
        return false;
    for (uint32_t i = 0; i < faces; ++i)
        if (!SkipCounted(reader, 4))
            return false;
    return true;
}

bool ObjectFits(CKtByteReader& reader)
{
    uint32_t objects = 0;
    if (!reader.Skip(kObjectHeaderBytes - 4) || !reader.Read(objects) || !reader.HasRecords(objects, 24))
        return false;
    for (uint32_t i = 0; i < objects; ++i)
        if (!reader.Skip(kObjectPrefixBytes) || !SkipCounted(reader, kObjectPointBytes) ||
            !SkipCounted(reader, kObjectPointBytes) || !SkipCounted(reader, kObjectLineBytes) || !SkipPanels(reader))
            return false;
    uint32_t matched = 0;
    if (!reader.Read(matched) || matched > objects)
        return false;
    for (uint32_t j = 0; j < matched; ++j)
    {
        uint32_t boxPresent = 0;
        if (!reader.Skip(8) || !reader.Read(boxPresent) || (boxPresent && !reader.Skip(4 * 8)) ||
            !SkipCounted(reader, kObjectPairBytes) || !SkipCounted(reader, kObjectLineBytes) || !SkipPanels(reader))
            return false;
    }
    // The line list, when there is one, then the image: every byte that remains.
    int32_t lines = 0;
    if (reader.PeekAt(reader.Position(), lines) && lines > 0 && !IsImage(reader.Current(), reader.Remaining()) &&
        (!reader.Skip(4) || !reader.HasRecords(static_cast<uint64_t>(lines), kShapeLineBytes) ||
         !reader.Skip(static_cast<uint64_t>(lines) * kShapeLineBytes)))
        return false;
    return reader.Remaining() == 0 || IsImage(reader.Current(), reader.Remaining());
}

const struct
{
    unsigned int type;
    const char* words;
    bool (*fits)(CKtByteReader&);
} c_layouts[] = {
    {eDetectLaser, "laser lines", LaserFits},          {eDetectLaser1, "laser lines", LaserFits},
    {eDetectLaser17, "laser lines", LaserFits},        {eDetectLaser20, "laser lines", LaserFits},
    {eDetectLaser21, "laser lines", LaserFits},        {eDetect3DObject, "3D objects", ObjectFits},
    {eDetectCircle, "circles", CircleFits},            {eDetectInfraredMark, "infrared marks", MarkFits},
    {eDetectInfraredMark19, "infrared marks", MarkFits},
};
} // namespace

bool ResultPayloadOf(const unsigned char* frame, size_t frameLength, const unsigned char*& payload, uint32_t& length)
{
    CKtByteReader reader(frame, frameLength);
    uint32_t word = 0;
    if (!reader.PeekAt(8, word) || !reader.PeekAt(16, length) ||
        static_cast<uint64_t>(length) + kFrameHeadBytes + kFrameTailBytes > frameLength)
        return false;
    if ((word >> 24) != 5 || (word & 0xFFFF) != 6 || ((word >> 16) & 0xFF) != 4)
        return false;
    payload = frame + kFrameHeadBytes;
    return true;
}

bool PayloadFitsType(unsigned int detectType, const unsigned char* payload, size_t length)
{
    for (const auto& layout : c_layouts)
        if (layout.type == detectType)
        {
            CKtByteReader reader(payload, length);
            return layout.fits(reader);
        }
    return true;
}

const char* DetectTypeWords(unsigned int detectType)
{
    for (const auto& layout : c_layouts)
        if (layout.type == detectType)
            return layout.words;
    return "results of that type";
}
