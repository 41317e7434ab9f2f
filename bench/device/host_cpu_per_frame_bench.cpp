// Host CPU per frame: one emulated sensor at 1000 frames per second of 2048 points, layout
// 0. The project: a device, a host thread taking every result with GetAutoDetectResult and
// reading its points. The reference: a bare loop that receives the same frames from the
// same emulator over TCP, a blocking head recv and body recv per frame, reading the points.
// The emulator runs in a child process, so the figures are this process's CPU time alone
// (getrusage RUSAGE_SELF over the frames after warm-up), and the heap allocations counted
// in this process are the host's: every malloc, operator new included, of every thread.
// The device's pools grow, and allocate, only when more results wait than ever before; the
// queue_high column shows the most that waited, before and after the measured frames.
// Usage: bench_host_cpu_per_frame [--repetitions N] [--frames N] [--fps F] [--host-cpus A,B]
// With --host-cpus both hosts run on those processors and the emulator on the others.
// Under valgrind --tool=callgrind each measured window is dumped on its own ("project N",
// "reference N"): instructions per frame, which load on the machine does not change. Give
// callgrind a rate it can follow (--fps 50).
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "BenchSupport.h"
#include "device/BenchEmulatorProcess.h"
#include "device/BenchHost.h"
#include "protocol/KtPackageParser.h"

// Every heap allocation of this process is counted: operator new and the C libraries call
// malloc, which this binary replaces in front of the C library's.
namespace
{
std::atomic<unsigned long long> g_allocations(0);
}

extern "C"
{
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* memory);

void* malloc(size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(memory, size);
}
void* memalign(size_t alignment, size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    *out = memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
void free(void* memory) noexcept
{
    __libc_free(memory);
}
}

namespace
{
constexpr unsigned int kPoints = 2048;
double g_framesPerSecond = 1000;
constexpr uint64_t kWarmUpFrames = 300;
constexpr unsigned int kWaitMs = 2000;
constexpr uint32_t kFrameIndexMask = 0xFFF;
const char* const c_projectAddress = "127.44.0.1";
const char* const c_referenceAddress = "127.44.0.2";

// CPU time of this process (user and system), in microseconds.
double CpuMicroseconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 + usage.ru_stime.tv_usec;
}

// CPU time of each thread of this process by thread name, in nanoseconds.
std::map<std::string, double> ThreadTimes()
{
    std::map<std::string, double> times;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return times;
    while (dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        char name[64] = {};
        double runNs = 0;
        FILE* comm = fopen((base + "/comm").c_str(), "r");
        FILE* schedstat = fopen((base + "/schedstat").c_str(), "r");
        if (comm && schedstat && fscanf(comm, "%63s", name) == 1 && fscanf(schedstat, "%lf", &runNs) == 1)
            times[name] += runNs;
        if (comm)
            fclose(comm);
        if (schedstat)
            fclose(schedstat);
    }
    closedir(tasks);
    return times;
}

// One measured run: CPU per frame, the frames that did not come in order, heap allocations
// per frame, and the CPU per frame of each thread by name.
struct SRun
{
    double cpuPerFrameUs = 0;
    unsigned long long missed = 0;
    double allocationsPerFrame = 0;
    // Most results that waited in the queue at once, before and after the window: pools grow
    // (and allocate) only when the backlog reaches a new high.
    unsigned long long queueHighWaterBefore = 0;
    unsigned long long queueHighWaterAfter = 0;
    double emulatorPerFrameUs = 0; // the emulator process's CPU per frame over the same window
    std::map<std::string, double> threadUsPerFrame;
    bool ok = false;
};

// Counts what lies between the counters of one window of frames.
class CWindow
{
public:
    void Open()
    {
        // The thread times first: reading them allocates.
        m_threads = ThreadTimes();
        m_cpu = CpuMicroseconds();
        m_allocations = g_allocations;
        CALLGRIND_ZERO_STATS;
    }
    void Close(uint64_t frames, SRun& run, const std::string& name) const
    {
        CALLGRIND_DUMP_STATS_AT(name.c_str());
        const double cpu = CpuMicroseconds();
        const unsigned long long allocations = g_allocations - m_allocations;
        run.cpuPerFrameUs = (cpu - m_cpu) / frames;
        run.allocationsPerFrame = static_cast<double>(allocations) / frames;
        for (const auto& thread : ThreadTimes())
        {
            const auto before = m_threads.find(thread.first);
            run.threadUsPerFrame[thread.first] =
                (thread.second - (before != m_threads.end() ? before->second : 0)) / 1000.0 / frames;
        }
    }

private:
    double m_cpu = 0;
    unsigned long long m_allocations = 0;
    std::map<std::string, double> m_threads;
};

// Frames missed between two raw frame indexes.
unsigned long long Missed(long long previous, long long index)
{
    return previous < 0 ? 0 : static_cast<unsigned long long>((index - previous - 1) & kFrameIndexMask);
}

