// tavix-soak: drives a device against an emulated sensor with random faults (connection
// cuts during commands and streams, stalls, garbage bytes, silent periods, sensor
// restarts), then runs open/start/take/stop/close cycles, and prints what it saw. The exit
// status is 1 when a call overran its bound, a result had wrong data, or descriptors or
// threads leaked.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KtLaserResult.h"
#include "KtResultCodes.h"
#include "KtTavix.h"
#include "tools/host/ResultPump.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
// A steady clock, so that a change of the system time cannot fake or hide an overrun.
typedef std::chrono::steady_clock Clock;

// Bounds a call must keep: the command limit set below plus the connect limit and a margin
// for a loaded machine.
constexpr unsigned int kCommandLimitMs = 2000;
// 2000 + 3000 + 2000 = 7000 ms.
constexpr unsigned int kCallBoundMs = kCommandLimitMs + 3000 + 2000;
// A stream must be running again this long after a cut.
constexpr unsigned int kRecoveryBoundMs = 10000;
// Points of every frame of the emulator's default line source.
constexpr int kPointsPerFrame = 64;
constexpr unsigned int kQueueLimit = 200;
// Cuts and cycles run before the measurements start: the recovery thread, the pools and
// the result queue reach their steady size.
constexpr unsigned long kWarmUp = 5;

// One snapshot of the process. Two of them are compared around each measured phase; a value of -1
// means it could not be read.
struct SResources
{
    long fds = 0;
    long threads = 0;
    long rssKiB = 0;
};

// Counts the entries of /proc/self/fd, where Linux lists one per open descriptor. With descriptors
// 0, 1 and 2 open the loop sees six entries, and the result is 3.
long CountFds()
{
    long count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (readdir(dir))
        ++count;
    closedir(dir);
    return count - 3; // ".", ".." and the directory's own descriptor
}

// The name must include the colon. atol skips the blanks after it and stops at the unit, so
// "VmRSS:    5120 kB" gives 5120.
long StatusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, length, name) == 0)
            return std::atol(line.c_str() + length);
    return -1;
}

SResources Measure()
{
    SResources now;
    now.fds = CountFds();
    now.threads = StatusField("Threads:");
    now.rssKiB = StatusField("VmRSS:");
    return now;
}

// Counts work statuses and lets the soak wait for a restored stream.
class CSoakNotify : public IKtDeviceNotify
{
public:
    // Wakes the waiter on every status, but only a restored stream raises the count; the waiter's
    // predicate sorts out the rest.
    void OnNotify(IKtDevice*, EKtDeviceWorkStatus status) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (status == eDeviceRecoveryRestored)
            ++m_restored;
        m_changed.notify_all();
    }
    unsigned long Restored()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_restored;
    }
    // The count is a running total, not a number of new events, so callers read Restored() before
    // they cause a cut. Returns false when the time runs out first.
    bool WaitForRestored(unsigned long count, unsigned int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_restored >= count; });
    }

private:
    std::mutex m_lock; // guards m_restored
    std::condition_variable m_changed;
    unsigned long m_restored = 0;
};

// Totals over the whole life of a CSoak, never reset; main subtracts snapshots to get the figures
// of one phase. A stream that fails to recover in time is counted under overruns.
struct SCounts
{
    unsigned long cuts = 0;
    unsigned long faults = 0;
    unsigned long commands = 0;
    unsigned long overruns = 0;
    unsigned long recovered = 0;
    unsigned long results = 0;
    unsigned long wrongResults = 0;
};

class CSoak
{
public:
    CSoak(const std::string& address, unsigned int seed) : m_address(address), m_random(seed) {}
    ~CSoak()
    {
        // Detach the notifier before its reference goes, and release the device while the emulated
        // sensor and the pools it was created with still exist. The null check covers a Start that
        // failed early.
        if (m_device)
            m_device->SetNotify(nullptr);
        KtSafeRelease(&m_device);
        KtSafeRelease(&m_notify);
        m_simDevice.reset();
        m_sensor.reset();
        KtSafeRelease(&m_surfacePool);
        KtSafeRelease(&m_memPool);
    }

