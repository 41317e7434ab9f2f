/*
 * Detects workpiece slots by sending commands through the shared shape base, replacing its binary
 * distance payload with JSON text. The base's SetDetectDistance checks the range and calls
 * _WriteDistancePayload here to build that text. Both file senders go through _SendFile, which
 * loads the whole file into memory before anything is sent.
 */
#include "detect/KtDetectWorkpieceSlot.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <new>

namespace
{
// An unchanged range is refused.
const SKtDistanceRule kSlotDistance = {eCmdSetWorkpieceSlotDetectDistance, false, true, true, KT_E_ARGUMENT};

// The sensor's configuration text of the range: upper distance first, then the lower.
const char kDistanceFormat[] =
    "{\"configList\":[{\"id\":\"0\",\"itemList\":[{\"id\":\"0\",\"isOpen\":1,\"itemList\":[{\"id\":\"0300\","
    "\"name\":\"Max Distance\",\"value\":\"%d\"},{\"id\":\"1\",\"name\":\"Min Distance\",\"value\":\"%d\"}],"
    "\"name\":\"Detect Distance\",\"value\":\"0\"}],\"name\":\"Detect Distance\",\"value\":\"0\"}]}";
// The format plus two ints of at most 11 characters each stays below this, so snprintf does not
// cut the text.
const size_t kDistanceTextBytes = 512;

// Closes a file on every path.
struct SKtFileCloser
{
    // unique_ptr calls this only for a non-null file, so a failed fopen never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
}

CKtDetectWorkpieceSlot::CKtDetectWorkpieceSlot()
    : CKtDetectShape<IKtDetectWorkPieceSlot>(kSlotDistance, 0), m_catchDirect(0)
{
}

int CKtDetectWorkpieceSlot::AttachDevice(IKtDevice* device)
{
    const int result = CKtDetectShape<IKtDetectWorkPieceSlot>::AttachDevice(device);
    // A failed query does not fail the attach; the base's result is returned either way.
    if (result == KT_OK)
        _SendEmpty(eCmdGetCatchDirect, true);
    return result;
}

int CKtDetectWorkpieceSlot::Detect()
{
    if (!_IsAttached())
        return KT_E_ARGUMENT;
    return _SendEmpty(eCmdDetectWorkpieceSlot, true);
}

void CKtDetectWorkpieceSlot::_WriteDistancePayload(CKtByteWriter& payload, int minDistance, int maxDistance)
{
    char text[kDistanceTextBytes] = {};
    std::snprintf(text, sizeof(text), kDistanceFormat, maxDistance, minDistance);
    payload.WriteText(text);
}

int CKtDetectWorkpieceSlot::SetCatchDirect(unsigned char direction)
{
    if (!_IsAttached())
        return KT_E_ARGUMENT;
    if (direction == m_catchDirect)
        return KT_OK;
    _NewPayload().Write(direction);
    const int result = _Send(eCmdSetCatchDirect, false);
    // A refused direction is not stored, so repeating the call sends it again.
    if (result == KT_OK)
        m_catchDirect = direction;
    return result;
}

void CKtDetectWorkpieceSlot::SendWorkpieceStandardFile(const char* path)
{
    _SendFile(path, eCmdSendWorkpieceStandardFile);
}

void CKtDetectWorkpieceSlot::SendMachineDataFile(const char* path)
{
    _SendFile(path, eCmdSendMachineDataFile);
}

void CKtDetectWorkpieceSlot::_SendFile(const char* path, EKtTavixDeviceCmd command)
{
    if (!_IsAttached())
        return;
    std::vector<unsigned char> bytes;
    if (_LoadFile(path, bytes))
        _SendBytes(command, bytes, true);
}

bool CKtDetectWorkpieceSlot::_LoadFile(const char* path, std::vector<unsigned char>& bytes)
{
    if (!path)
        return false;
    std::unique_ptr<std::FILE, SKtFileCloser> file(std::fopen(path, "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    // ftell gives -1 on failure, so this test covers that as well as an empty file.
    if (size <= 0 || static_cast<unsigned long>(size) > std::numeric_limits<unsigned int>::max())
        return false;
    try
    {
        bytes.resize(static_cast<size_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    std::rewind(file.get());
    // A short read also fails, with bytes already resized, so callers must ignore bytes on false.
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}
