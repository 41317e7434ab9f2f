#include "device/KtNetworkSettings.h"

#include <cstring>
#include <string>
#include <vector>

#include "KtNetWorkUtils.h"
#include "KtResultCodes.h"
#include "device/KtReplyContract.h"
#include "device/KtWifiText.h"
#include "framework/KtByteReader.h"
#include "framework/KtByteWriter.h"

namespace
{
constexpr unsigned int kSettlePauseMs = 100;
constexpr unsigned int kAddressTextBytes = 16;
constexpr unsigned int kNetworkRecordBytes = 30;
constexpr unsigned int kAdapterReplyBytes = 64;
constexpr unsigned int kIPv4Bytes = 4;
constexpr unsigned int kMACBytes = 6;

// The network record in the reply record: word A, field B, word C, field D, word E, field F.
constexpr unsigned int kRecordAddressOffset = 0;
constexpr unsigned int kRecordMACOffset = 4;
constexpr unsigned int kRecordAddress2Offset = 20;

// The Wi-Fi slots of the reply record, in order, with their widths.
constexpr unsigned int kWifiSsidBytes = 64;
constexpr unsigned int kWifiPasswordBytes = 64;
constexpr unsigned int kWifiMACBytes = 32;
constexpr unsigned int kWifiExtraBytes = 32;
constexpr unsigned int kWifiPasswordOffset = kWifiSsidBytes;
constexpr unsigned int kWifiMACOffset = kWifiPasswordOffset + kWifiPasswordBytes;
constexpr unsigned int kWifiExtraOffset = kWifiMACOffset + kWifiMACBytes;
// What a Wi-Fi getter copies of each text slot.
constexpr unsigned int kWifiCopyBytes = 32;

// The dotted text of a 4-byte address in a NUL-padded 16-byte field.
void WriteAddressText(CKtByteWriter& writer, const unsigned char* address)
{
    char text[kAddressTextBytes] = {};
    IPByte2String(address, text);
    writer.WriteTextField(text, kAddressTextBytes);
}

// A Wi-Fi slot: the text cut to the slot's width less one, NUL-padded.
void WriteWifiSlot(CKtByteWriter& writer, const std::string& text, unsigned int width)
{
    writer.WriteTextField(text.substr(0, width - 1).c_str(), width);
}

// The text of a field of at most width bytes, up to its first NUL.
std::string FieldText(const unsigned char* field, size_t width)
{
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, width));
}

// A Wi-Fi text argument: present and free of the separators of the Wi-Fi text.
bool IsWifiField(const char* text)
{
    return text && !strchr(text, '\t') && !strchr(text, '\n');
}
}

CKtNetworkSettings::CKtNetworkSettings(IKtCommandPort& commands, IKtReplyRecord& replies)
    : m_commands(commands), m_replies(replies)
{
}

int CKtNetworkSettings::_RequestReply(EKtTavixDeviceCmd cmd, SKtTavixNotifyData& reply)
{
    return m_commands.Request(cmd, nullptr, 0, reply);
}

int CKtNetworkSettings::ConfigEyeNetWork(const unsigned char* ip, const unsigned char* mask, const unsigned char* gateway)
{
    if (!ip || !mask || !gateway)
        return KT_E_ARGUMENT;
    // Without a connection nothing can be sent; past this point the answers may never
    // arrive, because the sensor moves to its new address while they are on their way.
    if (!m_commands.HasChannel())
        return KT_E_BROKEN;

    std::vector<unsigned char> address;
    CKtByteWriter(address).Write(ip[3]).Write(ip[2]).Write(ip[1]).Write(ip[0]);
    m_commands.Execute(eCmdSetEyeAddress, address.data(), kIPv4Bytes, g_nTavixWaitForever);
    KtSleep(kSettlePauseMs);
    m_commands.Execute(eCmdSetEyeMACAddress, const_cast<unsigned char*>(mask), kMACBytes, g_nTavixWaitForever);
    KtSleep(kSettlePauseMs);
    std::vector<unsigned char> address2;
    CKtByteWriter(address2).Write(gateway[3]).Write(gateway[2]).Write(gateway[1]).Write(gateway[0]);
    m_commands.Execute(eCmdSetEyeAddress2, address2.data(), kIPv4Bytes, g_nTavixWaitForever);
    KtSleep(kSettlePauseMs);
    std::vector<unsigned char> text;
    CKtByteWriter writer(text);
    WriteAddressText(writer, gateway);
    m_commands.Execute(eCmdSetEyeAddress2Text, text.data(), kAddressTextBytes, 0);
    return 0;
}

