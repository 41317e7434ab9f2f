// Streaming through a device: 2048-point laser frames from the emulated sensor, taken with
// GetAutoDetectResult and read in layout 0. Reported against a bare recv loop over the
// same frames in the same run (frames per second and their ratio; both timed from the
// emulator's send of the first frame after warm-up to the consumer's last frame), with the
// latency from the emulator's send to the host's return at 1000 frames per second, and the
// heap allocations per frame of the queued path after warm-up (emulator thread excluded):
// at 1000 frames per second the host keeps up, so that figure is the steady state; in the
// unpaced stream the result backlog grows while the host falls behind, and every frame
// beyond the largest backlog so far brings new pool elements and packet blocks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "KtResultCodes.h"
#include "KtTavixDevice.h"
#include "device/BenchHost.h"
#include "device/KtTavixDeviceFacade.h"
#include "protocol/KtPackageParser.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
std::atomic<unsigned long long> g_allocations(0);
// Set on the emulator's stream thread: its allocations are not the device's.
thread_local bool t_emulatorThread = false;

void CountAllocation()
{
    if (!t_emulatorThread)
        ++g_allocations;
}
}

// The replacements below pair malloc with free; the compiler cannot see that they are the
// global operators themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    CountAllocation();
    void* memory = malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}
void* operator new[](size_t size)
{
    CountAllocation();
    void* memory = malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    CountAllocation();
    return malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    CountAllocation();
    return malloc(size ? size : 1);
}
void operator delete(void* memory) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
void operator delete[](void* memory, size_t) noexcept { free(memory); }

namespace
{
typedef std::chrono::steady_clock Clock;

constexpr unsigned int kPoints = 2048;
constexpr uint64_t kFrames = 4000;
constexpr uint64_t kWarmUpFrames = 500;
constexpr uint64_t kLatencyFrames = 2000;
constexpr unsigned int kWaitMs = 5000;

double g_bareFramesPerSecond = 0;

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// An emulated sensor streaming 2048-point frames at a set rate (0: as fast as it can). It
// notes when it sends the first frame after warm-up, and how many frames the consumer had
// not yet taken when it sent its last one.
struct SSensor
{
    SSensor(const char* address, double framesPerSecond, uint64_t frames)
        : sensor(address), source(kPoints, false), warmedUpNs(0), taken(0), backlogAtLastSend(0)
    {
        SSimDeviceConfig config;
        config.clockVariant = 2;
        config.framesPerSecond = framesPerSecond;
        config.streamFrameLimit = frames;
        config.firstFrameIndex = 0;
        sensor.Start();
        device.reset(new CSimDevice(sensor, config, &source));
        device->Install();
        device->SetFrameSentHook([this, frames](uint64_t frame) {
            t_emulatorThread = true;
            if (frame == kWarmUpFrames)
                warmedUpNs = NowNs();
            if (frame + 1 == frames)
                backlogAtLastSend = static_cast<long long>(frames - taken);
        });
    }
    // Time from the send of the first frame after warm-up to now, in seconds.
    double SecondsSinceWarmUp() const { return static_cast<double>(NowNs() - warmedUpNs) / 1e9; }

    CSimSensor sensor;
    CSimLineSource source;
    std::unique_ptr<CSimDevice> device;
    std::atomic<long long> warmedUpNs;
    std::atomic<uint64_t> taken; // frames the consumer has, counted by the consumer
    std::atomic<long long> backlogAtLastSend;
};

// A device opened on address, streaming laser results.
struct SHost
{
    explicit SHost(const char* address)
    {
        KtCreateMemBlockPool(&memPool);
        KtCreateSurfacePool(&surfacePool);
        IKtDevice* created = nullptr;
        KtCreateTavixDevice(KtBench::SensorInfo(address), surfacePool, memPool, &created);
        device = dynamic_cast<CKtTavixDevice*>(created);
        SKtTavixOpenParam param = {1280, 960, 0, 0};
        ok = device && device->Open(&param) == 0 && device->SwitchDetectType(eDetectLaser, nullptr, 0) == 0;
    }
    ~SHost()
    {
        KtSafeRelease(&device);
        KtSafeRelease(&surfacePool);
        KtSafeRelease(&memPool);
    }
    // Takes one result and reads its points; its frame index, or -1 on failure.
    long long Take()
    {
        IKtDetectResult* result = nullptr;
        int code = KT_E_RESULT_QUEUE_EMPTY;
        for (int attempt = 0; attempt < 3 && code == KT_E_RESULT_QUEUE_EMPTY; ++attempt)
            code = device->GetAutoDetectResult(&result, kWaitMs);
        if (code != 0)
            return -1;
        int count = 0;
        IKtDetectLaserResult* laser = static_cast<IKtDetectLaserResult*>(result);
        const SKtNL3DPosition* points = laser->Get3DResult(eData3DPosition, count);
        benchmark::DoNotOptimize(points);
        const long long frameIndex = count == static_cast<int>(kPoints) ? static_cast<long long>(result->GetFrameIndex()) : -1;
        KtSafeRelease(&result);
        return frameIndex;
    }

    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    CKtTavixDevice* device = nullptr;
    bool ok = false;
};

// Reads frames off a plain socket with a minimal cutter: the reference loop. The time runs
// from the sensor's send of the first frame after warm-up to the last frame, as for the device.
bool BareReceive(SSensor& sensor, const char* address, uint64_t warmUp, uint64_t frames, double& seconds)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target;
    memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    target.sin_port = htons(CSimSensor::kPort);
    inet_pton(AF_INET, address, &target.sin_addr);
    int receiveBuffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    {
        if (fd >= 0)
            close(fd);
        return false;
    }
    SKtCommand start;
    start.group = 8;
    start.item = 7;
    start.action = 3;
    start.uniqueId = 1;
    const uint32_t on = 1;
    std::vector<unsigned char> request;
    CKtPackageParser::AppendFrame(start, &on, sizeof(on), request);
    if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
    {
        close(fd);
        return false;
    }
    std::vector<unsigned char> buffer(8 << 20);
    size_t filled = 0;
    uint64_t streamed = 0;
    while (streamed < warmUp + frames)
    {
        const ssize_t got = recv(fd, buffer.data() + filled, buffer.size() - filled, 0);
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
        size_t offset = 0;
        while (filled - offset >= g_nKtFrameOverhead)
        {
            uint32_t length = 0;
            memcpy(&length, buffer.data() + offset + g_nKtFrameLengthOffset, sizeof(length));
            const size_t frameBytes = static_cast<size_t>(length) + g_nKtFrameOverhead;
            if (filled - offset < frameBytes)
                break;
            uint32_t word = 0;
            memcpy(&word, buffer.data() + offset + g_nKtFrameCommandOffset, sizeof(word));
            if ((word >> 24) == 5)
                ++streamed;
            offset += frameBytes;
        }
        memmove(buffer.data(), buffer.data() + offset, filled - offset);
        filled -= offset;
    }
    seconds = sensor.SecondsSinceWarmUp();
    close(fd);
    return streamed == warmUp + frames;
}

