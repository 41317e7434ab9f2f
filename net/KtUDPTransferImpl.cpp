#include "net/KtUDPTransferImpl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace
{
const int kReceiveBufferBytes = 0x8000000;     // asked for; the system may grant less
const unsigned int kBindNameBytes = 40;        // interface name cut to 39 characters
const unsigned int kEnableWaitMs = 2;
const long kDatagramWaitUs = 200;
const unsigned int kIdleSleepMs = 1;
const unsigned int kThreadExitWaitMs = 2000;
}

bool KtCreateUDPTransfer(IKtUDPTransfer::EKtUDPType type, IKtUDPTransfer** out, bool)
{
    if (!out)
        return false;
    CKtUDPTransfer* transfer = nullptr;
    const bool created = CKtUDPTransfer::CreateInstance(type, &transfer);
    *out = transfer;
    return created;
}

bool CKtUDPTransfer::CreateInstance(EKtUDPType type, CKtUDPTransfer** out)
{
    if (!out)
        return false;
    CKtUDPTransfer* transfer = new CKtUDPTransfer(type);
    if (!transfer->_Init())
        KtSafeRelease(&transfer);
    *out = transfer;
    return transfer != nullptr;
}

CKtUDPTransfer::CKtUDPTransfer(EKtUDPType type)
    : m_type(type), m_port(0), m_bindOption(c_nNoBind), m_socket(-1), m_thread(nullptr), m_notify(nullptr),
      m_enableEvent(nullptr), m_idleEvent(nullptr), m_bound(false)
{
    memset(&m_card, 0, sizeof(m_card));
}

CKtUDPTransfer::~CKtUDPTransfer()
{
    DisConnect();
    KtSafeRelease(&m_enableEvent);
    KtSafeRelease(&m_idleEvent);
}

bool CKtUDPTransfer::_Init()
{
    KtKernel::KtCreateEvent(true, false, &m_enableEvent);
    KtKernel::KtCreateEvent(true, true, &m_idleEvent);
    return m_enableEvent && m_idleEvent;
}

void CKtUDPTransfer::ResetNetCardInfo()
{
    m_enableEvent->Reset();
    m_idleEvent->Wait(0xFFFFFFFF);
    m_enableEvent->Set();
}

bool CKtUDPTransfer::SetOption(const SKtNetCardInfo& card, unsigned int port, unsigned int bindOption)
{
    if (m_socket.load() >= 0)
        return false;
    m_port = port;
    m_bindOption = bindOption;
    m_card = card;
    return true;
}

bool CKtUDPTransfer::_OpenSocket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0)
        return false;
    const int enable = 1;
    if (m_type == eUDPBroadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &enable, sizeof(enable)) < 0)
    {
        close(fd);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int receiveBuffer = kReceiveBufferBytes;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    if (m_bindOption != c_nNoBind)
    {
        char name[kBindNameBytes];
        _ktstrcpy(name, sizeof(name), m_card.name);
        if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, static_cast<socklen_t>(strlen(name))) == 0)
        {
            KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Bind NetCard %s \r\n", name);
            m_bound = true;
        }
    }
    m_socket.store(fd);
    return true;
}

bool CKtUDPTransfer::_StartReceiveThread()
{
    if (!KtKernel::KtCreateThread(&m_thread, 0xFFFFFFFF))
        return false;
    m_thread->SetThreadProc([this](void*, IKtEvent* stopEvent) { return _ReceiveProc(stopEvent); },
                            "UDPTransferRecv", nullptr);
    if (!m_thread->Start(0))
    {
        KtSafeRelease(&m_thread);
        return false;
    }
    m_enableEvent->Set();
    return true;
}

bool CKtUDPTransfer::Connect(IKtUDPTransferNotify* notify)
{
    // A second Connect would leak the open socket and start a second receive thread.
    if (m_socket.load() >= 0)
        return false;
    if (!_OpenSocket())
        return false;
    m_notify.store(notify);
    if (m_bindOption != c_nNoBind && !_StartReceiveThread())
    {
        DisConnect();
        return false;
    }
    return true;
}

bool CKtUDPTransfer::SendData(unsigned char* data, unsigned int length)
{
    unsigned char broadcast[4];
    CalcBroadCastIP(m_card.ip, m_card.mask, broadcast);
    char text[16];
    IPByte2String(broadcast, text);
    return SendData(text, data, length);
}

bool CKtUDPTransfer::SendData(const char* ip, unsigned char* data, unsigned int length)
{
    const int fd = m_socket.load();
    if (fd < 0 || m_port == 0 || !ip || (!data && length > 0))
        return false;
    sockaddr_in destination;
    memset(&destination, 0, sizeof(destination));
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(m_port));
    if (!IPString2Byte(ip, reinterpret_cast<unsigned char*>(&destination.sin_addr.s_addr)))
        return false;
    const ssize_t sent = sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&destination), sizeof(destination));
    return sent == static_cast<ssize_t>(length);
}

bool CKtUDPTransfer::DisConnect()
{
    const int fd = m_socket.load();
    if (fd < 0)
        return true;
    m_enableEvent->Reset();
    if (m_thread)
    {
        m_thread->Stop();
        m_thread->WaitExit(kThreadExitWaitMs);
        KtSafeRelease(&m_thread);
    }
    m_socket.store(-1);
    close(fd);
    m_idleEvent->Set();
    m_notify.store(nullptr);
    m_bound = false;
    return true;
}

bool CKtUDPTransfer::IsBindLocalNetWork()
{
    return m_bound;
}

bool CKtUDPTransfer::IsConnect()
{
    return m_socket.load() >= 0;
}

unsigned int CKtUDPTransfer::_ReceiveProc(IKtEvent* stopEvent)
{
    unsigned char buffer[c_nMaxDatagramBytes];
    while (!stopEvent->Wait(0))
    {
        if (!m_enableEvent->Wait(kEnableWaitMs))
        {
            m_idleEvent->Set();
            continue;
        }
        m_idleEvent->Reset();
        const int fd = m_socket.load();
        if (fd < 0)
            continue;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval timeout;
        timeout.tv_sec = 0;
        timeout.tv_usec = kDatagramWaitUs;
        const int ready = select(fd + 1, &readable, nullptr, nullptr, &timeout);
        if (ready < 0)
            break;
        if (ready == 0)
        {
            KtSleep(kIdleSleepMs);
            continue;
        }
        memset(buffer, 0, sizeof(buffer));
        sockaddr_in sender;
        socklen_t senderLength = sizeof(sender);
        const ssize_t received =
            recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0)
            break;
        IKtUDPTransferNotify* notify = m_notify.load();
        if (received == 0 || !notify)
            continue;
        IKtUDPTransferNotify::SKtHostInfo host;
        memset(&host, 0, sizeof(host));
        inet_ntop(AF_INET, &sender.sin_addr, host.ip, sizeof(host.ip));
        host.port = sender.sin_port;
        IKtUDPTransferNotify::SKtReplyMsg reply;
        memset(&reply, 0, sizeof(reply));
        notify->OnReceiveMsg(buffer, static_cast<int>(received), host, m_card, reply);
    }
    m_idleEvent->Set();
    return 0;
}
