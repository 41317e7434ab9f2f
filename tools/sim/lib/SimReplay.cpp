#include "tools/sim/lib/SimReplay.h"

#include <cstring>

#include "tools/sim/lib/SimEmulator.h"

namespace
{
// How long the playback waits for a host that dropped the connection, between tries.
constexpr unsigned int kClientPollMs = 1;

// The text of a NUL-terminated field of at most size bytes.
std::string Text(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

SSimDeviceConfig DeviceConfig(const SRecordHeader& header)
{
    SSimDeviceConfig device;
    device.protocolVersion = header.description.protocolVersion;
    // The low four bits of the flags hold the clock variant: 0x111 gives 1.
    device.clockVariant = header.description.hardwareFlags & 0xF;
    device.leftROI = header.leftROI;
    device.rightROI = header.rightROI;
    memcpy(device.qMatrix, header.qMatrix, sizeof device.qMatrix);
    device.fixDisparity = header.fixDisparity;
    for (const SRecordReply& reply : header.replies)
        device.replies[SSimDeviceConfig::TripleKey(reply.group, reply.item, reply.action)] = reply.payload;
    return device;
}
} // namespace

CSimReplay::CSimReplay(const SSimReplayConfig& config) : m_config(config), m_sensor(config.address) {}

CSimReplay::~CSimReplay()
{
    Stop();
}

bool CSimReplay::Start(const SimEventSink& sink, std::string& error)
{
    CRecordReader reader;
    if (!reader.Open(m_config.path, error))
        return false;
    m_header = reader.GetHeader();
    m_sink = sink;
    const std::string prefix = m_config.address + ": ";
    m_sensor.SetEventSink([sink, prefix](const std::string& line) { sink(prefix + line); });
    SSimScript defaults;
    defaults.protocolVersion = m_header.description.protocolVersion;
    m_sensor.SetDefaultScript(defaults);
    m_device.reset(new CSimDevice(m_sensor, DeviceConfig(m_header)));
    m_device->Install();
    m_sensor.SetHandler(8, 7, 3, [this](CSimSensor& sensor, const SSimFrame& request) { _OnStream(sensor, request); });
    if (!m_sensor.Start())
    {
        error = "cannot listen on " + m_config.address + ":" + std::to_string(CSimSensor::kPort) + ": " +
                std::strerror(m_sensor.ListenError());
        return false;
    }
    if (m_config.discovery)
    {
        const SKtNLTavixDeviceInfoEx& recorded = m_header.description;
        SSimDiscoveryConfig discovery;
        discovery.listenAddress = m_config.address;
        discovery.broadcastAddress =
            m_config.broadcastAddress.empty() ? CSimEmulator::BroadcastFor(m_config.address) : m_config.broadcastAddress;
        discovery.identity.ip = m_config.address;
        discovery.identity.deviceId = Text(recorded.deviceId, sizeof recorded.deviceId);
        discovery.identity.name = Text(recorded.name, sizeof recorded.name);
        discovery.identity.info = Text(recorded.info, sizeof recorded.info);
        discovery.identity.mac = Text(recorded.mac, sizeof recorded.mac);
        discovery.identity.name2 = Text(recorded.name2, sizeof recorded.name2);
        discovery.identity.ip2 = Text(recorded.ip2, sizeof recorded.ip2);
        discovery.identity.mac2 = Text(recorded.mac2, sizeof recorded.mac2);
        discovery.identity.protocolVersion = recorded.protocolVersion;
        discovery.identity.hardwareFlags = recorded.hardwareFlags;
        m_responder.reset(new CSimDiscoveryResponder(discovery));
        if (!m_responder->Start())
        {
            error = "cannot answer discovery on " + discovery.broadcastAddress + ":" + std::to_string(discovery.port);
            m_sensor.Stop();
            return false;
        }
    }
    return true;
}

// Playback ends first because its thread sends through m_sensor.
void CSimReplay::Stop()
{
    _StopPlayback();
    if (m_responder)
        m_responder->Stop();
    m_sensor.Stop();
}

// False means that the time ran out with m_playing still set. _Play clears the flag however it
// ends, also when the file cannot be opened or a stop was requested, so true does not prove that
// the whole recording was sent.
bool CSimReplay::WaitForPlaybackEnd(unsigned int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_stateLock);
    return m_stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_playing; });
}