    // On false, whatever was already created stays in the members and is cleaned up by the
    // destructor.
    bool Start()
    {
        if (!KtCreateMemBlockPool(&m_memPool) || !KtCreateSurfacePool(&m_surfacePool))
            return false;
        m_sensor.reset(new CSimSensor(m_address));
        if (!m_sensor->Start())
            return false;
        SSimDeviceConfig config;
        // A frame every 2 ms, so with one result per frame kQueueLimit is filled in 0.4 s when
        // nobody takes results.
        config.framesPerSecond = 500;
        // The emulated device works on *m_sensor by reference, which is why the destructor resets
        // it before the sensor.
        m_simDevice.reset(new CSimDevice(*m_sensor, config));
        m_simDevice->Install();
        SKtNLTavixDeviceInfoEx info;
        memset(&info, 0, sizeof(info));
        info.size = sizeof(info);
        info.deviceType = 1;
        _ktstrcpy(info.ip, sizeof(info.ip), m_address.c_str());
        _ktstrcpy(info.deviceId, sizeof(info.deviceId), "SOAK");
        info.protocolVersion = 3;
        info.hardwareFlags = 0x110;
        info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
        IKtDevice* device = nullptr;
        if (!KtCreateTavixDevice(info, m_surfacePool, m_memPool, &device))
            return false;
        // The cast adds no reference: m_device takes over the one received from the creation call.
        m_device = dynamic_cast<IKtTavixDevice*>(device);
        m_notify = new CSoakNotify();
        m_device->SetNotify(m_notify);
        KtSetDeviceCommandTimeout(m_device, kCommandLimitMs);
        // A short queue reaches its plateau within the warm-up, so that growth shows.
        KtSetResultQueueLimit(m_device, kQueueLimit);
        // The fault phase depends on this: _AwaitRecovery waits for the device to restore the
        // stream by itself, as nothing here reconnects it.
        KtEnableStreamRecovery(m_device, true);
        return true;
    }

    // Faults until cuts connections were cut in all (counted since the start).
    void RunFaults(unsigned long cuts)
    {
        // Each call opens the device anew and closes it at the end, so the warm-up and the
        // measured run follow the same path.
        if (!_Open() || !_StartStream())
            return;
        // Only the first three cases raise cuts. As the count is cumulative, a call with 5 and
        // then one with 1005 makes 1000 further cuts.
        while (m_counts.cuts < cuts)
        {
            // Cuts and other faults are equally likely, so N cuts come with roughly N other
            // faults. The seed fixes their order.
            switch (m_random() % 6)
            {
            case 0: _CutWhileStreaming(false); break;
            case 1: _CutWhileStreaming(true); break;
            case 2: _CutDuringCommand(); break;
            case 3: _Stall(); break;
            case 4: _Garbage(); break;
            default: _Silence(); break;
            }
            // Checks that the stream still delivers correct data after the fault just made.
            _TakeResults(3);
        }
        _Timed([&] { return m_device->StopDetect(); }, kCallBoundMs);
        m_device->Close();
    }

    // Open, start, take results, stop and close, cycles times on the same device.
    void RunCycles(unsigned long cycles)
    {
        for (unsigned long cycle = 0; cycle < cycles; ++cycle)
        {
            if (!_Open() || !_StartStream())
                continue;
            // Taking results before the stop makes the cycle cover a stream that really ran, not
            // just the commands.
            _TakeResults(3);
            _Timed([&] { return m_device->StopDetect(); }, kCallBoundMs);
            m_device->Close();
        }
    }

    const SCounts& Counts() const { return m_counts; }

private:
    bool _Open()
    {
        SKtTavixOpenParam param = {640, 480, 0, 0};
        return _Timed([&] { return m_device->Open(&param); }, kCallBoundMs) == KT_OK;
    }

    bool _StartStream()
    {
        // The detect type is chosen before the start, and a refusal skips the start, so true means
        // both calls returned KT_OK.
        if (_Timed([&] { return m_device->SwitchDetectType(eDetectLaser, nullptr, 0); }, kCallBoundMs) != KT_OK)
            return false;
        return _Timed([&] { return m_device->StartDetect(0); }, kCallBoundMs) == KT_OK;
    }

    // Runs one call and counts it, and an overrun when it took longer than boundMs.
    int _Timed(const std::function<int()>& call, unsigned int boundMs)
    {
        // The call runs on this thread and is measured once it returns; nothing here interrupts a
        // slow one.
        const Clock::time_point start = Clock::now();
        const int result = call();
        ++m_counts.commands;
        if (Clock::now() - start > std::chrono::milliseconds(boundMs))
            ++m_counts.overruns;
        return result;
    }

