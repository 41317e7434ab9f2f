// Latency from a streaming sensor to a host blocked in GetAutoDetectResult, against a bare
// condition-variable hand-off to a sleeping thread, both paced at 1000 per second and
// measured in the same run. The project's latency runs from the emulator's send of a frame
// (2048 points, layout 0) to the host's return with that frame's result; the reference's
// from the producer's time stamp to the sleeping thread's return from its wait. Each
// repetition measures both, one after the other, and prints their p50 and p99 and the ratio
// of the p99s; the summary gives min / median / max over the repetitions. The device's
// latency is also split at the host time the device stamps on each result when its frame
// is whole: the network and receive loop before it, result building and hand-off after.
// Usage: bench_handoff_latency [repetitions] (default and least 5).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "KtStreamStats.h"
#include "device/BenchHost.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimDeviceSource.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
typedef std::chrono::steady_clock Clock;

constexpr const char* kAddress = "127.42.1.1";
constexpr unsigned int kPoints = 2048;
constexpr unsigned int kFramesPerSecond = 1000;
constexpr uint64_t kWarmUpFrames = 200;
constexpr uint64_t kMeasuredFrames = 2000;
constexpr unsigned int kWaitMs = 5000;
constexpr int kLeastRepetitions = 5;

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// p50 and p99 of one measurement, in microseconds.
struct SLatency
{
    double p50 = 0;
    double p99 = 0;
};

SLatency Summarise(std::vector<double> microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    SLatency latency;
    latency.p50 = KtBench::Percentile(microseconds, 0.50);
    latency.p99 = KtBench::Percentile(microseconds, 0.99);
    return latency;
}

// The reference: a producer paced at kFramesPerSecond stamps the time, sets a value under a
// mutex and notifies; the consumer sleeps in the condition variable until it changes.
bool MeasureBareHandOff(SLatency& out)
{
    std::mutex lock; // guards sequence and stampNs
    std::condition_variable changed;
    uint64_t sequence = 0;
    long long stampNs = 0;
    const uint64_t total = kWarmUpFrames + kMeasuredFrames;
    std::thread producer([&] {
        Clock::time_point next = Clock::now();
        for (uint64_t i = 0; i < total; ++i)
        {
            next += std::chrono::microseconds(1000000 / kFramesPerSecond);
            std::this_thread::sleep_until(next);
            const long long now = NowNs();
            {
                std::lock_guard<std::mutex> guard(lock);
                stampNs = now;
                ++sequence;
            }
            changed.notify_one();
        }
    });
    std::vector<double> latencies;
    latencies.reserve(kMeasuredFrames);
    uint64_t seen = 0;
    bool complete = true;
    while (seen < total)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return sequence != seen; }))
        {
            complete = false;
            break;
        }
        const long long now = NowNs();
        // A producer that ran ahead of a late consumer leaves the older values unmeasured.
        if (seen + 1 == sequence && sequence > kWarmUpFrames)
            latencies.push_back(static_cast<double>(now - stampNs) / 1000.0);
        seen = sequence;
    }
    producer.join();
    out = Summarise(latencies);
    return complete && !latencies.empty();
}

