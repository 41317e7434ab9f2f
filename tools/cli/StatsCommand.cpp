// tavix stats: streams from a sensor for a while, taking every result as a host would,
// and prints the library's stream health counters as a table or JSON.
#include <chrono>
#include <cstdio>
#include <memory>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/HealthText.h"
#include "tools/host/OptionValues.h"
#include "tools/host/ResultPump.h"
#include "tools/host/ResultText.h"

namespace
{
struct SStatsOptions
{
    SSessionOptions session;
    std::chrono::milliseconds duration{5000};
    bool json = false;
};

int RunStats(const SStatsOptions& options)
{
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    InstallInterruptHandlers();
    IKtTavixDevice* device = session.GetDevice();
    int status = kExitSuccess;
    int result = device->SwitchDetectType(eDetectLaser, nullptr, 0);
    if (result != KT_OK)
        status = ReportFailure("selecting laser detection", result);
    if (status == kExitSuccess && (result = device->StartDetect(0)) != KT_OK)
        status = ReportFailure("starting the stream", result);
    const bool streaming = status == kExitSuccess;
    // The frames are only let go: the device counts them.
    CResultPump pump(device, IsInterrupted, CResultPump::Clock::now() + options.duration);
    for (EPumpEvent event = EPumpEvent::eIdle; streaming && event != EPumpEvent::eStopped &&
                                              event != EPumpEvent::eDeadline && event != EPumpEvent::eEnd;)
    {
        IKtDetectResult* frame = nullptr;
        event = pump.Next(&frame);
        KtSafeRelease(&frame);
    }
    if (streaming && (result = device->StopDetect()) != KT_OK)
        status = ReportFailure("stopping the stream", result);
    SKtStreamStats stats{};
    stats.size = sizeof stats;
    KtGetStreamStats(device, &stats);
    if (options.json)
        std::printf("%s\n", HealthJson(stats).c_str());
    else
        std::printf("Stream health of %s over %s\n%s", options.session.address.c_str(),
                    FormatDuration(options.duration).c_str(), HealthTable(stats).c_str());
    if (status == kExitSuccess && stats.framesReceived == 0 && !IsInterrupted())
        status = ReportError("the stream delivered no frame");
    return status;
}
} // namespace

CommandRunner SetupStatsCommand(CLI::App& command)
{
    auto options = std::make_shared<SStatsOptions>();
    AddSensorArguments(command, options->session);
    AddDurationOption(command, "--duration", options->duration, "stream this long");
    command.add_flag("--json", options->json, "print one JSON object instead of a table");
    return [options] { return RunStats(*options); };
}
