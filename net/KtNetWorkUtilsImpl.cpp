#include "net/KtNetWorkUtilsImpl.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KtKernel.h"
#include "KtResultCodes.h"
#include "KtUnknown.h"
#include "framework/KtByteReader.h"

namespace
{
const unsigned int kInterfaceListEntries = 16;
const size_t kIcmpHeaderBytes = 8;
const size_t kMinIpHeaderBytes = 20;
const size_t kPingReceiveBytes = 1024;
const unsigned char kIcmpEchoRequest = 8;
const unsigned char kIcmpEchoReply = 0;

// Closes a socket descriptor on every path out of a scope.
class CSocketHolder
{
public:
    explicit CSocketHolder(int fd) : m_fd(fd) {}
    ~CSocketHolder()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    CSocketHolder(const CSocketHolder&) = delete;
    CSocketHolder& operator=(const CSocketHolder&) = delete;
    int m_fd;
};

sockaddr_in MakeAddress(const unsigned char* ip)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    memcpy(&address.sin_addr.s_addr, ip, 4);
    return address;
}

// Converts a socket address through its dotted text, as every address of the listing is.
bool AddressToBytes(const sockaddr& address, unsigned char* out)
{
    const sockaddr_in* inet = reinterpret_cast<const sockaddr_in*>(&address);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &inet->sin_addr, text, sizeof(text)))
        return false;
    return IPString2Byte(text, out);
}

// What the text writers do with a null argument: text, when there is one, becomes empty.
int WriteNothing(char* text)
{
    if (text)
        text[0] = 0;
    return 0;
}

void CopyInterfaceName(char* destination, const SKtNetCardInfo* card)
{
    _ktstrcpy(destination, IFNAMSIZ, card->name);
}

// The ARP request of ip on card's interface with the given flags.
arpreq MakeArpRequest(const SKtNetCardInfo* card, const unsigned char* ip, int flags)
{
    arpreq request;
    memset(&request, 0, sizeof(request));
    sockaddr_in address = MakeAddress(ip);
    memcpy(&request.arp_pa, &address, sizeof(address));
    request.arp_flags = flags;
    CopyInterfaceName(request.arp_dev, card);
    return request;
}
}

bool IsVirtualNetCard(char*)
{
    return false;
}

