#include "protocol/KtTavixCmdTransfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "KtResultCodes.h"
#include "framework/KtByteReader.h"
#include "protocol/KtPackageParser.h"

namespace
{
// Three 32-bit fields: kind, sub-kind and value. A state report of another length is ignored.
constexpr int kStateReportBytes = 12;
// Two 32-bit fields, type and data count, ahead of the exception data.
constexpr int kExceptionHeadBytes = 8;
// Bytes of an exception report shown in its log line; the report itself may be far longer.
constexpr size_t kMaxLoggedExceptionBytes = 256;
// Patterns are 64 bits wide so that this value cannot collide with a real field: a field of
// 0xFFFFFFFF widens to 4294967295, not to -1.
constexpr int64_t kAny = -1;

// The channel whose receive thread is handling a packet or a break on this thread.
thread_local const CKtTavixCmdTransfer* t_receivingChannel = nullptr;

// Which report fields follow the device pointer in a state report's log line.
enum EKtStateArgs
{
    eArgsNone,
    eArgsValue,
    eArgsSubKindValue
};

// One rule for a state report: the three patterns select it, the format and args shape its log
// line, and a nonzero workStatus is also passed to the device.
struct SKtStateReportRow
{
    unsigned int kind;
    int64_t subKind; // kAny matches every sub-kind
    int64_t value;   // kAny matches every value
    const char* format;
    EKtStateArgs args;
    int workStatus; // 0: none
};

// Searched from the top, first match wins, so a specific row must stand above a wildcard row that
// covers it. A report of 4, 1, 80 logs "Memory Full 80" and notifies eDeviceMemoryFull; 1, 0, 5
// matches no row and is dropped silently.
const SKtStateReportRow g_stateReports[] = {
    {1, 0, 1, "Device %p: Comming", eArgsNone, eDeviceComing},
    {1, 0, 2, "Device %p: Reconnect", eArgsNone, eDeviceReconnecting},
    {1, 0, 3, "Device %p: Eye Unstability", eArgsNone, eDeviceEyeUnstable},
    {1, 0, 4, "Device %p: Eye TimeOut", eArgsNone, eDeviceEyeTimeOut},
    {2, 1, kAny, "Device %p: Memory %d", eArgsValue, 0},
    {2, 2, kAny, "Device %p: Temperature %d", eArgsValue, 0},
    {3, kAny, kAny, "Device %p: Status %d, Value %d", eArgsSubKindValue, 0},
    {4, 1, kAny, "Device %p: Memory Full %u", eArgsValue, eDeviceMemoryFull},
    {4, 2, kAny, "Device %p: Get Image Error %d", eArgsValue, eDeviceImageCaptureError},
    {4, 3, kAny, "Device %p: Task Full %u", eArgsValue, eDeviceTaskQueueFull},
    {4, 4, kAny, "Device %p: Error TimeStamp %u", eArgsValue, eDeviceWrongTimeStamp},
    {5, kAny, kAny, "Device %p: Record Error PreTimeStamp %u, Current TimeStamp %u", eArgsSubKindValue, 0},
};

bool Matches(int64_t pattern, uint32_t field)
{
    return pattern == kAny || pattern == int64_t(field);
}

bool IsPacket(const SKtCommand& cmd, unsigned int group, unsigned int item, unsigned int action)
{
    return cmd.group == group && cmd.item == item && cmd.action == action;
}

// Marks the current thread as the channel's receive thread for one packet or break.
class CKtReceiveScope
{
public:
    // The earlier mark is kept and restored, so scopes may nest on one thread, even for different
    // channels.
    explicit CKtReceiveScope(const CKtTavixCmdTransfer* channel) : m_previous(t_receivingChannel)
    {
        t_receivingChannel = channel;
    }
    ~CKtReceiveScope() { t_receivingChannel = m_previous; }

private:
    const CKtTavixCmdTransfer* m_previous;
};
}