KtBench::SEmulatedSensors OneSensor(const char* address, uint64_t frames)
{
    KtBench::SEmulatedSensors sensors = {};
    _ktstrcpy(sensors.firstAddress, sizeof sensors.firstAddress, address);
    sensors.count = 1;
    sensors.points = kPoints;
    sensors.framesPerSecond = g_framesPerSecond;
    sensors.frames = kWarmUpFrames + frames;
    return sensors;
}

SRun MeasureProject(KtBench::CEmulatorProcess& emulator, IKtSurfacePool* surfaces, IKtRandomMemBlockPool* blocks,
                    uint64_t frames, unsigned int repetition)
{
    SRun run;
    if (!emulator.Start(OneSensor(c_projectAddress, frames)))
        return run;
    {
        KtBench::CHost host(c_projectAddress, surfaces, blocks);
        double heights = 0;
        long long previous = -1;
        for (uint64_t i = 0; host.Ready() && i < kWarmUpFrames; ++i)
            previous = host.Take(kWaitMs, heights);
        SKtStreamStats stats{};
        stats.size = sizeof stats;
        KtGetStreamStats(host.Device(), &stats);
        run.queueHighWaterBefore = stats.queueHighWater;
        std::vector<uint64_t> sent;
        double emulatorBefore = 0;
        double emulatorAfter = 0;
        emulator.FramesSent(sent, &emulatorBefore);
        CWindow window;
        window.Open();
        uint64_t taken = 0;
        for (; host.Ready() && previous >= 0 && taken < frames; ++taken)
        {
            const long long index = host.Take(kWaitMs, heights);
            if (index < 0)
                break;
            run.missed += Missed(previous, index);
            previous = index;
        }
        window.Close(frames, run, "project " + std::to_string(repetition));
        emulator.FramesSent(sent, &emulatorAfter);
        run.emulatorPerFrameUs = (emulatorAfter - emulatorBefore) / frames;
        KtGetStreamStats(host.Device(), &stats);
        run.queueHighWaterAfter = stats.queueHighWater;
        run.ok = taken == frames;
    }
    emulator.Stop();
    return run;
}

// The reference host: a blocking socket, one recv for the frame's head and one for the
// rest, the points read straight from the packet.
SRun MeasureReference(KtBench::CEmulatorProcess& emulator, uint64_t frames, unsigned int repetition)
{
    SRun run;
    if (!emulator.Start(OneSensor(c_referenceAddress, frames)))
        return run;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout = {kWaitMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(CSimSensor::kPort);
    inet_pton(AF_INET, c_referenceAddress, &target.sin_addr);
    std::vector<unsigned char> start;
    const uint32_t on = 1;
    CKtPackageParser::AppendFrame(SKtCommand(8, 7, 3, 1), &on, sizeof on, start);
    std::vector<unsigned char> body(1u << 20); // larger than any frame the emulator sends here
    constexpr uint32_t kResultWord = (5u << 24) | (4u << 16) | 6u;
    constexpr size_t kPointsOffset = 16;   // time header and point count
    constexpr size_t kRecordBytes = 32;    // index, x, y, z
    constexpr size_t kHeightOffset = 24;
    CWindow window;
    uint64_t results = 0;
    long long previous = -1;
    double heights = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
        send(fd, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size()))
    {
        while (results < kWarmUpFrames + frames)
        {
            unsigned char head[g_nKtFrameHeaderSize];
            if (recv(fd, head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head))
                break;
            uint32_t word = 0;
            uint32_t length = 0;
            memcpy(&word, head + g_nKtFrameCommandOffset, sizeof word);
            memcpy(&length, head + g_nKtFrameLengthOffset, sizeof length);
            const size_t rest = static_cast<size_t>(length) + g_nKtFrameTrailerSize;
            if (rest > body.size() || recv(fd, body.data(), rest, MSG_WAITALL) != static_cast<ssize_t>(rest))
                break;
            if (word != kResultWord || length < kPointsOffset)
                continue;
            uint32_t index = 0;
            int32_t count = 0;
            memcpy(&index, body.data() + 8, sizeof index);
            memcpy(&count, body.data() + 12, sizeof count);
            for (int32_t i = 0; i < count && kPointsOffset + (i + 1) * kRecordBytes <= length; ++i)
            {
                double z = 0;
                memcpy(&z, body.data() + kPointsOffset + i * kRecordBytes + kHeightOffset, sizeof z);
                heights += z;
            }
            if (results >= kWarmUpFrames)
                run.missed += Missed(previous, index);
            previous = index;
            if (++results == kWarmUpFrames)
                window.Open();
        }
        if (results == kWarmUpFrames + frames)
            window.Close(frames, run, "reference " + std::to_string(repetition));
    }
    close(fd);
    run.ok = results == kWarmUpFrames + frames && heights != 0;
    emulator.Stop();
    return run;
}

