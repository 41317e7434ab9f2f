// Many sensors on few host cores: 16, 32 and 64 emulated sensors at 1000 frames per second
// of 2048 points, each on its own loopback address, streaming on a shared pool of emulator
// threads in a child process; this process, pinned to two processors, opens a device per
// sensor and takes every result on a host thread per device, reading its points. The
// reference, in each repetition after the project: as many bare loops, a thread per sensor
// receiving its frames straight off a socket and reading the points. For each sensor count
// it reports, per repetition and side, the frames sent and received, the frames missed
// (frame index jumps seen by the hosts, the devices' frame gap count, results dropped from
// the queues) and the host process's CPU; the summary gives the project's CPU per frame
// against the bare loops'. Targets: no gap, and at most 1.4 times the bare loops' CPU at 64
// sensors. With --find-rate N it then raises the rate of N sensors (--rates, per sensor) and
// reports the highest that the devices held with no gap.
// Usage: bench_sensor_scale [--repetitions N] [--seconds S] [--sensors A,B,...]
//                           [--stream-threads T] [--host-cpus A,B] [--find-rate N] [--rates A,B,...]
// The host takes the last two processors this process may use (or --host-cpus), the emulator
// the others.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "device/BenchBareReceiver.h"
#include "device/BenchEmulatorProcess.h"
#include "device/BenchHost.h"

namespace
{
typedef std::chrono::steady_clock Clock;

constexpr unsigned int kPoints = 2048;
constexpr double kFramesPerSecond = 1000;
constexpr unsigned int kWaitMs = 2000;
constexpr uint32_t kFrameIndexMask = 0xFFF;
const char* const c_firstAddress = "127.46.0.1";

double CpuMicroseconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
           usage.ru_stime.tv_usec;
}

// What one host thread saw of its sensor.
struct SSensorRun
{
    bool ready = false;
    std::atomic<uint64_t> received{0};
    unsigned long long indexJumps = 0; // frames missed between consecutive frame indexes
    SKtStreamStats stats{};
    unsigned long long dropped = 0;
};

// One bare loop: receives its sensor's frames off a socket and reads their points until
// frames came or none comes for a while.
void BareHost(SSensorRun& run, const std::string& address, uint64_t frames, IKtSurfacePool*, IKtRandomMemBlockPool*,
              std::atomic<unsigned int>& ready)
{
    KtBench::CBareReceiver receiver(address.c_str(), kWaitMs);
    std::vector<unsigned char> body(KtBench::CBareReceiver::kMaxFrameBytes);
    run.ready = true;
    ++ready;
    long long previous = -1;
    double heights = 0;
    uint32_t length = 0;
    while (run.received < frames && receiver.NextResult(body.data(), length))
    {
        uint32_t index = 0;
        heights += KtBench::BodyHeights(body.data(), length, index);
        if (previous >= 0)
            run.indexJumps += static_cast<unsigned long long>((index - previous - 1) & kFrameIndexMask);
        previous = index;
        ++run.received;
    }
    run.ready = heights != 0;
}

// One host thread: opens the device, reports ready, takes every result until frames came
// or none comes for a while, then keeps the device's counters.
void Host(SSensorRun& run, const std::string& address, uint64_t frames, IKtSurfacePool* surfaces,
          IKtRandomMemBlockPool* blocks, std::atomic<unsigned int>& ready)
{
    KtBench::CHost host(address.c_str(), surfaces, blocks);
    run.ready = host.Ready();
    ++ready;
    long long previous = -1;
    double heights = 0;
    while (run.ready && run.received < frames)
    {
        const long long index = host.Take(kWaitMs, heights);
        if (index < 0)
            break;
        if (previous >= 0)
            run.indexJumps += static_cast<unsigned long long>((index - previous - 1) & kFrameIndexMask);
        previous = index;
        ++run.received;
    }
    if (run.ready)
    {
        run.stats.size = sizeof run.stats;
        KtGetStreamStats(host.Device(), &run.stats);
        KtGetDroppedResultCount(host.Device(), &run.dropped);
    }
}

