#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KtKernel.h"
#include "KtNetWorkUtils.h"
#include "KtResultCodes.h"
#include "net/KtNetWorkUtilsImpl.h"
#include "support/TestLogCapture.h"
#include "support/TestNetNamespace.h"

namespace
{
struct SBytes4
{
    unsigned char b[4];
};

// A text that does not parse is recorded as a non-fatal failure naming that text, and the test
// goes on with whatever the array then holds.
SBytes4 Ip(const char* text)
{
    SBytes4 bytes = {{0, 0, 0, 0}};
    EXPECT_TRUE(IPString2Byte(text, bytes.b)) << text;
    return bytes;
}

// Only the name is filled in and all other fields stay zero, so the functions given such a card
// have to find the interface by its name.
SKtNetCardInfo Card(const char* name)
{
    SKtNetCardInfo card;
    memset(&card, 0, sizeof(card));
    // Copying one byte less than the field holds keeps the last zero from memset, so the name
    // stays terminated even when it is cut.
    strncpy(card.name, name, sizeof(card.name) - 1);
    return card;
}

// The rows with misplaced colons and with "zz" are 17 characters long like a valid address, so a
// length check alone would let them through.
TEST(MacConversionTest, TextToBytesAcceptsOnlyTheColonForm)
{
    struct SCase
    {
        const char* text;
        bool accepted;
        unsigned char bytes[6];
    };
    const SCase cases[] = {
        {"00:1a:2B:3c:4d:5e", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"ff:ff:ff:ff:ff:ff", true, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"00:1a:2b:3c:4d:5", false, {}},    // 16 characters
        {"00:1a:2b:3c:4d:5e0", false, {}},  // 18 characters
        {"00-1a-2b-3c-4d-5e", false, {}},   // hyphens
        {"001:a2:b3:c4:d5:e", false, {}},   // colons out of place
        {"zz:1a:2b:3c:4d:5e", false, {}},   // not hexadecimal
        {"", false, {}},
    };
    for (const SCase& c : cases)
    {
        // The filler 9 occurs in none of the expected results, so an accepted text must have
        // written all six bytes to pass. After a refusal the array's contents are not checked.
        unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(c.accepted, MACString2Byte(c.text, mac)) << c.text;
        if (c.accepted)
        {
            EXPECT_EQ(0, memcmp(mac, c.bytes, 6)) << c.text;
        }
    }
    unsigned char mac[6];
    EXPECT_FALSE(MACString2Byte(nullptr, mac));
}

TEST(MacConversionTest, BytesToTextIsLowerCaseAndRoundTrips)
{
    const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0xC3, 0x0D, 0xFE};
    // 17 characters plus the terminator. Filling the buffer with 'x' first means the string
    // comparison only succeeds if the function writes the terminator itself.
    char text[18];
    memset(text, 'x', sizeof(text));
    // The returned count leaves out the terminator: six pairs of digits and five colons make 17.
    EXPECT_EQ(17, MACByte2String(mac, text));
    EXPECT_STREQ("00:1a:2b:c3:0d:fe", text);
    unsigned char back[6];
    ASSERT_TRUE(MACString2Byte(text, back));
    EXPECT_EQ(0, memcmp(mac, back, 6));
}

TEST(IpConversionTest, TextToBytesWrapsPartsAndFillsMissingOnes)
{
    struct SCase
    {
        const char* text;
        bool accepted;
        unsigned char bytes[4];
    };
    const SCase cases[] = {
        {"192.168.001.010", true, {192, 168, 1, 10}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"300.1.1.1", true, {44, 1, 1, 1}}, // each part kept in 8 bits
        {"", true, {0, 0, 0, 0}},
        {"10.1", true, {10, 1, 0, 0}},
        {"1..2", true, {1, 0, 2, 0}},
        {"1.2.3.4.5", false, {}},
        {"1.2.x.4", false, {}},
        {" 1.2.3.4", false, {}},
        {"1.2.3.4/24", false, {}},
    };
    for (const SCase& c : cases)
    {
        // The filler 7 shows whether missing parts are really written as 0 and not merely left
        // alone.
        unsigned char ip[4] = {7, 7, 7, 7};
        EXPECT_EQ(c.accepted, IPString2Byte(c.text, ip)) << c.text;
        if (c.accepted)
        {
            EXPECT_EQ(0, memcmp(ip, c.bytes, 4)) << c.text;
        }
    }
    unsigned char ip[4];
    EXPECT_FALSE(IPString2Byte(nullptr, ip));
}

