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
#include "tools/host/HealthText.h"
#include "tools/cli/PayloadFit.h"
#include "tools/host/ImageFile.h"
#include "tools/cli/RecordingSource.h"
#include "tools/host/ResultDescription.h"
#include "tools/host/PointWriter.h"
#include "tools/host/PrintableText.h"
#include "tools/host/RangeImage.h"
#include "tools/host/ResultPump.h"
#include "tools/host/ResultText.h"
#include "tools/host/StreamStats.h"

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
    std::string from;                         // a recording to decode instead of a sensor
    unsigned int type = eDetectLaser;         // detect type of the results asked for
    unsigned int code = 0;                    // the word sent to select infrared marks (18, 19)
    bool json = false;                        // one JSON line per result on stdout
};

// The detect types the sensor streams results of.
const std::vector<unsigned int> g_streamTypes = {eDetectLaser,  eDetectLaser1,       eDetect3DObject,
                                                 eDetectCircle, eDetectLaser17,      eDetectInfraredMark,
                                                 eDetectInfraredMark19, eDetectLaser20, eDetectLaser21};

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

// Checks, on the receive thread, that each result payload has the layout of the detect type
// asked for, before its result is queued; the stream ends at the first that does not.
class CPayloadCheck : public IKtFrameTap
{
public:
    explicit CPayloadCheck(unsigned int type) : m_type(type) {}
    void OnFrame(const unsigned char* frame, unsigned int length, unsigned long long) override
    {
        const unsigned char* payload = nullptr;
        uint32_t payloadLength = 0;
        if (ResultPayloadOf(frame, length, payload, payloadLength) && !PayloadFitsType(m_type, payload, payloadLength))
            m_misfit = true;
    }
    // The exit status: failure, with the fault and the way out said once, when a payload
    // did not fit; success otherwise.
    int Verdict()
    {
        if (!m_misfit || m_reported)
            return m_reported ? kExitFailure : kExitSuccess;
        m_reported = true;
        const char* words = DetectTypeWords(m_type);
        return ReportError("the sensor's results do not fit detect type " + std::to_string(m_type) + " (" + words +
                           "), so none is shown: it streams another type (an emulator streams " + words +
                           " when started with tavix-sim --result-type " + std::to_string(m_type) + ")");
    }

private:
    const unsigned int m_type;
    std::atomic<bool> m_misfit{false};
    bool m_reported = false; // host thread only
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

// After a stream timed out (and stopped): a trigger mode other than 0 holds the stream until
// a trigger comes, which the user is told with the way back.
void ExplainTimeOut(IKtTavixDevice* device, const std::string& address)
{
    unsigned int mode = 0;
    if (device->GetTriggerMode(mode) == KT_OK && mode != 0)
        std::fprintf(stderr,
                     "tavix: the sensor waits for a trigger (trigger-mode %u); to stream freely: tavix set %s "
                     "trigger-mode 0\n",
                     mode, address.c_str());
}

// What the stream does with each result, whether it comes from a sensor or a recording:
// the counters, the live line, the points file and the range image.
class CFrameConsumer
{
public:
    explicit CFrameConsumer(const SStreamOptions& options)
        : m_options(options), m_live(options.progress && !options.json && isatty(STDOUT_FILENO)),
          m_text(options.json ? stderr : stdout), m_start(Clock::now())
    {
    }

    // Opens the output files; the exit status, with the failure reported.
    int Open()
    {
        for (const SLayoutName& entry : g_layouts)
            if (m_options.layout == entry.name)
                m_layout = entry.layout;
        if (!m_options.output.empty() && !m_writer.Open(m_options.output, m_options.scanStep))
            return ReportError(m_writer.GetError());
        // The range image is written at the end; a path that cannot be written fails now.
        if (!m_options.rangeImage.empty())
        {
            std::string error;
            if (!CheckImagePath(m_options.rangeImage, error))
                return ReportUsage(error);
            FILE* probe = std::fopen(m_options.rangeImage.c_str(), "wb");
            if (!probe)
                return ReportError("cannot create " + m_options.rangeImage + ": " + std::strerror(errno));
            std::fclose(probe);
        }
        return kExitSuccess;
    }

    // True once the frame or time limit is reached.
    bool Done() const
    {
        return (m_options.frames && m_stats.GetFrames() >= m_options.frames) ||
               (m_options.duration.count() > 0 && Clock::now() - m_start >= m_options.duration);
    }