// The project: an emulated sensor on kAddress streams 2048-point laser lines at
// kFramesPerSecond, stamping each frame right before it sends it; the host waits in
// GetAutoDetectResult and stamps its return.
bool MeasureDeviceHandOff(SLatency& out, SLatency& received, SLatency& handedOff)
{
    const uint64_t total = kWarmUpFrames + kMeasuredFrames;
    std::vector<std::atomic<long long>> sentNs(total);
    CSimSensor sensor(kAddress);
    CSimLineSource source(kPoints, false);
    SSimDeviceConfig config;
    config.clockVariant = 2;
    config.framesPerSecond = kFramesPerSecond;
    config.streamFrameLimit = total;
    config.firstFrameIndex = 0;
    if (!sensor.Start())
        return false;
    CSimDevice simDevice(sensor, config, &source);
    simDevice.Install();
    simDevice.SetFrameSentHook([&sentNs](uint64_t frame) {
        if (frame < sentNs.size())
            sentNs[frame] = NowNs();
    });

    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    KtCreateMemBlockPool(&memPool);
    KtCreateSurfacePool(&surfacePool);
    std::unique_ptr<KtBench::CHost> host(new KtBench::CHost(kAddress, surfacePool, memPool));
    IKtTavixDevice* device = host->Device();
    bool ok = host->Ready();
    std::vector<double> latencies;
    std::vector<double> untilReceived;
    std::vector<double> sinceReceived;
    latencies.reserve(kMeasuredFrames);
    untilReceived.reserve(kMeasuredFrames);
    sinceReceived.reserve(kMeasuredFrames);
    for (uint64_t i = 0; ok && i < total; ++i)
    {
        IKtDetectResult* result = nullptr;
        ok = device->GetAutoDetectResult(&result, kWaitMs) == 0;
        const long long now = NowNs();
        if (!ok)
            break;
        const unsigned long long frame = result->GetFrameIndex();
        unsigned long long receivedNs = 0;
        ok = frame < total && KtGetResultHostTime(result, &receivedNs) == 0;
        KtSafeRelease(&result);
        if (ok && frame >= kWarmUpFrames)
        {
            const long long sent = sentNs[frame];
            latencies.push_back(static_cast<double>(now - sent) / 1000.0);
            untilReceived.push_back(static_cast<double>(static_cast<long long>(receivedNs) - sent) / 1000.0);
            sinceReceived.push_back(static_cast<double>(now - static_cast<long long>(receivedNs)) / 1000.0);
        }
    }
    host.reset();
    simDevice.SetFrameSentHook(nullptr);
    KtSafeRelease(&surfacePool);
    KtSafeRelease(&memPool);
    sensor.Stop();
    out = Summarise(latencies);
    received = Summarise(untilReceived);
    handedOff = Summarise(sinceReceived);
    return ok && !latencies.empty();
}
}

int main(int argc, char** argv)
{
    const int repetitions = std::max(argc > 1 ? atoi(argv[1]) : 0, kLeastRepetitions);
    printf("Hand-off latency at %u per second, %u points, layout 0 (microseconds)\n", kFramesPerSecond, kPoints);
    printf("%4s %12s %12s %12s %12s %10s   %s\n", "rep", "device p50", "device p99", "bare p50", "bare p99",
           "p99 ratio", "device p50/p99: send to frame whole | frame whole to return");
    std::vector<double> deviceP50, deviceP99, bareP50, bareP99, ratios, receivedP99, handedOffP99;
    for (int repetition = 1; repetition <= repetitions; ++repetition)
    {
        SLatency bare;
        SLatency device;
        SLatency received;
        SLatency handedOff;
        if (!MeasureBareHandOff(bare) || !MeasureDeviceHandOff(device, received, handedOff))
        {
            fprintf(stderr, "repetition %d: a hand-off did not complete\n", repetition);
            return 1;
        }
        printf("%4d %12.1f %12.1f %12.1f %12.1f %10.2f   %8.1f / %8.1f | %8.1f / %8.1f\n", repetition, device.p50,
               device.p99, bare.p50, bare.p99, device.p99 / bare.p99, received.p50, received.p99, handedOff.p50,
               handedOff.p99);
        fflush(stdout);
        deviceP50.push_back(device.p50);
        deviceP99.push_back(device.p99);
        bareP50.push_back(bare.p50);
        bareP99.push_back(bare.p99);
        ratios.push_back(device.p99 / bare.p99);
        receivedP99.push_back(received.p99);
        handedOffP99.push_back(handedOff.p99);
    }
    printf("\nOver %d repetitions (us) %28s %8s %8s\n", repetitions, "min", "median", "max");
    KtBench::PrintSummary("device p50", deviceP50);
    KtBench::PrintSummary("device p99", deviceP99);
    KtBench::PrintSummary("bare hand-off p50", bareP50);
    KtBench::PrintSummary("bare hand-off p99", bareP99);
    KtBench::PrintSummary("device p99 / bare p99 (target 2)", ratios);
    KtBench::PrintSummary("device p99 send to frame whole", receivedP99);
    KtBench::PrintSummary("device p99 frame whole to return", handedOffP99);
    return 0;
}
