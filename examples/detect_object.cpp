// Opens the sensor at a known address, makes a line detect object, attaches it to the
// device, sets its detection distance range and triggers one detection, printing what the
// sensor answered for each step.
// Usage: detect_object ADDRESS [MIN_DISTANCE MAX_DISTANCE]
#include <KtTavix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Prints the sensor's answer to a step in words; true when result is KT_OK.
bool Check(const char* what, int result)
{
    if (result != KT_OK)
        std::printf("%s failed: %s (%s, %d)\n", what, KtResultCodeText(result), KtResultCodeName(result), result);
    else
        std::printf("%s: accepted\n", what);
    return result == KT_OK;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
    {
        std::printf("usage: %s ADDRESS [MIN_DISTANCE MAX_DISTANCE]\n", argv[0]);
        return 2;
    }
    const int minDistance = argc > 2 ? std::atoi(argv[2]) : 100;
    const int maxDistance = argc > 3 ? std::atoi(argv[3]) : 500;

    // A description made by hand, as in read_and_change_parameters: device type 1, the
    // address, the protocol version and 1280 x 960 with 20 ns ticks.
    SKtNLTavixDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.deviceType = 1;
    info.protocolVersion = 3;
    info.hardwareFlags = 0x11;
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    _ktstrcpy(info.ip, sizeof(info.ip), argv[1]);

    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    IKtDetectFactory* factory = nullptr;
    KtCreateMemBlockPool(&memPool);
    KtCreateSurfacePool(&surfacePool);
    if (!KtCreateDetectFactory(&factory))
    {
        std::printf("cannot create the detect factory\n");
        KtSafeRelease(&surfacePool);
        KtSafeRelease(&memPool);
        return 1;
    }
    IKtTavixDevice* device = nullptr;
    IKtDetect* detect = nullptr;
    bool done = false;
    if (KtCreateTavixDevice(info, surfacePool, memPool, &device) &&
        factory->CreateDetectObj(eDetectLine, nullptr, &detect))
    {
        SKtTavixOpenParam open = {info.resolution.width, info.resolution.height, 0, 0};
        if (Check("opening the sensor", device->Open(&open)) &&
            Check("attaching the line detection", KtAttachDetectDevice(detect, device)))
        {
            IKtDetectLine* line = static_cast<IKtDetectLine*>(detect);
            char step[64];
            std::snprintf(step, sizeof(step), "distance %d to %d", minDistance, maxDistance);
            if (Check(step, line->SetDetectDistance(minDistance, maxDistance)))
            {
                int storedMin = 0;
                int storedMax = 0;
                line->GetDetectDistance(storedMin, storedMax);
                std::printf("detection distance now: %d to %d\n", storedMin, storedMax);
                // The detection's results arrive through the device's own result path.
                done = Check("detect", line->Detect());
            }
            // The object holds a reference on the device until it is detached.
            KtDetachDetectDevice(detect);
        }
        device->Close();
    }
    KtSafeRelease(&detect);
    KtSafeRelease(&device);
    KtSafeRelease(&factory);
    KtSafeRelease(&surfacePool);
    KtSafeRelease(&memPool);
    return done ? 0 : 1;
}
