// What a recording knows of the sensor it came from, and the fixed parts of the file:
// the file head, the header sections and the record frame around each received packet.
// The byte layout is described field by field in docs/recording-format.md.
#ifndef RECORD_HEADER_H
#define RECORD_HEADER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KtCommon.h"
#include "KtTavixDevice.h"

// File head: magic, format version, header length; then the header, then its CRC-32C.
constexpr char kRecordMagic[8] = {'K', 'T', 'R', 'E', 'C', '\0', '\r', '\n'};
constexpr uint32_t kRecordFormatVersion = 1;
constexpr size_t kRecordHeadBytes = 16;
// A header longer than this is refused before anything is allocated.
constexpr uint32_t kMaxRecordHeaderBytes = 16u << 20;

// Each record: marker, frame length n, host receive time (ns), n frame bytes, CRC-32C of
// the length, the time and the frame.
constexpr uint32_t kRecordMarker = 0x6365726Bu; // "krec" in file order
constexpr size_t kRecordPrefixBytes = 16;
constexpr size_t kRecordChecksumBytes = 4;
// The library refuses packets above 64 MiB; a record claiming more is damaged.
constexpr uint32_t kMaxRecordFrameBytes = (64u << 20) + 24u;

// Header section tags (u32 tag, u32 length, bytes). Readers skip tags they do not know.
enum ERecordSection : uint32_t
{
    eSectionDescription = 1, // SKtNLTavixDeviceInfoEx, 736 bytes
    eSectionVersions = 2,    // SKtNLVersionInfo, 648 bytes
    eSectionQMatrix = 3,     // 16 doubles, row-major
    eSectionROIs = 4,        // left then right SKtNLROIRect, 32 bytes
    eSectionFixDisparity = 5,// u32
    eSectionDetectType = 6,  // u32
    eSectionStartTime = 7,   // u64 wall clock (us since 1970) and u64 host monotonic time (ns)
    eSectionParameter = 8,   // name, NUL, value text, NUL: one readable parameter
    eSectionReply = 9        // u8 group, u8 action, u16 item, payload: one reply packet
};

// One packet the sensor sent in answer to the host's reads, kept so that a replay can
// give the same answers.
struct SRecordReply
{
    unsigned int group = 0;
    unsigned int item = 0;
    unsigned int action = 0;
    std::vector<unsigned char> payload;
};

struct SRecordHeader
{
    SKtNLTavixDeviceInfoEx description{};
    SKtNLVersionInfo versions{};
    double qMatrix[16] = {};
    SKtNLROIRect leftROI{};
    SKtNLROIRect rightROI{};
    uint32_t fixDisparity = 0;
    uint32_t detectType = 0;
    uint64_t startWallTimeUs = 0;   // when the recording started, microseconds since 1970
    uint64_t startHostTimeNs = 0;   // the same moment on the host's monotonic clock
    std::vector<std::pair<std::string, std::string>> parameters; // name, value as `tavix get` prints it
    std::vector<SRecordReply> replies;

    // The reply of that triple, or null.
    const SRecordReply* FindReply(unsigned int group, unsigned int item, unsigned int action) const;
};

// The file head and header as they are written; out is replaced.
void EncodeRecordHeader(const SRecordHeader& header, std::vector<unsigned char>& out);
// Reads the header body (the bytes between the head and the header's CRC); false with
// error set when a section is cut short or a known section has the wrong size.
bool DecodeRecordHeaderBody(const unsigned char* data, size_t length, SRecordHeader& header, std::string& error);

#endif
