// Recording a stream: 2048-point laser frames from the emulated sensor, taken by the host
// while the frame tap queues every result packet for a recording writer on its own thread.
// Reported against the same stream without recording in the same run: frames per second of
// both and their ratio (time per stream of 2000 frames, recorded / plain), and the frames
// the writer dropped because the disk did not keep up, unpaced and at 1000 frames per second.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "KtResultCodes.h"
#include "KtStreamStats.h"
#include "KtTavixDevice.h"
#include "tools/host/record/RecordWriter.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
// The sensor's limit per start and the count that Stream waits for both come from this value, so
// the two ends agree on where a stream stops. The title in main spells out 2000 and has to be
// changed along with it.
constexpr unsigned int kFrames = 2000;
constexpr unsigned int kPoints = 2048;
constexpr unsigned int kWaitMs = 5000;

// Queues each result packet the device receives for the writer.
class CRecordTap : public IKtFrameTap
{
public:
    explicit CRecordTap(CRecordWriter& writer) : m_writer(writer) {}
    void OnFrame(const unsigned char* frame, unsigned int length, unsigned long long hostTime) override
    {
        uint32_t word = 0;
        memcpy(&word, frame + 8, sizeof word);
        // The constant works out to 0x05040006. A packet with any other word at byte 8 never
        // reaches the writer.
        if (word == ((5u << 24) | (4u << 16) | 6u))
            m_writer.Append(frame, length, hostTime);
    }

private:
    CRecordWriter& m_writer; // not owned
};

// An emulated sensor streaming kFrames frames per start at framesPerSecond (0: unpaced)
// and an open device on it.
struct SStreamRig
{
    SStreamRig(const std::string& address, double framesPerSecond)
        : sensor(address), source(kPoints, false), device(nullptr)
    {
        SSimDeviceConfig config;
        config.clockVariant = 1;
        config.framesPerSecond = framesPerSecond;
        config.ticksPerFrame = 50000;
        config.streamFrameLimit = kFrames;
        simDevice.reset(new CSimDevice(sensor, config, &source));
        simDevice->Install();
        // The steps run in order and stop at the first that fails. Leaving device null is how the
        // constructor reports failure, and RunStreams tests for that before it streams.
        if (!sensor.Start() || !KtCreateMemBlockPool(&memPool) || !KtCreateSurfacePool(&surfacePool))
            return;
        SKtNLTavixDeviceInfoEx info;
        memset(&info, 0, sizeof info);
        info.size = sizeof info;
        info.deviceType = 1;
        info.protocolVersion = 3;
        info.hardwareFlags = 0x111;
        // Derived from hardwareFlags, so it has to follow the line that sets them.
        info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
        _ktstrcpy(info.ip, sizeof info.ip, address.c_str());
        IKtDevice* created = nullptr;
        if (!KtCreateTavixDevice(info, surfacePool, memPool, &created))
            return;
        device = static_cast<IKtTavixDevice*>(created);
        SKtTavixOpenParam param = {1280, 960, 0, 7};
        if (device->Open(&param) != KT_OK || device->SwitchDetectType(eDetectLaser, nullptr, 0) != KT_OK)
            KtSafeRelease(&device);
    }
    ~SStreamRig()
    {
        // The device goes first, while the emulated sensor is still running, and the pools it was
        // created with go last.
        if (device)
            device->Close();
        KtSafeRelease(&device);
        simDevice.reset();
        sensor.Stop();
        KtSafeRelease(&surfacePool);
        KtSafeRelease(&memPool);
    }

    // One stream of kFrames frames, each taken and read by the host; false when it fails.
    bool Stream()
    {
        if (device->StartDetect(0) != KT_OK)
            return false;
        unsigned int taken = 0;
        int failures = 0;
        while (taken < kFrames && failures < 3)
        {
            IKtDetectResult* result = nullptr;
            const int code = device->GetAutoDetectResult(&result, kWaitMs);
            if (code != KT_OK)
            {
                // An empty queue is not a failure: the loop just asks again. Any other error
                // counts, and the third ends the stream; frames taken in between do not reset the
                // count.
                failures += code == KT_E_RESULT_QUEUE_EMPTY ? 0 : 1;
                continue;
            }
            int count = 0;
            // The laser result decodes lazily, so asking for the positions is what makes the host
            // pay for decoding. DoNotOptimize keeps the unused answer from being optimised away.
            // The cast relies on the laser type chosen in the constructor.
            benchmark::DoNotOptimize(static_cast<IKtDetectLaserResult*>(result)->Get3DResult(eData3DPosition, count));
            KtSafeRelease(&result);
            ++taken;
        }
        // StopDetect stands first so that it also runs after a stream that was cut short.
        return device->StopDetect() == KT_OK && taken == kFrames;
    }

