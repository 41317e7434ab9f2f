/*
 * Builds and checks the frames exchanged with the device and turns a device command into the
 * header values for its request and the expected reply. A request starts in ReqGenerateCommand,
 * which looks up the wire triple and draws a unique id; AppendFrame or PackageData then wraps it
 * and its payload into a frame. Received bytes go through one of the ParseData overloads to
 * _Parse, which gives back the command and a pointer to the payload. The id counter is the only
 * member these methods share.
 */
#include "protocol/KtPackageParser.h"

#include <array>
#include <climits>
#include <cstring>

#include "framework/KtByteReader.h"

namespace
{
// The command is the key and must be unique, but triples may repeat: eCmdDetectLine and
// eCmdDetectRect both send 1, 7, 3. A triple therefore cannot be turned back into one command.
struct SKtCommandRow
{
    EKtTavixDeviceCmd command;
    unsigned char group;
    unsigned char item;
    unsigned char action;
};

// The wire triple (group, item, action) of every device command.
constexpr SKtCommandRow c_commandRows[] = {
    {eCmdInitDevice, 1, 1, 1},
    {eCmdGetVersion, 7, 11, 2},
    {eCmdSearchDevice, 9, 1, 2},
    {eCmdGetImage, 1, 10, 3},
    {eCmdSetExpose, 4, 16, 1},
    {eCmdGetExpose, 4, 18, 2},
    {eCmdSetDetectROI, 2, 3, 1},
    {eCmdGetDetectROI, 2, 7, 3},
    {eCmdGetQMatrixEx, 2, 6, 3},
    {eCmdGetQMatrix, 8, 3, 2},
    {eCmdSetDetectThres, 2, 2, 1},
    {eCmdGetDetectThres, 2, 2, 2},
    {eCmdIsEnableEyeROI, 7, 18, 2},
    {eCmdEnableEyeROI, 7, 19, 1},
    {eCmdSetExposeThresType, 7, 21, 1},
    {eCmdGetExposeThresType, 7, 20, 2},
    {eCmdSetExposeThresValue, 7, 23, 1},
    {eCmdGetExposeThresValue, 7, 22, 2},
    {eCmdStopStream, 1, 3, 3},
    {eCmdStartCapture, 1, 4, 3},
    {eCmdEnableEdgeImage, 4, 17, 1},
    {eCmdIsEnableEdgeImage, 4, 17, 2},
    {eCmdEnableDenoise, 4, 15, 1},
    {eCmdIsEnableDenoise, 4, 15, 2},
    {eCmdEnableAWB, 4, 13, 1},
    {eCmdIsEnableAWB, 4, 13, 2},
    {eCmdGetConfigEyeNetWork, 1, 124, 2},
    {eCmdGetSysStatus, 1, 12, 2},
    {eCmdSetTriggerMode, 6, 36, 1},
    {eCmdGetTriggerMode, 6, 37, 2},
    {eCmdReadAlgoInfo, 6, 38, 2},
    {eCmdReadAlgoData, 6, 39, 2},
    {eCmdWriteCustomData, 6, 49, 1},
    {eCmdReadCustomData, 6, 48, 2},
    {eCmdReadKeyData, 6, 50, 2},
    {eCmdWriteKeyData, 6, 51, 1},
    {eCmdReadKernelData, 6, 52, 2},
    {eCmdWriteKernelData, 6, 53, 1},
    {eCmdSetEyeAddress, 3, 3, 1},
    {eCmdGetEyeAddress, 3, 3, 2},
    {eCmdSetEyeMACAddress, 3, 4, 1},
    {eCmdGetEyeMACAddress, 3, 4, 2},
    {eCmdSetEyeAddress2Text, 7, 2, 3},
    {eCmdSetEyeAddress2, 3, 5, 1},
    {eCmdGetEyeAddress2, 3, 5, 2},
    {eCmdSetThirdServerAddress, 7, 1, 3},
    {eCmdGetThirdServerAddress, 7, 1, 2},
    {eCmdSetThirdServerPort, 7, 10, 3},
    {eCmdGetThirdServerPort, 7, 10, 2},
    {eCmdSetThirdTransImage, 7, 3, 1},
    {eCmdGetThirdTransImage, 7, 3, 2},
    {eCmdConfigWifiInfo, 7, 5, 3},
    {eCmdGetConfigWifiInfo, 7, 5, 2},
    {eCmdEnableTransPicMode, 1, 11, 3},
    {eCmdIsEnableTransPicMode, 1, 11, 2},
    {eCmdRenameDeviceName, 1, 128, 1},
    {eCmdResetDevice, 3, 10, 1},
    {eCmdSetGap, 3, 14, 1},
    {eCmdGetGap, 3, 14, 2},
    {eCmdSetNetWorkAdapter, 7, 32, 1},
    {eCmdGetNetWorkAdapter, 7, 32, 2},
    {eCmdDetectLine, 1, 7, 3},
    {eCmdReserved63, 1, 7, 3},
    {eCmdDetectRect, 1, 7, 3},
    {eCmdDetectTriangle, 1, 7, 3},
    {eCmdDetectWorkpieceSlot, 1, 7, 3},
    {eCmdReserved68, 1, 7, 3},
    {eCmdReserved69, 1, 7, 3},
    {eCmdSetLineDetectDistance, 6, 1, 3},
    {eCmdSetRectDetectDistance, 6, 1, 3},
    {eCmdSet3DModelDetectDistance, 6, 1, 3},
    {eCmdSet3DModelThres, 6, 1, 3},
    {eCmdSet3DModelMinSide, 6, 1, 3},
    {eCmdSet3DModelData, 6, 1, 3},
    {eCmdSetWorkpieceSlotDetectDistance, 6, 12, 1},
    {eCmdSetCowNippleParam, 6, 1, 3},
    {eCmdSetCatchDirect, 7, 16, 1},
    {eCmdReserved79, 6, 1, 3},
    {eCmdGetCatchDirect, 7, 16, 2},
    {eCmdSendMachineDataFile, 7, 13, 1},
    {eCmdSendWorkpieceStandardFile, 8, 17, 1},
    {eCmdSetTriangleDetectDistance, 6, 1, 3},
    {eCmdReserved85, 6, 1, 3},
    {eCmdReserved86, 6, 11, 3},
    {eCmdReserved87, 2, 5, 1},
    {eCmdReserved88, 2, 5, 2},
    {eCmdDetect, 1, 7, 3},
    {eCmdReserved90, 1, 7, 3},
    {eCmdDetectProduce, 1, 7, 3},
    {eCmdStartDetect, 8, 7, 3},
    {eCmdStopDetect, 8, 7, 3},
    {eCmdReserved96, 6, 1, 3},
    {eCmdSwitchDetectType, 6, 16, 1},
    {eCmdReserved98, 6, 1, 1},
    {eCmdReserved99, 6, 1, 2},
    {eCmdReserved100, 7, 29, 1},
    {eCmdWriteMultiEyeData, 7, 31, 1},
    {eCmdReadMultiEyeData, 7, 31, 2},
    {eCmdReserved103, 6, 12, 1},
    {eCmdSetFrameRate, 6, 17, 1},
    {eCmdGetFrameRate, 6, 17, 2},
    {eCmdEnableAcc, 6, 19, 1},
    {eCmdEnableDynamicROI, 6, 18, 1},
    {eCmdReserved108, 5, 16, 3},
    {eCmdReserved109, 8, 9, 3},
    {eCmdSetDebugCode, 8, 8, 1},
    {eCmdSetLogType, 8, 18, 1},
    {eCmdSetDetectMode, 6, 21, 1},
    {eCmdEnableEnhancedDetection, 6, 22, 1},
    {eCmdIsEnableEnhancedDetection, 6, 22, 2},
    {eCmdEnableLowLevelLaserDetect, 6, 23, 1},
    {eCmdIsEnableLowLevelLaserDetect, 6, 23, 2},
    {eCmdSetRobotCalibParam, 6, 32, 1},
    {eCmdGetRobotCalibParam, 6, 32, 2},
    {eCmdRepeatDetect, 5, 17, 2},
    {eCmdSetLaserDetectMode, 6, 33, 3},
    {eCmdGetFixDisparity, 3, 16, 2},
    {eCmdReserved123, 7, 33, 1},
    {eCmdReserved124, 7, 33, 2},
    {eCmdReserved125, 6, 11, 2},
    {eCmdReserved126, 6, 11, 1},
    {eCmdReserved128, 6, 34, 1},
    {eCmdReserved129, 6, 34, 2},
    {eCmdReserved130, 6, 1, 3},
    {eCmdReserved131, 6, 1, 2},
    {eCmdReserved132, 6, 24, 1},
    {eCmdReserved133, 6, 24, 2},
    {eCmdReserved134, 6, 25, 1},
    {eCmdReserved135, 6, 25, 2},
    {eCmdSetDetectObjectCount, 8, 22, 1},
    {eCmdSetCameraGain, 3, 15, 1},
    {eCmdGetCameraGain, 3, 15, 2},
    {eCmdReserved147, 6, 35, 1},
    {eCmdReserved148, 6, 35, 2},
};

// The highest command value of the table.
constexpr int kLastCommand = eCmdReserved148;

// One entry of the table indexed by command value. Values without a row stay zeroed, and known
// tells them apart from real commands.
struct SKtTripleSlot
{
    unsigned char group;
    unsigned char item;
    unsigned char action;
    bool known; // false for values that are not commands
};

// Compares each row with all rows before it, at compile time. A repeated command would silently
// overwrite the earlier row in MakeCommandIndex. A command above kLastCommand would fall outside
// the array, so whoever adds a higher value must move kLastCommand too, or the build stops here.
constexpr bool RowsAreAnIndex()
{
    for (size_t row = 0; row < sizeof(c_commandRows) / sizeof(c_commandRows[0]); ++row)
    {
        if (c_commandRows[row].command < 0 || c_commandRows[row].command > kLastCommand)
            return false;
        for (size_t earlier = 0; earlier < row; ++earlier)
            if (c_commandRows[earlier].command == c_commandRows[row].command)
                return false;
    }
    return true;
}
static_assert(RowsAreAnIndex(), "each command has one row, within 0 to kLastCommand");

// The table by command value, so that a look-up is one bounds check and one load.
constexpr std::array<SKtTripleSlot, kLastCommand + 1> MakeCommandIndex()
{
    // The empty braces zero every slot, which makes known false until a row fills it.
    std::array<SKtTripleSlot, kLastCommand + 1> index{};
    for (const SKtCommandRow& row : c_commandRows)
        index[static_cast<size_t>(row.command)] = {row.group, row.item, row.action, true};
    return index;
}
constexpr std::array<SKtTripleSlot, kLastCommand + 1> c_commandIndex = MakeCommandIndex();

// Copies bytewise because out need not be aligned for a 32-bit store; the bytes keep the byte
// order of the host.
void WriteU32(unsigned char* out, uint32_t value)
{
    memcpy(out, &value, sizeof(value));
}

// Frame size for a payload of length bytes, or 0 when it would not fit in an int.
uint64_t FrameBytes(unsigned int length)
{
    // Widened before the addition: in 32 bits a length near 0xFFFFFFFF would wrap to a small total
    // and pass the check. 0 can stand for failure because the overhead makes every real frame
    // larger.
    uint64_t total = static_cast<uint64_t>(length) + g_nKtFrameOverhead;
    return total > static_cast<uint64_t>(INT_MAX) ? 0 : total;
}
} // namespace

