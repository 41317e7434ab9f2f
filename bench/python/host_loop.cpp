// The C++ host loop that the Python streaming benchmark is measured against: it opens a
// sensor by address, streams laser frames, takes each result and reads its points in
// layout 0, and prints one line: "frames <n> seconds <wall> cpu <process cpu seconds>".
// Usage: bench_python_host_loop ADDRESS FRAMES
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KtTavix.h"

namespace
{
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s ADDRESS FRAMES\n", argv[0]);
        return 2;
    }
    const long frames = std::atol(argv[2]);
    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    KtCreateMemBlockPool(&memPool);
    KtCreateSurfacePool(&surfacePool);
    SKtNLTavixDeviceInfoEx info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.deviceType = 1;
    info.protocolVersion = 3;
    info.hardwareFlags = (1 << 4) | 1;
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    _ktstrcpy(info.ip, sizeof info.ip, argv[1]);
    IKtDevice* created = nullptr;
    if (!KtCreateTavixDevice(info, surfacePool, memPool, &created))
        return 1;
    IKtTavixDevice* device = static_cast<IKtTavixDevice*>(created);
    SKtTavixOpenParam open = {info.resolution.width, info.resolution.height, 0, 0};
    int status = device->Open(&open);
    if (status == KT_OK)
        status = device->SwitchDetectType(eDetectLaser, nullptr, 0);
    if (status == KT_OK)
        status = device->StartDetect(0);
    long taken = 0;
    long points = 0;
    std::chrono::steady_clock::time_point start;
    double cpuStart = 0;
    while (status == KT_OK && taken < frames)
    {
        IKtDetectResult* result = nullptr;
        const int code = device->GetAutoDetectResult(&result, 5000);
        if (code == KT_E_RESULT_QUEUE_EMPTY)
            continue;
        if (code != KT_OK)
        {
            status = code;
            break;
        }
        if (taken == 0)
        {
            start = std::chrono::steady_clock::now();
            cpuStart = ProcessCpuSeconds();
        }
        int count = 0;
        if (IKtDetectLaserResult* laser = dynamic_cast<IKtDetectLaserResult*>(result))
            laser->Get3DResult(eData3DPosition, count);
        points += count;
        ++taken;
        KtSafeRelease(&result);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpuStart;
    device->StopDetect();
    device->Close();
    KtSafeRelease(&device);
    KtSafeRelease(&surfacePool);
    KtSafeRelease(&memPool);
    if (status != KT_OK)
    {
        std::fprintf(stderr, "stream failed: %d\n", status);
        return 1;
    }
    // The first frame starts the clocks, so the figures cover taken - 1 frames.
    std::printf("frames %ld seconds %.6f cpu %.6f points %ld\n", taken - 1, seconds, cpu, points);
    return 0;
}
