#include "net/KtTCPClientImpl.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "KtResultCodes.h"
#include "net/KtFrameCutter.h"

namespace
{
// Socket receive buffer, sized for bursts of result data.
constexpr int kReceiveBufferBytes = 0x400000;
// Every wait on the socket lasts at most this long, so the receive thread sees a stop.
constexpr int kSocketWaitMs = 1000;
// Bytes read and dropped per pass while lose-data is on.
constexpr size_t kDiscardBytes = 1500;
constexpr int kRecvThreadPriority = 4;
// A sensor that does not accept within this time is not there.
constexpr int kConnectTimeoutMs = 3000;
// A peer that vanished without closing (power loss, cable) is found by keepalive probes
// after 3 s of silence, one a second, three unanswered; data it does not acknowledge
// breaks the connection after kUserTimeoutMs.
constexpr int kKeepAliveIdleSeconds = 3;
constexpr int kKeepAliveIntervalSeconds = 1;
constexpr int kKeepAliveProbes = 3;
constexpr unsigned int kUserTimeoutMs = 8000;
// A send that makes no progress for this long breaks the connection; bigger frames get
// one more millisecond per KiB, so that a slow link is not taken for a dead one.
constexpr unsigned int kSendStallBaseMs = 2000;

// Reads without waiting; queued gets the bytes still queued after a read when the kernel
// reports them with the data (TCP_INQ), else -1. Returns as recv.
ssize_t ReceiveSome(int fd, void* target, size_t length, int& queued)
{
    iovec vector = {target, length};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))];
    msghdr message;
    memset(&message, 0, sizeof(message));
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t count = recvmsg(fd, &message, MSG_DONTWAIT);
    queued = -1;
    if (count <= 0)
        return count;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == IPPROTO_TCP && header->cmsg_type == TCP_CM_INQ &&
            header->cmsg_len >= CMSG_LEN(sizeof(int)))
            memcpy(&queued, CMSG_DATA(header), sizeof(int));
    return count;
}

// The client whose receive thread is the current thread, if any.
thread_local const CKtTCPClient* t_receivingClient = nullptr;

void SetSocketOption(int fd, int level, int name, int value)
{
    setsockopt(fd, level, name, &value, sizeof(value));
}

// Connects fd within kConnectTimeoutMs; 0, or -1 with errno set.
int ConnectWithin(int fd, const sockaddr_in& address)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    if (result != 0 && errno == EINPROGRESS)
    {
        pollfd writable = {fd, POLLOUT, 0};
        int ready = 0;
        do
            ready = poll(&writable, 1, kConnectTimeoutMs);
        while (ready < 0 && errno == EINTR);
        int error = ETIMEDOUT;
        socklen_t length = sizeof(error);
        if (ready > 0)
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        result = error == 0 ? 0 : -1;
        errno = error;
    }
    const int error = errno;
    fcntl(fd, F_SETFL, flags);
    errno = error;
    return result;
}
}

CKtTCPClient::CKtTCPClient()
    : m_socket(-1), m_recvThread(nullptr), m_notify(nullptr), m_pool(nullptr), m_loseData(false),
      m_brokenReported(false), m_receiveGeneration(0), m_receiveFd(-1), m_receiveLoopEnded(false),
      m_closeOnLoopEnd(false), m_releasedOnReceiveThread(false), m_loopDetached(false), m_handOver(false)
{
    memset(m_localAddr, 0, sizeof(m_localAddr));
}

CKtTCPClient::~CKtTCPClient()
{
    DisConnect();
    KtSafeRelease(&m_pool);
}

bool CKtTCPClient::CreateInstance(IKtRandomMemBlockPool* pool, CKtTCPClient** out)
{
    if (!out)
        return false;
    CKtTCPClient* client = new CKtTCPClient();
    if (!client->_Init(pool))
        KtSafeRelease(&client);
    *out = client;
    return client != nullptr;
}

bool CKtTCPClient::_Init(IKtRandomMemBlockPool* pool)
{
    if (!pool)
        return false;
    m_pool = pool;
    m_pool->AddRef();
    return true;
}

void CKtTCPClient::SetRecvProtocol(const SKtProtocolInfo& info)
{
    if (CKtFrameCutter::IsValidProtocol(info))
        m_protocol = info;
}

