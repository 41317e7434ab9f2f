#include "device/KtStoredData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "KtResultCodes.h"
#include "device/KtReplyContract.h"
#include "framework/KtByteReader.h"
#include "framework/KtByteWriter.h"
#include "net/KtFrameCutter.h"
#include "protocol/KtPackageParser.h"

namespace
{
constexpr unsigned int kAlgoDataLow = 65;
constexpr unsigned int kAlgoDataHigh = 0x20000;
constexpr unsigned int kAreaNameBytes = 64;
constexpr unsigned int kAlgoInfoBytes = sizeof(SKtEyeInnerAlgoLibInfo);
constexpr unsigned int kMaskedReadTimeoutMs = 2000;
const char g_szMatrixDataName[] = "KtMatrixData";
const char g_szMultiEyeDataName[] = "KtMultiEyeData";

static_assert(kAlgoInfoBytes == 108, "the algorithm table's records are copied as the sensor sends them");

// True when a request of headerBytes followed by length data bytes fits one frame.
bool FitsOneFrame(uint64_t headerBytes, unsigned int length)
{
    return headerBytes + length + g_nKtFrameOverhead <= g_nKtMaxPacketBytes;
}
}

CKtStoredData::CKtStoredData(IKtCommandPort& commands, IKtOperationGate& gate, CKtPackageParser* parser)
    : m_commands(commands), m_gate(gate), m_parser(parser), m_algoDataBlock(nullptr), m_flashDataBlock(nullptr),
      m_keyDataBlock(nullptr), m_kernelDataBlock(nullptr), m_matrixDataLoaded(false), m_multiEyeDataLoaded(false),
      m_algoInfoLoaded(false)
{
    KtSafeAddRef(m_parser);
    memset(m_key, 0, sizeof(m_key));
    memset(m_algoDataName, 0, sizeof(m_algoDataName));
}

CKtStoredData::~CKtStoredData()
{
    KtSafeRelease(&m_algoDataBlock);
    KtSafeRelease(&m_flashDataBlock);
    KtSafeRelease(&m_keyDataBlock);
    KtSafeRelease(&m_kernelDataBlock);
    KtSafeRelease(&m_parser);
}

void CKtStoredData::SetKey(const char* deviceId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    memset(m_key, 0, sizeof(m_key));
    memcpy(m_key, deviceId, strnlen(deviceId, sizeof(m_key)));
}

bool CKtStoredData::_HasKey()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_key[0] != '\0';
}

void CKtStoredData::_Mask(unsigned int offset, const unsigned char* src, unsigned char* dst, unsigned int length)
{
    char key[sizeof(m_key)];
    {
        std::lock_guard<std::mutex> lock(m_lock);
        memcpy(key, m_key, sizeof(key));
    }
    const size_t keyLength = strnlen(key, sizeof(key));
    if (keyLength == 0)
    {
        if (src != dst)
            memmove(dst, src, length);
        return;
    }
    size_t k = offset % keyLength;
    for (unsigned int i = 0; i < length; ++i)
    {
        dst[i] = static_cast<unsigned char>(src[i] ^ static_cast<unsigned char>(key[k]));
        if (++k == keyLength)
            k = 0;
    }
}

int CKtStoredData::_ReadNamedArea(const char* name, std::vector<unsigned char>& area, bool& loaded,
                                   unsigned char* buffer, unsigned int length, unsigned int* size)
{
    if (!loaded)
    {
        std::vector<unsigned char> payload;
        CKtByteWriter(payload).WriteTextField(name, kAreaNameBytes);
        // One command reads either area; the name field tells which.
        const int result = m_commands.Execute(eCmdReadMultiEyeData, payload.data(),
                                              static_cast<unsigned int>(payload.size()), g_nTavixWaitForever);
        if (result != 0)
            return result;
        loaded = true;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    const size_t copied = std::min<size_t>(length, area.size());
    if (copied > 0 && buffer)
        memcpy(buffer, area.data(), copied);
    if (size)
        *size = static_cast<unsigned int>(area.size());
    return 0;
}

int CKtStoredData::_WriteNamedArea(const char* name, std::vector<unsigned char>& area, const unsigned char* data,
                                    unsigned int length)
{
    if ((!data && length > 0) || !FitsOneFrame(kAreaNameBytes, length))
        return KT_E_STORED_DATA;
    std::vector<unsigned char> payload;
    CKtByteWriter writer(payload);
    writer.Reserve(kAreaNameBytes + length);
    writer.WriteTextField(name, kAreaNameBytes).WriteBytes(data, length);
    const int result = m_commands.Execute(eCmdWriteMultiEyeData, payload.data(),
                                          static_cast<unsigned int>(payload.size()), g_nTavixWaitForever);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        area.assign(data, data + length);
    }
    return result;
}