void PrintThreads(const char* heading, const std::vector<SRun>& runs)
{
    std::map<std::string, std::vector<double>> byName;
    for (const SRun& run : runs)
        for (const auto& thread : run.threadUsPerFrame)
            byName[thread.first].push_back(thread.second);
    printf("%s\n", heading);
    for (auto& thread : byName)
    {
        const KtBench::SSummary summary = KtBench::Summarize(thread.second);
        if (summary.max >= 0.05)
            printf("  %-16s %8.2f %8.2f %8.2f\n", thread.first.c_str(), summary.min, summary.median, summary.max);
    }
}
} // namespace

int main(int argc, char** argv)
{
    unsigned int repetitions = 5;
    uint64_t frames = 2000;
    std::vector<int> hostCpus;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp(argv[i], "--repetitions") == 0)
            repetitions = static_cast<unsigned int>(std::max(1, atoi(argv[i + 1])));
        else if (strcmp(argv[i], "--frames") == 0)
            frames = static_cast<uint64_t>(std::max(100, atoi(argv[i + 1])));
        else if (strcmp(argv[i], "--host-cpus") == 0)
            hostCpus = KtBench::ParseNumbers(argv[i + 1]);
        else if (strcmp(argv[i], "--fps") == 0)
            g_framesPerSecond = std::min(10000.0, std::max(1.0, atof(argv[i + 1])));
    }
    // First, while this process has one thread.
    std::vector<int> emulatorCpus;
    if (!hostCpus.empty())
        KtBench::SplitProcessors(hostCpus, emulatorCpus, hostCpus.size());
    KtBench::CEmulatorProcess emulator;
    if (!emulator.Fork(emulatorCpus))
    {
        fprintf(stderr, "cannot start the emulator process\n");
        return 1;
    }
    if (!hostCpus.empty() && !KtBench::RunOn(hostCpus))
        perror("host processors");
    IKtSurfacePool* surfaces = nullptr;
    IKtRandomMemBlockPool* blocks = nullptr;
    KtCreateSurfacePool(&surfaces);
    KtCreateMemBlockPool(&blocks);

    printf("Host CPU per frame: one emulated sensor (another process) at %.0f frames/s, %u points, layout 0;\n"
           "%llu frames measured after %llu of warm-up, %u repetitions\n\n",
           g_framesPerSecond, kPoints, static_cast<unsigned long long>(frames),
           static_cast<unsigned long long>(kWarmUpFrames), repetitions);
    printf("%4s %12s %12s %10s %10s %8s %12s %12s\n", "rep", "project_us", "bare_us", "ratio", "alloc/fr", "missed",
           "queue_high", "emulator_us");
    std::vector<SRun> projects;
    std::vector<SRun> references;
    std::vector<double> projectUs, referenceUs, ratios, allocations;
    int status = 0;
    for (unsigned int rep = 1; rep <= repetitions; ++rep)
    {
        const SRun project = MeasureProject(emulator, surfaces, blocks, frames, rep);
        const SRun reference = MeasureReference(emulator, frames, rep);
        if (!project.ok || !reference.ok)
        {
            fprintf(stderr, "repetition %u: %s run lost frames\n", rep, project.ok ? "the reference" : "the project");
            status = 1;
            continue;
        }
        projects.push_back(project);
        references.push_back(reference);
        projectUs.push_back(project.cpuPerFrameUs);
        referenceUs.push_back(reference.cpuPerFrameUs);
        ratios.push_back(project.cpuPerFrameUs / reference.cpuPerFrameUs);
        allocations.push_back(project.allocationsPerFrame);
        printf("%4u %12.2f %12.2f %10.3f %10.4f %8llu %5llu->%-5llu %12.2f\n", rep, project.cpuPerFrameUs,
               reference.cpuPerFrameUs, ratios.back(), project.allocationsPerFrame, project.missed + reference.missed,
               project.queueHighWaterBefore, project.queueHighWaterAfter, project.emulatorPerFrameUs);
        fflush(stdout);
    }
    if (!ratios.empty())
    {
        printf("\n%-34s %8s %8s %8s\n", "", "min", "median", "max");
        KtBench::PrintSummary("project CPU per frame (us)", projectUs);
        KtBench::PrintSummary("bare recv loop CPU per frame (us)", referenceUs);
        KtBench::PrintSummary("ratio project / bare (target <= 1.5)", ratios);
        KtBench::PrintSummary("project allocations per frame", allocations);
        printf("\n");
        PrintThreads("project CPU per frame by thread (us, min median max)", projects);
        PrintThreads("bare loop CPU per frame by thread (us, min median max)", references);
    }
    KtSafeRelease(&blocks);
    KtSafeRelease(&surfaces);
    return status;
}
