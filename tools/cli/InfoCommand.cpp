#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/PrintableText.h"
#include "tools/host/ResultText.h"
#include "tools/host/SensorVersions.h"
#include "tools/cli/SettingsText.h"

namespace
{
void PrintROI(const char* label, const SKtNLROIRect& roi)
{
    std::printf("  %-16s %d, %d, %d, %d\n", label, roi.field1, roi.field2, roi.field3, roi.field4);
}

int RunInfo(const SSessionOptions& options)
{
    CSensorSession session;
    if (!session.Open(options))
        return kExitFailure;
    IKtTavixDevice* device = session.GetDevice();
    const SKtNLTavixDeviceInfoEx& info = *device->GetDeviceInfo();
    int status = 0;

    std::printf("Sensor %s (%s)\n", PrintableField(info.ip).c_str(),
                session.WasDiscovered() ? "found by discovery" : "described from its address");
    if (session.WasDiscovered())
        std::printf("  %-16s %s\n  %-16s %s\n", "name:", PrintableField(info.name).c_str(), "MAC:",
                    PrintableField(info.mac).c_str());
    else
    {
        // Only discovery reports the name; the MAC is the one the sensor's settings hold,
        // as tavix list and tavix net show it.
        unsigned char address[4] = {};
        unsigned char mac[6] = {};
        unsigned char address2[4] = {};
        const bool read = device->GetConfigEyeNetWork(address, mac, address2) == KT_OK;
        std::printf("  %-16s %s\n  %-16s %s\n", "name:", "(reported by discovery only: tavix info --search)",
                    "MAC:", read ? MACText(mac).c_str() : "(not read)");
    }
    std::printf("  %-16s %s\n  %-16s %s\n", "GUID:", PrintableField(info.guid).c_str(), "device ID:",
                PrintableField(info.deviceId).c_str());
    std::printf("  %-16s %u\n  %-16s 0x%x\n", "protocol:", info.protocolVersion, "hardware flags:",
                info.hardwareFlags);
    SKtVideoResolution resolution{};
    device->GetResolution(resolution);
    std::printf("  %-16s %u x %u\n", "resolution:", resolution.width, resolution.height);

    SKtNLVersionInfo version{};
    const int versionResult = device->GetVersion(version);
    if (versionResult != KT_OK)
        status = ReportFailure("reading the versions", versionResult);
    else
    {
        std::printf("Versions\n");
        for (const SVersionEntry& entry : ReportedVersions(version))
            std::printf("  %-16s %s\n", (std::string(entry.label) + ":").c_str(), PrintableText(entry.text).c_str());
        std::printf("  %-16s %s\n", "description:", PrintableField(info.version).c_str());
    }

    std::printf("System status:     0x%08x\n", static_cast<unsigned int>(device->GetSystemStatus()));
    SKtNLROIRect left{};
    SKtNLROIRect right{};
    const int roiResult = device->GetDetectROI(left, right);
    if (roiResult != KT_OK)
        status = ReportFailure("reading the detection regions", roiResult);
    else
    {
        std::printf("Detection regions\n");
        PrintROI("left:", left);
        PrintROI("right:", right);
    }
    double q[16] = {};
    device->GetQMatrix(q);
    std::printf("Q matrix\n");
    for (int row = 0; row < 4; ++row)
        std::printf("  %14.6f %14.6f %14.6f %14.6f\n", q[row * 4], q[row * 4 + 1], q[row * 4 + 2], q[row * 4 + 3]);
    std::printf("Fixed disparity:   %d\n", device->GetFixDisparity());
    return status;
}
} // namespace

CommandRunner SetupInfoCommand(CLI::App& command)
{
    // Shared with the returned runner, because parsing writes to the options after this function
    // has ended.
    auto options = std::make_shared<SSessionOptions>();
    AddSensorArguments(command, *options);
    return [options] { return RunInfo(*options); };
}