CKtTavixCmdTransfer::CKtTavixCmdTransfer()
    : m_tcpClient(nullptr), m_parser(nullptr), m_memBlockPool(nullptr), m_alarmClock(nullptr), m_status(eCmdIdle),
      m_result(0), m_callBack(nullptr), m_recvAll(false), m_objectReportsUndelivered(0), m_protocolVersion(0), m_broken(false), m_closed(false),
      m_releasedWhileReceiving(false), m_port(0)
{
    memset(m_ip, 0, sizeof(m_ip));
}

CKtTavixCmdTransfer::~CKtTavixCmdTransfer()
{
    // The client calls back into this object, so it is disconnected before anything its callbacks
    // use is released. After Shutdown, or when _Init failed early, the pointer is null.
    if (m_tcpClient)
        m_tcpClient->DisConnect();
    KtSafeRelease(&m_tcpClient);
    KtSafeRelease(&m_parser);
    KtSafeRelease(&m_memBlockPool);
    KtSafeRelease(&m_alarmClock);
}

bool CKtTavixCmdTransfer::CreateInstance(IKtRandomMemBlockPool* pool, const char* ip, unsigned int port,
                                         unsigned int protocolVersion, CKtTavixCmdTransfer** out)
{
    if (!out)
        return false;
    // When _Init fails, releasing the only reference destroys the half-built channel, so the
    // destructor has to cope with members that are still null.
    CKtTavixCmdTransfer* transfer = new CKtTavixCmdTransfer();
    if (transfer->_Init(pool, ip, port, protocolVersion) != KT_OK)
        KtSafeRelease(&transfer);
    *out = transfer;
    return transfer != nullptr;
}

int CKtTavixCmdTransfer::_Init(IKtRandomMemBlockPool* pool, const char* ip, unsigned int port,
                               unsigned int protocolVersion)
{
    if (!pool || !ip)
        return KT_E_TCP_CREATE;
    // Everything the callbacks rely on, namely the clock, the parser and the protocol version, is
    // set before connecting, since the receive thread may report a packet or a break as soon as
    // the connection exists.
    KtCreateAlarmClock(&m_alarmClock);
    if (!m_alarmClock || !CKtPackageParser::CreateInstance(&m_parser))
        return KT_E_TCP_CREATE;
    m_memBlockPool = pool;
    m_memBlockPool->AddRef();
    _ktstrcpy(m_ip, sizeof(m_ip), ip);
    m_port = port;
    m_protocolVersion = protocolVersion;
    return _ConnectClient("Device %p: TCP Connect %s:%d Failed", &m_tcpClient);
}

// On failure *out is left untouched, so callers pass a pointer that is already null.
int CKtTavixCmdTransfer::_ConnectClient(const char* failureFormat, IKtTCPClient** out)
{
    IKtTCPClient* client = nullptr;
    if (!KtCreateTCPClient(m_memBlockPool, &client))
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Create TCP Client Failed");
        return KT_E_TCP_CREATE;
    }
    if (!client->Connect(m_ip, m_port, this))
    {
        KtSafeRelease(&client);
        KtLogUtils::PrintLog(KtLogUtils::eLogError, failureFormat, static_cast<void*>(m_callBack.load()), m_ip,
                             static_cast<int>(m_port));
        return KT_E_TCP_CONNECT;
    }
    *out = client;
    return KT_OK;
}

bool CKtTavixCmdTransfer::CanUseCircleBuffer(unsigned char*, unsigned int)
{
    return false;
}

unsigned int CKtTavixCmdTransfer::Release()
{
    // fetch_sub yields the count before the decrement: 2 means one reference remains and 1 means
    // this was the last.
    const unsigned int before = m_refCount.fetch_sub(1);
    if (before != 1)
        return before - 1;
    // The packet handler further up this thread's stack still uses the members, so deletion is
    // left to _EndOfReceive.
    if (t_receivingChannel == this)
        m_releasedWhileReceiving = true;
    else
        delete this;
    return 0;
}

void CKtTavixCmdTransfer::_EndCommandBroken()
{
    // A command whose end report came already keeps its result: a host that closes from the
    // callback of the frame right after the report must not turn it into a failure.
    if (m_status != eCmdFinished)
        m_result = KT_E_BROKEN;
    m_alarmClock->Stop();
}

