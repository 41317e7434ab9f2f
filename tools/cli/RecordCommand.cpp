// tavix record: what the sensor says about itself, then every result packet it streams,
// written to a recording file that tavix-sim --replay and tavix stream --from play back.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "tools/cli/CommandOptions.h"
#include "tools/cli/CommandTable.h"
#include "tools/host/HealthText.h"
#include "tools/host/ParameterTable.h"
#include "tools/host/ResultPump.h"
#include "tools/host/ResultText.h"
#include "tools/host/record/RecordWriter.h"

namespace
{
struct SRecordOptions
{
    SSessionOptions session;
    std::string output;
    unsigned long long frames = 0;           // stop after this many packets (0: no limit)
    std::chrono::milliseconds duration{0};   // stop after this long (0: no limit)
    std::chrono::milliseconds timeout{5000}; // give up when no packet arrives for this long
};

constexpr size_t kFrameHeadBytes = 20;

// The wire triple of a frame (group, item, action), or false when it is too short.
bool Triple(const unsigned char* frame, unsigned int length, unsigned int& group, unsigned int& item,
            unsigned int& action)
{
    uint32_t word = 0;
    if (length < kFrameHeadBytes + 4)
        return false;
    memcpy(&word, frame + 8, sizeof word);
    group = word >> 24;
    item = word & 0xFFFF;
    action = (word >> 16) & 0xFF;
    return true;
}

bool IsResultPacket(const unsigned char* frame, unsigned int length)
{
    unsigned int group = 0, item = 0, action = 0;
    return Triple(frame, length, group, item, action) && group == 5 && item == 6 && action == 4;
}

// Sees the frames of the device's receive thread: while the header is gathered it keeps
// the last packet of each triple (the answers to the host's reads); once recording, it
// queues every result packet for the writer, which never makes it wait.
class CRecordingTap : public IKtFrameTap
{
public:
    void OnFrame(const unsigned char* frame, unsigned int length, unsigned long long hostTime) override
    {
        if (IsResultPacket(frame, length))
        {
            CRecordWriter* writer = m_writer.load();
            if (writer && (m_limit == 0 || m_packets < m_limit))
            {
                writer->Append(frame, length, hostTime);
                ++m_packets;
            }
            return;
        }
        unsigned int group = 0, item = 0, action = 0;
        uint32_t payloadLength = 0;
        if (m_writer.load() || !Triple(frame, length, group, item, action))
            return;
        memcpy(&payloadLength, frame + 16, sizeof payloadLength);
        if (static_cast<uint64_t>(payloadLength) + kFrameHeadBytes + 4 > length)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        SRecordReply& reply = m_replies[(group << 24) | (item << 8) | action];
        reply.group = group;
        reply.item = item;
        reply.action = action;
        reply.payload.assign(frame + kFrameHeadBytes, frame + kFrameHeadBytes + payloadLength);
    }

    std::vector<SRecordReply> Replies()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<SRecordReply> replies;
        for (const auto& entry : m_replies)
            replies.push_back(entry.second);
        return replies;
    }
    // From here on result packets go to writer (not owned; null stops recording), at most
    // limit of them (0: no limit).
    void StartRecording(CRecordWriter* writer, uint64_t limit)
    {
        m_limit = limit;
        m_writer = writer;
    }
    uint64_t GetPackets() const { return m_packets; }

private:
    std::atomic<CRecordWriter*> m_writer{nullptr};
    std::atomic<uint64_t> m_packets{0};
    std::atomic<uint64_t> m_limit{0};
    std::mutex m_lock; // guards m_replies
    std::map<uint32_t, SRecordReply> m_replies;
};

uint64_t WallClockUs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

