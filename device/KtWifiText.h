// The sensor's Wi-Fi text: lines of tab-separated fields, one network entry per line.
#ifndef KT_DEVICE_WIFI_TEXT_H
#define KT_DEVICE_WIFI_TEXT_H

#include <cstddef>
#include <string>

// The network name of the entry a sensor lists for itself; hosts pass over it.
constexpr char g_szWifiSkippedSsid[] = "dzkvzkhkwfk";

// One entry: network name, password, hardware address text and extra text.
struct SKtWifiEntry
{
    std::string ssid;
    std::string password;
    std::string macText;
    std::string extra;
};

// Picks the entry of the text (length bytes, read up to the first NUL): the first line of
// five or more fields whose name is not g_szWifiSkippedSsid, else the last line of five or
// more fields. False (entry unchanged) when there is none or its name is empty.
bool KtParseWifiText(const char* text, size_t length, SKtWifiEntry& entry);

#endif
