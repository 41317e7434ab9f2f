// Internal parts of the host network utilities, shared with their tests.
#ifndef KT_NET_NET_WORK_UTILS_IMPL_H
#define KT_NET_NET_WORK_UTILS_IMPL_H

#include <cstddef>
#include <cstdint>

#include "KtNetWorkUtils.h"

// Whether an interface is a virtual one that listings leave out; none is on Linux.
bool IsVirtualNetCard(char* name);

// Internet checksum (RFC 1071) of length bytes, as stored in a header.
uint16_t KtInternetChecksum(const unsigned char* data, size_t length);

// True when packet (an IPv4 datagram as a raw ICMP socket receives it, from sender)
// is the echo reply from target with the given identifier (compared as stored).
bool KtIsEchoReplyFor(const unsigned char* packet, size_t length, const unsigned char* sender,
                      const unsigned char* target, uint16_t identifier);

#endif
