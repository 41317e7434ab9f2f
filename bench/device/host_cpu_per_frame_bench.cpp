// Host CPU per frame: one emulated sensor at 1000 frames per second of 2048 points, layout
// 0. The project, two ways: the queue path, a device with a host thread taking every result
// with GetAutoDetectResult and reading its points; the callback path, a device whose data
// callback (BeginGetAutoDetect) reads the points of every laser block. The reference: a
// bare loop that receives the same frames from the same emulator over TCP, a blocking head
// recv and body recv per frame, reading the points. Beside it the handed loop: the same
// receiving on a thread of its own that hands each frame to the host thread through a
// condition variable, the queue path's shape without its work (what the second thread and
// the hand-over of the packet between cores cost). All four run in each repetition.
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
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) static_cast<void>(name)
#endif

#include "BenchSupport.h"
#include "device/BenchEmulatorProcess.h"
#include "device/BenchBareReceiver.h"
#include "device/BenchHost.h"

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
const char* const c_handedAddress = "127.44.0.3";
const char* const c_callbackAddress = "127.44.0.4";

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

// The callback path: the device's receive thread hands each frame's laser block to the data
// callback, which reads its points; this thread only waits for the count.
class CCountingCallBack : public IKtEyeDeviceDataCallBack
{
public:
    CCountingCallBack(uint64_t frames, SRun& run, unsigned int repetition)
        : m_frames(frames), m_run(run), m_repetition(repetition)
    {
    }
    void OnAutoDetectBlock(IKtLaserEyeResultBlock* block) override
    {
        if (m_counted >= kWarmUpFrames + m_frames)
            return;
        int count = 0;
        const SKtNL3DPosition* points = static_cast<const SKtNL3DPosition*>(block->Get3DResult(eData3DPosition, count));
        m_heights += points ? KtBench::SumOfHeights(points, count) : 0;
        const long long index = static_cast<long long>(block->GetFrameIndex());
        if (m_counted >= kWarmUpFrames)
            m_run.missed += Missed(m_previous, index);
        m_previous = index;
        if (++m_counted == kWarmUpFrames)
            m_window.Open();
        if (m_counted == kWarmUpFrames + m_frames)
        {
            m_window.Close(m_frames, m_run, "callback " + std::to_string(m_repetition));
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
            m_changed.notify_one();
        }
    }
    // True once every frame came, false when none came for a while.
    bool Wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (uint64_t seen = 0; !m_done;)
        {
            seen = m_counted;
            if (!m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return m_done; }) &&
                m_counted == seen)
                return false;
        }
        return m_heights != 0;
    }

private:
    const uint64_t m_frames;
    SRun& m_run;
    const unsigned int m_repetition;
    CWindow m_window;
    std::atomic<uint64_t> m_counted{0};
    long long m_previous = -1;
    double m_heights = 0;
    std::mutex m_lock; // guards m_done
    std::condition_variable m_changed;
    bool m_done = false;
};

SRun MeasureCallback(KtBench::CEmulatorProcess& emulator, IKtSurfacePool* surfaces, IKtRandomMemBlockPool* blocks,
                     uint64_t frames, unsigned int repetition)
{
    SRun run;
    if (!emulator.Start(OneSensor(c_callbackAddress, frames)))
        return run;
    IKtTavixDevice* device = nullptr;
    if (KtCreateTavixDevice(KtBench::SensorInfo(c_callbackAddress), surfaces, blocks, &device))
    {
        CCountingCallBack callBack(frames, run, repetition);
        SKtTavixOpenParam param = {1280, 960, 0, 0};
        if (device->Open(&param) == KT_OK && device->SwitchDetectType(eDetectLaser, nullptr, 0) == KT_OK &&
            device->BeginGetAutoDetect(&callBack, nullptr) == KT_OK)
        {
            run.ok = callBack.Wait();
            device->EndGetAutoDetect();
        }
        device->Close();
        KtSafeRelease(&device);
    }
    emulator.Stop();
    return run;
}

