// tavix-sim: plays one or more sensors, each on its own address, until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/host/OptionRules.h"
#include "tools/host/OptionValues.h"
#include "tools/sim/lib/SimEmulator.h"
#include "tools/sim/lib/SimReplay.h"
#include "tools/host/ToolVersion.h"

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

// The exit statuses in words, for the foot of --help.
const char* const kSimExitStatusHelp =
    "Exit status: 0 stopped by SIGINT or SIGTERM; 1 failure (an address that cannot be listened on, a "
    "recording that cannot be read); 2 usage error (an unknown option, or a value out of its range).\n";

// Prints "tavix-sim: <message>" on stderr and returns kExitUsage.
int ReportSimUsage(const std::string& message)
{
    fprintf(stderr, "tavix-sim: %s (tavix-sim --help)\n", message.c_str());
    return kExitUsage;
}

// The detect types the emulator can stream.
const unsigned int c_resultTypes[] = {0, 1, 11, 12, 17, 18, 19, 20, 21};
} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"tavix-sim: emulated laser vision sensors, each on its own address (TCP port 6677, "
                 "discovery on UDP port 6679), showing boxes and cylinders passing on a conveyor"};
    app.footer(kSimExitStatusHelp);
    std::vector<std::string> addresses;
    unsigned int count = 1;
    SSimEmulatorConfig config;
    bool noImages = false;
    bool noDiscovery = false;
    app.add_option("--address", addresses, "IPv4 address to listen on; repeat for several sensors (default 127.0.0.1)");
    AddCountOption(app, "--count", count, 1, 64, "sensors on consecutive addresses from the first --address (default 1)");
    AddNumberOption(app, "--fps", config.framesPerSecond, 0.0, 10000.0,
                    "frames per second while streaming (0: as fast as possible; default 100)");
    AddCountOption(app, "--points", config.pointsPerFrame, 1, 2048, "points per laser profile (default 400)");
    AddCountOption(app, "--protocol", config.protocolVersion, 1, 255,
                   "protocol version (3 or more: replies carry the unique id; default 3)");
    AddCountOption(app, "--clock", config.clockVariant, 0, 15,
                   "clock variant of the time stamps (0: 1 s, 1: 20 ns, 2: 1 us ticks; default 1)");
    AddCountOption(app, "--resolution", config.resolutionCode, 1, 5,
                   "resolution code (1: 1280x960, 2: 960x1280, 3: 2048x1520, 4: 1536x2048, 5: 4096x3040; default 1)");
    app.add_flag("--no-images", noImages, "send profiles without camera images");
    std::string typeList;
    for (const unsigned int type : c_resultTypes)
        typeList += (typeList.empty() ? "" : ", ") + std::to_string(type);
    app.add_option_function<std::string>(
           "--result-type",
           [&config, typeList](const std::string& text) {
               unsigned long long type = 0;
               std::string error;
               bool known = ParseWholeNumber(text, 0, 255, type, error);
               known = known && std::find(std::begin(c_resultTypes), std::end(c_resultTypes), type) !=
                                    std::end(c_resultTypes);
               if (!known)
                   throw CLI::ValidationError("--result-type takes one of " + typeList + "; got \"" + text + "\"");
               config.resultType = static_cast<unsigned int>(type);
           },
           "detect type of the streamed results: 0 laser lines, 11 3D objects (the boxes), 12 circles "
           "(the upright cylinders), 18 infrared marks (default 0)")
        ->type_name("N");
    app.add_flag("--no-discovery", noDiscovery, "do not answer discovery requests");
    app.add_flag("--single-client", config.singleClient,
                 "serve one client at a time: a new connection replaces the current one (by default several "
                 "clients share the sensor)");
    unsigned int streamThreads = 0;
    AddCountOption(app, "--stream-threads", streamThreads, 0, 64,
                   "threads that stream the sensors' results, shared among them (0: a thread per sensor; default 0)");
    std::chrono::milliseconds dropEvery(0);
    std::chrono::milliseconds stateEvery(0);
    AddDurationOption(app, "--drop-every", dropEvery, "fault: drop the connections this often");
    AddDurationOption(app, "--state-every", stateEvery, "fault: send a state report this often");
    AddCountOption(app, "--busy", config.busyAnswers, 0, 1000000,
                   "fault: answer the first N exposure, region and frame rate settings busy");
    SSimReplayConfig replay;
    app.add_option("--replay", replay.path,
                   "play this recording (tavix record) as the sensor: its description, parameters and packets");
    AddNumberOption(app, "--speed", replay.speed, 0.001, 1000.0,
                    "with --replay: playback speed (2: twice as fast; default 1)");
    app.add_flag("--max", replay.asFastAsPossible, "with --replay: send the packets as fast as the host takes them");
    app.add_flag("--loop", replay.loop, "with --replay: start again at the first packet after the last");
    app.set_version_flag("--version", VersionText("tavix-sim"), "print the versions of tavix-sim and of the library, and exit");
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return app.exit(error);
        return ReportSimUsage(error.what());
    }
    config.images = !noImages;
    config.discovery = !noDiscovery;
    config.faults.dropEverySeconds = std::chrono::duration<double>(dropEvery).count();
    config.faults.stateEverySeconds = std::chrono::duration<double>(stateEvery).count();

    if (addresses.empty())
        addresses.push_back("127.0.0.1");
    if (count > 1 && addresses.size() > 1)
        return ReportSimUsage("--count takes a single --address");
    for (const std::string& address : addresses)
        if (AddressRange(address, 1).empty())
            return ReportSimUsage("--address takes an IPv4 address; got \"" + address + "\"");
    if (count > 1)
        addresses = AddressRange(addresses[0], count);
    if (addresses.empty())
        return ReportSimUsage("--count " + std::to_string(count) + " addresses run past 255.255.255.255");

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
            return ReportSimUsage("--replay plays one sensor: give one --address");
        replay.address = addresses[0];
        replay.discovery = !noDiscovery;
        player.reset(new CSimReplay(replay));
        std::string error;
        if (!player->Start(sink, error))
        {
            fprintf(stderr, "tavix-sim: %s\n", error.c_str());
            status = kExitFailure;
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
            fprintf(stderr, "tavix-sim: %s\n", error.c_str());
            status = kExitFailure;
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
