/*
 * Answers the sensor commands that read or change stored data: named areas, custom data, key and
 * kernel, algorithms, network settings, wifi lines, the name and the 3D model parameters. Install
 * registers a handler for each command with the sensor; a request then passes through _Serve,
 * which takes the script, lets one member function check the payload and fill in the script, and
 * sends the answer. A refused request is reported through the script's status code. The handlers
 * run on the emulator's thread while the getters may be called from others, so both sides lock
 * m_lock and the getters return copies. A handler for (6, 1, 3) that is to be chained must be set
 * before Install.
 */
#include "tools/sim/lib/SimStores.h"

#include <algorithm>
#include <cstring>

#include "KtNetWorkUtils.h"
#include "KtResultCodes.h"
#include "framework/KtByteReader.h"
#include "framework/KtByteWriter.h"

namespace
{
constexpr unsigned int kAreaNameBytes = 64;
constexpr unsigned int kAddressTextBytes = 16;
constexpr unsigned int kAdapterReplyBytes = 64;
constexpr unsigned int kAlgoRecordBytes = 108;
constexpr unsigned int kAlgoNameBytes = 64;
constexpr unsigned int kAlgoVersionBytes = 32;
// The sensor's answer to a request it cannot carry out.
constexpr int kRefused = KT_E_ARGUMENT;
// The leading words of the 3D model parameters.
constexpr uint32_t kModelDistance = 0;
constexpr uint32_t kModelObjects = 1;
constexpr uint32_t kModelThresholds = 2;
constexpr uint32_t kModelMinSide = 3;

// Makes two algorithms with repeatable contents. The size is 100 bytes per character of the name,
// and the bytes rise by 7 from the name's length, modulo 256: "laser-line" has 10 characters, so
// it gets 1000 bytes that begin 10, 17, 24.
std::vector<SSimAlgorithm> BuiltInAlgorithms()
{
    std::vector<SSimAlgorithm> algorithms(2);
    algorithms[0].name = "laser-line";
    algorithms[0].version = "1.4.2";
    algorithms[1].name = "model-match";
    algorithms[1].version = "0.9.0";
    for (SSimAlgorithm& algorithm : algorithms)
    {
        algorithm.data.resize(algorithm.name.size() * 100);
        for (size_t i = 0; i < algorithm.data.size(); ++i)
            algorithm.data[i] = static_cast<unsigned char>(i * 7 + algorithm.name.size());
    }
    return algorithms;
}

// Writes four bytes to out. They are cleared first because the result of the conversion is not
// looked at here.
void ParseAddress(const std::string& text, unsigned char* out)
{
    memset(out, 0, 4);
    IPString2Byte(text.c_str(), out);
}

// The 16-byte buffer holds the longest dotted form, 15 characters, and its terminator.
std::string AddressText(const unsigned char* address)
{
    char text[kAddressTextBytes] = {};
    IPByte2String(address, text);
    return text;
}

// Ends at the first zero byte or at width, so a field filled to its last byte needs no terminator.
std::string FieldText(const unsigned char* field, size_t width)
{
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, width));
}

// Puts the packet in front of those the script already has, so the stored data is sent first and
// scripted extras follow it. Handlers call it on success; a refused request gets no packet from
// here.
void Reply(SSimScript& script, unsigned int group, unsigned int item, const std::vector<unsigned char>& payload)
{
    script.dataPackets.insert(script.dataPackets.begin(), SSimPacket(group, item, 4, payload));
}

// What a detect-parameter payload is: a 3D model parameter, the (0, near, far) range that
// the model and a detect object share, or another object's parameter (a line or triangle
// range starts with 1 or 3 and a zero word, 16 bytes).
enum EModelParam
{
    eModelParam,
    eSharedRange,
    eOtherParam
};

