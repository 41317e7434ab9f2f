// tavix-sim: plays one or more sensors, each on its own address, until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/sim/lib/SimEmulator.h"
#include "tools/sim/lib/SimReplay.h"
#include "tools/version/ToolVersion.h"

namespace
{
// The count addresses that follow first (first included), or empty when first is no IPv4
// address or the range runs past 255.255.255.255.
std::vector<std::string> AddressRange(const std::string& first, unsigned int count)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, first.c_str(), &parsed) != 1)
        return {};
    const uint64_t start = ntohl(parsed.s_addr);
    if (start + count > 0x100000000ull)
        return {};
    std::vector<std::string> addresses;
    for (unsigned int i = 0; i < count; ++i)
    {
        in_addr next{};
        next.s_addr = htonl(static_cast<uint32_t>(start + i));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &next, text, sizeof text);
        addresses.push_back(text);
    }
    return addresses;
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"tavix-sim: emulated laser vision sensors, each on its own address (TCP port 6677, "
                 "discovery on UDP port 6679), showing boxes and cylinders passing on a conveyor"};
    std::vector<std::string> addresses;
    unsigned int count = 1;
    SSimEmulatorConfig config;
    bool noImages = false;
    bool noDiscovery = false;
    app.add_option("--address", addresses, "IPv4 address to listen on; repeat for several sensors (default 127.0.0.1)");
    app.add_option("--count", count, "sensors on consecutive addresses from the first --address")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_option("--fps", config.framesPerSecond, "frames per second while streaming (0: as fast as possible)")
        ->check(CLI::Range(0.0, 10000.0))
        ->capture_default_str();
    app.add_option("--points", config.pointsPerFrame, "points per laser profile")
        ->check(CLI::Range(1, 2048))
        ->capture_default_str();
    app.add_option("--protocol", config.protocolVersion, "protocol version (3 or more: replies carry the unique id)")
        ->check(CLI::Range(1, 255))
        ->capture_default_str();
    app.add_option("--clock", config.clockVariant, "clock variant of the time stamps (0: 1 s, 1: 20 ns, 2: 1 us ticks)")
        ->check(CLI::Range(0, 15))
        ->capture_default_str();
    app.add_option("--resolution", config.resolutionCode,
                   "resolution code (1: 1280x960, 2: 960x1280, 3: 2048x1520, 4: 1536x2048, 5: 4096x3040)")
        ->check(CLI::Range(1, 5))
        ->capture_default_str();
    app.add_flag("--no-images", noImages, "send profiles without camera images");
    app.add_option("--result-type", config.resultType,
                   "detect type of the streamed results: 0 laser lines, 11 3D objects (the boxes), 12 circles "
                   "(the upright cylinders), 18 infrared marks")
        ->check(CLI::IsMember({0u, 1u, 11u, 12u, 17u, 18u, 19u, 20u, 21u}))
        ->capture_default_str();
    app.add_flag("--no-discovery", noDiscovery, "do not answer discovery requests");
    unsigned int streamThreads = 0;
    app.add_option("--stream-threads", streamThreads,
                   "threads that stream the sensors' results, shared among them (0: a thread per sensor)")
        ->check(CLI::Range(0, 64))
        ->capture_default_str();
    app.add_option("--drop-every", config.faults.dropEverySeconds, "fault: drop the connection every S seconds")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--state-every", config.faults.stateEverySeconds, "fault: send a state report every S seconds")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--busy", config.busyAnswers,
                   "fault: answer the first N exposure, region and frame rate settings busy");
    SSimReplayConfig replay;
    app.add_option("--replay", replay.path,
                   "play this recording (tavix record) as the sensor: its description, parameters and packets");
    app.add_option("--speed", replay.speed, "with --replay: playback speed (2: twice as fast)")
        ->check(CLI::Range(0.001, 1000.0))
        ->capture_default_str();
    app.add_flag("--max", replay.asFastAsPossible, "with --replay: send the packets as fast as the host takes them");
    app.add_flag("--loop", replay.loop, "with --replay: start again at the first packet after the last");
    app.set_version_flag("--version", VersionText("tavix-sim"), "print the versions of tavix-sim and of the library, and exit");
    CLI11_PARSE(app, argc, argv);
    config.images = !noImages;
    config.discovery = !noDiscovery;

    if (addresses.empty())
        addresses.push_back("127.0.0.1");
    if (count > 1)
    {
        if (addresses.size() > 1)
        {
            fprintf(stderr, "--count takes a single --address\n");
            return 1;
        }
        addresses = AddressRange(addresses[0], count);
    }
    if (addresses.empty())
    {
        fprintf(stderr, "--address must be an IPv4 address\n");
        return 1;
    }

    // The signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    IKtSurfacePool* pool = nullptr;
    if (!KtCreateSurfacePool(&pool))
    {
        fprintf(stderr, "cannot create the surface pool\n");
        return 1;
    }
    std::mutex outputLock; // one event line at a time from the sensors' threads
    const SimEventSink sink = [&outputLock](const std::string& line) {
        std::lock_guard<std::mutex> guard(outputLock);
        printf("%s\n", line.c_str());
        fflush(stdout);
    };
    // Declared before the sensors: it outlives their streams.
    std::unique_ptr<CSimStreamPool> streamPool(streamThreads > 0 ? new CSimStreamPool(streamThreads) : nullptr);
    config.streamPool = streamPool.get();
    std::vector<std::unique_ptr<CSimEmulator>> sensors;
    std::unique_ptr<CSimReplay> player;
    int status = 0;
    if (!replay.path.empty())
    {
        if (addresses.size() > 1)
        {
            fprintf(stderr, "--replay plays one sensor: give one --address\n");
            return 1;
        }
        replay.address = addresses[0];
        replay.discovery = !noDiscovery;
        player.reset(new CSimReplay(replay));
        std::string error;
        if (!player->Start(sink, error))
        {
            fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        }
        else
            sink("replaying " + replay.path + " on " + replay.address + ":" + std::to_string(CSimSensor::kPort) +
                 (replay.discovery ? ", discovery on " + CSimEmulator::BroadcastFor(replay.address) + ":6679" : ""));
    }
    for (size_t i = 0; i < addresses.size() && status == 0 && !player; ++i)
    {
        SSimEmulatorConfig one = config;
        one.address = addresses[i];
        one.number = static_cast<unsigned int>(i);
        sensors.emplace_back(new CSimEmulator(one, pool));
        std::string error;
        if (!sensors.back()->Start(sink, error))
        {
            fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        }
        else
            sink("listening on " + one.address + ":" + std::to_string(CSimSensor::kPort) +
                 (one.discovery ? ", discovery on " + CSimEmulator::BroadcastFor(one.address) + ":6679" : ""));
    }
    if (status == 0)
    {
        int received = 0;
        sigwait(&signals, &received);
    }
    if (player)
        player->Stop();
    player.reset();
    for (std::unique_ptr<CSimEmulator>& sensor : sensors)
        sensor->Stop();
    sensors.clear();
    KtSafeRelease(&pool);
    sink("stopped");
    return status;
}