int CKtStoredData::_ReadMasked(EKtTavixDeviceCmd cmd, IKtMemBlock*& slot, unsigned int offset,
                                unsigned char* buffer, unsigned int length, unsigned int* size)
{
    // Without a key the data could only be handed over unmasked.
    if (!_HasKey())
        return KT_E_STORED_DATA;
    std::vector<unsigned char> request;
    CKtByteWriter(request).Write<uint32_t>(offset).Write<uint32_t>(length);
    const int result =
        m_commands.Execute(cmd, request.data(), static_cast<unsigned int>(request.size()), kMaskedReadTimeoutMs);
    if (result != 0)
        return result;

    IKtMemBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::swap(block, slot);
    }
    if (!block)
        return KT_E_STORED_DATA;
    void* payload = nullptr;
    int payloadLength = 0;
    int code = KT_E_STORED_DATA;
    if (m_parser->ParseData(block, nullptr, &payload, &payloadLength))
    {
        const unsigned int present = static_cast<unsigned int>(payloadLength);
        if (buffer && present == length)
        {
            _Mask(offset, static_cast<const unsigned char*>(payload), buffer, present);
            code = 0;
        }
        if (size)
            *size = present;
    }
    KtSafeRelease(&block);
    return code;
}

int CKtStoredData::_WriteMasked(EKtTavixDeviceCmd cmd, unsigned int offset, const unsigned char* data,
                                 unsigned int length)
{
    const uint64_t headerBytes = 2 * sizeof(uint32_t);
    if (!_HasKey() || (!data && length > 0) || !FitsOneFrame(headerBytes, length))
        return KT_E_STORED_DATA;
    std::vector<unsigned char> payload;
    CKtByteWriter writer(payload);
    writer.Reserve(headerBytes + length);
    writer.Write<uint32_t>(offset).Write<uint32_t>(length).WriteZeros(length);
    _Mask(offset, data, payload.data() + headerBytes, length);
    return m_commands.Execute(cmd, payload.data(), static_cast<unsigned int>(payload.size()), g_nTavixWaitForever);
}

int CKtStoredData::ReadData(IKtDevice::EKtOpDataType type, unsigned char* buffer, unsigned int length,
                             unsigned int* size)
{
    switch (type)
    {
    case IKtDevice::eMatrixData:
        return _ReadNamedArea(g_szMatrixDataName, m_matrixData, m_matrixDataLoaded, buffer, length, size);
    case IKtDevice::eKeyData:
        return _ReadMasked(eCmdReadKeyData, m_keyDataBlock, 0, buffer, length, size);
    case IKtDevice::eKernelData:
        return _ReadMasked(eCmdReadKernelData, m_kernelDataBlock, 0, buffer, length, size);
    }
    // Nothing is read for a type this device does not store: that is no success.
    return KT_E_NOT_SUPPORTED;
}

int CKtStoredData::WriteData(IKtDevice::EKtOpDataType type, const unsigned char* data, unsigned int length)
{
    switch (type)
    {
    case IKtDevice::eMatrixData:
        return _WriteNamedArea(g_szMatrixDataName, m_matrixData, data, length);
    case IKtDevice::eKeyData:
        return _WriteMasked(eCmdWriteKeyData, 0, data, length);
    case IKtDevice::eKernelData:
        return _WriteMasked(eCmdWriteKernelData, 0, data, length);
    }
    // Nothing is written for a type this device does not store: that is no success.
    return KT_E_NOT_SUPPORTED;
}

int CKtStoredData::ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length)
{
    return _ReadMasked(eCmdReadCustomData, m_flashDataBlock, offset, buffer, length, nullptr);
}

int CKtStoredData::WriteCustomData(unsigned int offset, const unsigned char* data, unsigned int length)
{
    return _WriteMasked(eCmdWriteCustomData, offset, data, length);
}

void CKtStoredData::QueryAlgoDataRange(unsigned int& low, unsigned int& high)
{
    low = kAlgoDataLow;
    high = kAlgoDataHigh;
}

int CKtStoredData::ReadAlgoInfo(SKtEyeInnerAlgoLibInfo* infos, unsigned int* count)
{
    if (const int refused = m_gate.CheckCommand(true))
        return refused;
    if (!m_algoInfoLoaded)
    {
        const int result = m_commands.Execute(eCmdReadAlgoInfo, nullptr, 0, g_nTavixWaitForever);
        if (result != 0)
            return result;
        m_algoInfoLoaded = true;
    }
    if (count)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (*count != 0 && infos && m_algoInfos.size() >= *count)
            memcpy(infos, m_algoInfos.data(), static_cast<size_t>(*count) * kAlgoInfoBytes);
        *count = static_cast<unsigned int>(m_algoInfos.size());
    }
    return 0;
}