// Several objects share the command (6, 1, 3), so the leading word alone does not decide; the size
// and the second word do too. Word 0 with 12 bytes is the shared range. Word 1 is a model
// description unless the payload has 16 bytes and a zero second word. Word 3 belongs to the model
// with exactly 8 bytes. An empty payload counts as another object's parameter.
EModelParam ModelParamKind(const std::vector<unsigned char>& payload)
{
    CKtByteReader reader(payload.data(), payload.size());
    uint32_t which = 0;
    uint32_t second = 0;
    if (!reader.Read(which))
        return eOtherParam;
    const bool range = payload.size() == 16 && reader.Read(second) && second == 0;
    switch (which)
    {
    case kModelDistance: return payload.size() == 12 ? eSharedRange : eOtherParam;
    case kModelObjects: return range ? eOtherParam : eModelParam;
    case kModelThresholds: return eModelParam;
    case kModelMinSide: return payload.size() == 8 ? eModelParam : eOtherParam;
    }
    return eOtherParam;
}

// Reads four address bytes that travel in reverse order.
bool ReadReversedAddress(const SSimFrame& request, unsigned char* out)
{
    CKtByteReader reader(request.payload.data(), request.payload.size());
    unsigned char bytes[4];
    if (request.payload.size() != sizeof(bytes) || !reader.ReadBytes(bytes, sizeof(bytes)))
        return false;
    // The payload bytes 4, 3, 2, 1 come out as 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i)
        out[i] = bytes[3 - i];
    return true;
}
}

// Fills the stores from the config. Without a configured address the sensor's own is used, and
// without algorithms the built-in ones. The second address is kept twice, as bytes and as text,
// because separate commands change the two forms.
CSimStores::CSimStores(CSimSensor& sensor, const SSimStoresConfig& config, const std::function<bool()>& isStreaming)
    : m_sensor(sensor), m_config(config), m_isStreaming(isStreaming),
      m_algorithms(config.algorithms.empty() ? BuiltInAlgorithms() : config.algorithms), m_network(),
      m_wifiLines(config.wifiLines), m_name(config.name)
{
    ParseAddress(config.address.empty() ? sensor.Address() : config.address, m_network.address);
    MACString2Byte(config.mac.c_str(), m_network.mac);
    ParseAddress(config.mask, m_network.mask);
    ParseAddress(config.address2, m_network.address2);
    m_network.address2Text = config.address2;
    m_network.adapterAddress = config.adapterAddress;
}

void CSimStores::Install(const std::function<void(const std::string&)>& onRename,
                         const std::function<void(const std::string&)>& onAddress)
{
    // Set before any handler is registered, because _Rename and _SetAddress read the callbacks
    // without a lock.
    m_onRename = onRename;
    m_onAddress = onAddress;
    struct SRow
    {
        unsigned int group, item, action;
        Handler handler;
        bool refusedWhileStreaming;
    };
    // Each row maps a wire triple to its member function; the flag marks commands that get the
    // streaming error while frames are being sent. In this table that holds for the two algorithm
    // reads.
    const SRow rows[] = {
        {7, 31, 1, &CSimStores::_WriteArea, false},        {7, 31, 2, &CSimStores::_ReadArea, false},
        {6, 49, 1, &CSimStores::_WriteCustom, false},      {6, 48, 2, &CSimStores::_ReadCustom, false},
        {6, 51, 1, &CSimStores::_WriteKey, false},         {6, 50, 2, &CSimStores::_ReadKey, false},
        {6, 53, 1, &CSimStores::_WriteKernel, false},      {6, 52, 2, &CSimStores::_ReadKernel, false},
        {6, 38, 2, &CSimStores::_ReadAlgoTable, true},     {6, 39, 2, &CSimStores::_ReadAlgoData, true},
        {3, 3, 1, &CSimStores::_SetAddress, false},        {3, 4, 1, &CSimStores::_SetMAC, false},
        {3, 5, 1, &CSimStores::_SetAddress2, false},       {7, 2, 3, &CSimStores::_SetAddress2Text, false},
        {1, 124, 2, &CSimStores::_GetNetwork, false},      {7, 32, 1, &CSimStores::_SetAdapter, false},
        {7, 32, 2, &CSimStores::_GetAdapter, false},       {7, 1, 3, &CSimStores::_SetThirdAddress, false},
        {7, 10, 3, &CSimStores::_SetThirdPort, false},     {7, 3, 1, &CSimStores::_SetThirdSendImages, false},
        {7, 1, 2, &CSimStores::_GetThirdAddress, false},   {7, 10, 2, &CSimStores::_GetThirdPort, false},
        {7, 3, 2, &CSimStores::_GetThirdSendImages, false}, {7, 5, 3, &CSimStores::_SetWifi, false},
        {7, 5, 2, &CSimStores::_GetWifi, false},           {1, 128, 1, &CSimStores::_Rename, false},
    };
    for (const SRow& row : rows)
    {
        const Handler handler = row.handler;
        const bool refused = row.refusedWhileStreaming;
        // The handler and flag are captured by value because rows ends with this function. The
        // object itself is captured by pointer, so it must live as long as the sensor can call
        // these handlers.
        m_sensor.SetHandler(row.group, row.item, row.action,
                            [this, handler, refused](CSimSensor& sensor, const SSimFrame& request) {
                                _Serve(sensor, request, handler, refused);
                            });
    }    const SimHandler previous = m_sensor.Handler(6, 1, 3);
    // Keeps the handler that was registered for this triple before, so that parameters which do
    // not belong to the model can be passed on to it.
    m_sensor.SetHandler(6, 1, 3, [this, previous](CSimSensor& sensor, const SSimFrame& request) {
        _OnDetectParam(sensor, request, previous);
    });
}

