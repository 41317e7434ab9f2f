// Finds the sensors on the networks, opens the first one that answers and writes ten
// laser profiles to a file (profiles.xyz, or the path given), one "x y z" line per point.
#include <KtTavix.h>

#include <cstdio>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "profiles.xyz";
    IKtRandomMemBlockPool* memPool = nullptr; // packets and result points
    IKtSurfacePool* surfacePool = nullptr;    // camera images
    KtCreateMemBlockPool(&memPool);
    KtCreateSurfacePool(&surfacePool);

    IKtTavixDeviceEnumrator* enumerator = nullptr; // discovery: UDP broadcast on every interface
    KtCreateTavixEnumrator(&enumerator);
    enumerator->EnumTavixDevice(); // returns 800 ms after the last answer
    SKtNLTavixDeviceInfoEx info;
    IKtTavixDevice* device = nullptr;
    std::FILE* file = nullptr;
    bool written = false;
    if (enumerator->GetDeviceCount() == 0 || !enumerator->GetDeviceInfo(0, info))
        std::printf("no sensor answered\n");
    else if (!(file = std::fopen(path, "w")))
        std::printf("cannot write %s\n", path);
    else if (KtCreateTavixDevice(info, surfacePool, memPool, &device))
    {
        std::printf("sensor %s at %s\n", info.name, info.ip);
        SKtTavixOpenParam open = {info.resolution.width, info.resolution.height, 0, 0};
        int result = device->Open(&open);
        if (result == KT_OK) // what the results hold: here laser profiles
            result = device->SwitchDetectType(eDetectLaser, nullptr, 0);
        if (result == KT_OK)
            result = device->StartDetect(0);
        for (int frame = 0; frame < 10 && result == KT_OK; ++frame)
        {
            IKtDetectResult* detected = nullptr;
            result = device->GetAutoDetectResult(&detected, 1000);
            if (result != KT_OK)
                break;
            int count = 0;
            IKtDetectLaserResult* laser = static_cast<IKtDetectLaserResult*>(detected);
            const SKtNL3DPosition* points = laser->Get3DResult(eData3DPosition, count);
            for (int i = 0; i < count; ++i)
                std::fprintf(file, "%.3f %.3f %.3f\n", points[i].point.x, points[i].point.y, points[i].point.z);
            std::printf("frame %llu: %d points\n", detected->GetFrameIndex(), count);
            KtSafeRelease(&detected); // back to its pool for the next frame
        }
        device->StopDetect();
        device->Close();
        KtSafeRelease(&device);
        written = result == KT_OK;
        if (written)
            std::printf("profiles written to %s\n", path);
        else
            std::printf("failed: %s (%s)\n", KtResultCodeText(result), KtResultCodeName(result));
    }
    if (file)
        std::fclose(file);
    KtSafeRelease(&enumerator);
    KtSafeRelease(&surfacePool);
    KtSafeRelease(&memPool);
    return written ? 0 : 1;
}