bool CKtTCPClient::Connect(const char* ip, unsigned int port, IKtTCPClientNotify* notify)
{
    if (m_socket.load() >= 0)
        return true;
    if (!ip)
        return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    SetSocketOption(fd, SOL_SOCKET, SO_RCVBUF, kReceiveBufferBytes);
    SetSocketOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetSocketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    SetSocketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    SetSocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
    SetSocketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMs));
    // Each read then tells what is left, so the receive thread waits as soon as nothing is
    // (instead of reading once more to learn it).
    SetSocketOption(fd, IPPROTO_TCP, TCP_INQ, 1);

    KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "CONNETCT device ip : %s\n", ip);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    int result = -1;
    if (port <= 0xFFFF && inet_pton(AF_INET, ip, &address.sin_addr) == 1)
        result = ConnectWithin(fd, address);
    else
        errno = EINVAL;
    if (result != 0)
    {
        const int error = errno;
        char text[128] = {0};
        const char* reason = strerror_r(error, text, sizeof(text));
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "[%d] connected fd = %d  nRet = %d errno : %d str : %s\n", 47, fd,
                             result, error, reason);
        close(fd);
        // The error line names the OS error too: the line above is logged only at level 3.
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "_connet error: %s:%u: %s\n", ip, port, reason);
        return false;
    }

    m_notify = notify;
    m_brokenReported = false;
    m_socket = fd;
    m_receiveFd = fd;
    m_receiveLoopEnded = false;
    m_closeOnLoopEnd = false;
    m_loopDetached = false;
    m_handOver = false;
    // A client without its receive thread would look connected but never receive, so
    // the socket is closed again when the thread cannot be started.
    bool started = KtKernel::KtCreateThread(&m_recvThread, 0xFFFFFFFF) && m_recvThread;
    if (started)
    {
        const unsigned int generation = m_receiveGeneration.load();
        m_recvThread->SetThreadProc(
            [this, generation](void*, IKtEvent*) {
                t_receivingClient = this;
                const unsigned int result = _RecvProc(generation);
                // Released during a notify call, or after a DisConnect on this thread: destroyed
                // here, once nothing of it is in use.
                if (m_releasedOnReceiveThread || (m_loopDetached && m_handOver.exchange(true)))
                    delete this;
                t_receivingClient = nullptr;
                return result;
            },
            "KtTCPRecv", nullptr);
        m_recvThread->SetPriority(kRecvThreadPriority);
        started = m_recvThread->Start(0);
    }
    if (!started)
    {
        KtSafeRelease(&m_recvThread);
        close(fd);
        m_socket = -1;
        m_receiveFd = -1;
        m_notify = nullptr;
        return false;
    }
    return true;
}

bool CKtTCPClient::SendData(const unsigned char* data, unsigned int length)
{
    if (m_socket.load() < 0)
        return false;
    if (!data || length == 0)
        return true;
    return _SendAll(data, length) == KT_OK;
}

bool CKtTCPClient::SendData(IKtMemBlock* block)
{
    if (!block)
        return false;
    IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
    if (!block->LockMemory(lock))
        return false;
    const bool sent = SendData(lock.data, lock.size);
    block->UnLockMemory();
    return sent;
}

void CKtTCPClient::DisConnect()
{
    const int fd = m_socket.exchange(-1);
    if (fd < 0)
        return;
    // No notify call starts after this; one in progress on another thread is waited for.
    m_notify = nullptr;
    // The receive loop checks this before each read and after each wait; the thread's stop
    // event is still set for whoever waits on it.
    m_receiveGeneration.fetch_add(1, std::memory_order_release);
    // Wakes a receive thread waiting on the socket and a sender waiting for room.
    shutdown(fd, SHUT_RDWR);
    if (!m_recvThread)
    {
        close(fd);
        return;
    }
    m_recvThread->Stop();
    if (t_receivingClient == this)
    {
        // On the receive thread (a notify call, or the thread's own last release): it
        // cannot wait for itself. A loop still running ends at its next check and
        // closes the socket then.
        m_loopDetached = true;
        KtSafeRelease(&m_recvThread);
        if (m_receiveLoopEnded)
            close(fd);
        else
            m_closeOnLoopEnd = true;
        return;
    }
    m_recvThread->WaitExit(0xFFFFFFFF);
    KtSafeRelease(&m_recvThread);
    // The sender lock keeps the descriptor from being reused under a send in progress.
    std::lock_guard<std::mutex> sending(m_sendLock);
    close(fd);
}

unsigned int CKtTCPClient::Release()
{
    const unsigned int before = m_refCount.fetch_sub(1);
    if (before != 1)
        return before - 1;
    if (t_receivingClient == this)
        m_releasedOnReceiveThread = true;
    else if (!m_loopDetached || m_handOver.exchange(true))
        delete this;
    return 0;
}

bool CKtTCPClient::IsConnect()
{
    return m_socket.load() >= 0;
}

void CKtTCPClient::EnableLoseData(bool enable)
{
    m_loseData = enable;
}

const char* CKtTCPClient::GetLocalAddr()
{
    const int fd = m_socket.load();
    if (fd < 0)
        return nullptr;
    sockaddr_in address;
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return nullptr;
    if (!inet_ntop(AF_INET, &address.sin_addr, m_localAddr, sizeof(m_localAddr)))
        return nullptr;
    return m_localAddr;
}