bool CKtTavixCmdTransfer::IsReceiveThread() const
{
    return t_receivingChannel == this;
}

void CKtTavixCmdTransfer::Shutdown()
{
    m_closed = true;
    m_broken = true;
    _EndCommandBroken();
    IKtTCPClient* client = nullptr;
    {
        std::lock_guard<std::mutex> connecting(m_connectLock);
        std::lock_guard<std::mutex> swapping(m_clientLock);
        std::swap(client, m_tcpClient);
    }
    // Waits for a packet in progress on the receive thread, unless this is that thread.
    if (client)
        client->DisConnect();
    m_callBack = nullptr;
    KtSafeRelease(&client);
}

// The added reference lets the caller send without holding m_clientLock while ReConnect or
// Shutdown swaps the member. The result is null during a reconnection and after Shutdown;
// otherwise the caller must release it.
IKtTCPClient* CKtTavixCmdTransfer::_AcquireClient()
{
    std::lock_guard<std::mutex> swapping(m_clientLock);
    KtSafeAddRef(m_tcpClient);
    return m_tcpClient;
}

void CKtTavixCmdTransfer::Register(IKtCmdTransferCallBack* callBack)
{
    // A packet in progress may already have loaded the previous pointer and still deliver to that
    // device.
    m_callBack = callBack;
}

bool CKtTavixCmdTransfer::IsConnect()
{
    return !m_broken.load();
}

void CKtTavixCmdTransfer::SwitchRecvMode(bool recvAll)
{
    m_recvAll = recvAll;
}

int CKtTavixCmdTransfer::SendData(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length,
                                  unsigned int timeout)
{
    // A second caller waits here for the entire exchange of the first, so the connection is
    // checked only after the lock is obtained.
    std::lock_guard<std::mutex> sending(m_sendLock);
    if (m_broken || m_closed)
        return KT_E_BROKEN;
    SKtCommand request;
    SKtCommand reply;
    if (!m_parser->ReqGenerateCommand(cmd, request, reply))
        return KT_E_UNKNOWN_COMMAND;
    return _SendFrame(request, reply, data, length, timeout);
}

int CKtTavixCmdTransfer::_SendFrame(const SKtCommand& request, const SKtCommand& reply, unsigned char* data,
                                    unsigned int length, unsigned int timeout)
{
    int frameLength = 0;
    // With a null output this call only computes the size: 10 payload bytes give a frame of 34.
    if (!m_parser->PackageData(request, data, length, nullptr, &frameLength) || frameLength <= 0)
        return KT_E_UNKNOWN_COMMAND;
    IKtMemBlock* block = nullptr;
    if (!m_memBlockPool->GetMemBlock(static_cast<unsigned int>(frameLength), &block) || !block)
        return KT_E_NO_FRAME_BLOCK;
    IKtMemBlock::SKtLockMemory frame = {nullptr, 0};
    if (!block->LockMemory(frame))
    {
        KtSafeRelease(&block);
        return KT_E_NO_FRAME_BLOCK;
    }
    int result = KT_OK;
    // frame.size is also the number of bytes sent, so the block has to match the frame exactly.
    if (frame.size != static_cast<unsigned int>(frameLength))
        result = KT_E_NO_FRAME_BLOCK;
    else if (!m_parser->PackageData(request, data, length, frame.data, &frameLength))
        result = KT_E_UNKNOWN_COMMAND;
    if (result != KT_OK)
    {
        block->UnLockMemory();
        KtSafeRelease(&block);
        return result;
    }

    {
        // Stored before sending, because the reply can reach the receive thread before the
        // client's SendData returns.
        std::lock_guard<std::mutex> expecting(m_expectedLock);
        m_expectedReply = reply;
    }
    // The result is reset before the status leaves idle; in the other order, a result recorded by
    // the receive thread could be overwritten.
    m_result = KT_OK;
    m_status = eCmdSent;
    // A Stop left over from an earlier exchange must not end this wait; one given from
    // here on (an end report processed before the wait begins) must.
    m_alarmClock->Arm();
    // A break reported before Arm would have had its Stop discarded.
    IKtTCPClient* client = _AcquireClient();
    const bool sent = !m_broken && client && client->SendData(frame.data, frame.size);
    KtSafeRelease(&client);
    block->UnLockMemory();
    if (!sent)
    {
        // The receive thread reports the break to the device; this thread may hold host locks.
        m_broken = true;
        m_status = eCmdIdle;
        KtSafeRelease(&block);
        return KT_E_BROKEN;
    }
    IKtCmdTransferCallBack* device = m_callBack;
    KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Device: %p Send Cmd Group %d Item %d Action %d %u",
                         static_cast<void*>(device), static_cast<int>(request.group), static_cast<int>(request.item),
                         static_cast<int>(request.action), request.uniqueId);

    m_alarmClock->Wait(timeout);
    // A stopped clock means that somebody recorded a result; a clock that ran out means that
    // nobody did.
    result = m_alarmClock->IsStopped() ? m_result.load() : KT_E_TIMEOUT;
    if (result != KT_OK)
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: Tavix Device Return ErrorCode %d",
                             static_cast<void*>(device), result);
    m_alarmClock->Stop();
    // From here on, late packets of this command are no longer tracked, and they reach the device
    // only in receive-all mode.
    m_status = eCmdIdle;
    KtSafeRelease(&block);
    return result;
}