TEST(IpConversionTest, BytesToTextReturnsTheCharacterCount)
{
    const unsigned char ip[4] = {255, 0, 10, 1};
    char text[16];
    EXPECT_EQ(10, IPByte2String(ip, text));
    EXPECT_STREQ("255.0.10.1", text);
}

TEST(AddressCalculationTest, BroadcastAndNetworkAddresses)
{
    struct SCase
    {
        const char* ip;
        const char* mask;
        const char* broadcast;
        const char* network;
    };
    const SCase cases[] = {
        {"10.0.5.7", "255.255.0.0", "10.0.255.255", "10.0.0.0"},
        {"192.168.1.10", "255.255.255.0", "192.168.1.255", "192.168.1.0"},
        {"127.0.0.1", "255.0.0.0", "127.255.255.255", "127.0.0.0"},
        {"198.18.3.77", "255.255.255.192", "198.18.3.127", "198.18.3.64"},
        {"1.2.3.4", "0.0.0.0", "255.255.255.255", "0.0.0.0"},
    };
    for (const SCase& c : cases)
    {
        char broadcast[16];
        char network[16];
        ASSERT_TRUE(CalcBroadCastIPEx(c.ip, c.mask, broadcast)) << c.ip;
        ASSERT_TRUE(CalcNetworkAddressEx(c.ip, c.mask, network)) << c.ip;
        EXPECT_STREQ(c.broadcast, broadcast) << c.ip;
        EXPECT_STREQ(c.network, network) << c.ip;

        unsigned char bytes[4];
        CalcBroadCastIP(Ip(c.ip).b, Ip(c.mask).b, bytes);
        EXPECT_EQ(0, memcmp(bytes, Ip(c.broadcast).b, 4)) << c.ip;
        CalcNetworkAddress(Ip(c.ip).b, Ip(c.mask).b, bytes);
        EXPECT_EQ(0, memcmp(bytes, Ip(c.network).b, 4)) << c.ip;
    }
    // When either text fails to parse, the output buffer must keep its old contents. The first
    // call has a bad address, the second a mask with five parts.
    char out[16] = "untouched";
    EXPECT_FALSE(CalcBroadCastIPEx("10.0.x.7", "255.255.0.0", out));
    EXPECT_FALSE(CalcNetworkAddressEx("10.0.5.7", "255.255.0.0.0", out));
    EXPECT_STREQ("untouched", out);
}

TEST(AddressCheckTest, RefusesUnusableAddressesAndMasks)
{
    struct SCase
    {
        const char* ip;
        const char* mask;
        const char* gateway;
        int code;
    };
    const SCase cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.1", KT_OK},
        {"192.168.1.10", "0.255.255.255", "192.168.1.1", KT_E_NET_MASK},
        {"192.168.1.0", "255.255.255.0", "192.168.1.1", KT_E_NET_ADDRESS},  // network address
        {"192.168.1.255", "255.255.255.0", "192.168.1.1", KT_E_NET_ADDRESS}, // broadcast address
        {"255.255.255.255", "255.0.0.0", "192.168.1.1", KT_E_NET_ADDRESS},
        {"127.0.0.1", "255.255.255.0", "192.168.1.1", KT_E_NET_ADDRESS},
        {"192.168.1.10", "255.255.255.0", "192.168.1.255", KT_E_NET_THIRD_ADDRESS},
        {"192.168.1.10", "255.255.255.0", "192.168.1.0", KT_E_NET_THIRD_ADDRESS},
        {"192.168.1.10", "255.255.255.0", "255.255.255.255", KT_E_NET_THIRD_ADDRESS},
        {"192.168.1.10", "255.255.255.0", "127.0.0.1", KT_E_NET_THIRD_ADDRESS},
        {"192.168.1.0", "255.255.255.0", "192.168.1.255", KT_E_NET_ADDRESS}, // address checked first
        {"10.1.2.3", "255.0.0.0", "192.168.1.1", KT_OK}, // gateway outside the network is not checked
    };
    for (const SCase& c : cases)
    {
        // Starting from an unrelated value shows that the code is written on success as well as on
        // failure.
        int code = 12345;
        const bool valid = IsValidEthernetInfo(Ip(c.ip).b, Ip(c.mask).b, Ip(c.gateway).b, &code);
        EXPECT_EQ(c.code, code) << c.ip << " " << c.mask << " " << c.gateway;
        EXPECT_EQ(c.code == KT_OK, valid) << c.ip << " " << c.mask << " " << c.gateway;
        // The code pointer is optional: passing null must not change the verdict.
        EXPECT_EQ(valid, IsValidEthernetInfo(Ip(c.ip).b, Ip(c.mask).b, Ip(c.gateway).b, nullptr));
    }
}