int CKtTCPClient::_SendAll(const unsigned char* data, unsigned int length)
{
    std::lock_guard<std::mutex> sending(m_sendLock);
    const int fd = m_socket.load();
    if (fd < 0)
        return KT_E_TCP_SEND_BROKEN;
    const int stallMs = static_cast<int>(kSendStallBaseMs + length / 1024u);
    unsigned int sent = 0;
    while (sent < length)
    {
        pollfd writable = {fd, POLLOUT, 0};
        const int ready = poll(&writable, 1, stallMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            if (ready < 0)
                KtLogUtils::PrintLog(KtLogUtils::eLogDebug, "Broken Send %d", ready);
            else
                KtLogUtils::PrintLog(KtLogUtils::eLogDebug, "Broken Send TimeOut");
            _BreakFromSender(fd);
            return KT_E_TCP_SEND_BROKEN;
        }
        // MSG_NOSIGNAL: a peer that has gone must fail the send, not kill the process.
        const ssize_t count = send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count <= 0)
        {
            KtLogUtils::PrintLog(KtLogUtils::eLogError, "Broken send return %d", static_cast<int>(count));
            _BreakFromSender(fd);
            return KT_E_TCP_SEND_BROKEN;
        }
        sent += static_cast<unsigned int>(count);
    }
    return KT_OK;
}

void CKtTCPClient::_BreakFromSender(int fd)
{
    // The sender may hold its caller's locks: the break is reported by the receive thread,
    // which the shut-down socket wakes.
    shutdown(fd, SHUT_RDWR);
}

void CKtTCPClient::_ReportBroken()
{
    IKtTCPClientNotify* notify = m_notify;
    if (!m_brokenReported.exchange(true) && notify)
        notify->OnSocketBroken(eNotifySocketBroken);
}

unsigned int CKtTCPClient::_RecvProc(unsigned int generation)
{
    const int fd = m_receiveFd;
    try
    {
        _RecvLoop(fd, generation);
    }
    catch (const std::exception& error)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "TCP Recv Exception: %s", error.what());
        _ReportBroken();
    }
    catch (...)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "TCP Recv Exception: %s", "unknown");
        _ReportBroken();
    }
    m_receiveLoopEnded = true;
    if (m_closeOnLoopEnd)
        close(fd);
    return 0;
}

void CKtTCPClient::_RecvLoop(int fd, unsigned int generation)
{
    CKtFrameCutter cutter(m_pool);
    cutter.SetProtocol(m_protocol);
    while (_Receiving(generation))
    {
        const ESocketRead read = _ReceiveInto(cutter, fd, generation);
        if (read == eReadData || read == eReadInterrupted)
            continue;
        if (read == eReadBroken)
            break;
        // Nothing (more) waiting: the only wait on the socket, bounded so that a stop is seen.
        pollfd readable = {fd, POLLIN, 0};
        const int ready = poll(&readable, 1, kSocketWaitMs);
        if (ready < 0 && errno != EINTR)
        {
            if (_Receiving(generation))
            {
                KtLogUtils::PrintLog(KtLogUtils::eLogError, "Broken Recv Select %d", ready);
                _ReportBroken();
            }
            break;
        }
    }
    if (!_Receiving(generation))
        KtLogUtils::PrintLog(KtLogUtils::eLogDebug, "Exit TCP Recv Thread");
    cutter.Reset();
    KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Exit TCP Recv");
}

bool CKtTCPClient::_Receiving(unsigned int generation) const
{
    return m_receiveGeneration.load(std::memory_order_acquire) == generation;
}

CKtTCPClient::ESocketRead CKtTCPClient::_ReceiveInto(CKtFrameCutter& cutter, int fd, unsigned int generation)
{
    unsigned char discard[kDiscardBytes];
    const bool lose = m_loseData.load(std::memory_order_relaxed);
    unsigned char* target = lose ? discard : cutter.WritePointer();
    const size_t wanted = lose ? kDiscardBytes : cutter.WriteSpace();
    // Non-blocking for this read only: sends keep their own wait for room.
    int queued = -1;
    const ssize_t count = ReceiveSome(fd, target, wanted, queued);
    if (count < 0 && errno == EINTR)
        return eReadInterrupted;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return eReadNothing;
    if (count <= 0)
    {
        // A DisConnect shuts the socket down to wake this thread: not a failure to report.
        if (_Receiving(generation))
        {
            KtLogUtils::PrintLog(KtLogUtils::eLogError, "Broken RecvLength %d", static_cast<int>(count));
            _ReportBroken();
        }
        return eReadBroken;
    }
    const ESocketRead read = queued == 0 ? eReadDrained : eReadData;
    if (lose)
        return read;

    IKtMemBlock* packet = nullptr;
    switch (cutter.Commit(static_cast<unsigned int>(count), &packet))
    {
    case CKtFrameCutter::eCutPacket:
    {
        IKtTCPClientNotify* notify = m_notify;
        if (notify)
            notify->OnReceiveData(packet);
        KtSafeRelease(&packet);
        break;
    }
    case CKtFrameCutter::eCutFailed:
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Broken RecvPacket");
        _ReportBroken();
        return eReadBroken;
    case CKtFrameCutter::eCutNeedMore:
        break;
    }
    return read;
}

KT_EXTERN_C bool KtCreateTCPClient(IKtRandomMemBlockPool* pool, IKtTCPClient** out)
{
    if (!out)
        return false;
    CKtTCPClient* client = nullptr;
    CKtTCPClient::CreateInstance(pool, &client);
    *out = client;
    return client != nullptr;
}