int CKtTavixCmdTransfer::ReConnect()
{
    // Concurrent callers queue here. Once the first has succeeded, the next finds m_broken false
    // and returns KT_OK without connecting again.
    std::lock_guard<std::mutex> connecting(m_connectLock);
    if (m_closed)
        return KT_E_BROKEN;
    if (!m_broken)
        return KT_OK;
    IKtTCPClient* previous = nullptr;
    {
        std::lock_guard<std::mutex> swapping(m_clientLock);
        std::swap(previous, m_tcpClient);
    }
    // Once disconnected, the old client reports nothing more.
    if (previous)
        previous->DisConnect();
    KtSafeRelease(&previous);
    // Cleared before connecting, so that a break of the new connection is not lost.
    m_broken = false;
    IKtTCPClient* client = nullptr;
    const int result = _ConnectClient("Device %p: ReConnect %s:%d Failed", &client);
    bool closed = false;
    {
        std::lock_guard<std::mutex> swapping(m_clientLock);
        // Read under m_clientLock together with the swap. If Shutdown sets the flag later, it is
        // still waiting for m_connectLock and will take out the client installed here.
        closed = m_closed;
        if (result == KT_OK && !closed)
            std::swap(client, m_tcpClient);
    }
    // Non-null only when the channel was closed during the connect: a successful swap leaves the
    // old null here, and a failed connect never set it.
    if (client)
        client->DisConnect();
    KtSafeRelease(&client);
    if (result != KT_OK || closed)
    {
        // Restores the flag cleared for the attempt, so that a later ReConnect tries again instead
        // of returning early.
        m_broken = true;
        return closed ? KT_E_BROKEN : result;
    }
    KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Device %p: ReConnect %s:%d Success",
                         static_cast<void*>(m_callBack.load()), m_ip, static_cast<int>(m_port));
    return KT_OK;
}

void CKtTavixCmdTransfer::OnSocketBroken(EKtNotifySocketFailed)
{
    CKtReceiveScope scope(this);
    m_broken = true;
    _EndCommandBroken();
    IKtCmdTransferCallBack* device = m_closed ? nullptr : m_callBack.load();
    if (device)
        device->OnNotifyDeviceWorkStatus(eDeviceBroken);
    _EndOfReceive();
}

void CKtTavixCmdTransfer::OnReceiveData(IKtMemBlock* block)
{
    {
        CKtReceiveScope scope(this);
        _ReceiveData(block);
    }
    // This may destroy the channel, so no member may be touched after it.
    _EndOfReceive();
}

void CKtTavixCmdTransfer::_EndOfReceive()
{
    if (m_releasedWhileReceiving)
        delete this;
}