    // simDevice is built from sensor and source, so both are declared before it.
    CSimSensor sensor;
    CSimLineSource source;
    std::unique_ptr<CSimDevice> simDevice;
    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    IKtTavixDevice* device;
};

std::string TempRecording()
{
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps benchmark processes running at the same time apart. With TMPDIR unset
    // or empty and process id 42 the path is /tmp/kt_record_bench_42.ktrec.
    return std::string(dir && *dir ? dir : "/tmp") + "/kt_record_bench_" + std::to_string(getpid()) + ".ktrec";
}

void RunStreams(benchmark::State& state, double framesPerSecond, bool record, const char* address)
{
    // Built outside the measured loop, so opening the device is not part of the time per stream.
    SStreamRig rig(address, framesPerSecond);
    if (!rig.device)
    {
        state.SkipWithError("no device on the emulated sensor");
        return;
    }
    const std::string path = TempRecording();
    CRecordWriter writer;
    CRecordTap tap(writer);
    std::string error;
    if (record)
    {
        SRecordHeader header;
        header.description = *rig.device->GetDeviceInfo();
        if (!writer.Open(path, header, error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        // Set only once the writer is open, so no frame is appended before that.
        KtSetFrameTap(rig.device, &tap);
    }
    uint64_t streams = 0;
    for (auto _ : state)
    {
        if (!rig.Stream())
        {
            state.SkipWithError("the stream failed");
            break;
        }
        ++streams;
    }
    // The tap has to be off before the writer is closed, and before tap and writer go out of
    // scope, which happens while the rig still holds the device.
    KtSetFrameTap(rig.device, nullptr);
    if (record)
    {
        writer.Close(error);
        std::remove(path.c_str());
        state.counters["dropped"] = static_cast<double>(writer.GetDropped());
        state.counters["written"] = static_cast<double>(writer.GetWritten());
        state.counters["queue_high"] = static_cast<double>(writer.GetQueueHighWater());
    }
    // Only completed streams count. kIsRate divides by the elapsed time: 5 streams are 10000
    // frames, and over 4 seconds that gives 2500.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(streams * kFrames), benchmark::Counter::kIsRate);
}

void BM_StreamPlain(benchmark::State& state)
{
    RunStreams(state, 0, false, "127.16.9.1");
}
void BM_StreamRecorded(benchmark::State& state)
{
    RunStreams(state, 0, true, "127.16.9.2");
}
void BM_Stream1kHzPlain(benchmark::State& state)
{
    RunStreams(state, 1000, false, "127.16.9.3");
}
void BM_Stream1kHzRecorded(benchmark::State& state)
{
    RunStreams(state, 1000, true, "127.16.9.4");
}
} // namespace

// Real time is used because much of the work runs on threads other than the one being measured.
BENCHMARK(BM_StreamPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StreamRecorded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// At 1000 frames per second a stream of 2000 frames takes about 2 seconds, so two iterations
// already need about 4.
BENCHMARK(BM_Stream1kHzPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Stream1kHzRecorded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    // The library builds these names from the registrations above, so a changed iteration count or
    // time setting has to be repeated here.
    return KtBench::RunWithRatios(argc, argv, "Time per stream of 2000 frames, recorded / plain (1.0: recording costs nothing):",
                                  {{"BM_StreamRecorded/iterations:5/real_time", "BM_StreamPlain/iterations:5/real_time"},
                                   {"BM_Stream1kHzRecorded/iterations:2/real_time",
                                    "BM_Stream1kHzPlain/iterations:2/real_time"}});
}
