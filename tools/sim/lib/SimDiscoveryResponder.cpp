#include "tools/sim/lib/SimDiscoveryResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "KtTavixDeviceCmd.h"
#include "protocol/KtDiscoveryLayout.h"

namespace
{
// recvmsg cuts a longer datagram to this size.
const size_t kMaxRequestBytes = 1500;
const int kWakeCheckMs = 100; // bounds a wait should the wake-up write fail
// Group, item and action of the discovery request and of its reply.
const unsigned int kDiscoveryGroup = 9;
const unsigned int kDiscoveryItem = 1;
const unsigned int kRequestAction = 2;
const unsigned int kReplyAction = 6;

bool ParseAddress(const std::string& text, in_addr& out)
{
    // Empty text binds to all interfaces; other text must be a dotted IPv4 address, or opening the
    // socket fails.
    if (text.empty())
    {
        out.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

// A UDP socket bound to address:port with address reuse and destination reporting.
int OpenBoundSocket(const std::string& address, unsigned int port)
{
    sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (!ParseAddress(address, local.sin_addr))
        return -1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return -1;
    const int enable = 1;
    // These options are set before bind: address reuse lets both sockets share the port, and
    // IP_PKTINFO makes recvmsg deliver the destination address that _Answer records.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable)) < 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &enable, sizeof(enable)) < 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &enable, sizeof(enable)) < 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) < 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

void WriteText(std::vector<unsigned char>& payload, unsigned int offset, unsigned int width, const std::string& text)
{
    // Longer text is cut at width without a terminator, and shorter text leaves the zeros already
    // in the payload. The caller must make sure that offset + width lies within the payload.
    memcpy(payload.data() + offset, text.data(), text.size() < width ? text.size() : width);
}

void WriteU32(std::vector<unsigned char>& payload, unsigned int offset, unsigned int value)
{
    memcpy(payload.data() + offset, &value, sizeof(value));
}
}

CSimDiscoveryResponder::CSimDiscoveryResponder(const SSimDiscoveryConfig& config)
    : m_config(config), m_parser(nullptr), m_unicastSocket(-1), m_broadcastSocket(-1), m_wakeFd(-1), m_running(false)
{
    // Without an identity address of its own, the reply reports the address the responder listens
    // on.
    if (m_config.identity.ip.empty())
        m_config.identity.ip = m_config.listenAddress;
}

CSimDiscoveryResponder::~CSimDiscoveryResponder()
{
    // The thread uses this object's members, and destroying a joinable std::thread would end the
    // process.
    Stop();
}

std::vector<unsigned char> CSimDiscoveryResponder::BuildReply(const SSimDiscoveryIdentity& identity,
                                                              unsigned int uniqueId)
{
    std::vector<unsigned char> payload(g_nKtDiscoveryMinReplyPayload, 0);
    const std::string* texts[] = {&identity.deviceId, &identity.name, &identity.info, &identity.ip,
                                  &identity.mac,      &identity.name2, &identity.ip2, &identity.mac2};
    // Same order as the finder's field table.
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i)
    {
        const SKtDiscoveryTextField& field = g_aKtDiscoveryTextFields[i];
        WriteText(payload, field.payloadOffset, field.width, *texts[i]);
    }
    WriteU32(payload, g_nKtDiscoveryProtocolVersionOffset, identity.protocolVersion);
    WriteU32(payload, g_nKtDiscoveryHardwareFlagsOffset, identity.hardwareFlags);

    SKtCommand reply;
    reply.group = kDiscoveryGroup;
    reply.item = kDiscoveryItem;
    reply.action = kReplyAction;
    // The reply carries the request's id, which ties it to that request.
    reply.uniqueId = uniqueId;
    std::vector<unsigned char> frame;
    CKtPackageParser::AppendFrame(reply, payload.data(), static_cast<unsigned int>(payload.size()), frame);
    return frame;
}

bool CSimDiscoveryResponder::_IsRequest(unsigned char* data, size_t length, unsigned int& uniqueId)
{
    SKtCommand command;
    void* payload = nullptr;
    int payloadLength = 0;
    if (!m_parser->ParseData(data, static_cast<int>(length), &command, &payload, &payloadLength))
        return false;
    if (command.group != kDiscoveryGroup || command.item != kDiscoveryItem || command.action != kRequestAction)
        return false;
    // The length is compared first, so memcmp reads no further than the payload. uniqueId is
    // written only once every check has passed.
    if (payloadLength != static_cast<int>(sizeof(g_szKtDiscoveryRequest)) ||
        memcmp(payload, g_szKtDiscoveryRequest, sizeof(g_szKtDiscoveryRequest)) != 0)
        return false;
    uniqueId = command.uniqueId;
    return true;
}

bool CSimDiscoveryResponder::Start()
{
    if (m_running.load())
        return false;
    if (!m_parser && !CKtPackageParser::CreateInstance(&m_parser))
        return false;
    m_unicastSocket = OpenBoundSocket(m_config.listenAddress, m_config.port);
    m_broadcastSocket = OpenBoundSocket(m_config.broadcastAddress, m_config.port);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_unicastSocket < 0 || m_broadcastSocket < 0 || m_wakeFd < 0)
    {
        // No thread runs yet at this point, so Stop just closes whatever was opened and releases
        // the parser.
        Stop();
        return false;
    }
    // Set before the thread starts, since _Run would return at once if it still read false.
    m_running.store(true);
    m_thread = std::thread(&CSimDiscoveryResponder::_Run, this);
    return true;
}

void CSimDiscoveryResponder::Stop()
{
    if (m_thread.joinable())
    {
        // Also ends a series of replies in _Answer. The join may still wait for one reply
        // interval, because a sleep under way is not cut short.
        m_running.store(false);
        const uint64_t one = 1;
        const ssize_t written = write(m_wakeFd, &one, sizeof(one));
        (void)written; // without the wake-up the loop still sees the flag within kWakeCheckMs
        m_thread.join();
    }
    // Closed only after the join, as the thread polls and sends on these descriptors. Setting them
    // to -1 makes a second Stop harmless and lets Start open them anew.
    for (int* fd : {&m_unicastSocket, &m_broadcastSocket, &m_wakeFd})
    {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    KtSafeRelease(&m_parser);
}

std::vector<SSimDiscoveryRequest> CSimDiscoveryResponder::GetRequests() const
{
    std::lock_guard<std::mutex> lock(m_requestsMutex);
    return m_requests;
}

void CSimDiscoveryResponder::_Run()
{
    while (m_running.load())
    {
        pollfd waits[3] = {{m_unicastSocket, POLLIN, 0}, {m_broadcastSocket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // The wake-up counter is not read back, because the first wake-up ends the loop. On a
        // timeout no revents are set, so the round answers nothing and the flag is checked again.
        if (poll(waits, 3, kWakeCheckMs) < 0 || (waits[2].revents & POLLIN))
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (waits[i].revents & POLLIN)
                _Answer(waits[i].fd);
        }
    }
}

void CSimDiscoveryResponder::_Answer(int receivingSocket)
{
    unsigned char request[kMaxRequestBytes];
    sockaddr_in sender;
    char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec buffer = {request, sizeof(request)};
    msghdr message;
    memset(&message, 0, sizeof(message));
    message.msg_name = &sender;
    message.msg_namelen = sizeof(sender);
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // MSG_DONTWAIT keeps the thread from blocking if the datagram poll reported is gone by now.
    const ssize_t received = recvmsg(receivingSocket, &message, MSG_DONTWAIT);
    unsigned int uniqueId = 0;
    // Datagrams that are not discovery requests are dropped here, neither recorded nor answered.
    if (received <= 0 || !_IsRequest(request, static_cast<size_t>(received), uniqueId))
        return;

    SSimDiscoveryRequest seen;
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
    seen.senderIp = text;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
    {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info;
            // Copied out because the control data need not be aligned for in_pktinfo. ipi_addr is
            // the destination in the packet's header, which tells a broadcast request from a
            // direct one.
            memcpy(&info, CMSG_DATA(header), sizeof(info));
            inet_ntop(AF_INET, &info.ipi_addr, text, sizeof(text));
            seen.destinationIp = text;
        }
    }
    {
        // Recorded before the first reply goes out, so whoever has received a reply already finds
        // the request in GetRequests.
        std::lock_guard<std::mutex> lock(m_requestsMutex);
        m_requests.push_back(seen);
    }

    // Answers leave from the listen address, so the host sees the sensor's own address.
    SSimDiscoveryIdentity identity;
    {
        // Works on a copy, so the lock is not held through the sleeps below and all repeats of a
        // reply carry the same identity.
        std::lock_guard<std::mutex> lock(m_identityMutex);
        identity = m_config.identity;
    }
    const std::vector<unsigned char> reply = BuildReply(identity, uniqueId);
    // The first reply leaves at once: 3 replies at 50 ms go out at about 0, 50 and 100 ms. With a
    // count of 0 the request is recorded but not answered.
    for (unsigned int i = 0; i < m_config.repliesPerRequest && m_running.load(); ++i)
    {
        if (i > 0 && m_config.replyIntervalMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_config.replyIntervalMs));
        sendto(m_unicastSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&sender), sizeof(sender));
    }
}

void CSimDiscoveryResponder::UpdateIdentity(const std::function<void(SSimDiscoveryIdentity&)>& change)
{
    std::lock_guard<std::mutex> lock(m_identityMutex);
    // Runs under the lock, so a reply shows either all of the change or none of it. The callback
    // must not call UpdateIdentity itself, as the mutex is not recursive.
    change(m_config.identity);
}
