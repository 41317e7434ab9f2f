/*
 * Lists the version texts whose mask bits are set, in table order, copying each into a string so
 * that the entries do not depend on the versions record.
 */
#include "tools/host/SensorVersions.h"

#include <cstring>

std::vector<SVersionEntry> ReportedVersions(const SKtNLVersionInfo& versions)
{
    // The bit is a position, not a value: a mask of 0x202 has bits 1 and 9 set and reports
    // application and firmware.
    const struct
    {
        unsigned int bit;
        const char* key;
        const char* viewKey;
        const char* label;
        const char* text;
    } rows[] = {{1, "application", "application", "application", versions.appVersion},
                {2, "camera", "camera", "camera", versions.cameraVersion},
                {3, "algorithm", "algorithm", "algorithm", versions.algoVersion},
                {4, "apk", "apk", "apk", versions.apkVersion},
                {5, "device_id", "deviceId", "device ID", versions.deviceId},
                {6, "wifi", "wifi", "Wi-Fi", versions.wifiVersion},
                {7, "hdmi", "hdmi", "HDMI", versions.hdmiVersion},
                {8, "product", "product", "product", versions.productVersion},
                {9, "firmware", "firmware", "firmware", versions.firmwareVersion}};
    // Bounds each text, so a field filled to its last byte without a terminator is not read past
    // this length.
    constexpr size_t kTextBytes = sizeof versions.appVersion;
    std::vector<SVersionEntry> reported;
    for (const auto& row : rows)
        if (versions.mask & (1ull << row.bit))
            reported.push_back({row.key, row.viewKey, row.label, std::string(row.text, strnlen(row.text, kTextBytes))});
    return reported;
}