// Every pointer argument of every helper, null in turn: the helper refuses it without
// touching memory (a crash or an ASan report otherwise) and without reaching the system.
TEST(NullArgumentTest, EveryHelperRefusesANullPointer)
{
    const unsigned char ip[4] = {10, 0, 5, 7};
    const unsigned char mask[4] = {255, 255, 0, 0};
    const unsigned char mac[6] = {0, 1, 2, 3, 4, 5};
    const SKtNetCardInfo card = Card("lo");
    unsigned char out[4] = {9, 9, 9, 9};
    char text[18] = "unchanged";
    int code = 12345;
    const auto outUntouched = [&] { return out[0] == 9 && out[1] == 9 && out[2] == 9 && out[3] == 9; };

    struct SCase
    {
        const char* call;
        std::function<bool()> refused;
    };
    const SCase cases[] = {
        {"MACString2Byte(text, NULL)", [&] { return !MACString2Byte("00:01:02:03:04:05", nullptr); }},
        {"MACByte2String(NULL, text)", [&] { return MACByte2String(nullptr, text) == 0 && text[0] == 0; }},
        {"MACByte2String(mac, NULL)", [&] { return MACByte2String(mac, nullptr) == 0; }},
        {"IPString2Byte(text, NULL)", [&] { return !IPString2Byte("1.2.3.4", nullptr); }},
        {"IPByte2String(NULL, text)", [&] { return IPByte2String(nullptr, text) == 0 && text[0] == 0; }},
        {"IPByte2String(ip, NULL)", [&] { return IPByte2String(ip, nullptr) == 0; }},
        {"CalcBroadCastIP(NULL, mask, out)", [&] { CalcBroadCastIP(nullptr, mask, out); return outUntouched(); }},
        {"CalcBroadCastIP(ip, NULL, out)", [&] { CalcBroadCastIP(ip, nullptr, out); return outUntouched(); }},
        {"CalcBroadCastIP(ip, mask, NULL)", [&] { CalcBroadCastIP(ip, mask, nullptr); return true; }},
        {"CalcNetworkAddress(NULL, mask, out)", [&] { CalcNetworkAddress(nullptr, mask, out); return outUntouched(); }},
        {"CalcNetworkAddress(ip, NULL, out)", [&] { CalcNetworkAddress(ip, nullptr, out); return outUntouched(); }},
        {"CalcNetworkAddress(ip, mask, NULL)", [&] { CalcNetworkAddress(ip, mask, nullptr); return true; }},
        {"CalcBroadCastIPEx(ip, mask, NULL)", [&] { return !CalcBroadCastIPEx("10.0.5.7", "255.255.0.0", nullptr); }},
        {"CalcNetworkAddressEx(ip, mask, NULL)",
         [&] { return !CalcNetworkAddressEx("10.0.5.7", "255.255.0.0", nullptr); }},
        {"IsValidEthernetInfo(NULL, mask, gateway)",
         [&] { return !IsValidEthernetInfo(nullptr, mask, ip, &code) && code == KT_E_ARGUMENT; }},
        {"IsValidEthernetInfo(ip, NULL, gateway)",
         [&] { return !IsValidEthernetInfo(ip, nullptr, ip, &code) && code == KT_E_ARGUMENT; }},
        {"IsValidEthernetInfo(ip, mask, NULL)",
         [&] { return !IsValidEthernetInfo(ip, mask, nullptr, &code) && code == KT_E_ARGUMENT; }},
        {"ARPBind(NULL, ip, mac)", [&] { return !ARPBind(nullptr, ip, mac); }},
        {"ARPBind(card, NULL, mac)", [&] { return !ARPBind(&card, nullptr, mac); }},
        {"ARPBind(card, ip, NULL)", [&] { return !ARPBind(&card, ip, nullptr); }},
        {"ARPBindEx(NULL, ip, mac)", [&] { return !ARPBindEx(nullptr, ip, mac, false); }},
        {"ARPBindEx(card, NULL, mac)", [&] { return !ARPBindEx(&card, nullptr, mac, false); }},
        {"ARPBindEx(card, ip, NULL)", [&] { return !ARPBindEx(&card, ip, nullptr, false); }},
        {"ARPUnBind(NULL, ip, mac)", [&] { return !ARPUnBind(nullptr, ip, mac); }},
        {"ARPUnBind(card, NULL, mac)", [&] { return !ARPUnBind(&card, nullptr, mac); }},
        {"ARPUnBind(card, ip, NULL)", [&] { return !ARPUnBind(&card, ip, nullptr); }},
        {"AddRouteInfo(NULL, ip)", [&] { return !AddRouteInfo(nullptr, ip, nullptr); }},
        {"AddRouteInfo(card, NULL)", [&] { return !AddRouteInfo(&card, nullptr, nullptr); }},
        {"Ping(NULL)", [&] { return !Ping(nullptr, 0); }},
    };
    for (const SCase& c : cases)
    {
        strcpy(text, "unchanged");
        code = 12345;
        EXPECT_TRUE(c.refused()) << c.call;
    }
}