    void _TakeResults(int count)
    {
        for (int taken = 0; taken < count; ++taken)
        {
            IKtDetectResult* result = nullptr;
            const int code = _Timed(
                [&] {
                    CResultPump pump(m_device, nullptr, Clock::now() + std::chrono::milliseconds(1000));
                    int waited = KT_OK;
                    EPumpEvent event = EPumpEvent::eIdle;
                    while (event == EPumpEvent::eIdle)
                        event = pump.Next(&result, &waited);
                    return event == EPumpEvent::eResult ? KT_OK : event == EPumpEvent::eDeadline ? KT_E_TIMEOUT : waited;
                },
                1000 + 2000);
            if (code != KT_OK)
                continue;
            ++m_counts.results;
            IKtDetectLaserResult* laser = dynamic_cast<IKtDetectLaserResult*>(result);
            int points = 0;
            if (!laser || !laser->Get3DResult(eData3DPosition, points) || points != kPointsPerFrame)
                ++m_counts.wrongResults;
            KtSafeRelease(&result);
        }
    }

    void _AwaitRecovery(unsigned long restoredBefore)
    {
        // With 7 restorations seen before the cut, this waits up to 10 s for the eighth.
        if (m_notify->WaitForRestored(restoredBefore + 1, kRecoveryBoundMs))
            ++m_counts.recovered;
        else
            ++m_counts.overruns;
    }

    void _CutWhileStreaming(bool restart)
    {
        // Read before the cut: a fast recovery could otherwise be counted already, and the wait
        // would then look for one more that never comes.
        const unsigned long restored = m_notify->Restored();
        if (restart)
            m_simDevice->Restart();
        else
            m_sensor->DropClient();
        ++m_counts.cuts;
        _AwaitRecovery(restored);
    }

    // A command in flight when the connection goes: it ends within its bound, and the
    // stream comes back.
    void _CutDuringCommand()
    {
        SSimScript slow;
        // The answer is held back 20 to 69 ms and the cut falls after 0 to 39 ms. With 60 and 10
        // the command is still waiting when the connection goes; with 20 and 35 the answer may
        // win.
        slow.delayMs = 20 + m_random() % 50;
        m_sensor->SetScript(1, 12, 2, slow);
        const unsigned long restored = m_notify->Restored();
        std::thread cutter([&] {
            // Drawn on the cutter thread. The generator has no lock, so the main thread must not
            // draw from it until the join.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_random() % 40));
            m_sensor->DropClient();
        });
        // The result is ignored, because the command may succeed or fail depending on who wins;
        // only its duration is judged.
        _Timed([&] { return m_device->ExecuteCmd(eCmdGetSysStatus, nullptr, 0, true, 0xFFFFFFFFu); },
               kCallBoundMs);
        // After the join the cut has certainly been made, so it can be counted and its recovery
        // awaited.
        cutter.join();
        // A default script under the same three numbers replaces the slow one, so that later
        // commands are not delayed.
        m_sensor->SetScript(1, 12, 2, SSimScript());
        ++m_counts.cuts;
        _AwaitRecovery(restored);
    }

    // The sensor answers later than the caller waits.
    void _Stall()
    {
        SSimScript slow;
        // The caller waits 100 ms, so it should give up about 200 ms before the answer is sent.
        // The call may take up to 2100 ms before it is an overrun.
        slow.delayMs = 300;
        m_sensor->SetScript(1, 12, 2, slow);
        _Timed([&] { return m_device->ExecuteCmd(eCmdGetSysStatus, nullptr, 0, true, 100); }, 100 + 2000);
        m_sensor->SetScript(1, 12, 2, SSimScript());
        ++m_counts.faults;
    }

    // Bytes that are no frame: the receiver finds the next frame and the stream goes on.
    void _Garbage()
    {
        // Between 1 and 200 bytes, never none.
        std::vector<unsigned char> junk(1 + m_random() % 200);
        for (unsigned char& byte : junk)
            byte = static_cast<unsigned char>(m_random());
        // No recovery is awaited, since the connection is not cut; the _TakeResults that follows
        // in RunFaults shows whether the stream went on.
        m_sensor->SendRaw(junk);
        ++m_counts.faults;
    }

    // A command the sensor never answers.
    void _Silence()
    {
        SSimScript silent;
        silent.silent = true;
        m_sensor->SetScript(1, 12, 2, silent);
        // With no answer coming, the call has to end through its own 200 ms limit; beyond 2200 ms
        // it is an overrun.
        _Timed([&] { return m_device->ExecuteCmd(eCmdGetSysStatus, nullptr, 0, true, 200); }, 200 + 2000);
        m_sensor->SetScript(1, 12, 2, SSimScript());
        ++m_counts.faults;
    }