// Sorts a detect parameter by owner. Model parameters are served here. The shared range is served
// here too when there is no earlier handler; otherwise it is noted in the model and passed on, so
// that both objects see it. Other parameters go to the earlier handler or are just kept.
void CSimStores::_OnDetectParam(CSimSensor& sensor, const SSimFrame& request, const SimHandler& previous)
{
    const EModelParam kind = ModelParamKind(request.payload);
    if (kind == eModelParam || (kind == eSharedRange && !previous))
    {
        _Serve(sensor, request, &CSimStores::_SetModelParam, true);
        return;
    }
    if (kind == eSharedRange)
    {
        CKtByteReader reader(request.payload.data(), request.payload.size());
        uint32_t which = 0;
        int32_t nearDistance = 0;
        int32_t farDistance = 0;
        // An unreadable range, or one whose near end is not below its far end, leaves the model as
        // it was. The request still goes to the earlier handler, which decides on the answer.
        if (reader.Read(which) && reader.Read(nearDistance) && reader.Read(farDistance) && nearDistance < farDistance)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_model.nearDistance = nearDistance;
            m_model.farDistance = farDistance;
        }
    }
    if (previous)
        previous(sensor, request);
    else
        _Serve(sensor, request, &CSimStores::_KeepOtherDetectParam, false);
}

// The common path of the handlers. The script is taken once per request, as taking it counts down
// the busy answers. Its protocol version is replaced by the configured one.
void CSimStores::_Serve(CSimSensor& sensor, const SSimFrame& request, Handler handler, bool refusedWhileStreaming)
{
    SSimScript script = sensor.TakeScript(request);
    script.protocolVersion = m_config.protocolVersion;
    // With a scripted error or a silent script the member function is skipped, so a request that
    // is told to fail changes no store.
    if (script.statusCode == 0 && !script.silent)
    {
        if (refusedWhileStreaming && m_isStreaming && m_isStreaming())
            script.statusCode = KT_E_STREAMING;
        else
            (this->*handler)(request, script);
    }
    // Sent without m_lock, so a delayed answer or a slow client does not block the getters.
    sensor.Answer(request, script);
}

// Builds one fixed-size table entry: name, version and data size, then zeros up to 108 bytes.
// Names are cut to 63 characters and versions to 31, which leaves room for a terminator in each
// field.
std::vector<unsigned char> CSimStores::AlgorithmRecord(const SSimAlgorithm& algorithm)
{
    std::vector<unsigned char> record;
    CKtByteWriter writer(record);
    writer.WriteTextField(algorithm.name.substr(0, kAlgoNameBytes - 1).c_str(), kAlgoNameBytes);
    writer.WriteTextField(algorithm.version.substr(0, kAlgoVersionBytes - 1).c_str(), kAlgoVersionBytes);
    writer.Write(static_cast<uint32_t>(algorithm.data.size()));
    writer.WriteZeros(kAlgoRecordBytes - record.size());
    return record;
}

