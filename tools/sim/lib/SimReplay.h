// A recording played as a sensor: discovery and the commands are answered with the
// recorded description, versions, geometry and parameters, and every stream start plays
// the recorded result packets, byte for byte, with their original spacing.
#ifndef SIM_REPLAY_H
#define SIM_REPLAY_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/host/record/RecordReader.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimDiscoveryResponder.h"
#include "tools/sim/lib/SimSensor.h"

struct SSimReplayConfig
{
    std::string path;              // the recording
    std::string address;           // IPv4 address of the command port and of discovery answers
    std::string broadcastAddress;  // where discovery broadcasts arrive; empty: derived from address
    double speed = 1.0;            // playback speed (2: twice as fast)
    bool asFastAsPossible = false; // no pacing: as fast as the connection takes the packets
    bool loop = false;             // start again at the first packet after the last
    bool discovery = true;
};

// Thread safety: Start and Stop from one thread; the sensor's handlers and the stream run
// on threads of their own and report events through the sink.
class CSimReplay
{
public:
    explicit CSimReplay(const SSimReplayConfig& config);
    ~CSimReplay();
    CSimReplay(const CSimReplay&) = delete;
    CSimReplay& operator=(const CSimReplay&) = delete;

    // Reads the recording's header and starts answering; false with error set when the
    // recording cannot be read or an address cannot be bound.
    bool Start(const SimEventSink& sink, std::string& error);
    void Stop();

    const SRecordHeader& GetHeader() const { return m_header; }
    // Packets sent since the stream last started.
    uint64_t FramesSent() const { return m_framesSent; }
    // Waits up to timeoutMs until the current or last playback has ended.
    bool WaitForPlaybackEnd(unsigned int timeoutMs) const;

private:
    void _OnStream(CSimSensor& sensor, const SSimFrame& request);
    void _StartPlayback();
    void _StopPlayback();
    // Asks the playback thread to stop and joins it; m_threadLock held.
    void _EndThread();
    void _Play();
    // Sleeps until deadline; false when the playback is being stopped.
    bool _SleepUntil(std::chrono::steady_clock::time_point deadline);

    SSimReplayConfig m_config;
    SRecordHeader m_header;
    SimEventSink m_sink;
    CSimSensor m_sensor;
    std::unique_ptr<CSimDevice> m_device;
    std::unique_ptr<CSimDiscoveryResponder> m_responder;

    std::mutex m_threadLock;     // serialises starting and stopping the playback thread
    std::thread m_thread;
    mutable std::mutex m_stateLock; // guards the waits on m_playing and m_stopRequested
    mutable std::condition_variable m_stateChanged;
    bool m_playing = false;
    bool m_stopRequested = false;
    std::atomic<uint64_t> m_framesSent{0};
};

#endif
