/*
 * Turns a recording's header into bytes and back. Encoding builds the tagged sections in a body
 * first, because the head in front needs the body's length and the CRC behind it needs the body's
 * bytes. Fixed-size sections go through one table that both directions share, while parameters and
 * replies vary in length and have code of their own. Numbers are copied in the host's byte order.
 * Decoding handles the body alone; checking the head and the CRC is left to the caller.
 */
#include "tools/host/record/RecordHeader.h"

#include <cstring>

#include "framework/KtByteReader.h"
#include "tools/host/record/RecordChecksum.h"

namespace
{
// Copies the object's raw bytes, so T must be trivially copyable; the width of T is the width in
// the file, which is why callers cast to the exact integer type.
template <typename T>
void Append(std::vector<unsigned char>& out, const T& value)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void AppendSection(std::vector<unsigned char>& out, uint32_t tag, const void* data, size_t length)
{
    Append(out, tag);
    Append(out, static_cast<uint32_t>(length));
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + length);
}

// A fixed-size section copied whole into its field.
struct SFixedSection
{
    uint32_t tag;
    size_t size;
    // Gives the address in a header at which the section's size bytes start; encoding reads from
    // it and decoding writes to it.
    void* (*field)(SRecordHeader&);
};

// A row here is enough for a section to be both written and read. Sections are written in this
// order, but decoding goes by tag and accepts them in another one. The ROI and start time rows
// start at one member and run on into the next.
const SFixedSection c_fixedSections[] = {
    {eSectionDescription, sizeof(SKtNLTavixDeviceInfoEx), [](SRecordHeader& h) -> void* { return &h.description; }},
    {eSectionVersions, sizeof(SKtNLVersionInfo), [](SRecordHeader& h) -> void* { return &h.versions; }},
    {eSectionQMatrix, sizeof(double) * 16, [](SRecordHeader& h) -> void* { return h.qMatrix; }},
    {eSectionROIs, sizeof(SKtNLROIRect) * 2, [](SRecordHeader& h) -> void* { return &h.leftROI; }},
    {eSectionFixDisparity, sizeof(uint32_t), [](SRecordHeader& h) -> void* { return &h.fixDisparity; }},
    {eSectionDetectType, sizeof(uint32_t), [](SRecordHeader& h) -> void* { return &h.detectType; }},
    {eSectionStartTime, sizeof(uint64_t) * 2, [](SRecordHeader& h) -> void* { return &h.startWallTimeUs; }},
};
// Without adjacent members the copy of two regions from leftROI would run into something other
// than rightROI.
static_assert(offsetof(SRecordHeader, rightROI) == offsetof(SRecordHeader, leftROI) + sizeof(SKtNLROIRect),
              "the ROI section fills both regions");
static_assert(offsetof(SRecordHeader, startHostTimeNs) == offsetof(SRecordHeader, startWallTimeUs) + 8,
              "the start time section fills both times");

// The NUL-terminated text at the reader's position.
bool ReadText(CKtByteReader& reader, std::string& text)
{
    const unsigned char* start = reader.Current();
    // The search is bounded by the bytes left, so a text without its NUL is reported as false
    // instead of being read past the end.
    const void* end = start ? memchr(start, 0, reader.Remaining()) : nullptr;
    if (!end)
        return false;
    const size_t length = static_cast<const unsigned char*>(end) - start;
    text.assign(reinterpret_cast<const char*>(start), length);
    // Steps over the NUL too, so the next call starts at the following text: "gain" is 4
    // characters and moves the reader by 5 bytes.
    return reader.Skip(length + 1);
}
} // namespace

// Searches in stored order, so the first of several equal triples wins. The pointer refers into
// replies and is valid only until that vector changes.
const SRecordReply* SRecordHeader::FindReply(unsigned int group, unsigned int item, unsigned int action) const
{
    for (const SRecordReply& reply : replies)
        if (reply.group == group && reply.item == item && reply.action == action)
            return &reply;
    return nullptr;
}