TEST(InternetChecksumTest, MatchesTheReferenceSumAndVerifiesToZero)
{
    // The worked example of RFC 1071: the sum of these words is 0xddf2, stored as ~sum.
    const unsigned char words[8] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // The words add up to 0x2ddf0; folding the carry back in gives 0xddf2, whose complement is
    // 0x220d. The result is compared byte by byte as it lies in memory, so the check holds for
    // either host byte order.
    const uint16_t checksum = KtInternetChecksum(words, sizeof(words));
    unsigned char stored[2];
    memcpy(stored, &checksum, 2);
    EXPECT_EQ(0x22, stored[0]);
    EXPECT_EQ(0x0d, stored[1]);

    // A packet that carries its checksum sums to zero, odd length included.
    unsigned char packet[9] = {8, 0, 0, 0, 0x12, 0x34, 0, 0, 0xAB};
    // The checksum field must be zero while the sum is taken. The odd last byte counts as 0xAB00,
    // so the words add up to 0xC534 and 0x3ACB is stored; the second pass then reaches 0xFFFF,
    // whose complement is 0.
    const uint16_t sum = KtInternetChecksum(packet, sizeof(packet));
    memcpy(packet + 2, &sum, 2);
    EXPECT_EQ(0, KtInternetChecksum(packet, sizeof(packet)));
}

// An IPv4 datagram from source carrying an ICMP header of type with identifier;
// optionWords adds IP options.
std::vector<unsigned char> IcmpDatagram(const char* source, unsigned char type, uint16_t identifier,
                                        unsigned int optionWords = 0)
{
    // The ICMP header starts after the options, so its offset moves with optionWords. The header
    // length has to fit in four bits, which limits optionWords to 10.
    const size_t headerBytes = 20 + optionWords * 4;
    std::vector<unsigned char> datagram(headerBytes + 8, 0);
    // The high half is the IP version and the low half the header length in 32-bit words: two
    // option words give 0x47, a header of 28 bytes.
    datagram[0] = static_cast<unsigned char>(0x40 | (5 + optionWords));
    datagram[9] = IPPROTO_ICMP;
    memcpy(&datagram[12], Ip(source).b, 4);
    memcpy(&datagram[16], Ip("198.18.7.1").b, 4);
    datagram[headerBytes] = type;
    // The identifier is copied in host byte order, without htons, so whoever reads it has to
    // compare it the same way. Total length, TTL and checksums stay zero here.
    memcpy(&datagram[headerBytes + 4], &identifier, 2);
    return datagram;
}

