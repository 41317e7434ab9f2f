// What a host that stops taking results costs in memory: 64 emulated sensors at 1000 frames
// per second of 2048 points, each on its own loopback address, stream from a child process;
// this process opens a device per sensor, starts its stream and never takes a result. Once
// every queue has filled, it samples the process's resident memory several times and reports
// the growth since before the devices were opened, per sensor, with the results the queues
// hold. Target: at most 64 MiB per sensor with the default queue limits.
// Usage: bench_stalled_host_memory [--sensors N] [--samples N] [--seconds S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "device/BenchEmulatorProcess.h"
#include "device/BenchHost.h"

namespace
{
constexpr unsigned int kPoints = 2048;
constexpr double kFramesPerSecond = 1000;
constexpr double kTargetMiB = 64;
const char* const c_firstAddress = "127.47.0.1";

// Resident memory of this process, in bytes; 0 when it cannot be read.
double ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return atof(line.c_str() + 6) * 1024.0;
    return 0;
}

std::string AddressOf(unsigned int i)
{
    return "127.47." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}
} // namespace

int main(int argc, char** argv)
{
    unsigned int sensors = 64;
    unsigned int samples = 5;
    double seconds = 1;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp(argv[i], "--sensors") == 0)
            sensors = static_cast<unsigned int>(std::max(1, atoi(argv[i + 1])));
        else if (strcmp(argv[i], "--samples") == 0)
            samples = static_cast<unsigned int>(std::max(1, atoi(argv[i + 1])));
        else if (strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(0.2, atof(argv[i + 1]));
    }
    sensors = std::min(sensors, KtBench::CEmulatorProcess::kMaxSensors);

    KtBench::CEmulatorProcess emulator;
    if (!emulator.Fork())
    {
        fprintf(stderr, "cannot start the emulator process\n");
        return 1;
    }
    IKtSurfacePool* surfaces = nullptr;
    IKtRandomMemBlockPool* blocks = nullptr;
    KtCreateSurfacePool(&surfaces);
    KtCreateMemBlockPool(&blocks);

    // Long enough for every sample, each seconds apart, after the queues filled.
    KtBench::SEmulatedSensors emulated = {};
    _ktstrcpy(emulated.firstAddress, sizeof emulated.firstAddress, c_firstAddress);
    emulated.count = sensors;
    emulated.points = kPoints;
    emulated.framesPerSecond = kFramesPerSecond;
    emulated.frames = static_cast<uint64_t>((4 + seconds * (samples + 2)) * kFramesPerSecond);
    emulated.streamThreads = std::max(1u, sensors / 8);
    if (!emulator.Start(emulated))
    {
        fprintf(stderr, "the emulated sensors did not start\n");
        return 1;
    }

    const double before = ResidentBytes();
    std::vector<std::unique_ptr<KtBench::CHost>> hosts;
    for (unsigned int i = 0; i < sensors; ++i)
    {
        hosts.emplace_back(new KtBench::CHost(AddressOf(i).c_str(), surfaces, blocks));
        if (!hosts.back()->Ready())
        {
            fprintf(stderr, "sensor %u: the device did not open or stream\n", i);
            return 1;
        }
    }
    printf("%u sensors at %.0f frames/s of %u points; the host takes nothing. Resident memory grown since\n"
           "before the devices opened, per sensor, sampled every %.1f s once the queues filled\n\n",
           sensors, kFramesPerSecond, kPoints, seconds);
    printf("%6s %12s %14s %12s\n", "sample", "MiB/sensor", "queued/sensor", "dropped");
    // Filling takes a fraction of a second at the defaults; two seconds leave room for more.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> perSensor;
    for (unsigned int sample = 1; sample <= samples; ++sample)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double grown = ResidentBytes() - before;
        double queued = 0;
        unsigned long long dropped = 0;
        for (const std::unique_ptr<KtBench::CHost>& host : hosts)
        {
            SKtStreamStats stats = {};
            stats.size = sizeof stats;
            KtGetStreamStats(host->Device(), &stats);
            queued += static_cast<double>(stats.queueDepth);
            unsigned long long count = 0;
            KtGetDroppedResultCount(host->Device(), &count);
            dropped += count;
        }
        const double mib = grown / sensors / (1 << 20);
        perSensor.push_back(mib);
        printf("%6u %12.2f %14.1f %12llu\n", sample, mib, queued / sensors, dropped);
        fflush(stdout);
    }
    hosts.clear();
    emulator.Stop();
    KtSafeRelease(&blocks);
    KtSafeRelease(&surfaces);

    printf("\n%-34s %8s %8s %8s\n", "", "min", "median", "max");
    KtBench::PrintSummary("resident MiB per sensor", perSensor);
    const double worst = *std::max_element(perSensor.begin(), perSensor.end());
    printf("target: at most %.0f MiB per sensor: %s\n", kTargetMiB, worst <= kTargetMiB ? "met" : "NOT met");
    return 0;
}