struct SScaleRun
{
    bool ok = false;
    uint64_t sent = 0;
    uint64_t received = 0;
    unsigned int shortSensors = 0; // sensors whose host received fewer frames than were sent
    unsigned long long indexJumps = 0;
    unsigned long long frameGaps = 0;
    unsigned long long dropped = 0;
    unsigned long long queueHighWater = 0; // most results that waited in one device's queue
    double coresBusy = 0;          // host CPU time over wall time while all streamed
    double emulatorCoresBusy = 0;
    double cpuPerFrameUs = 0;
    double framesPerSecond = 0;    // frames per second per sensor received over the window
};

std::string AddressOf(unsigned int i)
{
    return "127.46." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

typedef void (*HostLoop)(SSensorRun&, const std::string&, uint64_t, IKtSurfacePool*, IKtRandomMemBlockPool*,
                         std::atomic<unsigned int>&);

SScaleRun Measure(KtBench::CEmulatorProcess& emulator, unsigned int sensors, unsigned int streamThreads,
                  double seconds, double framesPerSecond, HostLoop loop, IKtSurfacePool* surfaces,
                  IKtRandomMemBlockPool* blocks)
{
    SScaleRun result;
    KtBench::SEmulatedSensors emulated = {};
    _ktstrcpy(emulated.firstAddress, sizeof emulated.firstAddress, c_firstAddress);
    emulated.count = sensors;
    emulated.points = kPoints;
    emulated.framesPerSecond = framesPerSecond;
    emulated.frames = static_cast<uint64_t>(seconds * framesPerSecond);
    emulated.streamThreads = streamThreads;
    if (!emulator.Start(emulated))
        return result;
    std::vector<std::unique_ptr<SSensorRun>> runs;
    std::vector<std::thread> hosts;
    std::atomic<unsigned int> ready(0);
    for (unsigned int i = 0; i < sensors; ++i)
    {
        runs.emplace_back(new SSensorRun);
        hosts.emplace_back(loop, std::ref(*runs.back()), AddressOf(i), emulated.frames, surfaces, blocks, std::ref(ready));
    }
    // The window opens when every stream runs and closes when the first host has all its
    // frames, so that every sensor streams throughout it.
    for (int wait = 0; wait < 30000 && ready < sensors; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<uint64_t> sent;
    double emulatorBefore = 0;
    double emulatorAfter = 0;
    emulator.FramesSent(sent, &emulatorBefore);
    const double cpuBefore = CpuMicroseconds();
    const Clock::time_point wallBefore = Clock::now();
    uint64_t receivedBefore = 0;
    for (const std::unique_ptr<SSensorRun>& run : runs)
        receivedBefore += run->received;
    bool anyDone = false;
    for (int wait = 0; wait < 60000 && !anyDone; ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const std::unique_ptr<SSensorRun>& run : runs)
            anyDone = anyDone || run->received >= emulated.frames;
    }
    const double cpuAfter = CpuMicroseconds();
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - wallBefore).count();
    emulator.FramesSent(sent, &emulatorAfter);
    uint64_t receivedInWindow = 0;
    for (const std::unique_ptr<SSensorRun>& run : runs)
        receivedInWindow += run->received;
    receivedInWindow -= receivedBefore;
    for (std::thread& host : hosts)
        host.join();

    result.ok = emulator.FramesSent(sent) && sent.size() == sensors;
    for (unsigned int i = 0; result.ok && i < sensors; ++i)
    {
        const SSensorRun& run = *runs[i];
        result.ok = run.ready;
        result.sent += sent[i];
        result.received += run.received;
        result.shortSensors += run.received < sent[i];
        result.indexJumps += run.indexJumps;
        result.frameGaps += run.stats.frameGaps;
        result.dropped += run.dropped;
        result.queueHighWater = std::max(result.queueHighWater, run.stats.queueHighWater);
    }
    result.emulatorCoresBusy = wall > 0 ? (emulatorAfter - emulatorBefore) / wall : 0;
    result.coresBusy = wall > 0 ? (cpuAfter - cpuBefore) / wall : 0;
    result.cpuPerFrameUs = receivedInWindow ? (cpuAfter - cpuBefore) / receivedInWindow : 0;
    result.framesPerSecond = wall > 0 ? receivedInWindow / (wall / 1e6) / sensors : 0;
    emulator.Stop();
    return result;
}

