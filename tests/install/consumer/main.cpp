// Creates the pools and a device from a description, as a host does before Open.
#include <KtTavix.h>

#include <cstdio>
#include <cstring>

// Creates both pools, fills a device description, creates a device from it and reports the outcome
// as text and exit code, without opening the device.
int main()
{
    IKtRandomMemBlockPool* memPool = 0;
    IKtSurfacePool* surfacePool = 0;
    if (!KtCreateMemBlockPool(&memPool) || !KtCreateSurfacePool(&surfacePool))
    {
        std::printf("pools not created\n");
        return 1;
    }
    SKtNLTavixDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.deviceType = 1;
    info.protocolVersion = 3;
    _ktstrcpy(info.ip, sizeof(info.ip), "127.0.0.1");
    IKtDevice* device = 0;
    const bool created = KtCreateTavixDevice(info, surfacePool, memPool, &device);
    // The device goes first, as it was created from the two pools released after it.
    KtSafeRelease(&device);
    KtSafeRelease(&surfacePool);
    KtSafeRelease(&memPool);
    std::printf(created ? "device created\n" : "device not created\n");
    return created ? 0 : 1;
}
