// The wire layout of discovery: the request a host broadcasts and the reply a sensor
// sends back, shared by the device finder and the emulator's responder.
#ifndef KT_PROTOCOL_DISCOVERY_LAYOUT_H
#define KT_PROTOCOL_DISCOVERY_LAYOUT_H

#include <cstddef>

#include "KtCommon.h"

// UDP port on which sensors answer discovery requests.
constexpr unsigned int g_nKtDiscoveryPort = 6679;
// Payload of the discovery request, sent with its terminating NUL.
constexpr char g_szKtDiscoveryRequest[] = "{\"Request\":\"ServerIP\"}";
// Shortest reply payload that is read.
constexpr unsigned int g_nKtDiscoveryMinReplyPayload = 602;
constexpr unsigned int g_nKtDiscoveryProtocolVersionOffset = 460;
constexpr unsigned int g_nKtDiscoveryHardwareFlagsOffset = 500;

// One text field of a reply payload and the description field it fills (same width).
struct SKtDiscoveryTextField
{
    unsigned int payloadOffset;
    unsigned int width;
    size_t recordOffset; // offset of the char array in SKtNLTavixDeviceInfoEx
};
inline constexpr SKtDiscoveryTextField g_aKtDiscoveryTextFields[8] = {
    {4, 64, offsetof(SKtNLTavixDeviceInfoEx, deviceId)},
    {68, 64, offsetof(SKtNLTavixDeviceInfoEx, name)},
    {132, 256, offsetof(SKtNLTavixDeviceInfoEx, info)},
    {464, 16, offsetof(SKtNLTavixDeviceInfoEx, ip)},
    {480, 18, offsetof(SKtNLTavixDeviceInfoEx, mac)},
    {504, 64, offsetof(SKtNLTavixDeviceInfoEx, name2)},
    {568, 16, offsetof(SKtNLTavixDeviceInfoEx, ip2)},
    {584, 18, offsetof(SKtNLTavixDeviceInfoEx, mac2)},
};

#endif