bool CKtPackageParser::CreateInstance(CKtPackageParser** out)
{
    if (!out)
        return false;
    *out = new CKtPackageParser();
    return true;
}

// Does no checks of its own: the caller has ruled out an oversized length with FrameBytes, and out
// must have room for the payload plus g_nKtFrameOverhead bytes.
void CKtPackageParser::_WriteFrame(const SKtCommand& command, const void* payload, unsigned int length,
                                   unsigned char* out)
{
    const uint32_t word = KtCommandWord(command.group, command.item, command.action);
    memcpy(out, g_szKtFrameHeadTag, 4);
    WriteU32(out + g_nKtFrameUniqueIdOffset, command.uniqueId);
    WriteU32(out + g_nKtFrameCommandOffset, word);
    WriteU32(out + g_nKtFrameReservedOffset, g_nKtFrameReservedValue);
    WriteU32(out + g_nKtFrameLengthOffset, length);
    // With a null payload the length field still holds length, and the payload bytes keep what out
    // held before: zeros after the resize in AppendFrame, the caller's own bytes in PackageData.
    if (length >= 1 && payload)
        memcpy(out + g_nKtFrameHeaderSize, payload, length);
    memcpy(out + g_nKtFrameHeaderSize + length, g_szKtFrameTailTag, 4);
}