    std::string m_address;
    std::mt19937 m_random;
    IKtRandomMemBlockPool* m_memPool = nullptr; // one reference
    IKtSurfacePool* m_surfacePool = nullptr;    // one reference
    std::unique_ptr<CSimSensor> m_sensor;
    std::unique_ptr<CSimDevice> m_simDevice;
    IKtTavixDevice* m_device = nullptr; // one reference
    CSoakNotify* m_notify = nullptr;    // one reference
    SCounts m_counts;
};

void PrintResources(const char* label, const SResources& start, const SResources& end)
{
    printf("%s fds %ld -> %ld, threads %ld -> %ld, RSS %ld -> %ld KiB\n", label, start.fds, end.fds, start.threads,
           end.threads, start.rssKiB, end.rssKiB);
}

unsigned long Argument(int argc, char** argv, const char* name, unsigned long fallback)
{
    // The bound leaves room for a value, so a name given as the last argument is ignored and the
    // fallback is used. The first match wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], name) == 0)
            return std::strtoul(argv[i + 1], nullptr, 10);
    return fallback;
}

std::string TextArgument(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}
}

int main(int argc, char** argv)
{
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
    {
        printf("Usage: tavix-soak [--cuts N] [--cycles N] [--address IPv4] [--seed N]\n"
               "Faults against an emulated sensor until N cuts, then N open/stream/close cycles.\n"
               "Exit status: 0 targets met; 1 an overrun, a wrong result or a leak.\n");
        return 0;
    }
    const unsigned long cuts = Argument(argc, argv, "--cuts", 1000);
    const unsigned long cycles = Argument(argc, argv, "--cycles", 1000);
    const unsigned int seed = static_cast<unsigned int>(Argument(argc, argv, "--seed", 1));
    const std::string address = TextArgument(argc, argv, "--address", "127.61.200.1");
    KtLogUtils::SetLogLevel(0);

    // Declared outside the block below, so that the verdict can be formed after the soak object is
    // gone.
    bool leaked = false;
    SCounts faults;
    SCounts cycleCounts;
    {
        CSoak soak(address, seed);
        if (!soak.Start())
        {
            fprintf(stderr, "tavix-soak: cannot start the emulated sensor on %s\n", address.c_str());
            return 1;
        }
        // Settles threads, pools and queue before the first snapshot, so their one-time growth is
        // not taken for a leak.
        soak.RunFaults(kWarmUp);
        const SResources faultStart = Measure();
        // The target includes the warm-up cuts already counted, which leaves the requested number
        // for the measured run.
        soak.RunFaults(kWarmUp + cuts);
        const SResources faultEnd = Measure();
        // A copy, not a reference, because the counters keep rising during the cycles.
        faults = soak.Counts();
        soak.RunCycles(kWarmUp);
        const SResources cycleStart = Measure();
        soak.RunCycles(cycles);
        const SResources cycleEnd = Measure();
        // Still totals since the start, so the differences printed below also include the calls of
        // the warm-up cycles.
        cycleCounts = soak.Counts();

        printf("faults: cuts %lu, other faults %lu, calls %lu, overruns %lu, streams recovered %lu, results %lu, "
               "wrong results %lu\n",
               faults.cuts, faults.faults, faults.commands, faults.overruns, faults.recovered, faults.results,
               faults.wrongResults);
        PrintResources("faults:", faultStart, faultEnd);
        printf("cycles: %lu, calls %lu, overruns %lu, results %lu, wrong results %lu\n", cycles,
               cycleCounts.commands - faults.commands, cycleCounts.overruns - faults.overruns,
               cycleCounts.results - faults.results, cycleCounts.wrongResults - faults.wrongResults);
        PrintResources("cycles:", cycleStart, cycleEnd);
        // A single extra descriptor or thread is enough. Memory is printed but not judged.
        leaked = faultEnd.fds > faultStart.fds || faultEnd.threads > faultStart.threads ||
                 cycleEnd.fds > cycleStart.fds || cycleEnd.threads > cycleStart.threads;
    }
    // cycleCounts contains the fault phase too, so these two tests cover the whole run.
    const bool failed = cycleCounts.overruns > 0 || cycleCounts.wrongResults > 0 || leaked;
    printf("%s\n", failed ? "soak FAILED" : "soak passed");
    return failed ? 1 : 0;
}