void BM_BareRecvLoop(benchmark::State& state)
{
    for (auto _ : state)
    {
        SSensor sensor("127.42.0.1", 0, kWarmUpFrames + kFrames);
        double seconds = 0;
        if (!BareReceive(sensor, "127.42.0.1", kWarmUpFrames, kFrames, seconds))
        {
            state.SkipWithError("bare receive failed");
            return;
        }
        g_bareFramesPerSecond = static_cast<double>(kFrames) / seconds;
    }
    state.counters["frames_per_second"] = g_bareFramesPerSecond;
}

void BM_DeviceQueuedStream(benchmark::State& state)
{
    double framesPerSecond = 0;
    double allocationsPerFrame = 0;
    double backlog = 0;
    for (auto _ : state)
    {
        SSensor sensor("127.42.0.2", 0, kFrames + kWarmUpFrames);
        SHost host("127.42.0.2");
        if (!host.ok || host.device->StartDetect(0) != 0)
        {
            state.SkipWithError("device did not start");
            return;
        }
        for (uint64_t i = 0; i < kWarmUpFrames; ++i, ++sensor.taken)
            if (host.Take() < 0)
            {
                state.SkipWithError("warm-up frame missing");
                return;
            }
        const unsigned long long allocationsBefore = g_allocations;
        for (uint64_t i = 0; i < kFrames; ++i, ++sensor.taken)
            if (host.Take() < 0)
            {
                state.SkipWithError("frame missing");
                return;
            }
        const double seconds = sensor.SecondsSinceWarmUp();
        allocationsPerFrame = static_cast<double>(g_allocations - allocationsBefore) / kFrames;
        framesPerSecond = static_cast<double>(kFrames) / seconds;
        backlog = static_cast<double>(sensor.backlogAtLastSend);
        host.device->StopDetect();
    }
    state.counters["frames_per_second"] = framesPerSecond;
    state.counters["ratio_to_bare_loop"] = g_bareFramesPerSecond > 0 ? framesPerSecond / g_bareFramesPerSecond : 0;
    state.counters["allocations_per_frame"] = allocationsPerFrame;
    state.counters["backlog_at_last_send"] = backlog;
}

void BM_DeviceLatencyAt1000FramesPerSecond(benchmark::State& state)
{
    std::vector<double> latencies;
    double allocationsPerFrame = 0;
    for (auto _ : state)
    {
        // Send times in steady-clock nanoseconds, by frame number.
        std::vector<std::atomic<long long>> sent(kLatencyFrames);
        SSensor sensor("127.42.0.3", 1000, kLatencyFrames);
        sensor.device->SetFrameSentHook([&sent](uint64_t frame) {
            t_emulatorThread = true;
            if (frame < sent.size())
                sent[frame] = NowNs();
        });
        SHost host("127.42.0.3");
        if (!host.ok || host.device->StartDetect(0) != 0)
        {
            state.SkipWithError("device did not start");
            return;
        }
        latencies.clear();
        latencies.reserve(kLatencyFrames);
        unsigned long long allocationsBefore = 0;
        for (uint64_t i = 0; i < kLatencyFrames; ++i)
        {
            if (i == kWarmUpFrames)
                allocationsBefore = g_allocations;
            const long long frame = host.Take();
            const long long nowNs = NowNs();
            if (frame < 0 || static_cast<uint64_t>(frame) >= sent.size())
            {
                state.SkipWithError("frame missing");
                return;
            }
            latencies.push_back(static_cast<double>(nowNs - sent[static_cast<size_t>(frame)]) / 1000.0);
        }
        allocationsPerFrame = static_cast<double>(g_allocations - allocationsBefore) / (kLatencyFrames - kWarmUpFrames);
        host.device->StopDetect();
        sensor.device->SetFrameSentHook([](uint64_t) { t_emulatorThread = true; });
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["latency_median_us"] = latencies[latencies.size() / 2];
    state.counters["latency_p99_us"] = latencies[latencies.size() * 99 / 100];
    state.counters["allocations_per_frame"] = allocationsPerFrame;
}
}

BENCHMARK(BM_BareRecvLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceQueuedStream)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceLatencyAt1000FramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