int CKtStoredData::ReadAlgoData(const char* name, unsigned char* buffer, unsigned int& length)
{
    if (const int refused = m_gate.CheckCommand(true))
        return refused;
    if (!name)
        return KT_E_ARGUMENT;
    if (strncmp(name, m_algoDataName, sizeof(m_algoDataName)) != 0 || strlen(name) >= sizeof(m_algoDataName))
    {
        // The block kept for another name must not pass for this one's data.
        {
            std::lock_guard<std::mutex> lock(m_lock);
            KtSafeRelease(&m_algoDataBlock);
        }
        memset(m_algoDataName, 0, sizeof(m_algoDataName));
        const size_t nameBytes = strlen(name) + 1;
        if (nameBytes > g_nKtMaxPacketBytes - g_nKtFrameOverhead)
            return KT_E_ARGUMENT;
        const int result =
            m_commands.Execute(eCmdReadAlgoData, reinterpret_cast<unsigned char*>(const_cast<char*>(name)),
                               static_cast<unsigned int>(nameBytes), g_nTavixWaitForever);
        if (result != 0)
            return result;
    }
    IKtMemBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        block = m_algoDataBlock;
        KtSafeAddRef(block);
    }
    if (!block)
        return 0;
    _ktstrcpy(m_algoDataName, sizeof(m_algoDataName), name);
    void* payload = nullptr;
    int payloadLength = 0;
    int result = KT_E_KEPT_PACKET_UNREADABLE;
    if (m_parser->ParseData(block, nullptr, &payload, &payloadLength))
    {
        const unsigned int present = static_cast<unsigned int>(payloadLength);
        result = 0;
        if (buffer)
        {
            if (present > length)
                result = KT_E_STORED_DATA;
            else
                memcpy(buffer, payload, present);
        }
        length = present;
    }
    KtSafeRelease(&block);
    return result;
}

int CKtStoredData::WriteMultiEyeData(unsigned char* data, unsigned int length)
{
    return _WriteNamedArea(g_szMultiEyeDataName, m_multiEyeData, data, length);
}

int CKtStoredData::ReadMultiEyeData(unsigned char* buffer, unsigned int& length)
{
    return _ReadNamedArea(g_szMultiEyeDataName, m_multiEyeData, m_multiEyeDataLoaded, buffer, length, &length);
}

int CKtStoredData::_KeepBlock(const SKtProcFunParam* param, IKtMemBlock*& slot)
{
    if (!param)
        return KT_E_REPLY_MISSING;
    KtSafeAddRef(param->block);
    IKtMemBlock* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        previous = slot;
        slot = param->block;
    }
    KtSafeRelease(&previous);
    return 0;
}

void CKtStoredData::DropMaskedReplies()
{
    IKtMemBlock* blocks[3] = {nullptr, nullptr, nullptr};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::swap(blocks[0], m_flashDataBlock);
        std::swap(blocks[1], m_keyDataBlock);
        std::swap(blocks[2], m_kernelDataBlock);
    }
    for (IKtMemBlock*& block : blocks)
        KtSafeRelease(&block);
}

int CKtStoredData::OnPrivateData(const SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyAtLeast, kAreaNameBytes);
    if (result != 0)
        return result;
    CKtByteReader reader(param->data, static_cast<size_t>(param->length));
    const unsigned char* nameField = nullptr;
    reader.View(kAreaNameBytes, nameField);
    const std::string name(reinterpret_cast<const char*>(nameField),
                           strnlen(reinterpret_cast<const char*>(nameField), kAreaNameBytes));
    std::vector<unsigned char>* area = nullptr;
    if (name == g_szMatrixDataName)
        area = &m_matrixData;
    else if (name == g_szMultiEyeDataName)
        area = &m_multiEyeData;
    if (area)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        area->assign(reader.Current(), reader.Current() + reader.Remaining());
    }
    return 0;
}

int CKtStoredData::OnAlgoInfo(const SKtProcFunParam* param)
{
    int result = KtCheckReply(param, eReplyAtLeast, sizeof(uint32_t));
    if (result != 0)
        return result;
    CKtByteReader reader(param->data, static_cast<size_t>(param->length));
    uint32_t count = 0;
    reader.Read(count);
    if (!reader.HasRecords(count, kAlgoInfoBytes))
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "ParseData Length Error");
        return KT_E_REPLY_LENGTH;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_algoInfos.resize(count);
    if (count)
        reader.ReadBytes(m_algoInfos.data(), static_cast<uint64_t>(count) * kAlgoInfoBytes);
    return 0;
}

int CKtStoredData::OnAlgoData(const SKtProcFunParam* param)
{
    return _KeepBlock(param, m_algoDataBlock);
}

int CKtStoredData::OnFlashData(const SKtProcFunParam* param)
{
    return _KeepBlock(param, m_flashDataBlock);
}

int CKtStoredData::OnKeyData(const SKtProcFunParam* param)
{
    return _KeepBlock(param, m_keyDataBlock);
}

int CKtStoredData::OnKernelData(const SKtProcFunParam* param)
{
    return _KeepBlock(param, m_kernelDataBlock);
}
