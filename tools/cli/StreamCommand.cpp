#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>

#include <memory>
#include <vector>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/cli/PointWriter.h"
#include "tools/cli/RangeImage.h"
#include "tools/cli/ResultDescription.h"
#include "tools/cli/ResultText.h"
#include "tools/cli/StreamStats.h"

namespace
{
struct SStreamOptions
{
    SSessionOptions session;
    unsigned long long frames = 0;            // stop after this many frames (0: no limit)
    std::chrono::milliseconds duration{0};    // stop after this long (0: no limit)
    std::string layout = "position";
    std::string output;                       // points file (.ply, .csv, .xyz), empty for none
    double scanStep = 1.0;                    // millimetres of travel per frame in the points file
    std::string rangeImage;                   // height map PNG, empty for none
    std::chrono::milliseconds timeout{5000};  // give up when no frame arrives for this long
    bool progress = true;                     // live line on a terminal
    unsigned int type = eDetectLaser;         // detect type of the results asked for
    unsigned int code = 0;                    // the word sent to select infrared marks (18, 19)
    bool json = false;                        // one JSON line per result on stdout
};

// The detect types the sensor streams results of.
const std::vector<unsigned int> g_streamTypes = {eDetectLaser,  eDetectLaser1,       eDetect3DObject,
                                                 eDetectCircle, eDetectLaser17,      eDetectInfraredMark,
                                                 eDetectInfraredMark19, eDetectLaser20, eDetectLaser21};

// Waits for a result in slices this long, so that limits and interrupts are seen soon.
constexpr unsigned int kWaitSliceMs = 200;
// How often the live line is redrawn.
constexpr double kProgressPeriod = 0.25;
// Counts the streams the device's recovery restored and the sensor's own reports.
class CStreamNotify : public IKtDeviceNotify
{
public:
    void OnNotify(IKtDevice* device, EKtDeviceWorkStatus status) override
    {
        (void)device;
        if (status == eDeviceRecoveryRestored)
            ++m_restored;
        else if (status != eDeviceBroken && status != eDeviceRecoveryConnecting &&
                 status != eDeviceRecoveryReinitialised)
            ++m_reports;
    }
    // Returns whether a stream was restored since the last call.
    bool TakeRestored() { return m_restored.exchange(0) > 0; }
    // Work status reports of the sensor (eye unstable, memory full, ...).
    unsigned int GetReports() const { return m_reports; }

private:
    std::atomic<unsigned int> m_restored{0};
    std::atomic<unsigned int> m_reports{0};
};

struct SLayoutName
{
    const char* name;
    EKtResultDataType layout;
};
const SLayoutName g_layouts[] = {{"position", eData3DPosition}, {"point", eData3DPoint}};

// Stops detection; the exit status, with the failure reported.
int Stop(IKtTavixDevice* device)
{
    const int result = device->StopDetect();
    return result == KT_OK ? 0 : ReportFailure("stopping the stream", result);
}

int RunStream(const SStreamOptions& options)
{
    EKtResultDataType layout = eData3DPosition;
    bool layoutKnown = false;
    for (const SLayoutName& entry : g_layouts)
        if (options.layout == entry.name)
        {
            layout = entry.layout;
            layoutKnown = true;
        }
    if (!layoutKnown)
        return ReportError("unknown layout " + options.layout + " (position or point)");

    CPointWriter writer;
    if (!options.output.empty() && !writer.Open(options.output, options.scanStep))
        return ReportError(writer.GetError());
    // The range image is written at the end; a path that cannot be written fails now.
    if (!options.rangeImage.empty())
    {
        FILE* probe = std::fopen(options.rangeImage.c_str(), "wb");
        if (!probe)
            return ReportError("cannot create " + options.rangeImage + ": " + std::strerror(errno));
        std::fclose(probe);
    }

    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    // From here on an interrupt ends the stream cleanly, with its summary and files.
    InstallInterruptHandlers();
    IKtTavixDevice* device = session.GetDevice();
    CStreamNotify* notify = new CStreamNotify;
    device->SetNotify(notify);

    int status = 0;
    // A dropped connection or a restarted sensor is repaired by the device itself.
    KtEnableStreamRecovery(device, true);
    unsigned int code = options.code;
    int result = device->SwitchDetectType(options.type, reinterpret_cast<unsigned char*>(&code), sizeof(code));
    if (result != KT_OK)
        status = ReportFailure("selecting the detect type", result);
    if (status == 0 && (result = device->StartDetect(0)) != KT_OK)
        status = ReportFailure("starting the stream", result);

    CStreamStats stats;
    CRangeImage rangeImage;
    const bool live = options.progress && !options.json && isatty(STDOUT_FILENO);
    // With JSON lines on stdout, everything else goes to stderr.
    FILE* text = options.json ? stderr : stdout;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastFrame = start;
    double lastProgress = 0.0;
    bool streaming = status == 0;
    while (streaming && !IsInterrupted())
    {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if ((options.frames && stats.GetFrames() >= options.frames) || (options.duration.count() > 0 && Clock::now() - start >= options.duration))
            break;
        if (notify->TakeRestored())
        {
            stats.AddReconnect();
            lastFrame = Clock::now();
        }
        IKtDetectResult* frame = nullptr;
        result = device->GetAutoDetectResult(&frame, kWaitSliceMs);
        if (result == KT_E_TIMEOUT || result == KT_E_RECOVERING)
        {
            if (Clock::now() - lastFrame > options.timeout)
            {
                if (result == KT_E_RECOVERING)
                {
                    status = ReportFailure("restarting the stream after the connection broke", result);
                    streaming = false;
                }
                else
                    status = ReportFailure("waiting for a frame", KT_E_TIMEOUT);
                break;
            }
            continue;
        }
        if (result != KT_OK)
        {
            status = ReportFailure("receiving a frame", result);
            break;
        }
        lastFrame = Clock::now();
        int count = 0;
        const SKtNL3DPosition* points = nullptr;
        if (frame->GetType() == eDetectLaser)
            points = static_cast<IKtDetectLaserResult*>(frame)->Get3DResult(layout, count);
        if (!points)
            count = 0;
        if (options.json)
        {
            std::printf("%s\n", DescribeResult(frame, layout).Json().c_str());
            std::fflush(stdout);
        }
        else if (frame->GetType() != eDetectLaser)
        {
            std::printf("result %llu:\n%s", static_cast<unsigned long long>(stats.GetFrames() + 1),
                        DescribeResult(frame, layout).Readable(1).c_str());
            std::fflush(stdout);
        }
        stats.AddFrame(frame->GetTimeStamp(), frame->GetFrameIndex(), count,
                       std::chrono::duration<double>(lastFrame - start).count());
        if (!options.rangeImage.empty())
            rangeImage.AddProfile(points, count);
        if (!options.output.empty() && !writer.Write(points, count, frame->GetFrameIndex()))
        {
            KtSafeRelease(&frame);
            status = ReportError(writer.GetError());
            break;
        }
        KtSafeRelease(&frame);
        if (live && elapsed - lastProgress >= kProgressPeriod)
        {
            lastProgress = elapsed;
            std::printf("\r%s\033[K", stats.ProgressLine().c_str());
            std::fflush(stdout);
        }
    }
    if (live)
        std::printf("\r%s\033[K\n", stats.ProgressLine().c_str());
    if (streaming)
    {
        const int stopStatus = Stop(device);
        status = status ? status : stopStatus;
    }
    device->SetNotify(nullptr);
    const unsigned int reports = notify->GetReports();
    KtSafeRelease(&notify);

    std::fprintf(text, "Stream of %s\n%s", options.session.address.c_str(), stats.Summary().c_str());
    std::fprintf(text, "sensor reports:  %u\n", reports);
    if (!options.output.empty())
    {
        if (!writer.Close())
            status = ReportError(writer.GetError());
        else
            std::fprintf(text, "points:          %llu written to %s\n",
                        static_cast<unsigned long long>(writer.GetPointCount()), options.output.c_str());
    }
    if (!options.rangeImage.empty())
    {
        std::string error;
        if (!rangeImage.Save(options.rangeImage, session.GetSurfacePool(), error))
            status = ReportError(error);
        else
            std::fprintf(text, "range image:     %zu x %zu written to %s\n", rangeImage.GetColumns(), rangeImage.GetRows(),
                        options.rangeImage.c_str());
    }
    if (status == 0 && stats.GetFrames() == 0 && !IsInterrupted())
        status = ReportError("the stream delivered no frame");
    return status;
}
} // namespace

