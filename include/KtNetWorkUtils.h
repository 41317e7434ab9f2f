// Host network utilities: address conversions, broadcast and network addresses, the
// host's interface list, address checks, static ARP entries, host routes and ping.
// Thread safety: every function may run on any thread; the ARP and route functions
// change the host's tables and need the privilege to do so.
// A null pointer argument (other than IsValidEthernetInfo's code and AddRouteInfo's
// reserved) is refused: the bool functions return false, the text writers return 0 and
// leave text empty when it is not null, the byte computations write nothing, and
// IsValidEthernetInfo stores KT_E_ARGUMENT (-1).
#ifndef KT_NET_WORK_UTILS_H
#define KT_NET_WORK_UTILS_H

#include <vector>

#include "KtExport.h"

// One host network interface with an IPv4 address. Byte forms keep text order:
// a.b.c.d is stored as a, b, c, d.
struct SKtNetCardInfo
{
    unsigned int index;          // interface index of the operating system
    char name[256];              // interface name (at most 15 characters on Linux)
    unsigned char ip[4];         // IPv4 address
    unsigned char mac[6];        // hardware address
    unsigned char mask[4];       // IPv4 net mask
    unsigned char reserved[10];  // not filled
};

// True when text is "xx:xx:xx:xx:xx:xx" (17 characters, ':' at 2, 5, 8, 11, 14, six
// hexadecimal numbers); then stores the low 8 bits of each number in mac[0..5].
KT_EXTERN_C bool MACString2Byte(const char* text, unsigned char* mac);

// Writes the six bytes as "%02x:%02x:%02x:%02x:%02x:%02x" into text (18 bytes);
// returns the character count, 17.
KT_EXTERN_C int MACByte2String(const unsigned char* mac, char* text);

// Parses dotted decimal into four bytes. Each part is kept in 8 bits (300 becomes 44),
// missing parts are 0 ("" is 0.0.0.0, "10.1" is 10.1.0.0). False for a null text, a
// fifth part or any character other than digits and '.'.
KT_EXTERN_C bool IPString2Byte(const char* text, unsigned char* ip);

// Writes the four bytes as "%d.%d.%d.%d" into text (16 bytes); returns the character count.
KT_EXTERN_C int IPByte2String(const unsigned char* ip, char* text);

// out = (ip AND mask) OR NOT mask, byte by byte.
KT_EXTERN_C void CalcBroadCastIP(const unsigned char* ip, const unsigned char* mask, unsigned char* out);

// out = ip AND mask, byte by byte.
KT_EXTERN_C void CalcNetworkAddress(const unsigned char* ip, const unsigned char* mask, unsigned char* out);

// Text form of CalcBroadCastIP; out holds 16 bytes. False when a text does not parse.
KT_EXTERN_C bool CalcBroadCastIPEx(const char* ip, const char* mask, char* out);

// Text form of CalcNetworkAddress; out holds 16 bytes. False when a text does not parse.
KT_EXTERN_C bool CalcNetworkAddressEx(const char* ip, const char* mask, char* out);

// Appends one record per interface with an IPv4 address, last listed first. True when
// the list is not empty afterwards; a failing query ends the call with false, keeping
// what was appended so far.
KT_EXTERN_C bool QueryAllNetworkInfo(std::vector<SKtNetCardInfo>& cards);

// Checks an address, its mask and a third address (a gateway). Stores 0, -69992 (mask
// starts with 0), -69991 (address is the network, broadcast, 255.255.255.255 or
// 127.0.0.1 address) or -69990 (third address is one of those) in *code when code is
// non-null; true exactly when the code is 0.
KT_EXTERN_C bool IsValidEthernetInfo(const unsigned char* ip, const unsigned char* mask,
                                     const unsigned char* gateway, int* code);

// Adds a permanent static ARP entry ip -> mac on the interface card->name.
KT_EXTERN_C bool ARPBind(const SKtNetCardInfo* card, const unsigned char* ip, const unsigned char* mac);

// Adds a static ARP entry ip -> mac on card->name, permanent when asked. True when the
// entry is set, or already held mac and was complete.
KT_EXTERN_C bool ARPBindEx(const SKtNetCardInfo* card, const unsigned char* ip, const unsigned char* mac,
                           bool permanent);

// Deletes the ARP entry of ip on card->name. True when there was none or it was deleted.
KT_EXTERN_C bool ARPUnBind(const SKtNetCardInfo* card, const unsigned char* ip, const unsigned char* mac);

// Replaces any host route to ip with one through card->name without gateway; true when
// the route was added. reserved is not used.
KT_EXTERN_C bool AddRouteInfo(const SKtNetCardInfo* card, const unsigned char* ip, const void* reserved);

// Sends one ICMP echo request to ip and waits up to seconds for the echo reply from ip
// carrying the identifier sent; other packets are passed over. Needs a raw socket.
KT_EXTERN_C bool Ping(const unsigned char* ip, unsigned int seconds);

#endif