// Adds the frame behind what out already holds, so several frames can be collected for one send.
// An oversized length returns false and leaves out unchanged. The payload must not lie inside out,
// since the resize may move its storage.
bool CKtPackageParser::AppendFrame(const SKtCommand& command, const void* payload, unsigned int length,
                                   std::vector<unsigned char>& out)
{
    const uint64_t frameBytes = FrameBytes(length);
    if (frameBytes == 0)
        return false;
    // Kept as an offset, because a pointer taken before the resize could be left dangling.
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(frameBytes));
    _WriteFrame(command, payload, length, out.data() + start);
    return true;
}

// Works in two calls: with a null out it only reports the frame size through outLength, and the
// second call writes into a buffer that the caller has made at least that large. The writing call
// needs a non-null outLength too, but leaves its value alone.
int CKtPackageParser::PackageData(const SKtCommand& command, void* payload, unsigned int length,
                                  unsigned char* out, int* outLength)
{
    const uint64_t frameBytes = FrameBytes(length);
    if (frameBytes == 0)
        return 0;
    if (!out)
    {
        if (outLength)
            *outLength = static_cast<int>(frameBytes);
        return 1;
    }
    if (!outLength)
        return 0;
    _WriteFrame(command, payload, length, out);
    return 1;
}

// Expects one frame that starts at buffer and whose tail is the last four bytes of length. The
// outputs are set only after all checks have passed, so a result of 0 leaves them untouched, and
// each of them may be null. The payload is not copied: the returned pointer leads into buffer and
// lasts only as long as it does.
int CKtPackageParser::_Parse(unsigned char* buffer, uint64_t length, SKtCommand* command, void** payload,
                             int* payloadLength)
{
    CKtByteReader reader(buffer, static_cast<size_t>(length));
    char head[4];
    char tail[4];
    uint32_t uniqueId = 0;
    uint32_t word = 0;
    uint32_t bodyLength = 0;
    // The order matters: the overhead test comes first, so that length - 4 cannot wrap for a short
    // buffer.
    if (length < g_nKtFrameOverhead || !reader.ReadBytes(head, sizeof(head)) ||
        memcmp(head, g_szKtFrameHeadTag, 4) != 0 || !reader.PeekAt(length - 4, tail) ||
        memcmp(tail, g_szKtFrameTailTag, 4) != 0)
        return 0;
    // The reads follow the header in sequence: id, command word, reserved word, payload length.
    // The reserved word is skipped, so any value in it is accepted.
    if (!reader.Read(uniqueId) || !reader.Read(word) || !reader.Skip(4) || !reader.Read(bodyLength))
        return 0;
    // The payload and the tail must both fit; the sum is 64-bit so a huge length cannot wrap.
    if (static_cast<uint64_t>(bodyLength) + g_nKtFrameOverhead > length)
        return 0;
    if (command)
    {
        // The group is in the top byte, the action in the next one and the item in the low 16
        // bits. For example 0x0702000B gives group 7, action 2 and item 11, the triple of
        // eCmdGetVersion.
        command->group = word >> 24;
        command->action = (word >> 16) & 0xFFu;
        command->item = word & 0xFFFFu;
        command->uniqueId = uniqueId;
    }
    if (payload)
        *payload = buffer + g_nKtFrameHeaderSize;
    // The cast cannot overflow: both ParseData overloads limit length to INT_MAX, and the payload
    // is shorter than that.
    if (payloadLength)
        *payloadLength = static_cast<int>(bodyLength);
    return 1;
}