// Each refused row departs from a valid reply in one respect, so a failure points to the check
// concerned. The ICMP types used are 0 for echo reply, 3 for unreachable and 8 for echo request.
TEST(PingReplyTest, AcceptsOnlyTheEchoReplyFromTheTargetWithOurIdentifier)
{
    const char* target = "198.18.7.9";
    const uint16_t identifier = 0x4321;
    struct SCase
    {
        const char* what;
        std::vector<unsigned char> datagram;
        const char* sender;
        bool accepted;
    };
    std::vector<unsigned char> truncated = IcmpDatagram(target, 0, identifier);
    // The ICMP header begins at byte 20 and its identifier fills bytes 24 and 25, so 25 bytes end
    // halfway through the identifier.
    truncated.resize(25);
    std::vector<unsigned char> notIpv4 = IcmpDatagram(target, 0, identifier);
    // Version 6 with the header length still 5 words, so only the version is wrong.
    notIpv4[0] = 0x65;
    std::vector<unsigned char> shortHeader = IcmpDatagram(target, 0, identifier);
    // Version 4 with a header length of 4 words, or 16 bytes, which is less than the smallest IPv4
    // header.
    shortHeader[0] = 0x44;
    const SCase cases[] = {
        {"echo reply", IcmpDatagram(target, 0, identifier), target, true},
        {"echo reply after IP options", IcmpDatagram(target, 0, identifier, 2), target, true},
        {"our own echo request", IcmpDatagram(target, 8, identifier), target, false},
        {"unreachable carrying the identifier", IcmpDatagram(target, 3, identifier), target, false},
        {"another identifier", IcmpDatagram(target, 0, identifier + 1), target, false},
        {"sent by another host", IcmpDatagram(target, 0, identifier), "198.18.7.1", false},
        {"header source differs from sender", IcmpDatagram("198.18.7.1", 0, identifier), target, false},
        {"cut inside the ICMP header", truncated, target, false},
        {"not IPv4", notIpv4, target, false},
        {"header length below 20", shortHeader, target, false},
    };
    for (const SCase& c : cases)
    {
        // The sender's address and the source inside the datagram are separate inputs, and both
        // must equal the target; one row breaks each of them.
        EXPECT_EQ(c.accepted, KtIsEchoReplyFor(c.datagram.data(), c.datagram.size(), Ip(c.sender).b, Ip(target).b,
                                               identifier))
            << c.what;
    }
}

TEST(InterfaceListTest, ListsOnlyLoopbackInAFreshNamespace)
{
    CTestNetNamespace ns;
    KT_SKIP_WITHOUT_NAMESPACE(ns);
    ns.Run([] {
        std::vector<SKtNetCardInfo> cards;
        // A failed ASSERT leaves only this lambda, not the whole test body.
        ASSERT_TRUE(QueryAllNetworkInfo(cards));
        ASSERT_EQ(1u, cards.size());
        EXPECT_STREQ("lo", cards[0].name);
        EXPECT_EQ(if_nametoindex("lo"), cards[0].index);
        EXPECT_EQ(0, memcmp(cards[0].ip, Ip("127.0.0.1").b, 4));
        EXPECT_EQ(0, memcmp(cards[0].mask, Ip("255.0.0.0").b, 4));
        const unsigned char zeroMac[6] = {0, 0, 0, 0, 0, 0};
        EXPECT_EQ(0, memcmp(cards[0].mac, zeroMac, 6));
    });
}