void PrintRun(const char* side, int sensors, unsigned int threads, unsigned int rep, const SScaleRun& run)
{
    printf("%-7s %7d %7u %4u %9llu %9llu %5u %6llu %6llu %7llu %6llu %7.3f %9.2f %9.3f %8.0f\n", side, sensors, threads,
           rep, static_cast<unsigned long long>(run.sent), static_cast<unsigned long long>(run.received),
           run.shortSensors, run.indexJumps, run.frameGaps, run.dropped, run.queueHighWater, run.coresBusy,
           run.cpuPerFrameUs, run.emulatorCoresBusy, run.framesPerSecond);
    fflush(stdout);
}

double Missing(const SScaleRun& run)
{
    return static_cast<double>(run.sent - run.received + run.indexJumps + run.frameGaps + run.dropped);
}
} // namespace

int main(int argc, char** argv)
{
    unsigned int repetitions = 5;
    double seconds = 3;
    std::vector<int> sensorCounts = {16, 32, 64};
    int streamThreads = -1;
    std::vector<int> hostCpus;
    int rateSensors = 0;
    std::vector<int> rates = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 10000};
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp(argv[i], "--repetitions") == 0)
            repetitions = static_cast<unsigned int>(std::max(1, atoi(argv[i + 1])));
        else if (strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(0.5, atof(argv[i + 1]));
        else if (strcmp(argv[i], "--sensors") == 0)
            sensorCounts = KtBench::ParseNumbers(argv[i + 1]);
        else if (strcmp(argv[i], "--stream-threads") == 0)
            streamThreads = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--host-cpus") == 0)
            hostCpus = KtBench::ParseNumbers(argv[i + 1]);
        else if (strcmp(argv[i], "--find-rate") == 0)
            rateSensors = std::min<int>(std::max(0, atoi(argv[i + 1])), KtBench::CEmulatorProcess::kMaxSensors);
        else if (strcmp(argv[i], "--rates") == 0)
            rates = KtBench::ParseNumbers(argv[i + 1]);
    }
    for (int& count : sensorCounts)
        count = std::min<int>(std::max(1, count), static_cast<int>(KtBench::CEmulatorProcess::kMaxSensors));

    std::vector<int> emulatorCpus;
    KtBench::SplitProcessors(hostCpus, emulatorCpus, 2);

    // First, while this process has one thread; then the host's processors, which every
    // thread started later inherits.
    KtBench::CEmulatorProcess emulator;
    if (!emulator.Fork(emulatorCpus))
    {
        fprintf(stderr, "cannot start the emulator process\n");
        return 1;
    }
    if (!KtBench::RunOn(hostCpus))
        perror("host processors");
    IKtSurfacePool* surfaces = nullptr;
    IKtRandomMemBlockPool* blocks = nullptr;
    KtCreateSurfacePool(&surfaces);
    KtCreateMemBlockPool(&blocks);

    printf("Sensors at %.0f frames/s of %u points, %.1f s each, %u repetitions; host on processors", kFramesPerSecond,
           kPoints, seconds, repetitions);
    for (int cpu : hostCpus)
        printf(" %d", cpu);
    printf(", emulator on %zu others\n", emulatorCpus.size());
    printf("side: the devices (project) or as many bare loops; short: sensors whose host took fewer frames than\n"
           "were sent; jumps: frames missed by frame index; gaps: the devices' frame gap count; dropped: results\n"
           "dropped from full queues; queue: most results waiting in one queue; cores, cpu_us/fr: host process CPU\n"
           "over the window; emu_cores: the emulator's; fps/sens: frames per second each host received in the window\n\n");
    printf("%-7s %7s %7s %4s %9s %9s %5s %6s %6s %7s %6s %7s %9s %9s %8s\n", "side", "sensors", "threads", "rep", "sent",
           "received", "short", "jumps", "gaps", "dropped", "queue", "cores", "cpu_us/fr", "emu_cores", "fps/sens");
    int status = 0;
    struct SSummaryRow
    {
        int sensors;
        std::vector<double> cores, perFrame, missing, barePerFrame, ratios;
    };
    std::vector<SSummaryRow> rows;
    auto threadsFor = [streamThreads](int sensors) {
        return streamThreads >= 0 ? static_cast<unsigned int>(streamThreads)
                                  : std::max(1u, static_cast<unsigned int>(sensors) / 8);
    };
    for (int sensors : sensorCounts)
    {
        const unsigned int threads = threadsFor(sensors);
        SSummaryRow row{sensors, {}, {}, {}, {}, {}};
        for (unsigned int rep = 1; rep <= repetitions; ++rep)
        {
            const SScaleRun run = Measure(emulator, static_cast<unsigned int>(sensors), threads, seconds,
                                          kFramesPerSecond, Host, surfaces, blocks);
            const SScaleRun bare = Measure(emulator, static_cast<unsigned int>(sensors), threads, seconds,
                                           kFramesPerSecond, BareHost, surfaces, blocks);
            if (!run.ok || !bare.ok)
            {
                fprintf(stderr, "%d sensors, repetition %u: the sensors, devices or bare loops did not start\n",
                        sensors, rep);
                status = 1;
                continue;
            }
            PrintRun("project", sensors, threads, rep, run);
            PrintRun("bare", sensors, threads, rep, bare);
            row.cores.push_back(run.coresBusy);
            row.perFrame.push_back(run.cpuPerFrameUs);
            row.missing.push_back(Missing(run));
            row.barePerFrame.push_back(bare.cpuPerFrameUs);
            row.ratios.push_back(bare.cpuPerFrameUs > 0 ? run.cpuPerFrameUs / bare.cpuPerFrameUs : 0);
        }
        rows.push_back(row);
    }
    printf("\n%-40s %8s %8s %8s\n", "", "min", "median", "max");
    for (const SSummaryRow& row : rows)
    {
        const std::string name = std::to_string(row.sensors) + " sensors: ";
        KtBench::PrintSummary((name + "host cores busy").c_str(), row.cores);
        KtBench::PrintSummary((name + "host CPU per frame (us)").c_str(), row.perFrame);
        KtBench::PrintSummary((name + "bare loops CPU per frame (us)").c_str(), row.barePerFrame);
        KtBench::PrintSummary((name + "project / bare (64: <= 1.4)").c_str(), row.ratios);
        KtBench::PrintSummary((name + "short+jumps+gaps+dropped (0)").c_str(), row.missing);
    }

    // The highest rate held: each rate once per repetition, up to the first that any
    // repetition misses frames at or receives at less than 95 % of (the emulator then did
    // not keep the rate, or the host fell behind and the stream slowed).
    if (rateSensors > 0)
    {
        const unsigned int threads = threadsFor(rateSensors);
        printf("\n%d sensors at rising rates (frames/s per sensor), %u repetitions each\n", rateSensors, repetitions);
        int held = 0;
        for (int rate : rates)
        {
            bool clean = true;
            for (unsigned int rep = 1; clean && rep <= repetitions; ++rep)
            {
                const SScaleRun run = Measure(emulator, static_cast<unsigned int>(rateSensors), threads, seconds,
                                              rate, Host, surfaces, blocks);
                printf("%6d/s ", rate);
                PrintRun("project", rateSensors, threads, rep, run);
                clean = run.ok && Missing(run) == 0 && run.framesPerSecond >= 0.95 * rate;
            }
            if (!clean)
                break;
            held = rate;
        }
        printf("highest rate held with no gap by %d sensors: %d frames/s each (%d frames/s in all)\n", rateSensors,
               held, held * rateSensors);
    }
    KtSafeRelease(&blocks);
    KtSafeRelease(&surfaces);
    return status;
}