int CKtPackageParser::ParseData(unsigned char* buffer, int length, SKtCommand* command, void** payload,
                                int* payloadLength)
{
    if (!buffer || length < 0)
        return 0;
    return _Parse(buffer, static_cast<uint64_t>(length), command, payload, payloadLength);
}

int CKtPackageParser::ParseData(IKtMemBlock* block, SKtCommand* command, void** payload, int* payloadLength)
{
    if (!block)
        return 0;
    IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
    if (!block->LockMemory(memory))
        return 0;
    // A block larger than INT_MAX cannot report its payload length through an int.
    const int result = memory.data && memory.size <= static_cast<unsigned int>(INT_MAX)
                           ? _Parse(memory.data, memory.size, command, payload, payloadLength)
                           : 0;
    // Reached after every successful lock, whether the parse worked or not. The payload pointer
    // still refers to the block's memory, so the caller has to hold on to the block while using
    // it.
    block->UnLockMemory();
    return result;
}

// The reply differs from the request only in its action: group, item and unique id are the same,
// which is what an incoming packet can be matched against. For an unknown command it returns 0,
// leaves both untouched and uses up no id.
int CKtPackageParser::ReqGenerateCommand(EKtTavixDeviceCmd cmd, SKtCommand& request, SKtCommand& reply)
{
    // The range tests must come before the look-up, which does no bounds check itself.
    if (cmd < 0 || cmd > kLastCommand || !c_commandIndex[static_cast<size_t>(cmd)].known)
        return 0;
    const SKtTripleSlot& slot = c_commandIndex[static_cast<size_t>(cmd)];
    request = SKtCommand(slot.group, slot.item, slot.action);
    reply = SKtCommand(slot.group, slot.item, g_nKtReplyAction);
    // A counter: no id repeats among recent commands, so a late reply to a timed-out
    // command never matches a later one. 0, which unsolicited packets carry, is skipped.
    unsigned int uniqueId = m_lastUniqueId.fetch_add(1) + 1;
    // Happens when the counter wraps: from 0xFFFFFFFF the first step yields 0 and the second
    // yields 1. Each step is atomic, so callers on different threads do not draw the same id.
    if (uniqueId == 0)
        uniqueId = m_lastUniqueId.fetch_add(1) + 1;
    request.uniqueId = uniqueId;
    reply.uniqueId = uniqueId;
    return 1;
}
