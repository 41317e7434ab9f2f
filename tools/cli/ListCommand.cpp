#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/PrintableText.h"
#include "tools/host/ResultText.h"

namespace
{
// Sorts by address, so that the same sensors are listed in the same order in every run.
unsigned int AddressKey(const SKtNLTavixDeviceInfoEx& info)
{
    in_addr address{};
    return inet_pton(AF_INET, info.ip, &address) == 1 ? ntohl(address.s_addr) : 0;
}

int RunList()
{
    IKtTavixDeviceEnumrator* enumerator = nullptr;
    if (!KtCreateTavixEnumrator(&enumerator))
        return ReportError("cannot create the device enumerator");
    enumerator->EnumTavixDevice();
    std::vector<SKtNLTavixDeviceInfoEx> sensors;
    for (int i = 0; i < enumerator->GetDeviceCount(); ++i)
    {
        SKtNLTavixDeviceInfoEx info{};
        if (enumerator->GetDeviceInfo(i, info))
            sensors.push_back(info);
    }
    KtSafeRelease(&enumerator);
    std::sort(sensors.begin(), sensors.end(), [](const SKtNLTavixDeviceInfoEx& a, const SKtNLTavixDeviceInfoEx& b) {
        return AddressKey(a) < AddressKey(b);
    });
    if (sensors.empty())
        std::printf("no sensor answered\n");
    else
        std::printf("%-20s %-15s %-17s %-8s %-11s %s\n", "NAME", "ADDRESS", "MAC", "PROTOCOL", "RESOLUTION",
                    "DEVICE ID");
    for (const SKtNLTavixDeviceInfoEx& info : sensors)
    {
        char resolution[24];
        std::snprintf(resolution, sizeof resolution, "%ux%u", info.resolution.width, info.resolution.height);
        // MAC and device ID name a sensor the same way in every run; the GUID is made anew by each search.
        std::printf("%-20s %-15s %-17s %-8u %-11s %s\n", PrintableField(info.name).c_str(),
                    PrintableField(info.ip).c_str(), PrintableField(info.mac).c_str(), info.protocolVersion, resolution,
                    info.deviceId[0] ? PrintableField(info.deviceId).c_str() : "-");
    }
    return kExitSuccess;
}
} // namespace

CommandRunner SetupListCommand(CLI::App&)
{
    return RunList;
}
