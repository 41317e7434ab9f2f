// Finds every sensor on the networks and streams from all of them at once, one thread
// per sensor, then prints how many frames and points each delivered.
// Usage: several_sensors [FRAMES]
#include <KtTavix.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace
{
struct SSensorRun
{
    SKtNLTavixDeviceInfoEx info;
    int frames;
    long long points;
    int result;
};

// Streams frames laser profiles from one sensor; each thread has a device of its own,
// while the pools are shared (they may be used from any thread).
void Stream(SSensorRun& run, int frames, IKtSurfacePool* surfacePool, IKtRandomMemBlockPool* memPool)
{
    IKtTavixDevice* device = nullptr;
    run.result = KT_E_ARGUMENT;
    if (!KtCreateTavixDevice(run.info, surfacePool, memPool, &device))
        return;
    SKtTavixOpenParam open = {run.info.resolution.width, run.info.resolution.height, 0, 0};
    run.result = device->Open(&open);
    if (run.result == KT_OK)
        run.result = device->SwitchDetectType(eDetectLaser, nullptr, 0);
    if (run.result == KT_OK)
        run.result = device->StartDetect(0);
    while (run.result == KT_OK && run.frames < frames)
    {
        IKtDetectResult* detected = nullptr;
        run.result = device->GetAutoDetectResult(&detected, 1000);
        if (run.result != KT_OK)
            break;
        int count = 0;
        static_cast<IKtDetectLaserResult*>(detected)->Get3DResult(eData3DPosition, count);
        ++run.frames;
        run.points += count;
        KtSafeRelease(&detected);
    }
    device->StopDetect();
    device->Close();
    KtSafeRelease(&device);
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 50;
    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    KtCreateMemBlockPool(&memPool);
    KtCreateSurfacePool(&surfacePool);

    IKtTavixDeviceEnumrator* enumerator = nullptr;
    KtCreateTavixEnumrator(&enumerator);
    enumerator->EnumTavixDevice();
    std::vector<SSensorRun> runs;
    for (int i = 0; i < enumerator->GetDeviceCount(); ++i)
    {
        SSensorRun run = SSensorRun();
        if (enumerator->GetDeviceInfo(i, run.info))
            runs.push_back(run);
    }
    KtSafeRelease(&enumerator);

    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i)
        threads.push_back(std::thread(Stream, std::ref(runs[i]), frames, surfacePool, memPool));
    for (size_t i = 0; i < threads.size(); ++i)
        threads[i].join();

    int failures = 0;
    std::printf("%zu sensors\n", runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const SSensorRun& run = runs[i];
        if (run.result == KT_OK)
            std::printf("%s: %d frames, %lld points\n", run.info.ip, run.frames, run.points);
        else
            std::printf("%s: failed after %d frames: %s (%s)\n", run.info.ip, run.frames,
                        KtResultCodeText(run.result), KtResultCodeName(run.result));
        failures += run.result != KT_OK;
    }
    KtSafeRelease(&surfacePool);
    KtSafeRelease(&memPool);
    return runs.empty() || failures ? 1 : 0;
}