int CKtNetworkSettings::GetConfigEyeNetWork(unsigned char* ip, unsigned char* mask, unsigned char* gateway)
{
    SKtTavixNotifyData reply;
    const int result = _RequestReply(eCmdGetConfigEyeNetWork, reply);
    if (result != 0)
        return result;
    if (ip)
        memcpy(ip, reply.data + kRecordAddressOffset, kIPv4Bytes);
    if (mask)
        memcpy(mask, reply.data + kRecordMACOffset, kMACBytes);
    if (gateway)
        memcpy(gateway, reply.data + kRecordAddress2Offset, kIPv4Bytes);
    return 0;
}

int CKtNetworkSettings::SetNetWorkAdapter(unsigned int index, const unsigned char* ip)
{
    (void)index;
    if (!ip)
        return KT_E_ARGUMENT;
    std::vector<unsigned char> text;
    CKtByteWriter writer(text);
    WriteAddressText(writer, ip);
    return m_commands.Execute(eCmdSetNetWorkAdapter, text.data(), kAddressTextBytes, g_nTavixWaitForever);
}

int CKtNetworkSettings::GetNetWorkAdapter(unsigned int index, unsigned char* ip)
{
    (void)index;
    SKtTavixNotifyData reply;
    const int result = _RequestReply(eCmdGetNetWorkAdapter, reply);
    if (result == 0 && ip)
        memcpy(ip, reply.data, kIPv4Bytes);
    return result;
}

int CKtNetworkSettings::ConfigThridNetWorkInfo(unsigned char* ip, unsigned int port, bool transImage)
{
    if (!ip)
        return KT_E_ARGUMENT;
    std::vector<unsigned char> portWord;
    CKtByteWriter(portWord).Write<uint32_t>(port);
    std::vector<unsigned char> sendWord;
    CKtByteWriter(sendWord).Write<uint32_t>(transImage ? 1 : 0);
    // All three are sent; the first refusal is the result, so the host learns of it.
    const int results[] = {
        m_commands.Execute(eCmdSetThirdServerAddress, ip, kIPv4Bytes, g_nTavixWaitForever),
        m_commands.Execute(eCmdSetThirdServerPort, portWord.data(), sizeof(uint32_t), g_nTavixWaitForever),
        m_commands.Execute(eCmdSetThirdTransImage, sendWord.data(), sizeof(uint32_t), g_nTavixWaitForever),
    };
    for (int result : results)
        if (result != 0)
            return result;
    return 0;
}

int CKtNetworkSettings::GetConfigThridNetWorkInfo(unsigned char* ip, unsigned int& port, bool& transImage)
{
    SKtTavixNotifyData reply;
    int result = _RequestReply(eCmdGetThirdServerAddress, reply);
    if (result == 0 && ip)
        memcpy(ip, reply.data, kIPv4Bytes);
    result = _RequestReply(eCmdGetThirdServerPort, reply);
    if (result == 0)
        CKtByteReader(reply.data, sizeof(reply.data)).Read(port);
    result = _RequestReply(eCmdGetThirdTransImage, reply);
    if (result == 0)
        transImage = reply.data[0] != 0;
    return result;
}

int CKtNetworkSettings::ConfigWifiInfo(const char* ssid, const char* password, const unsigned char* ip, const char* extra)
{
    const char* macText = reinterpret_cast<const char*>(ip);
    if (!IsWifiField(ssid) || !IsWifiField(password) || !IsWifiField(macText) || !IsWifiField(extra))
        return KT_E_ARGUMENT;
    const std::string text = std::string(ssid) + '\t' + password + '\t' + macText + '\t' + extra + '\t';
    std::vector<unsigned char> payload;
    CKtByteWriter(payload).WriteBytes(text.data(), text.size());
    return m_commands.Execute(eCmdConfigWifiInfo, payload.data(), static_cast<unsigned int>(payload.size()),
                              g_nTavixWaitForever);
}

