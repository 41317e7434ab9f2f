// How long a device search takes beyond its quiet period. The process moves into a
// private network namespace of its own (loopback only) before anything broadcasts;
// the emulated sensors answer there. Reported against a reference measured in the
// same run: a plain wait of the quiet period.
#include <benchmark/benchmark.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KtDeviceEnumrator.h"
#include "discovery/KtUDPDeviceFinder.h"
#include "tools/sim/lib/SimDiscoveryResponder.h"

namespace
{
typedef std::chrono::steady_clock Clock;

const int kReferenceRounds = 3;
const int kSensors = 4;

// Empty when the process is in a namespace of its own; otherwise why not.
std::string g_namespaceError = "not attempted";

// Gives the inode of the process's network namespace, which is its identity: two reads that differ
// mean two namespaces. Zero stands for a failed stat.
ino_t NamespaceInode()
{
    struct stat info;
    return stat("/proc/self/ns/net", &info) == 0 ? info.st_ino : 0;
}

// Returns an empty string on success and otherwise the reason, which main keeps in
// g_namespaceError. It counts the move as done only when the namespace inode has changed and lo is
// up.
std::string EnterPrivateNamespace()
{
    if (geteuid() != 0)
        return "not running as root";
    const ino_t before = NamespaceInode();
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
    // A zero first reading gives nothing to compare with, so it is treated as a failed move even
    // though unshare succeeded.
    if (before == 0 || NamespaceInode() == before)
        return "the namespace did not change";
    // A new network namespace starts with its loopback interface down, so 127.x.x.x would be
    // unreachable. The socket carries no traffic; it is only a handle for the interface ioctls.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request;
    memset(&request, 0, sizeof(request));
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // The flags were read first so that the two bits are added to those already set. If that read
    // failed, up is false and the write below is never issued.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        close(fd);
    return up ? std::string() : "cannot bring lo up";
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The reference: waiting out the quiet period and nothing else.
double QuietPeriodReference()
{
    double total = 0;
    for (int i = 0; i < kReferenceRounds; ++i)
    {
        // sleep_for may wake late, and that lateness stays in the reference, so a search is
        // compared with a real wait rather than with the nominal figure.
        const Clock::time_point begin = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(g_nKtDiscoveryQuietMs));
        total += Seconds(Clock::now() - begin);
    }
    return total / kReferenceRounds;
}

// Starts the given number of emulated sensors, times whole searches and fails the run unless each
// search finds exactly that many devices. Zero sensors is a valid case.
void RunSearches(benchmark::State& state, int sensors)
{
    // This check comes before any responder or enumerator exists, so nothing is broadcast on the
    // host's own network when the namespace is not private.
    if (!g_namespaceError.empty())
    {
        state.SkipWithError(("needs a private network namespace: " + g_namespaceError).c_str());
        return;
    }
    // Owns the responders until the function returns, so they outlive every search in the loop and
    // are destroyed on the early returns too.
    std::vector<std::unique_ptr<CSimDiscoveryResponder>> responders;
    for (int i = 0; i < sensors; ++i)
    {
        SSimDiscoveryConfig config;
        config.listenAddress = "127.0.9." + std::to_string(i + 1);
        config.broadcastAddress = "127.255.255.255";
        config.identity.mac = "02:00:00:00:09:0" + std::to_string(i + 1);
        responders.emplace_back(new CSimDiscoveryResponder(config));
        if (!responders.back()->Start())
        {
            state.SkipWithError("an emulated sensor cannot start");
            return;
        }
    }
    IKtTavixDeviceEnumrator* enumerator = nullptr;
    if (!KtCreateTavixEnumrator(&enumerator))
    {
        state.SkipWithError("no enumerator");
        return;
    }
    const double reference = QuietPeriodReference();
    double total = 0;
    for (auto _ : state)
    {
        const Clock::time_point begin = Clock::now();
        enumerator->EnumTavixDevice();
        const double elapsed = Seconds(Clock::now() - begin);
        // UseManualTime makes the library rely on this value, so it must be set in every
        // iteration. The device count is checked after the clock is read and costs the figure
        // nothing.
        state.SetIterationTime(elapsed);
        total += elapsed;
        if (enumerator->GetDeviceCount() != sensors)
        {
            state.SkipWithError("not every emulated sensor was found");
            break;
        }
    }
    KtSafeRelease(&enumerator);
    const double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    state.counters["reference_ms"] = reference * 1000;
    // Both times are in seconds here. A reference of 0.500 and a mean of 0.512 would give an
    // overshoot of 12 ms and a ratio of 1.024.
    state.counters["overshoot_ms"] = (mean - reference) * 1000;
    state.counters["ratio_to_reference"] = reference > 0 ? mean / reference : 0;
}

void BM_EnumFourSensors(benchmark::State& state)
{
    RunSearches(state, kSensors);
}
// The iteration count is fixed because each search lasts about as long as the quiet period;
// letting the library choose would not make the figure much steadier.
BENCHMARK(BM_EnumFourSensors)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EnumNoSensor(benchmark::State& state)
{
    RunSearches(state, 0);
}
BENCHMARK(BM_EnumNoSensor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    // Before any thread exists, so that every thread of the process is in the namespace.
    g_namespaceError = EnterPrivateNamespace();
    // A failure does not end the program: the benchmarks still run, and each reports the same
    // reason through SkipWithError.
    if (!g_namespaceError.empty())
        fprintf(stderr, "discovery benchmarks skipped: %s\n", g_namespaceError.c_str());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