    // Takes one result (the reference stays with the caller); elapsed is its time since the
    // stream began, in seconds. The exit status, with a failure reported.
    int Consume(IKtDetectResult* frame, double elapsed, const SKtStreamStats* health)
    {
        int count = 0;
        const SKtNL3DPosition* points = nullptr;
        if (frame->GetType() == eDetectLaser)
            points = static_cast<IKtDetectLaserResult*>(frame)->Get3DResult(m_layout, count);
        if (!points)
            count = 0;
        if (m_options.json)
        {
            std::printf("%s\n", DescribeResult(frame, m_layout).Json().c_str());
            std::fflush(stdout);
        }
        else if (frame->GetType() != eDetectLaser)
        {
            std::printf("result %llu:\n%s", static_cast<unsigned long long>(m_stats.GetFrames() + 1),
                        DescribeResult(frame, m_layout).Readable(1).c_str());
            std::fflush(stdout);
        }
        m_stats.AddFrame(frame->GetTimeStamp(), frame->GetFrameIndex(), count, elapsed);
        if (!m_options.rangeImage.empty())
            m_rangeImage.AddProfile(points, count);
        if (!m_options.output.empty() && !m_writer.Write(points, count, frame->GetFrameIndex()))
            return ReportError(m_writer.GetError());
        const double now = std::chrono::duration<double>(Clock::now() - m_start).count();
        if (m_live && now - m_lastProgress >= kProgressPeriod)
        {
            m_lastProgress = now;
            std::printf("\r%s%s\033[K", m_stats.ProgressLine().c_str(),
                        health ? ("  " + HealthProgress(*health)).c_str() : "");
            std::fflush(stdout);
        }
        return kExitSuccess;
    }

    CStreamStats& GetStats() { return m_stats; }
    // Where the summary goes: stderr when the results go to stdout as JSON lines.
    FILE* GetText() const { return m_text; }

