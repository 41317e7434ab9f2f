// The time line of one stream: unwraps the sensor's wrapping time stamp and frame index
// counters into monotonic counts, and carries them on across a stream that recovery
// restarted, so that a host never sees its frame indexes jump or go back.
#ifndef KT_DEVICE_FRAME_TIMELINE_H
#define KT_DEVICE_FRAME_TIMELINE_H

#include <mutex>

// One frame's place on the time line.
struct SKtFrameTime
{
    unsigned long long timeStamp = 0;  // microseconds since the sensor's counter start
    unsigned long long frameIndex = 0; // unwrapped frame index
    bool wrongStep = false;            // the time stamp step is more than twice the stream's first
};

// Thread safety: every operation from any thread; Unwrap is meant for the receive thread,
// the others for host threads (stream start, capture start, recovery).
class CKtFrameTimeline
{
public:
    // clockVariant: the low four bits of the sensor's hardware flags (variants past 2 use
    // the tables of variant 0); owner: the device named in the warning lines.
    CKtFrameTimeline(unsigned int clockVariant, const void* owner);
    CKtFrameTimeline(const CKtFrameTimeline&) = delete;
    CKtFrameTimeline& operator=(const CKtFrameTimeline&) = delete;

    // A new stream: its first frame starts the counts from its raw values.
    void Reset();
    // Forgets the stream's first step only (a capture stream starts).
    void ClearTickStep();
    // The stream was restarted by recovery: its first frame continues the counts from the
    // last frame delivered. While the sensor's clock ran on (its time stamp moved forward,
    // by less than a wrap), the frames missed are the ticks elapsed over the stream's first
    // step, rounded; when the clock restarted (sensorRestarted, or a time stamp that went
    // back), the new frame is taken as the next one: one step on. That frame raises no
    // warning and no wrong step.
    void Resume(bool sensorRestarted);
    // Unwraps one frame's raw counters. A step that looks backwards logs
    // "ErrorData TimeStamp" (warning level) with the owner, the last and the new raw value.
    SKtFrameTime Unwrap(unsigned int rawTimeStamp, unsigned int rawFrameIndex);

private:
    // Forward and backward distance of rawTimeStamp from the last raw time stamp.
    void _Distances(unsigned int rawTimeStamp, unsigned int& forward, unsigned int& backward) const;
    unsigned long long _Micro(unsigned long long ticks) const;
    SKtFrameTime _ContinueAfterRestart(unsigned int rawTimeStamp);

    const void* const m_owner;
    const unsigned int m_maxTimeStamp;  // largest raw time stamp before the counter wraps
    const unsigned int m_maxFrameIndex; // number of raw frame index values
    const double m_secondsPerTick;
    std::mutex m_lock;                  // guards every member below
    unsigned int m_lastRawTimeStamp;    // kNoRawValue: no frame yet
    unsigned int m_lastRawFrameIndex;
    unsigned long long m_tickCount;     // unwrapped time stamp, in ticks
    unsigned long long m_frameCount;    // unwrapped frame index
    unsigned int m_tickStep;            // the stream's first nonzero step; 0: none yet
    bool m_resumePending;               // the next frame continues a restarted stream
    bool m_sensorRestarted;             // with m_resumePending: the sensor's clock started again
};

#endif