int CKtNetworkSettings::GetConfigWifiInfo(char* ssid, char* password, unsigned char* ip, char* extra)
{
    SKtTavixNotifyData reply;
    const int result = _RequestReply(eCmdGetConfigWifiInfo, reply);
    if (result != 0)
        return result;
    const struct
    {
        char* out;
        unsigned int offset;
        unsigned int width;
    } texts[] = {{ssid, 0, kWifiSsidBytes}, {password, kWifiPasswordOffset, kWifiPasswordBytes},
                 {extra, kWifiExtraOffset, kWifiExtraBytes}};
    for (const auto& text : texts)
        if (text.out)
            _ktstrcpy(text.out, kWifiCopyBytes, FieldText(reply.data + text.offset, text.width).c_str());
    if (ip)
        MACString2Byte(FieldText(reply.data + kWifiMACOffset, kWifiMACBytes).c_str(), ip);
    return 0;
}

int CKtNetworkSettings::RenameDeviceName(char* name)
{
    if (!name)
        return KT_E_ARGUMENT;
    std::vector<unsigned char> payload;
    CKtByteWriter(payload).WriteText(name);
    return m_commands.Execute(eCmdRenameDeviceName, payload.data(), static_cast<unsigned int>(payload.size()),
                              g_nTavixWaitForever);
}

int CKtNetworkSettings::OnNetworkInfo(const SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyExact, kNetworkRecordBytes);
    if (result != 0)
        return result;
    // The sensor sends A, C, B, D, E, F; the record keeps them as A, B, C, D, E, F.
    CKtByteReader reader(param->data, kNetworkRecordBytes);
    unsigned char wordA[4] = {}, wordC[4] = {}, fieldB[6] = {}, fieldD[6] = {}, wordE[4] = {}, fieldF[6] = {};
    reader.ReadBytes(wordA, sizeof(wordA));
    reader.ReadBytes(wordC, sizeof(wordC));
    reader.ReadBytes(fieldB, sizeof(fieldB));
    reader.ReadBytes(fieldD, sizeof(fieldD));
    reader.ReadBytes(wordE, sizeof(wordE));
    reader.ReadBytes(fieldF, sizeof(fieldF));
    std::vector<unsigned char> record;
    CKtByteWriter(record).Write(wordA).Write(fieldB).Write(wordC).Write(fieldD).Write(wordE).Write(fieldF);
    m_replies.WriteReply(0, record.data(), kNetworkRecordBytes);
    return 0;
}

int CKtNetworkSettings::_StoreAddressText(const SKtProcFunParam* param, EKtReplyLengthRule rule, unsigned int length,
                                      unsigned int textBytes)
{
    const int result = KtCheckReply(param, rule, length);
    if (result != 0)
        return result;
    unsigned char address[kIPv4Bytes] = {};
    if (!IPString2Byte(FieldText(param->data, textBytes).c_str(), address))
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "ParseData Length Error");
        return KT_E_REPLY_LENGTH;
    }
    m_replies.WriteReply(0, address, kIPv4Bytes);
    return 0;
}

int CKtNetworkSettings::OnThirdServerAddress(const SKtProcFunParam* param)
{
    return _StoreAddressText(param, eReplyAtLeast, kAddressTextBytes, kAddressTextBytes);
}

int CKtNetworkSettings::OnThirdServerPort(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtNetworkSettings::OnThirdTransImage(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 1, eStoreBytes);
}

int CKtNetworkSettings::OnWifiInfo(const SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyNonEmpty, 0);
    if (result != 0)
        return result;
    SKtWifiEntry entry;
    if (!KtParseWifiText(reinterpret_cast<const char*>(param->data), static_cast<size_t>(param->length), entry))
        return 0;
    std::vector<unsigned char> slots;
    CKtByteWriter writer(slots);
    WriteWifiSlot(writer, entry.ssid, kWifiSsidBytes);
    WriteWifiSlot(writer, entry.password, kWifiPasswordBytes);
    WriteWifiSlot(writer, entry.macText, kWifiMACBytes);
    WriteWifiSlot(writer, entry.extra, kWifiExtraBytes);
    m_replies.WriteReply(0, slots.data(), static_cast<unsigned int>(slots.size()));
    return 0;
}

int CKtNetworkSettings::OnSecondAdapter(const SKtProcFunParam* param)
{
    return _StoreAddressText(param, eReplyExact, kAdapterReplyBytes, kAdapterReplyBytes);
}