// Counts one result the reference host read, and opens the window after the warm-up.
struct SReferenceCount
{
    void Count(uint32_t index, SRun& run, CWindow& window)
    {
        if (results >= kWarmUpFrames)
            run.missed += Missed(previous, index);
        previous = index;
        if (++results == kWarmUpFrames)
            window.Open();
    }
    uint64_t results = 0;
    long long previous = -1;
};

// The reference host: one thread reads each frame off the socket and its points straight
// from the packet.
SRun MeasureReference(KtBench::CEmulatorProcess& emulator, uint64_t frames, unsigned int repetition)
{
    SRun run;
    if (!emulator.Start(OneSensor(c_referenceAddress, frames)))
        return run;
    {
        KtBench::CBareReceiver receiver(c_referenceAddress, kWaitMs);
        std::vector<unsigned char> body(KtBench::CBareReceiver::kMaxFrameBytes);
        CWindow window;
        SReferenceCount counted;
        double heights = 0;
        uint32_t length = 0;
        while (counted.results < kWarmUpFrames + frames && receiver.NextResult(body.data(), length))
        {
            uint32_t index = 0;
            heights += KtBench::BodyHeights(body.data(), length, index);
            counted.Count(index, run, window);
        }
        if (counted.results == kWarmUpFrames + frames)
            window.Close(frames, run, "reference " + std::to_string(repetition));
        run.ok = counted.results == kWarmUpFrames + frames && heights != 0;
    }
    emulator.Stop();
    return run;
}