TEST(InterfaceListTest, AppendsEveryAddressedInterfaceLastListedFirst)
{
    CTestNetNamespace host;
    CTestNetNamespace peer;
    KT_SKIP_WITHOUT_NAMESPACE(host);
    ASSERT_TRUE(KtTestConnectVeth(host, "ktq0", "198.18.4.1/26", peer, "ktq1", "198.18.4.2/26"));
    host.Run([] {
        // One entry is already present to show that the query appends to the vector and does not
        // clear it. Three entries at the end are this one, ktq0 and lo; the peer's ktq1 lies in
        // another namespace and must not appear.
        std::vector<SKtNetCardInfo> cards(1);
        strcpy(cards[0].name, "kept");
        ASSERT_TRUE(QueryAllNetworkInfo(cards));
        ASSERT_EQ(3u, cards.size());
        EXPECT_STREQ("kept", cards[0].name);
        EXPECT_STREQ("ktq0", cards[1].name);
        EXPECT_STREQ("lo", cards[2].name);
        EXPECT_EQ(if_nametoindex("ktq0"), cards[1].index);
        EXPECT_EQ(0, memcmp(cards[1].ip, Ip("198.18.4.1").b, 4));
        // A /26 prefix leaves 6 host bits, so the last mask byte is 256 - 64 = 192.
        EXPECT_EQ(0, memcmp(cards[1].mask, Ip("255.255.255.192").b, 4));

        // The hardware address is the one the system reports for the interface.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request;
        memset(&request, 0, sizeof(request));
        strcpy(request.ifr_name, "ktq0");
        ASSERT_EQ(0, ioctl(fd, SIOCGIFHWADDR, &request));
        close(fd);
        EXPECT_EQ(0, memcmp(cards[1].mac, request.ifr_hwaddr.sa_data, 6));
    });
}

// Reads the ARP entry of ip on device; false when there is none.
bool QueryArp(const char* device, const char* ip, arpreq& entry)
{
    // The kernel looks the entry up by protocol address and device name, then fills in the
    // hardware address and flags, so everything else starts as zero.
    memset(&entry, 0, sizeof(entry));
    sockaddr_in* address = reinterpret_cast<sockaddr_in*>(&entry.arp_pa);
    address->sin_family = AF_INET;
    memcpy(&address->sin_addr.s_addr, Ip(ip).b, 4);
    strncpy(entry.arp_dev, device, sizeof(entry.arp_dev) - 1);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Any failure of the request counts as not found, including a device that does not exist.
    const bool found = ioctl(fd, SIOCGARP, &entry) == 0;
    close(fd);
    return found;
}

TEST(ArpEntryTest, BindRebindAndUnbindInAPrivateNamespace)
{
    CTestNetNamespace host;
    CTestNetNamespace peer;
    KT_SKIP_WITHOUT_NAMESPACE(host);
    ASSERT_TRUE(KtTestConnectVeth(host, "kta0", "198.18.7.1/24", peer, "kta1", "198.18.7.2/24"));
    host.Run([] {
        const SKtNetCardInfo card = Card("kta0");
        const unsigned char first[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
        const unsigned char second[6] = {0x02, 0x00, 0x5e, 0x40, 0x50, 0x60};
        arpreq entry;

        ASSERT_TRUE(ARPBind(&card, Ip("198.18.7.9").b, first));
        ASSERT_TRUE(QueryArp("kta0", "198.18.7.9", entry));
        EXPECT_EQ(0, memcmp(entry.arp_ha.sa_data, first, 6));
        // ATF_PERM marks an entry that does not age out, ATF_COM one whose hardware address is
        // known.
        EXPECT_TRUE(entry.arp_flags & ATF_PERM);
        EXPECT_TRUE(entry.arp_flags & ATF_COM);
        EXPECT_TRUE(ARPBind(&card, Ip("198.18.7.9").b, first)); // already there

        // Binding over an existing entry replaces its hardware address, and passing false yields
        // an entry without the permanent flag.
        ASSERT_TRUE(ARPBindEx(&card, Ip("198.18.7.9").b, second, false));
        ASSERT_TRUE(QueryArp("kta0", "198.18.7.9", entry));
        EXPECT_EQ(0, memcmp(entry.arp_ha.sa_data, second, 6));
        EXPECT_FALSE(entry.arp_flags & ATF_PERM);

        EXPECT_TRUE(ARPUnBind(&card, Ip("198.18.7.9").b, second));
        EXPECT_FALSE(QueryArp("kta0", "198.18.7.9", entry));
        EXPECT_TRUE(ARPUnBind(&card, Ip("198.18.7.9").b, second)); // nothing left to delete

        const SKtNetCardInfo missing = Card("ktnosuch0");
        EXPECT_FALSE(ARPBind(&missing, Ip("198.18.7.9").b, first));
    });
}

// The lines of this thread's routing table that name device.
std::vector<std::string> RoutesOf(const std::string& device)
{
    // Network namespaces belong to threads. /proc/net leads to the process's main thread, whose
    // namespace may differ from the caller's, so the path goes through thread-self.
    std::ifstream table("/proc/thread-self/net/route");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(table, line))
    {
        // The tab is part of the comparison so that "ktr0" does not also match a longer name such
        // as "ktr01".
        if (line.compare(0, device.size() + 1, device + "\t") == 0)
            lines.push_back(line);
    }
    return lines;
}

