#include "discovery/KtUDPDeviceFinder.h"

#include <cstring>

#include "KtKernel.h"
#include "KtTavixDeviceCmd.h"
#include "framework/KtByteReader.h"

static_assert(sizeof(SKtNLTavixDeviceInfoEx) == 736, "the description is copied whole across the library boundary");

namespace
{
const unsigned int kSearchPollMs = 5;
// A search ends after this long even while answers keep arriving.
const unsigned int kMaxSearchMs = 3000;
const unsigned int kTransferBindOption = 0; // any value but "no bind": bind and receive

// Copies one text field of width bytes: up to its first NUL, and never more than
// width - 1 characters, so a field without a NUL stays inside its own bytes.
bool CopyTextField(const CKtByteReader& payload, const SKtDiscoveryTextField& field, SKtNLTavixDeviceInfoEx& record)
{
    // A copy of the reader keeps the caller's position unmoved, so the next field's offset still
    // counts from the payload's start.
    CKtByteReader reader = payload;
    const unsigned char* text = nullptr;
    if (!reader.Skip(field.payloadOffset) || !reader.View(field.width, text))
        return false;
    // For a width of 16 the search covers 15 bytes; without a NUL there, 15 characters are copied
    // and the sixteenth stays zero from the memset.
    const void* end = memchr(text, 0, field.width - 1);
    const size_t length = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - text) : field.width - 1;
    char* destination = reinterpret_cast<char*>(&record) + field.recordOffset;
    memset(destination, 0, field.width);
    memcpy(destination, text, length);
    return true;
}
}

bool CKtUDPDeviceFinder::CreateInstance(CKtUDPDeviceFinder** out)
{
    if (!out)
        return false;
    CKtUDPDeviceFinder* finder = new CKtUDPDeviceFinder();
    if (!finder->_Init())
        KtSafeRelease(&finder);
    *out = finder;
    return finder != nullptr;
}

CKtUDPDeviceFinder::CKtUDPDeviceFinder() : m_notify(nullptr), m_status(0), m_parser(nullptr) {}

CKtUDPDeviceFinder::~CKtUDPDeviceFinder()
{
    KtSafeRelease(&m_parser);
}

bool CKtUDPDeviceFinder::_Init()
{
    if (!CKtPackageParser::CreateInstance(&m_parser))
        return false;
    SKtCommand request;
    SKtCommand reply;
    if (!m_parser->ReqGenerateCommand(eCmdSearchDevice, request, reply))
        return false;
    return CKtPackageParser::AppendFrame(request, g_szKtDiscoveryRequest, sizeof(g_szKtDiscoveryRequest), m_request);
}

unsigned int CKtUDPDeviceFinder::GetStatus()
{
    return m_status;
}

bool CKtUDPDeviceFinder::_QuietPeriodPassed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Clock::now() - m_lastDatagram > std::chrono::milliseconds(g_nKtDiscoveryQuietMs);
}

void CKtUDPDeviceFinder::SearchDevice(IKtDeviceFinderNotify* notify)
{
    if (!notify)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notify = notify;
    }
    std::vector<SKtNetCardInfo> cards;
    QueryAllNetworkInfo(cards);

    std::vector<IKtUDPTransfer*> transfers;
    for (const SKtNetCardInfo& card : cards)
    {
        IKtUDPTransfer* transfer = nullptr;
        // An interface that gets no transfer is skipped; even if none gets one, the wait below
        // still runs its 800 ms.
        if (!KtCreateUDPTransfer(IKtUDPTransfer::eUDPBroadcast, &transfer, false))
            continue;
        transfer->SetOption(card, g_nKtDiscoveryPort, kTransferBindOption);
        // Connected before sending, so an early answer already finds this object as its receiver.
        transfer->Connect(this);
        transfer->SendData(m_request.data(), static_cast<unsigned int>(m_request.size()));
        transfers.push_back(transfer);
    }
    const Clock::time_point started = Clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastDatagram = started;
    }
    // If the last datagram comes 400 ms after the start, the loop ends soon after 1200 ms; with
    // one every 500 ms it runs until 3000 ms.
    while (!_QuietPeriodPassed() && Clock::now() - started < std::chrono::milliseconds(kMaxSearchMs))
        KtSleep(kSearchPollMs);

    // m_mutex is not held here, so a receive thread waiting for it in OnReceiveMsg can still
    // finish.
    for (IKtUDPTransfer* transfer : transfers)
        transfer->DisConnect();
    KtSafeRelease(transfers);
    // OnReceiveMsg keeps this mutex during the notify call, so once it is taken here no call is
    // running, and a later datagram finds a null notify.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notify = nullptr;
}

bool CKtUDPDeviceFinder::ParseReply(const unsigned char* data, int length, SKtNLTavixDeviceInfoEx& record)
{
    void* payload = nullptr;
    int payloadLength = 0;
    // The codec only reads the buffer; it takes it non-const for its other callers.
    if (!data || !m_parser->ParseData(const_cast<unsigned char*>(data), length, nullptr, &payload, &payloadLength))
        return false;
    if (payloadLength < 0 || static_cast<unsigned int>(payloadLength) < g_nKtDiscoveryMinReplyPayload)
        return false;
    CKtByteReader reader(payload, static_cast<size_t>(payloadLength));

    memset(&record, 0, sizeof(record));
    record.size = sizeof(record);
    record.deviceType = 1;
    for (const SKtDiscoveryTextField& field : g_aKtDiscoveryTextFields)
    {
        if (!CopyTextField(reader, field, record))
            return false;
    }
    if (!reader.PeekAt(g_nKtDiscoveryProtocolVersionOffset, record.protocolVersion) ||
        !reader.PeekAt(g_nKtDiscoveryHardwareFlagsOffset, record.hardwareFlags))
        return false;
    record.resolution = KtResolutionFromHardwareFlags(record.hardwareFlags);
    return true;
}

void CKtUDPDeviceFinder::OnReceiveMsg(const unsigned char* data, int length, SKtHostInfo&, SKtNetCardInfo&,
                                      SKtReplyMsg&)
{
    // Held to the end of the method, so the notify must not start a search on this finder from
    // inside its call: SearchDevice locks the same mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Noted before parsing, so a datagram that is no reply also restarts the quiet period.
    m_lastDatagram = Clock::now();
    SKtNLTavixDeviceInfoEx record;
    if (!ParseReply(data, length, record))
        return;
    const std::string mac(record.mac);
    std::map<std::string, std::string>::iterator known = m_guids.find(mac);
    if (known != m_guids.end())
    {
        _ktstrcpy(record.guid, sizeof(record.guid), known->second.c_str());
    }
    else
    {
        KtStringUtils::CreateGUID(record.guid);
        // Ends the text inside its array before the map reads it as a string.
        record.guid[sizeof(record.guid) - 1] = 0;
        m_guids[mac] = record.guid;
    }
    if (m_notify)
        m_notify->OnFindNewDevice(&record);
}
