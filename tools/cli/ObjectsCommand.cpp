// tavix objects: streams laser lines, hands each to a laser object result and prints every
// object that passed under the line once a ground line follows it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/ResultPump.h"
#include "tools/host/ResultText.h"
#include "tools/host/ResultTree.h"

namespace
{
// The defaults hold when an option is not given. A limit of 0 switches that limit off in the loop
// of RunObjects, while timeout has no such exception.
struct SObjectsOptions
{
    SSessionOptions session;
    double ground = 5.0;                      // a line with a point higher than this belongs to an object
    double referenceDistance = 0.0;           // when above 0: heights are this distance minus z
    unsigned long long objects = 0;           // stop after this many objects (0: no limit)
    std::chrono::milliseconds duration{0};    // stop after this long (0: no limit)
    std::chrono::milliseconds timeout{5000};  // give up when no frame arrives for this long
    bool json = false;
};

// What tavix prints of one object: its lines, the lines above the ground among them, the
// extent across the line of the points above the ground, its height and how long it took.
CResultNode Measure(const SKtNL3DLaserLine* lines, int count, double ground, unsigned long long number)
{
    // Counts only lines with a point above the ground. The count also tells the first such line
    // from later ones, so it may be raised only after a line's points are done.
    int objectLines = 0;
    double minX = 0, maxX = 0, height = 0;
    unsigned long long first = 0, last = 0;
    for (int i = 0; i < count; ++i)
    {
        bool above = false;
        for (int k = 0; k < lines[i].pointCount; ++k)
        {
            const SKtNL3DPoint& point = lines[i].points[k].point;
            // A point exactly at the ground height counts as ground.
            if (point.z <= ground)
                continue;
            // True only for the first raised point of the whole object. It seeds both ends with a
            // real x; starting from 0 would stretch an object lying between x = 12 and x = 30 to a
            // width of 30 instead of 18.
            if (!above && objectLines == 0)
                minX = maxX = point.x;
            minX = std::min(minX, point.x);
            maxX = std::max(maxX, point.x);
            height = std::max(height, point.z);
            above = true;
        }
        if (!above)
            continue;
        // The old count is compared, so first is taken from the first raised line, while last
        // moves on with each one. Ground lines before and after the object do not add to its time.
        if (objectLines++ == 0)
            first = lines[i].timeStamp;
        last = lines[i].timeStamp;
    }
    // Time stamps are divided by 1e6 to give seconds: a first of 1000000 and a last of 3500000
    // print as 2.5. Without a raised line, width, height and seconds are all 0.
    return CResultNode::Object()
        .Add("object", CResultNode::Number(static_cast<double>(number)))
        .Add("lines", CResultNode::Number(count))
        .Add("objectLines", CResultNode::Number(objectLines))
        .Add("width", CResultNode::Number(maxX - minX))
        .Add("across", CResultNode::Numbers({minX, maxX}))
        .Add("height", CResultNode::Number(height))
        .Add("seconds", CResultNode::Number((last - first) / 1e6))
        .Add("timeStamp", CResultNode::Number(static_cast<double>(first)));
}

// Flushes after each object so that a program reading from a pipe gets it at once and not when the
// buffer fills.
void PrintObject(const CResultNode& object, const SObjectsOptions& options)
{
    if (options.json)
        std::printf("%s\n", object.Json().c_str());
    else
        std::printf("%s", object.Readable().c_str());
    std::fflush(stdout);
}

// Heights above a reference plane at the given distance: the identity rotation, and every
// point kept whatever its x.
SKtLaserResultAfterProcParam HeightProcessing(double referenceDistance)
{
    // Indexes 0, 4 and 8 are the diagonal of the 3x3 matrix. With a reference distance of 500, a
    // point at z = 480 gets the height 20. The huge tolerance is what keeps points far off in x.
    SKtLaserResultAfterProcParam param;
    param.calibEnable = true;
    param.refLine.matrix[0] = param.refLine.matrix[4] = param.refLine.matrix[8] = 1.0;
    param.refLine.refZ = referenceDistance;
    param.refLine.zScale = 1.0;
    param.offLineTolerance = 1e12;
    return param;
}

int RunObjects(const SObjectsOptions& options)
{
    CSensorSession session;
    if (!session.Open(options.session))
        return kExitFailure;
    IKtDetectFactory* factory = nullptr;
    IKtDetectLaserObjectResult* assembly = nullptr;
    if (!KtCreateDetectFactory(&factory) || !KtCreateLaserObjectResult(factory, &assembly))
    {
        KtSafeRelease(&factory);
        return ReportError("cannot create the laser object result");
    }
    assembly->setGroundHeight(options.ground);
    InstallInterruptHandlers();
    IKtTavixDevice* device = session.GetDevice();
    // A dropped connection or a restarted sensor is repaired by the device itself.
    KtEnableStreamRecovery(device, true);
    int status = 0;
    int result = device->SwitchDetectType(eDetectLaser, nullptr, 0);
    if (result != KT_OK || (result = device->StartDetect(0)) != KT_OK)
        status = ReportFailure("starting the laser stream", result);
    const bool streaming = status == 0;
    const SKtLaserResultAfterProcParam processing = HeightProcessing(options.referenceDistance);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastFrame = start;
    unsigned long long frames = 0;
    unsigned long long objects = 0;
    CResultPump pump(device, IsInterrupted,
                     options.duration.count() == 0 ? Clock::time_point::max() : start + options.duration);
    while (streaming && (options.objects == 0 || objects < options.objects))
    {
        IKtDetectResult* frame = nullptr;
        const EPumpEvent event = pump.Next(&frame, &result);
        if (event == EPumpEvent::eStopped || event == EPumpEvent::eDeadline)
            break;
        if (event == EPumpEvent::eIdle)
        {
            if (Clock::now() - lastFrame > options.timeout)
            {
                status = ReportFailure("waiting for a frame", KT_E_TIMEOUT);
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
        ++frames;
        if (frame->GetType() == eDetectLaser)
        {
            IKtDetectLaserResult* line = static_cast<IKtDetectLaserResult*>(frame);
            if (options.referenceDistance > 0)
                line->ProcessResult(processing);
            assembly->PushLaserResult(line);
            int count = 0;
            const SKtNL3DLaserLine* lines = assembly->Get3DLaserLineResult(count);
            if (lines)
                PrintObject(Measure(lines, count, options.ground, ++objects), options);
        }
        KtSafeRelease(&frame);
    }
    if (streaming)
    {
        result = device->StopDetect();
        if (result != KT_OK && status == 0)
            status = ReportFailure("stopping the stream", result);
    }
    KtSafeRelease(&assembly);
    KtSafeRelease(&factory);
    std::fprintf(options.json ? stderr : stdout, "Objects of %s: %llu in %llu frames\n",
                 options.session.address.c_str(), objects, frames);
    return status;
}
} // namespace

CommandRunner SetupObjectsCommand(CLI::App& command)
{
    // Held by the returned runner as well, since parsing fills the fields only after this function
    // has returned.
    auto options = std::make_shared<SObjectsOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("--ground", options->ground,
                       "height in millimetres above which a point belongs to an object (a line with one such "
                       "point is part of the object)")
        ->capture_default_str();
    command.add_option("--reference-distance", options->referenceDistance,
                       "distance in millimetres of the ground plane from the sensor: heights are then this "
                       "distance minus each point's z (default: z is taken as the height)")
        ->check(CLI::NonNegativeNumber);
    AddCountOption(command, "--objects", options->objects, 1, 1000000000ull, "stop after this many objects");
    // The stored default is 0, meaning no limit, so the description is replaced to say that in
    // words.
    AddDurationOption(command, "--duration", options->duration, "stop after this long")
        ->description("stop after this long (such as 30s or 500ms; default: until interrupted)");
    AddDurationOption(command, "--timeout", options->timeout, "give up when no frame arrives for this long");
    command.add_flag("--json", options->json,
                     "print every object as one JSON line on stdout (the summary then goes to stderr)");
    return [options] { return RunObjects(*options); };
}