// The payload is a 64-byte name field followed by the contents. A write replaces the whole area,
// and a payload of just the name stores an empty one.
void CSimStores::_WriteArea(const SSimFrame& request, SSimScript& script)
{
    if (request.payload.size() < kAreaNameBytes)
    {
        script.statusCode = kRefused;
        return;
    }
    const std::string name = FieldText(request.payload.data(), kAreaNameBytes);
    std::lock_guard<std::mutex> lock(m_lock);
    m_areas[name].assign(request.payload.begin() + kAreaNameBytes, request.payload.end());
}

// The reply repeats the name field before the contents. An unknown name is not an error: it gets
// the name field alone, just like an area stored empty.
void CSimStores::_ReadArea(const SSimFrame& request, SSimScript& script)
{
    if (request.payload.size() < kAreaNameBytes)
    {
        script.statusCode = kRefused;
        return;
    }
    const std::string name = FieldText(request.payload.data(), kAreaNameBytes);
    std::vector<unsigned char> payload;
    CKtByteWriter writer(payload);
    writer.WriteTextField(name.c_str(), kAreaNameBytes);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_areas.find(name);
        if (found != m_areas.end())
            writer.WriteBytes(found->second.data(), found->second.size());
    }
    Reply(script, 7, 31, payload);
}

void CSimStores::_WriteCustom(const SSimFrame& request, SSimScript& script)
{
    CKtByteReader reader(request.payload.data(), request.payload.size());
    uint32_t offset = 0;
    uint32_t length = 0;
    // The length word must match the bytes that follow it exactly. The end is computed in 64 bits,
    // so offset 0xFFFFFFFF with length 2 counts as 4294967297 rather than wrapping to 1.
    if (!reader.Read(offset) || !reader.Read(length) || reader.Remaining() != length ||
        uint64_t(offset) + length > m_config.customDataBytes)
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Grows the store and does not shrink it. Writing 4 bytes at offset 8 into 10 stored bytes
    // makes it 12 long; a gap between the old end and the offset is filled with zeros.
    if (m_custom.size() < offset + length)
        m_custom.resize(offset + length, 0);
    reader.ReadBytes(m_custom.data() + offset, length);
}

void CSimStores::_ReadCustom(const SSimFrame& request, SSimScript& script)
{
    CKtByteReader reader(request.payload.data(), request.payload.size());
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!reader.Read(offset) || !reader.Read(length) || uint64_t(offset) + length > m_config.customDataBytes)
    {
        script.statusCode = kRefused;
        return;
    }
    // Bytes never written read as zeros.
    std::vector<unsigned char> payload(length, 0);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Copies just the part that is stored. With 10 bytes held, a read of 6 at offset 8 gets
        // two stored bytes and four zeros.
        if (offset < m_custom.size())
            std::copy_n(m_custom.begin() + offset, std::min<size_t>(length, m_custom.size() - offset), payload.begin());
    }
    Reply(script, 6, 48, payload);
}

// Replaces the whole store in one write. Partial writes are refused: the offset must be 0 and the
// length must equal the bytes that follow. A length of 0 empties the store.
void CSimStores::_WriteWhole(const SSimFrame& request, SSimScript& script, std::vector<unsigned char>& store)
{
    CKtByteReader reader(request.payload.data(), request.payload.size());
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!reader.Read(offset) || !reader.Read(length) || offset != 0 || reader.Remaining() != length)
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    store.assign(reader.Current(), reader.Current() + length);
}

void CSimStores::_WriteKey(const SSimFrame& request, SSimScript& script)
{
    _WriteWhole(request, script, m_key);
}

void CSimStores::_WriteKernel(const SSimFrame& request, SSimScript& script)
{
    _WriteWhole(request, script, m_kernel);
}

// The key and kernel stores answer with all they hold, whatever length was asked: a host
// that asked for another length learns the true one.
void CSimStores::_ReadKey(const SSimFrame&, SSimScript& script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Reply(script, 6, 50, m_key);
}

void CSimStores::_ReadKernel(const SSimFrame&, SSimScript& script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Reply(script, 6, 52, m_kernel);
}

// The table is the number of algorithms followed by one record for each. Count and records are
// written under the same lock, so they agree.
void CSimStores::_ReadAlgoTable(const SSimFrame&, SSimScript& script)
{
    std::vector<unsigned char> payload;
    CKtByteWriter writer(payload);
    std::lock_guard<std::mutex> lock(m_lock);
    writer.Write(static_cast<uint32_t>(m_algorithms.size()));
    for (const SSimAlgorithm& algorithm : m_algorithms)
    {
        const std::vector<unsigned char> record = AlgorithmRecord(algorithm);
        writer.WriteBytes(record.data(), record.size());
    }
    Reply(script, 6, 38, payload);
}

