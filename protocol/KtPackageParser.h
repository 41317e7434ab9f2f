// Builds and parses command frames, and maps each device command to its wire triple.
#ifndef KT_PACKAGE_PARSER_H
#define KT_PACKAGE_PARSER_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "KtCommon.h"
#include "KtMemory.h"
#include "KtTCPClient.h"
#include "KtTavixDeviceCmd.h"
#include "KtUnknown.h"

// Frame layout: "cmds", unique id, command word, reserved, payload length (20 bytes,
// little-endian u32 each), the payload, then "cmde".
constexpr unsigned int g_nKtFrameHeaderSize = 20;
constexpr unsigned int g_nKtFrameTrailerSize = 4;
constexpr unsigned int g_nKtFrameOverhead = g_nKtFrameHeaderSize + g_nKtFrameTrailerSize;
constexpr unsigned int g_nKtFrameUniqueIdOffset = 4;
constexpr unsigned int g_nKtFrameCommandOffset = 8;
constexpr unsigned int g_nKtFrameReservedOffset = 12;
constexpr unsigned int g_nKtFrameLengthOffset = KT_FRAME_LENGTH_OFFSET;
constexpr unsigned int g_nKtFrameReservedValue = 0xFFFFFFFFu;
// The tags, as hosts also read them from the public framing description.
constexpr char g_szKtFrameHeadTag[] = KT_FRAME_HEAD_TAG; // four characters on the wire, no NUL
constexpr char g_szKtFrameTailTag[] = KT_FRAME_TAIL_TAG;
static_assert(sizeof(g_szKtFrameHeadTag) == 5 && sizeof(g_szKtFrameTailTag) == 5, "tags of four characters");
// The action of a sensor's reply to a request.
constexpr unsigned int g_nKtReplyAction = 6;
// Wire triples of the sensor's special packets: the begin and end reports of a command
// (execution group, action g_nKtReplyAction) and the unsolicited state and exception reports.
constexpr unsigned int g_nKtExecutionGroup = 9;
constexpr unsigned int g_nKtBeginReportItem = 2;
constexpr unsigned int g_nKtEndReportItem = 3;
constexpr unsigned int g_nKtReportGroup = 1;
constexpr unsigned int g_nKtStateReportItem = 16;
constexpr unsigned int g_nKtExceptionReportItem = 17;
constexpr unsigned int g_nKtReportAction = 4;
// The sensor's unsolicited object arrival and departure reports (action g_nKtReportAction).
constexpr unsigned int g_nKtObjectReportGroup = 5;
constexpr unsigned int g_nKtObjectComeItem = 18;
constexpr unsigned int g_nKtObjectLeaveItem = 19;
// The command word of a triple as a frame carries it: group, action and item in the high
// 8, next 8 and low 16 bits. Every received triple fits; wider values are cut.
constexpr uint32_t KtCommandWord(unsigned int group, unsigned int item, unsigned int action)
{
    return ((group & 0xFFu) << 24) | ((action & 0xFFu) << 16) | (item & 0xFFFFu);
}

// First protocol version whose unique ids pair replies with requests; before it a result
// packet's unique id carries the sensor's time stamp and its payload has no time header.
constexpr unsigned int g_nKtFirstUniqueIdVersion = 3;

// Frame codec and command table.
// Thread safety: the table is a constant and the id counter atomic, so one parser may
// serve a sending and a receiving thread at once.
class CKtPackageParser : public IKtUnknown
{
public:
    // Makes a parser. *out gets the one reference.
    static bool CreateInstance(CKtPackageParser** out);

    // Appends the frame of command with length payload bytes to out (the unique id is
    // taken from command). False, out unchanged, when the frame would exceed INT_MAX bytes.
    static bool AppendFrame(const SKtCommand& command, const void* payload, unsigned int length,
                            std::vector<unsigned char>& out);

    // With out null: stores length + 24 in *outLength (when given) and returns 1.
    // With out given and outLength null: returns 0. Otherwise writes the frame into out,
    // which must hold length + 24 bytes, and returns 1 (*outLength untouched); the
    // payload is copied only when length >= 1 and payload is non-null. Returns 0 when
    // length + 24 does not fit in an int.
    int PackageData(const SKtCommand& command, void* payload, unsigned int length, unsigned char* out,
                    int* outLength);

    // Returns 1 when buffer holds a frame: at least 24 bytes, "cmds" first, "cmde" as its
    // last four bytes and a length field n with n + 24 <= length. Fills command (group,
    // item, action, unique id), *payload = buffer + 20 and *payloadLength = n; outputs
    // that are null are skipped. Returns 0 otherwise, outputs then unspecified.
    int ParseData(unsigned char* buffer, int length, SKtCommand* command, void** payload, int* payloadLength);

    // As above over the block's memory; 0 also when the block is null or cannot be
    // locked. The payload points into the block and stays valid while the caller holds it.
    int ParseData(IKtMemBlock* block, SKtCommand* command, void** payload, int* payloadLength);

    // Fills request with cmd's triple and reply with the same triple and action 6, both
    // with one fresh unique id from a counter (never 0), so that a late reply is never
    // taken for a later command.
    // Returns 1, or 0 when cmd is not in the table.
    int ReqGenerateCommand(EKtTavixDeviceCmd cmd, SKtCommand& request, SKtCommand& reply);

private:
    CKtPackageParser() {}
    ~CKtPackageParser() override {}

    static void _WriteFrame(const SKtCommand& command, const void* payload, unsigned int length,
                            unsigned char* out);
    static int _Parse(unsigned char* buffer, uint64_t length, SKtCommand* command, void** payload,
                      int* payloadLength);

    std::atomic<unsigned int> m_lastUniqueId{0}; // the id handed out last
};

#endif