TEST(HostRouteTest, AddsAndReplacesAHostRouteInAPrivateNamespace)
{
    CTestNetNamespace host;
    CTestNetNamespace peer;
    KT_SKIP_WITHOUT_NAMESPACE(host);
    ASSERT_TRUE(KtTestConnectVeth(host, "ktr0", "198.18.8.1/24", peer, "ktr1", "198.18.8.2/24"));
    CTestLogCapture capture(KtLogUtils::eLogInfo);
    host.Run([&] {
        const SKtNetCardInfo card = Card("ktr0");
        // 198.18.9.9 as the table prints it: the address's four bytes as one host-order word.
        const std::string destination = "090912C6";
        // No such route exists yet, so the logged delete failure shows that the old route is
        // removed before the new one is added, and that failing to remove it does not fail the
        // call.
        ASSERT_TRUE(AddRouteInfo(&card, Ip("198.18.9.9").b, nullptr));
        EXPECT_TRUE(capture.HasText("Delete Route Failed"));
        std::vector<std::string> routes = RoutesOf("ktr0");
        int matching = 0;
        for (const std::string& route : routes)
            matching += route.find("\t" + destination + "\t") != std::string::npos ? 1 : 0;
        EXPECT_EQ(1, matching);

        EXPECT_TRUE(AddRouteInfo(&card, Ip("198.18.9.9").b, nullptr)); // replaces it
        routes = RoutesOf("ktr0");
        matching = 0;
        for (const std::string& route : routes)
            matching += route.find("\t" + destination + "\t") != std::string::npos ? 1 : 0;
        EXPECT_EQ(1, matching);

        const SKtNetCardInfo missing = Card("ktnosuch0");
        EXPECT_FALSE(AddRouteInfo(&missing, Ip("198.18.9.10").b, nullptr));
        EXPECT_TRUE(capture.HasText("Set Route Failed"));
    });
}

TEST(PingTest, LoopbackAndAPeerAnswer)
{
    CTestNetNamespace host;
    CTestNetNamespace peer;
    KT_SKIP_WITHOUT_NAMESPACE(host);
    ASSERT_TRUE(KtTestConnectVeth(host, "ktp0", "198.18.5.1/24", peer, "ktp1", "198.18.5.2/24"));
    host.Run([] {
        // On loopback the raw socket sees its own request first; it must wait for the reply.
        EXPECT_TRUE(Ping(Ip("127.0.0.1").b, 2));
        EXPECT_TRUE(Ping(Ip("198.18.5.2").b, 2));
    });
}