// The payload is the algorithm's name, with or without a terminator. The full stored name is
// compared, although the table cuts long names. A name that is not found leaves the status at 0
// and adds no data packet.
void CSimStores::_ReadAlgoData(const SSimFrame& request, SSimScript& script)
{
    const std::string name = FieldText(request.payload.data(), request.payload.size());
    std::lock_guard<std::mutex> lock(m_lock);
    for (const SSimAlgorithm& algorithm : m_algorithms)
        if (algorithm.name == name)
            Reply(script, 6, 39, algorithm.data);
}

void CSimStores::_SetAddress(const SSimFrame& request, SSimScript& script)
{
    unsigned char address[4];
    if (!ReadReversedAddress(request, address))
    {
        script.statusCode = kRefused;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        memcpy(m_network.address, address, sizeof(address));
    }
    // Called after m_lock is released, so the callback may use the getters. It runs before _Serve
    // sends the answer to this request.
    if (m_onAddress)
        m_onAddress(AddressText(address));
}

void CSimStores::_SetMAC(const SSimFrame& request, SSimScript& script)
{
    if (request.payload.size() != sizeof(m_network.mac))
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    memcpy(m_network.mac, request.payload.data(), sizeof(m_network.mac));
}

// Changes the byte form alone, which _GetNetwork reports; the text form set by _SetAddress2Text
// stays as it is.
void CSimStores::_SetAddress2(const SSimFrame& request, SSimScript& script)
{
    unsigned char address[4];
    if (!ReadReversedAddress(request, address))
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    memcpy(m_network.address2, address, sizeof(address));
}

// Stores the text without checking that it is an address, and leaves the byte form alone. The
// field must be exactly 16 bytes long.
void CSimStores::_SetAddress2Text(const SSimFrame& request, SSimScript& script)
{
    if (request.payload.size() != kAddressTextBytes)
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_network.address2Text = FieldText(request.payload.data(), kAddressTextBytes);
}

void CSimStores::_GetNetwork(const SSimFrame&, SSimScript& script)
{
    // The sensor's order: address, mask, hardware address, six unused bytes, second
    // address, six unused bytes.
    std::vector<unsigned char> payload;
    CKtByteWriter writer(payload);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        writer.Write(m_network.address).Write(m_network.mask).Write(m_network.mac).WriteZeros(6);
        writer.Write(m_network.address2).WriteZeros(6);
    }
    Reply(script, 1, 124, payload);
}

// The text must convert to an address, but the converted bytes are thrown away and the text itself
// is kept. The request field has 16 bytes, while _GetAdapter answers with one of 64.
void CSimStores::_SetAdapter(const SSimFrame& request, SSimScript& script)
{
    unsigned char address[4];
    const std::string text = FieldText(request.payload.data(), request.payload.size());
    if (request.payload.size() != kAddressTextBytes || !IPString2Byte(text.c_str(), address))
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_network.adapterAddress = text;
}

void CSimStores::_GetAdapter(const SSimFrame&, SSimScript& script)
{
    std::vector<unsigned char> payload;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        CKtByteWriter(payload).WriteTextField(m_network.adapterAddress.c_str(), kAdapterReplyBytes);
    }
    Reply(script, 7, 32, payload);
}

// The bytes are copied in the order they arrive, unlike those of _SetAddress, which are turned
// round. _GetThirdAddress answers with text instead of bytes.
void CSimStores::_SetThirdAddress(const SSimFrame& request, SSimScript& script)
{
    if (request.payload.size() != sizeof(m_network.thirdAddress))
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    memcpy(m_network.thirdAddress, request.payload.data(), sizeof(m_network.thirdAddress));
}

void CSimStores::_SetThirdPort(const SSimFrame& request, SSimScript& script)
{
    CKtByteReader reader(request.payload.data(), request.payload.size());
    uint32_t port = 0;
    // The port travels as a 32-bit word, so values above 65535 are possible on the wire and are
    // refused here.
    if (request.payload.size() != sizeof(port) || !reader.Read(port) || port > 0xFFFF)
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_network.thirdPort = port;
}

