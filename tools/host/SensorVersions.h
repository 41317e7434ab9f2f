// The entries of a sensor's version reply, one table for every tool that shows them.
#ifndef HOST_SENSOR_VERSIONS_H
#define HOST_SENSOR_VERSIONS_H

#include <string>
#include <vector>

#include "KtTavixDevice.h"

// One entry the reply filled: its names (message key, viewer key, label for people) and
// its text, up to its first NUL.
struct SVersionEntry
{
    const char* key;      // "application", ..., "device_id"
    const char* viewKey;  // the same in camel case ("deviceId")
    const char* label;    // "application", ..., "device ID", "Wi-Fi"
    std::string text;
};

// The entries whose bit the reply's mask sets, in bit order.
std::vector<SVersionEntry> ReportedVersions(const SKtNLVersionInfo& versions);

#endif