void CSimReplay::_OnStream(CSimSensor& sensor, const SSimFrame& request)
{
    uint32_t on = 0;
    // At most four bytes are copied over a zero, so an empty payload reads as 0 and stops the
    // stream.
    memcpy(&on, request.payload.data(), std::min<size_t>(request.payload.size(), sizeof(on)));
    SSimScript script = sensor.TakeScript(request);
    script.protocolVersion = m_header.description.protocolVersion;
    // A request that is refused or left unanswered does not touch the playback.
    const bool accepted = script.statusCode == 0 && !script.silent;
    // Stopping comes before the answer, so no frame follows it; starting comes after the answer,
    // so no frame overtakes it.
    if (accepted && on == 0)
        _StopPlayback();
    sensor.Answer(request, script);
    if (accepted && on != 0)
        _StartPlayback();
}

// The old thread must be joined first, as assigning to a joinable std::thread terminates the
// program. _EndThread leaves m_stopRequested set, so it is cleared only afterwards. m_playing is
// set here and not in the thread, so that a wait begun right after this call already sees the
// playback.
void CSimReplay::_StartPlayback()
{
    std::lock_guard<std::mutex> threadLock(m_threadLock);
    _EndThread();
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_stopRequested = false;
        m_playing = true;
    }
    m_framesSent = 0;
    m_thread = std::thread(&CSimReplay::_Play, this);
}

void CSimReplay::_StopPlayback()
{
    std::lock_guard<std::mutex> threadLock(m_threadLock);
    _EndThread();
}

// The caller holds m_threadLock. m_stateLock must be free again before the join, because _Play
// takes it on its way out and would otherwise block for good.
void CSimReplay::_EndThread()
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_stopRequested = true;
    }
    m_stateChanged.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Returns false as soon as a stop is requested. A deadline already past returns at once, so late
// frames go out without a pause.
bool CSimReplay::_SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_stateLock);
    m_stateChanged.wait_until(lock, deadline, [&] { return m_stopRequested; });
    return !m_stopRequested;
}

void CSimReplay::_Play()
{
    typedef std::chrono::steady_clock Clock;
    CRecordReader reader;
    std::string error;
    bool playing = reader.Open(m_config.path, error);
    if (!playing && m_sink)
        m_sink(m_config.address + ": " + error);
    SRecordFrame frame;
    Clock::time_point base = Clock::now();
    uint64_t firstTime = 0;
    bool first = true;
    while (playing)
    {
        const CRecordReader::ENext next = reader.Next(frame);
        if (next == CRecordReader::eNextDamaged && m_sink)
            m_sink(m_config.address + ": " + reader.GetProblem());
        // End of file and damage both come here. A recording that yielded no record is not looped,
        // which would spin without sending.
        if (next != CRecordReader::eNextRecord)
        {
            // A loop starts again where the recording starts; a damaged file loops over its whole records.
            playing = m_config.loop && reader.GetRecordsRead() > 0 && reader.Rewind();
            first = true;
            continue;
        }
        // Each pass takes a new time base, so the recorded times of a loop are again measured from
        // its first frame.
        if (first)
        {
            first = false;
            firstTime = frame.hostTimeNs;
            base = Clock::now();
        }
        if (!m_config.asFastAsPossible)
        {
            // A frame recorded 40 ms after the first is due 20 ms after base at speed 2. Measuring
            // from base keeps sending delays from adding up.
            const double offset = static_cast<double>(frame.hostTimeNs - firstTime) / m_config.speed;
            if (!_SleepUntil(base + std::chrono::nanoseconds(static_cast<int64_t>(offset))))
                break;
        }
        bool sent = false;
        // The same frame is tried until it is sent or a stop is requested. The base stays put
        // meanwhile, so frames that fell due during the wait follow without pauses.
        while (!sent)
        {
            {
                std::lock_guard<std::mutex> lock(m_stateLock);
                if (m_stopRequested)
                    break;
            }
            sent = m_sensor.WaitForClient(0) && m_sensor.SendRaw(frame.bytes);
            if (!sent)
                std::this_thread::sleep_for(std::chrono::milliseconds(kClientPollMs));
        }
        // The break above leaves only the inner loop; this one ends the playback.
        if (!sent)
            break;
        ++m_framesSent;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_playing = false;
    }
    m_stateChanged.notify_all();
}