void CSimStores::_SetThirdSendImages(const SSimFrame& request, SSimScript& script)
{
    CKtByteReader reader(request.payload.data(), request.payload.size());
    uint32_t send = 0;
    if (request.payload.size() != sizeof(send) || !reader.Read(send))
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_network.thirdSendImages = send;
}

void CSimStores::_GetThirdAddress(const SSimFrame&, SSimScript& script)
{
    std::vector<unsigned char> payload;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        CKtByteWriter(payload).WriteTextField(AddressText(m_network.thirdAddress).c_str(), kAddressTextBytes);
    }
    Reply(script, 7, 1, payload);
}

void CSimStores::_GetThirdPort(const SSimFrame&, SSimScript& script)
{
    std::vector<unsigned char> payload;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        CKtByteWriter(payload).Write(m_network.thirdPort);
    }
    Reply(script, 7, 10, payload);
}

void CSimStores::_GetThirdSendImages(const SSimFrame&, SSimScript& script)
{
    std::vector<unsigned char> payload;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The setting arrives as a 32-bit word but is answered as one byte, with each non-zero
        // value reported as 1; a stored 5 reads back as 1.
        CKtByteWriter(payload).Write(static_cast<unsigned char>(m_network.thirdSendImages != 0 ? 1 : 0));
    }
    Reply(script, 7, 3, payload);
}

// Takes one line whose first field, up to the first tab, is the network name. Line breaks are
// refused because _WifiTextLocked joins the entries with them, and zero bytes are refused as well.
void CSimStores::_SetWifi(const SSimFrame& request, SSimScript& script)
{
    const std::string line(request.payload.begin(), request.payload.end());
    const size_t firstTab = line.find('\t');
    if (line.empty() || firstTab == std::string::npos || line.find('\n') != std::string::npos ||
        line.find('\0') != std::string::npos)
    {
        script.statusCode = kRefused;
        return;
    }
    // The tab is kept in the compared prefix, so that configuring "lab" does not replace the line
    // of "lab2".
    const std::string ssid = line.substr(0, firstTab + 1);
    std::lock_guard<std::mutex> lock(m_lock);
    // The sensor's own entry stays first; a network configured again replaces its line.
    std::vector<std::string> lines;
    for (size_t i = 0; i < m_wifiLines.size(); ++i)
        if (i == 0 || m_wifiLines[i].compare(0, ssid.size(), ssid) != 0)
            lines.push_back(m_wifiLines[i]);
    // The new line goes directly behind the first entry, ahead of the networks configured earlier.
    // With no entries at all it becomes the first.
    lines.insert(lines.begin() + (lines.empty() ? 0 : 1), line);
    m_wifiLines.swap(lines);
}

void CSimStores::_GetWifi(const SSimFrame&, SSimScript& script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string text = _WifiTextLocked();
    Reply(script, 7, 5, std::vector<unsigned char>(text.begin(), text.end()));
}

// The caller must hold m_lock. This function does not lock it, because _GetWifi and WifiText
// already do and the mutex cannot be locked twice by one thread.
std::string CSimStores::_WifiTextLocked() const
{
    std::string text;
    for (size_t i = 0; i < m_wifiLines.size(); ++i)
        text += (i ? "\n" : "") + m_wifiLines[i];
    return text;
}

void CSimStores::_Rename(const SSimFrame& request, SSimScript& script)
{
    const std::string name = FieldText(request.payload.data(), request.payload.size());
    // The payload must be the name and exactly one terminating zero: "cam" takes 4 bytes. A
    // missing terminator, bytes after it or an empty name are refused.
    if (name.empty() || name.size() + 1 != request.payload.size())
    {
        script.statusCode = kRefused;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_name = name;
    }
    // Called without m_lock, so that the callback can read the new name through Name.
    if (m_onRename)
        m_onRename(name);
}

// Keeps the latest payload for each leading word and refuses nothing. A later parameter with the
// same word replaces the earlier one.
void CSimStores::_KeepOtherDetectParam(const SSimFrame& request, SSimScript&)
{
    uint32_t which = 0;
    CKtByteReader(request.payload.data(), request.payload.size()).Read(which);
    std::lock_guard<std::mutex> lock(m_lock);
    m_otherDetectParams[which] = request.payload;
}