void EncodeRecordHeader(const SRecordHeader& header, std::vector<unsigned char>& out)
{
    std::vector<unsigned char> body;
    // The table's accessors take a mutable header because decoding writes through them; here the
    // fields are only read.
    SRecordHeader& fields = const_cast<SRecordHeader&>(header);
    for (const SFixedSection& section : c_fixedSections)
        AppendSection(body, section.tag, section.field(fields), section.size);
    for (const std::pair<std::string, std::string>& parameter : header.parameters)
    {
        // Name "ab" with value "7" becomes the five bytes a, b, NUL, 7, NUL.
        std::string text = parameter.first;
        text.push_back('\0');
        text += parameter.second;
        text.push_back('\0');
        AppendSection(body, eSectionParameter, text.data(), text.size());
    }
    for (const SRecordReply& reply : header.replies)
    {
        std::vector<unsigned char> bytes;
        // The triple takes 1 + 1 + 2 bytes, so group and action must fit 8 bits and item 16;
        // higher bits are dropped.
        bytes.push_back(static_cast<unsigned char>(reply.group));
        bytes.push_back(static_cast<unsigned char>(reply.action));
        Append(bytes, static_cast<uint16_t>(reply.item));
        bytes.insert(bytes.end(), reply.payload.begin(), reply.payload.end());
        AppendSection(body, eSectionReply, bytes.data(), bytes.size());
    }
    // Magic, version and length make 8 + 4 + 4 = 16 bytes, which is kRecordHeadBytes. The CRC at
    // the end covers the body only, not this head.
    out.assign(kRecordMagic, kRecordMagic + sizeof kRecordMagic);
    Append(out, kRecordFormatVersion);
    Append(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    Append(out, RecordCrc32c(0, body.data(), body.size()));
}

// Adds to the header it is given: sections that are absent leave their fields as they were, and
// parameters and replies are appended, so pass a fresh header. After a failure it keeps what was
// read up to then.
bool DecodeRecordHeaderBody(const unsigned char* data, size_t length, SRecordHeader& header, std::string& error)
{
    CKtByteReader reader(data, length);
    while (reader.Remaining() > 0)
    {
        uint32_t tag = 0;
        uint32_t size = 0;
        const unsigned char* bytes = nullptr;
        if (!reader.Read(tag) || !reader.Read(size) || !reader.View(size, bytes))
        {
            error = "the header's section at byte " + std::to_string(reader.Position()) + " is cut short";
            return false;
        }
        for (const SFixedSection& section : c_fixedSections)
        {
            if (section.tag != tag)
                continue;
            // The size must match exactly, since the copy below writes that many bytes into the
            // field.
            if (size != section.size)
            {
                error = "header section " + std::to_string(tag) + " has " + std::to_string(size) + " bytes, not " +
                        std::to_string(section.size);
                return false;
            }
            memcpy(section.field(header), bytes, size);
        }
        // A reader over this section alone keeps a missing NUL or a short triple from running into
        // the next section. Unknown tags match nothing and are passed over, as the outer reader is
        // already behind their bytes.
        CKtByteReader section(bytes, size);
        if (tag == eSectionParameter)
        {
            std::pair<std::string, std::string> parameter;
            if (!ReadText(section, parameter.first) || !ReadText(section, parameter.second))
            {
                error = "a parameter section of the header is not two texts";
                return false;
            }
            header.parameters.push_back(parameter);
        }
        else if (tag == eSectionReply)
        {
            SRecordReply reply;
            uint8_t group = 0;
            uint8_t action = 0;
            uint16_t item = 0;
            if (!section.Read(group) || !section.Read(action) || !section.Read(item))
            {
                error = "a reply section of the header is shorter than its triple";
                return false;
            }
            reply.group = group;
            reply.action = action;
            reply.item = item;
            // Whatever follows the four bytes of the triple is payload: a section of 10 bytes
            // carries 6, one of 4 an empty payload.
            reply.payload.assign(section.Current(), section.Current() + section.Remaining());
            header.replies.push_back(reply);
        }
    }
    return true;
}