// Sends, from this thread's namespace, forged ICMP datagrams to local: each carries
// identifier and claims to come from claimedSource.
class CIcmpForger
{
public:
    // With IPPROTO_RAW the caller supplies the IP header, which is what lets Send choose the
    // source address. The socket stays tied to the namespace of the thread that constructs the
    // object.
    CIcmpForger() : m_socket(socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
    ~CIcmpForger() { close(m_socket); }
    bool IsOpen() const { return m_socket >= 0; }

    void Send(const char* claimedSource, const char* local, unsigned char type, uint16_t identifier)
    {
        std::vector<unsigned char> datagram = IcmpDatagram(claimedSource, type, identifier);
        // Replaces the fixed destination that IcmpDatagram writes, so the header agrees with the
        // address given to sendto.
        memcpy(&datagram[16], Ip(local).b, 4);
        const uint16_t totalLength = htons(static_cast<uint16_t>(datagram.size()));
        memcpy(&datagram[2], &totalLength, 2);
        datagram[8] = 64;
        // Taken after type and identifier are set and while the checksum field is still zero. The
        // offsets 20 and 22 hold because this datagram has no IP options. The IP header's own
        // checksum is left to the kernel, which fills it in for raw sockets.
        const uint16_t checksum = KtInternetChecksum(&datagram[20], 8);
        memcpy(&datagram[22], &checksum, 2);
        sockaddr_in destination;
        memset(&destination, 0, sizeof(destination));
        destination.sin_family = AF_INET;
        memcpy(&destination.sin_addr.s_addr, Ip(local).b, 4);
        sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&destination),
               sizeof(destination));
    }

private:
    int m_socket;
};

TEST(PingTest, PassesOverForgedAnswersUntilTheTimeRunsOut)
{
    CTestNetNamespace host;
    CTestNetNamespace peer;
    KT_SKIP_WITHOUT_NAMESPACE(host);
    ASSERT_TRUE(KtTestConnectVeth(host, "ktf0", "198.18.6.1/24", peer, "ktf1", "198.18.6.2/24"));
    host.Run([] {
        // 198.18.6.9 does not exist: a static entry sends the request out, and nothing answers.
        const SKtNetCardInfo card = Card("ktf0");
        const unsigned char nobody[6] = {0x02, 0, 0, 0, 0, 0x99};
        ASSERT_TRUE(ARPBind(&card, Ip("198.18.6.9").b, nobody));
        const char* target = "198.18.6.9";

        // The identifier that the next Ping draws.
        const unsigned int seed = 20240611;
        srand(seed);
        // This has to repeat how Ping draws its identifier: the first rand() after seeding, modulo
        // 65535. If Ping changes its formula or calls rand() earlier, the genuine reply no longer
        // matches. The result is at most 65534, so identifier + 1 below does not wrap.
        const uint16_t identifier = static_cast<uint16_t>(rand() % 65535);

        // The first pass expects no answer from forged traffic alone. The second adds a matching
        // reply to the same traffic and expects success, which shows that the datagrams do reach
        // Ping and that the first pass did not fail for lack of them.
        for (bool withGenuineReply : {false, true})
        {
            CIcmpForger forger;
            // Checked before the thread starts: an ASSERT that returned while the thread was still
            // joinable would end the process when the std::thread is destroyed.
            ASSERT_TRUE(forger.IsOpen());
            std::atomic<bool> done(false);
            // The thread uses forger and done by reference, so both are declared before it and it
            // is joined before they go out of scope.
            std::thread sender([&] {
                // 60 rounds with 25 ms pauses last at least 1.5 seconds, unless done ends them
                // sooner.
                for (int round = 0; round < 60 && !done.load(); ++round)
                {
                    forger.Send("198.18.6.1", "198.18.6.1", 0, identifier);         // from another host
                    forger.Send(target, "198.18.6.1", 3, identifier);                // not an echo reply
                    forger.Send(target, "198.18.6.1", 0, identifier + 1);            // other identifier
                    forger.Send(target, "198.18.6.1", 8, identifier);                // a request
                    // The matching reply is held back for three rounds, about 75 ms, so that
                    // forged datagrams are sent ahead of it.
                    if (withGenuineReply && round >= 3)
                        forger.Send(target, "198.18.6.1", 0, identifier);
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
            });
            // Seeding again directly before Ping makes it draw the identifier computed above,
            // whatever earlier calls took from rand(). Nothing in the sender thread may call
            // rand(), as it would shift the sequence.
            srand(seed);
            const bool answered = Ping(Ip(target).b, 1);
            // Set before join so that the sender stops after its current round and does not run
            // through the remaining ones.
            done.store(true);
            sender.join();
            EXPECT_EQ(withGenuineReply, answered);
        }
    });
}
}