uint16_t KtInternetChecksum(const unsigned char* data, size_t length)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
    {
        uint16_t word;
        memcpy(&word, data + i, 2);
        sum += word;
    }
    if (i < length)
    {
        uint16_t last = 0;
        memcpy(&last, data + i, 1);
        sum += last;
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

bool KtIsEchoReplyFor(const unsigned char* packet, size_t length, const unsigned char* sender,
                      const unsigned char* target, uint16_t identifier)
{
    if (memcmp(sender, target, 4) != 0)
        return false;
    CKtByteReader reader(packet, length);
    unsigned char versionAndLength = 0;
    if (!reader.PeekAt(0, versionAndLength))
        return false;
    const size_t headerBytes = static_cast<size_t>(versionAndLength & 0x0F) * 4;
    if ((versionAndLength >> 4) != 4 || headerBytes < kMinIpHeaderBytes)
        return false;
    unsigned char sourceAddress[4];
    if (!reader.Skip(12) || !reader.ReadBytes(sourceAddress, 4) || memcmp(sourceAddress, target, 4) != 0)
        return false;
    unsigned char type = 0;
    uint16_t receivedIdentifier = 0;
    if (!reader.PeekAt(headerBytes, type) || !reader.PeekAt(headerBytes + 4, receivedIdentifier))
        return false;
    return type == kIcmpEchoReply && receivedIdentifier == identifier;
}

bool MACString2Byte(const char* text, unsigned char* mac)
{
    if (!text || !mac || strlen(text) != 17)
        return false;
    for (int position = 2; position < 17; position += 3)
    {
        if (text[position] != ':')
            return false;
    }
    unsigned int parts[6];
    if (sscanf(text, "%x:%x:%x:%x:%x:%x", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<unsigned char>(parts[i] & 0xFF);
    return true;
}

int MACByte2String(const unsigned char* mac, char* text)
{
    if (!mac || !text)
        return WriteNothing(text);
    return _ktsprintf(text, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

bool IPString2Byte(const char* text, unsigned char* ip)
{
    if (!text || !ip)
        return false;
    unsigned char parts[4] = {0, 0, 0, 0};
    unsigned int index = 0;
    for (const char* p = text; *p; ++p)
    {
        if (*p >= '0' && *p <= '9')
        {
            parts[index] = static_cast<unsigned char>(parts[index] * 10 + (*p - '0'));
        }
        else if (*p == '.')
        {
            if (++index > 3)
                return false;
        }
        else
        {
            return false;
        }
    }
    memcpy(ip, parts, 4);
    return true;
}

int IPByte2String(const unsigned char* ip, char* text)
{
    if (!ip || !text)
        return WriteNothing(text);
    return _ktsprintf(text, 16, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
}

void CalcBroadCastIP(const unsigned char* ip, const unsigned char* mask, unsigned char* out)
{
    if (!ip || !mask || !out)
        return;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((ip[i] & mask[i]) | static_cast<unsigned char>(~mask[i]));
}

void CalcNetworkAddress(const unsigned char* ip, const unsigned char* mask, unsigned char* out)
{
    if (!ip || !mask || !out)
        return;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(ip[i] & mask[i]);
}

namespace
{
typedef void (*KtAddressRule)(const unsigned char*, const unsigned char*, unsigned char*);

bool ApplyToTexts(KtAddressRule rule, const char* ip, const char* mask, char* out)
{
    unsigned char ipBytes[4];
    unsigned char maskBytes[4];
    if (!out || !IPString2Byte(ip, ipBytes) || !IPString2Byte(mask, maskBytes))
        return false;
    unsigned char result[4];
    rule(ipBytes, maskBytes, result);
    IPByte2String(result, out);
    return true;
}
}

bool CalcBroadCastIPEx(const char* ip, const char* mask, char* out)
{
    return ApplyToTexts(CalcBroadCastIP, ip, mask, out);
}

bool CalcNetworkAddressEx(const char* ip, const char* mask, char* out)
{
    return ApplyToTexts(CalcNetworkAddress, ip, mask, out);
}

bool QueryAllNetworkInfo(std::vector<SKtNetCardInfo>& cards)
{
    CSocketHolder sock(socket(AF_INET, SOCK_DGRAM, 0));
    if (sock.Get() < 0)
        return false;
    ifreq entries[kInterfaceListEntries];
    ifconf list;
    memset(entries, 0, sizeof(entries));
    list.ifc_len = sizeof(entries);
    list.ifc_req = entries;
    if (ioctl(sock.Get(), SIOCGIFCONF, &list) < 0)
        return false;
    const int count = list.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = count - 1; i >= 0; --i)
    {
        SKtNetCardInfo card;
        memset(&card, 0, sizeof(card));
        char name[IFNAMSIZ + 1];
        memcpy(name, entries[i].ifr_name, IFNAMSIZ);
        name[IFNAMSIZ] = 0;
        _ktstrcpy(card.name, sizeof(card.name), name);
        if (IsVirtualNetCard(card.name))
            continue;

        ifreq request;
        memset(&request, 0, sizeof(request));
        memcpy(request.ifr_name, entries[i].ifr_name, IFNAMSIZ);
        if (ioctl(sock.Get(), SIOCGIFFLAGS, &request) < 0)
            return false;
        card.index = if_nametoindex(name);
        if (card.index == 0)
            return false;
        if (ioctl(sock.Get(), SIOCGIFHWADDR, &request) < 0)
            return false;
        memcpy(card.mac, request.ifr_hwaddr.sa_data, sizeof(card.mac));
        if (ioctl(sock.Get(), SIOCGIFADDR, &request) < 0 || !AddressToBytes(request.ifr_addr, card.ip))
            return false;
        if (ioctl(sock.Get(), SIOCGIFNETMASK, &request) < 0 || !AddressToBytes(request.ifr_netmask, card.mask))
            return false;
        cards.push_back(card);
    }
    return !cards.empty();
}

bool IsValidEthernetInfo(const unsigned char* ip, const unsigned char* mask, const unsigned char* gateway, int* code)
{
    static const unsigned char kAllOnes[4] = {255, 255, 255, 255};
    static const unsigned char kLoopback[4] = {127, 0, 0, 1};
    int result = KT_OK;
    if (!ip || !mask || !gateway)
    {
        result = KT_E_ARGUMENT;
    }
    else if (mask[0] == 0)
    {
        result = KT_E_NET_MASK;
    }
    else
    {
        unsigned char network[4];
        unsigned char broadcast[4];
        CalcNetworkAddress(ip, mask, network);
        CalcBroadCastIP(ip, mask, broadcast);
        const unsigned char* unusable[] = {network, broadcast, kAllOnes, kLoopback};
        for (const unsigned char* address : unusable)
        {
            if (memcmp(ip, address, 4) == 0)
                result = KT_E_NET_ADDRESS;
        }
        for (const unsigned char* address : unusable)
        {
            if (result == KT_OK && memcmp(gateway, address, 4) == 0)
                result = KT_E_NET_THIRD_ADDRESS;
        }
    }
    if (code)
        *code = result;
    return result == KT_OK;
}

bool ARPBind(const SKtNetCardInfo* card, const unsigned char* ip, const unsigned char* mac)
{
    return ARPBindEx(card, ip, mac, true);
}

bool ARPBindEx(const SKtNetCardInfo* card, const unsigned char* ip, const unsigned char* mac, bool permanent)
{
    if (!card || !ip || !mac)
        return false;
    const int flags = ATF_COM | (permanent ? ATF_PERM : 0);
    arpreq request = MakeArpRequest(card, ip, flags);
    CSocketHolder sock(socket(AF_INET, SOCK_DGRAM, 0));
    if (sock.Get() < 0)
        return false;
    if (ioctl(sock.Get(), SIOCGARP, &request) == 0)
    {
        if ((request.arp_flags & ATF_COM) && memcmp(request.arp_ha.sa_data, mac, 6) == 0)
            return true;
    }
    else
    {
        // No entry to take the hardware family from: the kernel refuses a set without one.
        request.arp_ha.sa_family = ARPHRD_ETHER;
    }
    memcpy(request.arp_ha.sa_data, mac, 6);
    request.arp_flags = flags;
    return ioctl(sock.Get(), SIOCSARP, &request) == 0;
}

bool ARPUnBind(const SKtNetCardInfo* card, const unsigned char* ip, const unsigned char* mac)
{
    if (!card || !ip || !mac)
        return false;
    arpreq request = MakeArpRequest(card, ip, ATF_COM | ATF_PERM);
    CSocketHolder sock(socket(AF_INET, SOCK_DGRAM, 0));
    if (sock.Get() < 0)
        return false;
    if (ioctl(sock.Get(), SIOCGARP, &request) != 0)
        return true;
    memcpy(request.arp_ha.sa_data, mac, 6);
    return ioctl(sock.Get(), SIOCDARP, &request) == 0;
}

bool AddRouteInfo(const SKtNetCardInfo* card, const unsigned char* ip, const void*)
{
    static const unsigned char kHostMask[4] = {255, 255, 255, 255};
    if (!card || !ip)
        return false;
    char device[IFNAMSIZ];
    CopyInterfaceName(device, card);
    rtentry route;
    memset(&route, 0, sizeof(route));
    sockaddr_in destination = MakeAddress(ip);
    sockaddr_in genmask = MakeAddress(kHostMask);
    memcpy(&route.rt_dst, &destination, sizeof(destination));
    memcpy(&route.rt_genmask, &genmask, sizeof(genmask));
    route.rt_flags = RTF_UP | RTF_HOST;
    route.rt_dev = device;

    CSocketHolder sock(socket(AF_INET, SOCK_DGRAM, 0));
    if (sock.Get() < 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Open Socket Failed");
        return false;
    }
    if (ioctl(sock.Get(), SIOCDELRT, &route) < 0)
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Delete Route Failed");
    if (ioctl(sock.Get(), SIOCADDRT, &route) < 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Set Route Failed");
        return false;
    }
    return true;
}

bool Ping(const unsigned char* ip, unsigned int seconds)
{
    if (!ip)
        return false;
    CSocketHolder sock(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
    if (sock.Get() < 0)
        return false;

    unsigned char request[kIcmpHeaderBytes] = {kIcmpEchoRequest, 0, 0, 0, 0, 0, 0, 0};
    const uint16_t identifier = static_cast<uint16_t>(rand() % 65535);
    memcpy(request + 4, &identifier, sizeof(identifier));
    const uint16_t checksum = KtInternetChecksum(request, sizeof(request));
    memcpy(request + 2, &checksum, sizeof(checksum));

    sockaddr_in target = MakeAddress(ip);
    if (sendto(sock.Get(), request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target)) < 0)
        return false;

    // Other ICMP traffic (our own request on loopback, replies to other pings, errors)
    // reaches a raw socket too; it is passed over until the time is up.
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    unsigned char packet[kPingReceiveBytes];
    while (true)
    {
        const long long remainingUs =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        timeval timeout;
        timeout.tv_sec = remainingUs > 0 ? static_cast<time_t>(remainingUs / 1000000) : 0;
        timeout.tv_usec = remainingUs > 0 ? static_cast<suseconds_t>(remainingUs % 1000000) : 0;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(sock.Get(), &readable);
        if (select(sock.Get() + 1, &readable, nullptr, nullptr, &timeout) <= 0)
            return false;
        sockaddr_in sender;
        socklen_t senderLength = sizeof(sender);
        const ssize_t received = recvfrom(sock.Get(), packet, sizeof(packet), 0,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0)
            return false;
        unsigned char senderBytes[4];
        memcpy(senderBytes, &sender.sin_addr.s_addr, 4);
        if (received >= static_cast<ssize_t>(kMinIpHeaderBytes + kIcmpHeaderBytes) &&
            KtIsEchoReplyFor(packet, static_cast<size_t>(received), senderBytes, ip, identifier))
            return true;
        if (remainingUs <= 0)
            return false;
    }
}
