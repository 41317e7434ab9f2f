// tavix view: serves a live view of one sensor to a browser until interrupted.
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ResultText.h"
#include "tools/view/ViewServer.h"

namespace
{
// How often the main thread looks for an interrupt.
constexpr auto kInterruptPoll = std::chrono::milliseconds(100);

struct SViewOptions
{
    SSessionOptions session;
    std::string bind = "127.0.0.1"; // address the page is served on
    unsigned int port = 8677;       // 0: any free port
    unsigned int keptFrames = 200;  // frames kept for the PLY download
    double scanStep = 1.0;          // millimetres of travel per frame
    unsigned int cloudProfiles = 300; // profiles in the 3D view
};

// Opens the sensor, reads its parameters, starts its stream and serves the page; prints the address to open
// (with the run's token) and returns once interrupted.
int RunView(const SViewOptions& options)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, options.bind.c_str(), &parsed) != 1)
        return ReportUsage("--bind takes an IPv4 address, got \"" + options.bind + "\"");
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    IKtTavixDevice* device = session.GetDevice();
    SViewSensor sensor;
    sensor.description = *device->GetDeviceInfo();
    sensor.discovered = session.WasDiscovered();
    sensor.versionResult = device->GetVersion(sensor.version);

    InstallInterruptHandlers();
    SViewStreamConfig config;
    config.keptFrames = options.keptFrames;
    config.scanStep = options.scanStep;
    config.cloudProfiles = options.cloudProfiles;
    CViewStream stream(device, session.GetSurfacePool(), config);
    // The sensor refuses most reads while it streams: every parameter is read first.
    CViewParameters parameters(device);
    parameters.ReadAll();
    // A stream that does not start shows on the page, which offers to start it again.
    const int started = stream.Start();
    if (started != KT_OK)
        ReportFailure("starting the stream", started);

    CViewServer server(device, stream, parameters, sensor);
    std::string error;
    if (!server.Start(options.bind, static_cast<int>(options.port), error))
        return ReportError(error);
    std::printf("Viewer of %s: open %s\nCtrl-C ends it.\n", options.session.address.c_str(), server.GetUrl().c_str());
    std::fflush(stdout);
    while (!IsInterrupted())
        std::this_thread::sleep_for(kInterruptPoll);
    server.Stop();
    return kExitSuccess;
}
} // namespace

CommandRunner SetupViewCommand(CLI::App& command)
{
    auto options = std::make_shared<SViewOptions>();
    AddSensorArguments(command, options->session);
    AddCountOption(command, "--port", options->port, 0, 65535,
                   "TCP port of the page (0: any free one; default 8677)");
    command.add_option("--bind", options->bind,
                       "IPv4 address to serve the page on (default 127.0.0.1; another address lets other "
                       "machines see the page, changes still need the printed token)");
    AddCountOption(command, "--keep-frames", options->keptFrames, 1, 100000,
                   "frames kept for the PLY download (default 200)");
    command
        .add_option("--scan-step", options->scanStep,
                    "millimetres the object travels per frame: each profile of the PLY download and the 3D view "
                    "lies this much further along y, and the range image has this scale along (0: profiles on top "
                    "of each other)")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str();
    AddCountOption(command, "--cloud-profiles", options->cloudProfiles, 1, CViewStream::kMaxCloudProfiles,
                   "profiles the 3D view shows, newest last (default 300; each sampled to at most 256 points)");
    return [options] { return RunView(*options); };
}