void CKtTavixCmdTransfer::_ReceiveData(IKtMemBlock* block)
{
    IKtCmdTransferCallBack* device = m_callBack;
    SKtCommand cmd;
    void* payload = nullptr;
    int payloadLength = 0;
    if (!m_parser->ParseData(block, &cmd, &payload, &payloadLength) || payloadLength < 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Device %p:Parse Data Failed", static_cast<void*>(device));
        return;
    }
    KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Device %p:cmd:%3d-item:%3d-action:%3d UniqueID:%u",
                         static_cast<void*>(device), static_cast<int>(cmd.group), static_cast<int>(cmd.item),
                         static_cast<int>(cmd.action), cmd.uniqueId);

    const unsigned char* bytes = static_cast<const unsigned char*>(payload);
    if (IsPacket(cmd, g_nKtReportGroup, g_nKtStateReportItem, g_nKtReportAction))
        _HandleStateReport(bytes, payloadLength);
    else if (IsPacket(cmd, g_nKtReportGroup, g_nKtExceptionReportItem, g_nKtReportAction))
        _HandleExceptionReport(bytes, payloadLength);

    if (!m_recvAll && m_status == eCmdIdle)
    {
        _CountUndelivered(cmd);
        return;
    }
    SKtProcFunParam param = {block, static_cast<unsigned char*>(payload), payloadLength};
    _Track(cmd, param);
}

void CKtTavixCmdTransfer::_CountUndelivered(const SKtCommand& cmd)
{
    if (IsPacket(cmd, g_nKtObjectReportGroup, g_nKtObjectComeItem, g_nKtReportAction) ||
        IsPacket(cmd, g_nKtObjectReportGroup, g_nKtObjectLeaveItem, g_nKtReportAction))
        m_objectReportsUndelivered.fetch_add(1, std::memory_order_relaxed);
}

bool CKtTavixCmdTransfer::_IsOwnPacket(const SKtCommand& cmd, const SKtCommand& expected) const
{
    // In receive-all mode packets arrive here while idle too; none of them belongs to a command.
    if (m_status == eCmdIdle)
        return false;
    if (m_protocolVersion >= g_nKtFirstUniqueIdVersion)
        return cmd.uniqueId == expected.uniqueId;
    // Without unique ids: the reply, the execution reports, and while the command executes
    // outside receive-all mode, everything delivered.
    return IsPacket(cmd, expected.group, expected.item, expected.action) || cmd.group == g_nKtExecutionGroup ||
           (m_status == eCmdExecuting && !m_recvAll);
}

void CKtTavixCmdTransfer::_Track(const SKtCommand& cmd, const SKtProcFunParam& param)
{
    SKtCommand expected;
    {
        std::lock_guard<std::mutex> expecting(m_expectedLock);
        expected = m_expectedReply;
    }
    const bool byUniqueId = m_protocolVersion >= g_nKtFirstUniqueIdVersion;
    int sent = eCmdSent;
    if (byUniqueId && cmd == expected)
        m_status.compare_exchange_strong(sent, eCmdReplied);
    else if (!byUniqueId && IsPacket(cmd, expected.group, expected.item, expected.action))
        m_status.compare_exchange_strong(sent, eCmdExecuting);

    const bool ownPacket = _IsOwnPacket(cmd, expected);
    IKtCmdTransferCallBack* device = m_callBack;
    if (!device || (m_status != eCmdExecuting && !m_recvAll))
        _CountUndelivered(cmd);
    else
    {
        // A packet of the command that its handler refuses fails the command.
        const int handled = device->OnTransData(cmd, param);
        if (ownPacket && (handled == KT_E_REPLY_LENGTH || handled == KT_E_REPLY_MISSING))
        {
            int unset = KT_OK;
            m_result.compare_exchange_strong(unset, KT_E_REPLY_LENGTH);
        }
    }
    // Only the command's own packets keep its wait going; stream results and reports do not.
    if (ownPacket)
        m_alarmClock->Touch();

    if (cmd.group != g_nKtExecutionGroup || cmd.action != g_nKtReplyAction)
        return;
    if (byUniqueId ? cmd.uniqueId != expected.uniqueId : m_status != eCmdExecuting)
        return;
    if (cmd.item == g_nKtBeginReportItem)
    {
        int replied = eCmdReplied;
        if (!byUniqueId || m_status.compare_exchange_strong(replied, eCmdExecuting))
            KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Device %p: ==> Begin Execute Command",
                                 static_cast<void*>(device));
    }
    else if (cmd.item == g_nKtEndReportItem && m_status != eCmdIdle)
    {
        _EndCommand(param.data, param.length);
    }
}