void CSimStores::_SetModelParam(const SSimFrame& request, SSimScript& script)
{
    CKtByteReader reader(request.payload.data(), request.payload.size());
    uint32_t which = 0;
    if (!reader.Read(which))
    {
        script.statusCode = kRefused;
        return;
    }
    // The values are read into a copy, which replaces m_model after all the checks have passed. A
    // payload that fails halfway therefore leaves no mixture of old and new values.
    SSimModel model;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        model = m_model;
    }
    bool accepted = false;
    switch (which)
    {
    case kModelDistance:
        accepted = reader.Read(model.nearDistance) && reader.Read(model.farDistance) && reader.Remaining() == 0 &&
                   model.nearDistance < model.farDistance;
        break;
    case kModelThresholds:
        accepted = reader.Read(model.thresholds[0]) && reader.Read(model.thresholds[1]) &&
                   reader.Read(model.thresholds[2]) && reader.Remaining() == 0;
        break;
    case kModelMinSide:
        accepted = reader.Read(model.minSide) && reader.Remaining() == 0;
        break;
    case kModelObjects:
    {
        // Each description's size word must match its arrays, and the panels must end
        // exactly where the payload does.
        const size_t start = reader.Position();
        int32_t count = 0;
        // A large count costs little: the loop ends at the first description that cannot be read
        // in full.
        accepted = reader.Read(count) && count > 0;
        for (int32_t i = 0; accepted && i < count; ++i)
        {
            uint32_t blockBytes = 0;
            int32_t type = 0, points = 0, auxPoints = 0, lines = 0, panels = 0;
            // The size word covers four 32-bit words, 24 bytes per point and auxiliary point, and
            // 8 per line; it leaves out itself and the panels. With 8 points, no auxiliary points
            // and 12 lines it must be 16 + 192 + 0 + 96 = 304. The products are taken in 64 bits
            // because 200,000,000 points already need more than 32. Negative counts are refused
            // before they are used as sizes.
            accepted = reader.Read(blockBytes) && reader.Read(type) && reader.Read(points) && points >= 0 &&
                       reader.Skip(uint64_t(points) * 24) && reader.Read(auxPoints) && auxPoints >= 0 &&
                       reader.Skip(uint64_t(auxPoints) * 24) && reader.Read(lines) && lines >= 0 &&
                       reader.Skip(uint64_t(lines) * 8) && reader.Read(panels) && panels >= 0 &&
                       blockBytes == 16 + uint64_t(points) * 24 + uint64_t(auxPoints) * 24 + uint64_t(lines) * 8;
            for (int32_t p = 0; accepted && p < panels; ++p)
            {
                int32_t indices = 0;
                accepted = reader.Read(indices) && indices >= 0 && reader.Skip(uint64_t(indices) * 4);
            }
        }
        accepted = accepted && reader.Remaining() == 0;
        if (accepted)
        {
            model.objectCount = count;
            // Keeps the payload from the object count onwards, without the leading word that chose
            // this case.
            model.modelPayload.assign(request.payload.begin() + static_cast<std::ptrdiff_t>(start),
                                      request.payload.end());
        }
        break;
    }
    }
    // Also reached with a leading word that matches no case, as accepted starts out false.
    if (!accepted)
    {
        script.statusCode = kRefused;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_model = model;
}

// Returns a copy of the contents without the name field. An unknown area and one stored empty both
// give an empty vector.
std::vector<unsigned char> CSimStores::Area(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_areas.find(name);
    return found == m_areas.end() ? std::vector<unsigned char>() : found->second;
}

std::vector<unsigned char> CSimStores::CustomData() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_custom;
}

std::vector<unsigned char> CSimStores::KeyData() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_key;
}

std::vector<unsigned char> CSimStores::KernelData() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_kernel;
}

// The copy is taken under one lock, so its fields belong to the same moment even while requests
// change them.
SSimNetwork CSimStores::Network() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_network;
}

std::string CSimStores::WifiText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return _WifiTextLocked();
}

std::string CSimStores::Name() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_name;
}

// Includes a shared range noted by _OnDetectParam, even when another handler answered that
// request.
SSimModel CSimStores::Model() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_model;
}