CommandRunner SetupStreamCommand(CLI::App& command)
{
    auto options = std::make_shared<SStreamOptions>();
    AddSensorArguments(command, options->session);
    AddCountOption(command, "--frames", options->frames, 1, 1000000000000ull, "stop after this many frames");
    AddDurationOption(command, "--duration", options->duration, "stop after this long")
        ->description("stop after this long (such as 30s or 500ms; default: until interrupted)");
    command.add_option("--layout", options->layout, "point layout asked of each result")
        ->check(CLI::IsMember({"position", "point"}))
        ->capture_default_str();
    command.add_option("--output", options->output, "write the points to this file (.ply, .csv or .xyz)");
    command
        .add_option("--scan-step", options->scanStep,
                    "millimetres the object travels per frame: each profile lies this much further along y "
                    "in the points file (0: profiles on top of each other)")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str();
    command.add_option("--range-image", options->rangeImage, "write the profiles stacked as a height map PNG");
    AddDurationOption(command, "--timeout", options->timeout, "give up when no frame arrives for this long");
    command.add_flag_function(
        "--no-progress", [options](std::int64_t) { options->progress = false; }, "no live line on a terminal");
    command.add_option("--type", options->type,
                       "detect type of the results: 0 laser lines (also 1, 17, 20, 21), 11 3D objects, 12 circles, "
                       "18 infrared marks (also 19); results other than laser lines are printed one by one")
        ->check(CLI::IsMember(g_streamTypes))
        ->capture_default_str();
    AddCountOption(command, "--code", options->code, 0, 0xFFFFFFFFull,
                   "the word that selects infrared mark detection on the sensor (types 18 and 19)");
    command.add_flag("--json", options->json,
                     "print every result as one JSON line on stdout (the summary then goes to stderr)");
    return [options] { return RunStream(*options); };
}