void CKtTavixCmdTransfer::_EndCommand(const unsigned char* payload, int length)
{
    CKtByteReader reader(payload, static_cast<size_t>(length));
    int32_t statusCode = 0;
    reader.Read(statusCode);
    int unset = KT_OK;
    // Keeps an earlier failure: after a refused packet, a status code of 0 still leaves
    // KT_E_REPLY_LENGTH in place.
    m_result.compare_exchange_strong(unset, statusCode);
    m_status = eCmdFinished;
    m_alarmClock->Stop();
    KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Device %p: ==> End Execute Command || Status Code %d\r\n",
                         static_cast<void*>(m_callBack.load()), statusCode);
}

void CKtTavixCmdTransfer::_HandleStateReport(const unsigned char* payload, int length)
{
    if (length != kStateReportBytes)
        return;
    CKtByteReader reader(payload, static_cast<size_t>(length));
    uint32_t kind = 0;
    uint32_t subKind = 0;
    uint32_t value = 0;
    if (!reader.Read(kind) || !reader.Read(subKind) || !reader.Read(value))
        return;
    IKtCmdTransferCallBack* device = m_callBack;
    for (const SKtStateReportRow& row : g_stateReports)
    {
        if (row.kind != kind || !Matches(row.subKind, subKind) || !Matches(row.value, value))
            continue;
        // Excess arguments are ignored by the format, so one call serves every row.
        const uint32_t first = row.args == eArgsSubKindValue ? subKind : value;
        KtLogUtils::PrintLog(KtLogUtils::eLogWarning, row.format, static_cast<void*>(device), first, value);
        // A workStatus of 0 marks a row that is only logged. The arguments above follow the
        // format: 3, 5, 20 logs "Status 5, Value 20", and 2, 2, 41 logs "Temperature 41".
        if (row.workStatus != 0 && device)
            device->OnNotifyDeviceWorkStatus(static_cast<EKtDeviceWorkStatus>(row.workStatus));
        return;
    }
}

void CKtTavixCmdTransfer::_HandleExceptionReport(const unsigned char* payload, int length)
{
    // The report produces nothing but a log line, so decoding is skipped when warnings are not
    // logged.
    if (length <= kExceptionHeadBytes || KtLogUtils::GetLogLevel() < KtLogUtils::eLogWarning)
        return;
    CKtByteReader reader(payload, static_cast<size_t>(length));
    int32_t type = 0;
    int32_t count = 0;
    if (!reader.Read(type) || !reader.Read(count))
        return;
    void* device = m_callBack.load();
    // Handled apart because a negative count cast to size_t would become huge.
    if (count < 1)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: ExceptionData Type %d Length %d", device, type,
                             count);
        return;
    }
    // The smallest of the claimed count, the bytes left and the log limit: a count of 1000 with
    // 300 bytes left shows 256, and a count of 10 with 4 left shows 4. The log line still prints
    // the claimed count as Length.
    const unsigned char* data = nullptr;
    const size_t shown =
        std::min<size_t>(std::min<size_t>(static_cast<size_t>(count), reader.Remaining()), kMaxLoggedExceptionBytes);
    reader.View(shown, data);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(shown * 3);
    for (size_t i = 0; i < shown; ++i)
    {
        // Three characters per byte, as reserved above: 0x3A becomes a space followed by "3a".
        text.push_back(' ');
        text.push_back(kHex[data[i] >> 4]);
        text.push_back(kHex[data[i] & 0x0F]);
    }
    KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: ExceptionData Type %d Length %d Data %s", device, type,
                         count, text.c_str());
}