uint64_t HostClockNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// What the sensor says about itself, read through the device (the tap keeps the raw answers).
int GatherHeader(IKtTavixDevice* device, CRecordingTap& tap, SRecordHeader& header)
{
    header.description = *device->GetDeviceInfo();
    int result = device->GetVersion(header.versions);
    if (result != KT_OK)
        return ReportFailure("reading the versions", result);
    if ((result = device->GetQMatrix(header.qMatrix)) != KT_OK)
        return ReportFailure("reading the Q matrix", result);
    if ((result = device->GetDetectROI(header.leftROI, header.rightROI)) != KT_OK)
        return ReportFailure("reading the detection regions", result);
    header.fixDisparity = static_cast<uint32_t>(device->GetFixDisparity());
    header.detectType = eDetectLaser;
    for (const SParameter& parameter : ParameterTable())
    {
        std::string value;
        // A parameter the sensor refuses to read is left out; the recording still plays.
        if (parameter.get && parameter.get(*device, value) == KT_OK)
            header.parameters.emplace_back(parameter.name, value);
    }
    header.replies = tap.Replies();
    header.startWallTimeUs = WallClockUs();
    header.startHostTimeNs = HostClockNs();
    return kExitSuccess;
}

int RunRecord(const SRecordOptions& options)
{
    CRecordingTap tap;
    CSensorSession session;
    if (!session.Open(options.session, &tap))
        return kExitFailure;
    IKtTavixDevice* device = session.GetDevice();
    SRecordHeader header;
    int status = GatherHeader(device, tap, header);
    if (status != kExitSuccess)
        return status;
    CRecordWriter writer;
    std::string error;
    if (!writer.Open(options.output, header, error))
        return ReportError(error);
    InstallInterruptHandlers();
    tap.StartRecording(&writer, options.frames);
    int result = device->SwitchDetectType(eDetectLaser, nullptr, 0);
    if (result != KT_OK)
        status = ReportFailure("selecting laser detection", result);
    if (status == kExitSuccess && (result = device->StartDetect(0)) != KT_OK)
        status = ReportFailure("starting the stream", result);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastPacket = start;
    uint64_t packetsSeen = 0;
    const bool streaming = status == kExitSuccess;
    CResultPump pump(device, IsInterrupted,
                     options.duration.count() > 0 ? start + options.duration : Clock::time_point::max());
    while (streaming)
    {
        const uint64_t packets = tap.GetPackets();
        if (options.frames && packets >= options.frames)
            break;
        if (packets != packetsSeen)
        {
            packetsSeen = packets;
            lastPacket = Clock::now();
        }
        else if (Clock::now() - lastPacket > options.timeout)
        {
            status = ReportFailure("waiting for a frame", KT_E_TIMEOUT);
            break;
        }
        // The packets are recorded as they arrive; the results made of them are only let go.
        IKtDetectResult* frame = nullptr;
        const EPumpEvent event = pump.Next(&frame);
        KtSafeRelease(&frame);
        if (event == EPumpEvent::eStopped || event == EPumpEvent::eDeadline || event == EPumpEvent::eEnd)
            break;
    }
    tap.StartRecording(nullptr, 0);
    if (streaming && (result = device->StopDetect()) != KT_OK && status == kExitSuccess)
        status = ReportFailure("stopping the stream", result);
    KtSetFrameTap(device, nullptr);
    if (!writer.Close(error))
        status = ReportError(error);

    SKtStreamStats stats{};
    stats.size = sizeof stats;
    KtGetStreamStats(device, &stats);
    std::printf("Recording of %s\nrecords:         %llu written to %s\n", options.session.address.c_str(),
                static_cast<unsigned long long>(writer.GetWritten()), options.output.c_str());
    std::printf("dropped:         %llu (the disk did not keep up)\n",
                static_cast<unsigned long long>(writer.GetDropped()));
    std::printf("parameters:      %zu, replies %zu\n%s", header.parameters.size(), header.replies.size(),
                HealthTable(stats).c_str());
    if (status == kExitSuccess && writer.GetWritten() == 0 && !IsInterrupted())
        status = ReportError("the stream delivered no frame");
    return status;
}
} // namespace

CommandRunner SetupRecordCommand(CLI::App& command)
{
    auto options = std::make_shared<SRecordOptions>();
    AddSensorArguments(command, options->session);
    command.add_option("--output", options->output, "the recording file to write (such as run.ktrec)")->required();
    AddCountOption(command, "--frames", options->frames, 1, 1000000000000ull, "stop after this many frames");
    AddDurationOption(command, "--duration", options->duration, "stop after this long")
        ->description("stop after this long (such as 30s or 500ms; default: until interrupted)");
    AddDurationOption(command, "--timeout", options->timeout, "give up when no frame arrives for this long");
    return [options] { return RunRecord(*options); };
}
