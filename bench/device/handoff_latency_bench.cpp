// Latency from a streaming sensor to a host blocked in GetAutoDetectResult, against two
// references, all paced at 1000 per second and measured in the same run. The project's
// latency runs from the emulator's send of a frame (2048 points, layout 0) to the host's
// return with that frame's result. The TCP reference (the target's): a sender thread sends
// frames of the same size over a loopback TCP connection, a receiving thread reads each
// whole and hands it to a sleeping host thread by condition variable; from before the send
// to the host thread's return from its wait. The bare reference: a condition-variable
// hand-off alone, from the producer's time stamp to the sleeping thread's return. Each
// repetition measures all three, one after the other, and prints their p50 and p99 and the
// ratios; the summary gives min / median / max over the repetitions. The device's
// latency is also split at the host time the device stamps on each result when its frame
// is whole: the network and receive loop before it, result building and hand-off after.
// Usage: bench_handoff_latency [repetitions] (default and least 5).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr const char* kTcpReferenceAddress = "127.42.1.2";
// A laser result frame of kPoints as the emulator sends it: framing, time header, count and
// 32-byte points.
constexpr size_t kFrameBytes = 64 + 32 * 2048;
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

// Sends or receives all of length bytes; false when the connection fails.
bool TransferAll(int socket, unsigned char* bytes, size_t length, bool sending)
{
    for (size_t done = 0; done < length;)
    {
        const ssize_t count = sending ? send(socket, bytes + done, length - done, MSG_NOSIGNAL)
                                      : recv(socket, bytes + done, length - done, MSG_WAITALL);
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// The TCP reference: a sender paced at kFramesPerSecond stamps the time, then sends a frame
// of kFrameBytes numbered in its first bytes over loopback TCP; a receiving thread reads each
// frame whole and hands its number to the host thread (this one) through a mutex and a
// condition variable; the host stamps its return from the wait.
bool MeasureTcpHandOff(SLatency& out)
{
    const uint64_t total = kWarmUpFrames + kMeasuredFrames;
    std::vector<std::atomic<long long>> sentNs(total);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    inet_pton(AF_INET, kTcpReferenceAddress, &address.sin_addr);
    socklen_t addressLength = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0)
    {
        if (listener >= 0)
            close(listener);
        return false;
    }
    const int receiving = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout = {kWaitMs / 1000, 0};
    setsockopt(receiving, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const bool connected = connect(receiving, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int sending = connected ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    if (sending < 0)
    {
        close(receiving);
        return false;
    }
    const int on = 1;
    setsockopt(sending, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    std::thread sender([&] {
        std::vector<unsigned char> frame(kFrameBytes, 0x5A);
        Clock::time_point next = Clock::now();
        for (uint64_t i = 0; i < total; ++i)
        {
            next += std::chrono::microseconds(1000000 / kFramesPerSecond);
            std::this_thread::sleep_until(next);
            memcpy(frame.data(), &i, sizeof i);
            sentNs[i] = NowNs();
            if (!TransferAll(sending, frame.data(), frame.size(), true))
                break;
        }
        shutdown(sending, SHUT_WR);
    });
    std::mutex lock; // guards handed and ended
    std::condition_variable changed;
    uint64_t handed = 0;
    bool ended = false;
    uint64_t lastFrame = 0;
    std::thread receiver([&] {
        std::vector<unsigned char> frame(kFrameBytes);
        for (uint64_t i = 0; i < total && TransferAll(receiving, frame.data(), frame.size(), false); ++i)
        {
            uint64_t number = 0;
            memcpy(&number, frame.data(), sizeof number);
            {
                std::lock_guard<std::mutex> guard(lock);
                lastFrame = number;
                ++handed;
            }
            changed.notify_one();
        }
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
        changed.notify_one();
    });
    std::vector<double> latencies;
    latencies.reserve(kMeasuredFrames);
    uint64_t seen = 0;
    while (seen < total)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return handed != seen || ended; });
        if (handed == seen)
            break;
        const long long now = NowNs();
        // A receiver that ran ahead of a late host leaves the older frames unmeasured.
        if (seen + 1 == handed && lastFrame >= kWarmUpFrames && lastFrame < total)
            latencies.push_back(static_cast<double>(now - sentNs[lastFrame]) / 1000.0);
        seen = handed;
    }
    sender.join();
    receiver.join();
    close(sending);
    close(receiving);
    out = Summarise(latencies);
    return seen == total && !latencies.empty();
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
    printf("%4s %10s %10s %10s %10s %10s %10s %8s %8s   %s\n", "rep", "device p50", "device p99", "tcp p50", "tcp p99",
           "bare p50", "bare p99", "p50/tcp", "p99/tcp", "device p50/p99: send to frame whole | frame whole to return");
    std::vector<double> deviceP50, deviceP99, tcpP50, tcpP99, bareP50, bareP99, tcpRatios50, tcpRatios, ratios,
        receivedP99, handedOffP99;
    for (int repetition = 1; repetition <= repetitions; ++repetition)
    {
        SLatency bare;
        SLatency tcp;
        SLatency device;
        SLatency received;
        SLatency handedOff;
        if (!MeasureBareHandOff(bare) || !MeasureTcpHandOff(tcp) || !MeasureDeviceHandOff(device, received, handedOff))
        {
            fprintf(stderr, "repetition %d: a hand-off did not complete\n", repetition);
            return 1;
        }
        printf("%4d %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f   %8.1f / %8.1f | %8.1f / %8.1f\n",
               repetition, device.p50, device.p99, tcp.p50, tcp.p99, bare.p50, bare.p99, device.p50 / tcp.p50,
               device.p99 / tcp.p99, received.p50, received.p99, handedOff.p50, handedOff.p99);
        fflush(stdout);
        deviceP50.push_back(device.p50);
        deviceP99.push_back(device.p99);
        tcpP50.push_back(tcp.p50);
        tcpP99.push_back(tcp.p99);
        bareP50.push_back(bare.p50);
        bareP99.push_back(bare.p99);
        tcpRatios50.push_back(device.p50 / tcp.p50);
        tcpRatios.push_back(device.p99 / tcp.p99);
        ratios.push_back(device.p99 / bare.p99);
        receivedP99.push_back(received.p99);
        handedOffP99.push_back(handedOff.p99);
    }
    printf("\nOver %d repetitions (us) %28s %8s %8s\n", repetitions, "min", "median", "max");
    KtBench::PrintSummary("device p50", deviceP50);
    KtBench::PrintSummary("device p99", deviceP99);
    KtBench::PrintSummary("TCP + hand-off p50", tcpP50);
    KtBench::PrintSummary("TCP + hand-off p99", tcpP99);
    KtBench::PrintSummary("bare hand-off p50", bareP50);
    KtBench::PrintSummary("bare hand-off p99", bareP99);
    KtBench::PrintSummary("device p50 / TCP + hand-off p50", tcpRatios50);
    KtBench::PrintSummary("device p99 / TCP p99 (target 1.1)", tcpRatios);
    KtBench::PrintSummary("device p99 / bare p99", ratios);
    KtBench::PrintSummary("device p99 send to frame whole", receivedP99);
    KtBench::PrintSummary("device p99 frame whole to return", handedOffP99);
    return 0;
}
