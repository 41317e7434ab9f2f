/*
 * Collects the health figures of a stream and passes raw frames to an optional tap. The receive
 * path calls OnFrame for a packet, then OnResultPacket and OnQueued as it becomes a result, while
 * host threads read the figures through Fill. The counters are atomics, so Fill takes no lock
 * here, but its figures may stem from slightly different moments.
 */
#include "device/KtStreamMonitor.h"

#include "results/KtScopedMemoryLock.h"

#include <time.h>

#include <cstddef>
#include <cstring>
#include <thread>

namespace
{
// Frame header and trailer around each payload.
constexpr uint64_t kFrameOverheadBytes = 24;
constexpr uint64_t kFrameTailBytes = 4;
} // namespace

// Nanoseconds on a clock that setting the system time does not move, so differences stay valid. It
// is not a time of day: 2 s and 5 ns give 2000000005.
uint64_t KtHostTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

CKtStreamMonitor::CKtStreamMonitor()
    : m_tap(nullptr), m_tapCalls(0), m_framesReceived(0), m_resultsQueued(0), m_resultsTaken(0), m_packetsDropped(0),
      m_frameGaps(0), m_wrongTimeSteps(0), m_reconnects(0), m_bytesReceived(0), m_queueHighWater(0),
      m_lastFrameHostTime(0), m_streamRestarted(false), m_lastFrameIndex(0), m_hasFrameIndex(false)
{
}

void CKtStreamMonitor::OnFrame(IKtMemBlock* block, const unsigned char* payload, unsigned int payloadLength,
                               uint64_t hostTime)
{
    m_bytesReceived.fetch_add(static_cast<uint64_t>(payloadLength) + kFrameOverheadBytes, std::memory_order_relaxed);
    // The call count goes up before the tap is read, so SetTap sees every call that may
    // still use the old tap.
    m_tapCalls.fetch_add(1, std::memory_order_seq_cst);
    IKtFrameTap* tap = m_tap.load(std::memory_order_seq_cst);
    if (tap && block)
    {
        // The frame ends with its tail tag right after the payload: the block may be larger.
        CKtScopedMemoryLock<IKtMemBlock> memory(block);
        // Rebuilds the frame's length from the block's start: a payload of 100 bytes at offset 20
        // gives 20 + 100 + 4 = 124. A payload before the block's start gives 0 and skips the tap.
        const uint64_t frameLength =
            memory.IsLocked() && payload >= memory.Data()
                ? static_cast<uint64_t>(payload - memory.Data()) + payloadLength + kFrameTailBytes
                : 0;
        if (frameLength > 0 && frameLength <= memory.Size())
            tap->OnFrame(memory.Data(), static_cast<unsigned int>(frameLength), hostTime);
    }
    // Pairs with the acquire load in SetTap, so the tap's work is complete for the thread that
    // sees zero.
    m_tapCalls.fetch_sub(1, std::memory_order_release);
}

void CKtStreamMonitor::OnResultPacket(uint64_t hostTime, uint64_t timeStamp, uint64_t frameIndex)
{
    // The host thread just raises a flag; m_hasFrameIndex itself is changed here, so it needs no
    // lock.
    if (m_streamRestarted.exchange(false, std::memory_order_relaxed))
        m_hasFrameIndex = false;
    m_framesReceived.fetch_add(1, std::memory_order_relaxed);
    m_lastFrameHostTime.store(hostTime, std::memory_order_relaxed);
    // Index 14 after 10 adds 14 - 10 - 1 = 3 missing frames. A repeated or lower index adds
    // nothing.
    if (m_hasFrameIndex && frameIndex > m_lastFrameIndex + 1)
        m_frameGaps.fetch_add(frameIndex - m_lastFrameIndex - 1, std::memory_order_relaxed);
    m_lastFrameIndex = frameIndex;
    m_hasFrameIndex = true;
    m_clockFit.AddSample(timeStamp, hostTime);
}

void CKtStreamMonitor::OnQueued(uint64_t depth)
{
    m_resultsQueued.fetch_add(1, std::memory_order_relaxed);
    // Load and store are separate steps, which relies on one thread calling this; _Queue does so
    // on the receive thread.
    if (depth > m_queueHighWater.load(std::memory_order_relaxed))
        m_queueHighWater.store(depth, std::memory_order_relaxed);
}

// The totals go on across streams; just the gap check and the clock fit start again.
void CKtStreamMonitor::OnStreamStart()
{
    m_streamRestarted = true;
    m_clockFit.RequestReset();
}

void CKtStreamMonitor::SetTap(IKtFrameTap* tap)
{
    m_tap.store(tap, std::memory_order_seq_cst);
    // Once this returns, the former tap is no longer in use and may be freed. Calling SetTap from
    // inside a tap would wait for itself forever.
    while (m_tapCalls.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void CKtStreamMonitor::Fill(SKtStreamStats& stats, uint64_t resultsDropped, uint64_t queueDepth,
                            uint64_t objectReportsUndelivered) const
{
    // The caller must set stats.size first. Filling a local copy and copying the smaller size
    // keeps a caller with a shorter structure from being written past its end.
    SKtStreamStats full;
    memset(&full, 0, sizeof full);
    full.size = stats.size;
    full.framesReceived = m_framesReceived.load(std::memory_order_relaxed);
    full.resultsQueued = m_resultsQueued.load(std::memory_order_relaxed);
    full.resultsTaken = m_resultsTaken.load(std::memory_order_relaxed);
    full.resultsDropped = resultsDropped;
    full.packetsDropped = m_packetsDropped.load(std::memory_order_relaxed);
    full.frameGaps = m_frameGaps.load(std::memory_order_relaxed);
    full.wrongTimeSteps = m_wrongTimeSteps.load(std::memory_order_relaxed);
    full.reconnects = m_reconnects.load(std::memory_order_relaxed);
    full.bytesReceived = m_bytesReceived.load(std::memory_order_relaxed);
    full.queueDepth = queueDepth;
    full.queueHighWater = m_queueHighWater.load(std::memory_order_relaxed);
    full.lastFrameHostTime = m_lastFrameHostTime.load(std::memory_order_relaxed);
    const SKtClockFitState fit = m_clockFit.Read();
    full.driftPpm = fit.samples > 0 ? fit.DriftPpm() : 0.0;
    full.fitSamples = fit.samples;
    full.objectReportsUndelivered = objectReportsUndelivered;
    const size_t bytes = stats.size < sizeof full ? stats.size : sizeof full;
    memcpy(&stats, &full, bytes);
}
