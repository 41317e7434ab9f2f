// The device's stream health: counters that the receive thread and the host's calls
// update and the host reads at any time, the fit of the sensor's clock, and the frame tap.
#ifndef KT_STREAM_MONITOR_H
#define KT_STREAM_MONITOR_H

#include <atomic>
#include <cstdint>

#include "KtMemory.h"
#include "KtStreamStats.h"
#include "device/KtClockFit.h"

// Host monotonic time in nanoseconds.
uint64_t KtHostTimeNow();

// Thread safety: the On* calls of the receive path from the receive thread; the others
// from any thread. Counters are relaxed atomics: each is exact, a copy of all of them is
// not taken at one instant.
class CKtStreamMonitor
{
public:
    CKtStreamMonitor();
    CKtStreamMonitor(const CKtStreamMonitor&) = delete;
    CKtStreamMonitor& operator=(const CKtStreamMonitor&) = delete;

    // Receive path: every frame handed to the device (block holds it from its first byte,
    // payload points at its payload of payloadLength bytes) with its host receive time;
    // passes the frame to the tap.
    void OnFrame(IKtMemBlock* block, const unsigned char* payload, unsigned int payloadLength, uint64_t hostTime);
    // Receive path: a result packet while streaming, with its unwrapped time stamp (us) and
    // frame index.
    void OnResultPacket(uint64_t hostTime, uint64_t timeStamp, uint64_t frameIndex);
    // A time stamp step more than twice the stream's first step.
    void OnWrongTimeStep() { m_wrongTimeSteps.fetch_add(1, std::memory_order_relaxed); }
    void OnPacketDropped() { m_packetsDropped.fetch_add(1, std::memory_order_relaxed); }
    // A result was queued; depth is the queue's depth after it.
    void OnQueued(uint64_t depth);

    void OnTaken() { m_resultsTaken.fetch_add(1, std::memory_order_relaxed); }
    void OnReconnect() { m_reconnects.fetch_add(1, std::memory_order_relaxed); }
    // A new stream: frame gaps and the clock fit start again with its first frame.
    void OnStreamStart();
    // Recovery restarted the stream: frame indexes continue, the clock fit starts again.
    void OnStreamResumed() { m_clockFit.RequestReset(); }

    // Fills stats up to stats.size bytes; resultsDropped, queueDepth and
    // objectReportsUndelivered are the device's.
    void Fill(SKtStreamStats& stats, uint64_t resultsDropped, uint64_t queueDepth,
              uint64_t objectReportsUndelivered) const;
    const CKtClockFit& GetClockFit() const { return m_clockFit; }

    // Sets the tap; returns once no call of the previous tap is running (so it must not be
    // called from the tap itself).
    void SetTap(IKtFrameTap* tap);

private:
    std::atomic<IKtFrameTap*> m_tap;      // not owned
    std::atomic<unsigned int> m_tapCalls; // tap calls running now
    std::atomic<uint64_t> m_framesReceived;
    std::atomic<uint64_t> m_resultsQueued;
    std::atomic<uint64_t> m_resultsTaken;
    std::atomic<uint64_t> m_packetsDropped;
    std::atomic<uint64_t> m_frameGaps;
    std::atomic<uint64_t> m_wrongTimeSteps;
    std::atomic<uint64_t> m_reconnects;
    std::atomic<uint64_t> m_bytesReceived;
    std::atomic<uint64_t> m_queueHighWater;
    std::atomic<uint64_t> m_lastFrameHostTime;
    std::atomic<bool> m_streamRestarted;
    uint64_t m_lastFrameIndex; // receive thread only
    bool m_hasFrameIndex;      // receive thread only
    CKtClockFit m_clockFit;
};

#endif