// The second reference, the shape of the device without its work: a receiving thread reads
// each frame into a slot of a small ring and hands it to the host thread through a mutex
// and a condition variable (notify_one per frame); the host thread reads the points.
SRun MeasureHandedReference(KtBench::CEmulatorProcess& emulator, uint64_t frames, unsigned int repetition)
{
    constexpr unsigned int kSlots = 8;
    SRun run;
    if (!emulator.Start(OneSensor(c_handedAddress, frames)))
        return run;
    {
        std::vector<std::vector<unsigned char>> slots(kSlots, std::vector<unsigned char>(KtBench::CBareReceiver::kMaxFrameBytes));
        uint32_t lengths[kSlots] = {};
        std::mutex lock; // guards the counters and ended
        std::condition_variable changed;
        uint64_t received = 0;
        uint64_t taken = 0;
        bool ended = false;
        std::thread receiving([&] {
            pthread_setname_np(pthread_self(), "bare-receive");
            KtBench::CBareReceiver receiver(c_handedAddress, kWaitMs);
            for (uint64_t n = 0; n < kWarmUpFrames + frames; ++n)
            {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] { return received - taken < kSlots; });
                }
                const unsigned int slot = static_cast<unsigned int>(n % kSlots);
                if (!receiver.NextResult(slots[slot].data(), lengths[slot]))
                    break;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    ++received;
                }
                changed.notify_one();
            }
            std::lock_guard<std::mutex> guard(lock);
            ended = true;
            changed.notify_one();
        });
        CWindow window;
        SReferenceCount counted;
        double heights = 0;
        while (counted.results < kWarmUpFrames + frames)
        {
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return taken < received || ended; });
                if (taken == received)
                    break;
            }
            const unsigned int slot = static_cast<unsigned int>(taken % kSlots);
            uint32_t index = 0;
            heights += KtBench::BodyHeights(slots[slot].data(), lengths[slot], index);
            {
                std::lock_guard<std::mutex> guard(lock);
                ++taken;
            }
            changed.notify_one();
            counted.Count(index, run, window);
        }
        if (counted.results == kWarmUpFrames + frames)
            window.Close(frames, run, "handed " + std::to_string(repetition));
        receiving.join();
        run.ok = counted.results == kWarmUpFrames + frames && heights != 0;
    }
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
    printf("%4s %8s %8s %8s %8s %7s %7s %7s %8s %8s %6s %11s\n", "rep", "queue_us", "callb_us", "bare_us",
           "handed_us", "q/bare", "cb/bare", "q/hand", "alloc_q", "alloc_cb", "missed", "queue_high");
    std::vector<SRun> projects, callbacks, references, handed;
    std::vector<double> projectUs, callbackUs, referenceUs, handedUs, ratios, callbackRatios, handedRatios;
    std::vector<double> allocations, callbackAllocations;
    int status = 0;
    for (unsigned int rep = 1; rep <= repetitions; ++rep)
    {
        const SRun project = MeasureProject(emulator, surfaces, blocks, frames, rep);
        const SRun callback = MeasureCallback(emulator, surfaces, blocks, frames, rep);
        const SRun reference = MeasureReference(emulator, frames, rep);
        const SRun twoThreads = MeasureHandedReference(emulator, frames, rep);
        if (!project.ok || !callback.ok || !reference.ok || !twoThreads.ok)
        {
            fprintf(stderr, "repetition %u: the %s run lost frames\n", rep,
                    !project.ok    ? "queue path"
                    : !callback.ok ? "callback path"
                    : !reference.ok ? "bare loop"
                                    : "handed loop");
            status = 1;
            continue;
        }
        projects.push_back(project);
        callbacks.push_back(callback);
        references.push_back(reference);
        handed.push_back(twoThreads);
        projectUs.push_back(project.cpuPerFrameUs);
        callbackUs.push_back(callback.cpuPerFrameUs);
        referenceUs.push_back(reference.cpuPerFrameUs);
        handedUs.push_back(twoThreads.cpuPerFrameUs);
        ratios.push_back(project.cpuPerFrameUs / reference.cpuPerFrameUs);
        callbackRatios.push_back(callback.cpuPerFrameUs / reference.cpuPerFrameUs);
        handedRatios.push_back(project.cpuPerFrameUs / twoThreads.cpuPerFrameUs);
        allocations.push_back(project.allocationsPerFrame);
        callbackAllocations.push_back(callback.allocationsPerFrame);
        printf("%4u %8.2f %8.2f %8.2f %8.2f %7.3f %7.3f %7.3f %8.4f %8.4f %6llu %5llu->%-5llu\n", rep,
               project.cpuPerFrameUs, callback.cpuPerFrameUs, reference.cpuPerFrameUs, twoThreads.cpuPerFrameUs,
               ratios.back(), callbackRatios.back(), handedRatios.back(), project.allocationsPerFrame,
               callback.allocationsPerFrame, project.missed + callback.missed + reference.missed + twoThreads.missed,
               project.queueHighWaterBefore, project.queueHighWaterAfter);
        fflush(stdout);
    }
    if (!ratios.empty())
    {
        printf("\n%-40s %8s %8s %8s\n", "", "min", "median", "max");
        KtBench::PrintSummary("queue path CPU per frame (us)", projectUs);
        KtBench::PrintSummary("callback path CPU per frame (us)", callbackUs);
        KtBench::PrintSummary("bare recv loop CPU per frame (us)", referenceUs);
        KtBench::PrintSummary("handed loop CPU per frame (us)", handedUs);
        KtBench::PrintSummary("queue / bare (target <= 1.5)", ratios);
        KtBench::PrintSummary("callback / bare (target <= 1.2)", callbackRatios);
        KtBench::PrintSummary("queue / handed loop", handedRatios);
        KtBench::PrintSummary("queue path allocations per frame (0)", allocations);
        KtBench::PrintSummary("callback path allocations per frame (0)", callbackAllocations);
        printf("\n");
        PrintThreads("queue path CPU per frame by thread (us, min median max)", projects);
        PrintThreads("callback path CPU per frame by thread (us, min median max)", callbacks);
        PrintThreads("bare loop CPU per frame by thread (us, min median max)", references);
        PrintThreads("handed loop CPU per frame by thread (us, min median max)", handed);
    }
    KtSafeRelease(&blocks);
    KtSafeRelease(&surfaces);
    return status;
}
