#include <cstdio>

#include "tools/cli/Commands.h"
#include "tools/cli/ResultText.h"

int RunList()
{
    IKtTavixDeviceEnumrator* enumerator = nullptr;
    if (!KtCreateTavixEnumrator(&enumerator))
        return ReportError("cannot create the device enumerator");
    enumerator->EnumTavixDevice();
    const int count = enumerator->GetDeviceCount();
    if (count == 0)
        std::printf("no sensor answered\n");
    else
        std::printf("%-20s %-15s %-17s %-8s %-11s %s\n", "NAME", "ADDRESS", "MAC", "PROTOCOL", "RESOLUTION", "GUID");
    for (int i = 0; i < count; ++i)
    {
        SKtNLTavixDeviceInfoEx info{};
        if (!enumerator->GetDeviceInfo(i, info))
            continue;
        char resolution[24];
        std::snprintf(resolution, sizeof resolution, "%ux%u", info.resolution.width, info.resolution.height);
        std::printf("%-20s %-15s %-17s %-8u %-11s %s\n", info.name, info.ip, info.mac, info.protocolVersion,
                    resolution, info.guid);
    }
    KtSafeRelease(&enumerator);
    return 0;
}