    // Ends the live line and prints the summary and the files written; the exit status.
    int Finish(const std::string& source, IKtSurfacePool* surfacePool)
    {
        int status = kExitSuccess;
        if (m_live)
            std::printf("\r%s\033[K\n", m_stats.ProgressLine().c_str());
        std::fprintf(m_text, "Stream of %s\n%s", source.c_str(), m_stats.Summary().c_str());
        if (!m_options.output.empty())
        {
            if (!m_writer.Close())
                status = ReportError(m_writer.GetError());
            else
                std::fprintf(m_text, "points:          %llu written to %s\n",
                            static_cast<unsigned long long>(m_writer.GetPointCount()), m_options.output.c_str());
        }
        if (!m_options.rangeImage.empty())
        {
            std::string error;
            if (!m_rangeImage.Save(m_options.rangeImage, surfacePool, error))
                status = ReportError(error);
            else
                std::fprintf(m_text, "range image:     %zu x %zu written to %s\n", m_rangeImage.GetColumns(),
                            m_rangeImage.GetRows(), m_options.rangeImage.c_str());
        }
        return status;
    }

private:
    using Clock = std::chrono::steady_clock;
    const SStreamOptions& m_options;
    EKtResultDataType m_layout = eData3DPosition;
    CPointWriter m_writer;
    CRangeImage m_rangeImage;
    CStreamStats m_stats;
    const bool m_live;
    FILE* const m_text;
    const Clock::time_point m_start;
    double m_lastProgress = 0.0;
};

int RunStream(const SStreamOptions& options)
{
    CFrameConsumer consumer(options);
    int status = consumer.Open();
    if (status != kExitSuccess)
        return status;
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    // From here on an interrupt ends the stream cleanly, with its summary and files.
    InstallInterruptHandlers();
    IKtTavixDevice* device = session.GetDevice();
    CStreamNotify* notify = new CStreamNotify;
    device->SetNotify(notify);

    // A dropped connection or a restarted sensor is repaired by the device itself.
    KtEnableStreamRecovery(device, true);
    CPayloadCheck payloadCheck(options.type);
    KtSetFrameTap(device, &payloadCheck);
    unsigned int code = options.code;
    int result = device->SwitchDetectType(options.type, reinterpret_cast<unsigned char*>(&code), sizeof(code));
    if (result != KT_OK)
        status = ReportFailure("selecting the detect type", result);
    if (status == 0 && (result = device->StartDetect(0)) != KT_OK)
        status = ReportFailure("starting the stream", result);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastFrame = start;
    bool streaming = status == 0;
    bool timedOut = false;
    SKtStreamStats health{};
    health.size = sizeof health;
    CResultPump pump(device, [&consumer] { return IsInterrupted() || consumer.Done(); });
    while (streaming)
    {
        if (notify->TakeRestored())
        {
            consumer.GetStats().AddReconnect();
            lastFrame = Clock::now();
        }
        IKtDetectResult* frame = nullptr;
        const EPumpEvent event = pump.Next(&frame, &result);
        if (event == EPumpEvent::eStopped)
            break;
        if ((status = payloadCheck.Verdict()) != kExitSuccess)
        {
            KtSafeRelease(&frame);
            break;
        }
        if (event == EPumpEvent::eIdle)
        {
            if (Clock::now() - lastFrame > options.timeout)
            {
                if (result == KT_E_RECOVERING)
                {
                    status = ReportFailure("restarting the stream after the connection broke", result);
                    streaming = false;
                }
                else
                {
                    status = ReportFailure("waiting for a frame", KT_E_TIMEOUT);
                    timedOut = true;
                }
                break;
            }
            continue;
        }
        if (event != EPumpEvent::eResult)
        {
            status = ReportFailure("receiving a frame", result);
            break;
        }
        lastFrame = Clock::now();
        KtGetStreamStats(device, &health);
        status = consumer.Consume(frame, std::chrono::duration<double>(lastFrame - start).count(), &health);
        KtSafeRelease(&frame);
        if (status != kExitSuccess)
            break;
    }
    if (streaming)
    {
        const int stopStatus = Stop(device);
        status = status ? status : stopStatus;
    }
    if (timedOut)
        ExplainTimeOut(device, options.session.address);
    KtSetFrameTap(device, nullptr);
    device->SetNotify(nullptr);
    const unsigned int reports = notify->GetReports();
    KtSafeRelease(&notify);
    KtGetStreamStats(device, &health);

    const int finishStatus = consumer.Finish(options.session.address, session.GetSurfacePool());
    status = status ? status : finishStatus;
    std::fprintf(consumer.GetText(), "sensor reports:  %u\nStream health\n%s", reports, HealthTable(health).c_str());
    if (status == 0 && consumer.GetStats().GetFrames() == 0 && !IsInterrupted())
        status = ReportError("the stream delivered no frame");
    return status;
}

// The stream of a recording, decoded without a sensor; frames keep their recorded spacing
// in the counters (their host receive times), not in the time it takes to decode them.
int RunStreamFromRecording(const SStreamOptions& options)
{
    CFrameConsumer consumer(options);
    int status = consumer.Open();
    if (status != kExitSuccess)
        return status;
    IKtSurfacePool* surfacePool = nullptr;
    if (!KtCreateSurfacePool(&surfacePool))
        return ReportError("cannot create the surface pool");
    CRecordingSource recording;
    std::string error;
    if (!recording.Open(options.from, surfacePool, error))
    {
        KtSafeRelease(&surfacePool);
        return ReportError(error);
    }
    InstallInterruptHandlers();
    IKtDetectResult* frame = nullptr;
    uint64_t hostTime = 0;
    uint64_t firstHostTime = 0;
    bool first = true;
    while (status == kExitSuccess && !IsInterrupted() && !consumer.Done() && recording.Next(&frame, hostTime))
    {
        if (first)
            firstHostTime = hostTime;
        first = false;
        status = consumer.Consume(frame, static_cast<double>(hostTime - firstHostTime) / 1e9, nullptr);
        KtSafeRelease(&frame);
    }
    const std::string source =
        options.from + " (recorded from " + PrintableField(recording.GetHeader().description.ip) + ")";
    const int finishStatus = consumer.Finish(source, surfacePool);
    status = status ? status : finishStatus;
    std::fprintf(consumer.GetText(), "packets skipped: %llu (no result made)\n",
                 static_cast<unsigned long long>(recording.GetSkipped()));
    // A file cut short or damaged still gives its whole records; the message says where it ended.
    if (!recording.GetProblem().empty())
        std::fprintf(stderr, "tavix: %s\n", recording.GetProblem().c_str());
    KtSafeRelease(&surfacePool);
    if (status == 0 && consumer.GetStats().GetFrames() == 0 && !IsInterrupted())
        status = ReportError("the recording holds no frame");
    return status;
}
} // namespace

CommandRunner SetupStreamCommand(CLI::App& command)
{
    auto options = std::make_shared<SStreamOptions>();
    AddSensorArguments(command, options->session, false);
    command.add_option("--from", options->from, "decode this recording (tavix record) instead of streaming from a sensor");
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
    command.add_option("--range-image", options->rangeImage, "write the profiles stacked as a height map (.png or .jpg)");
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
    return [options] {
        if (options->from.empty() == options->session.address.empty())
            return ReportUsage("stream takes either ADDRESS or --from RECORDING");
        return options->from.empty() ? RunStream(*options) : RunStreamFromRecording(*options);
    };
}
