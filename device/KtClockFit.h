// A fit of a sensor's clock against the host's: host = a + b * sensor over a sliding
// window. Frames are grouped into buckets of kBucketUs of sensor time and each bucket keeps
// only its least delayed frame, so a late frame never moves the fit; a least-squares line
// through the bucket minima, fitted again without the buckets far above it (a stall that
// delayed a whole bucket), gives offset and drift.
#ifndef KT_CLOCK_FIT_H
#define KT_CLOCK_FIT_H

#include <atomic>
#include <cstdint>

// What readers see of the fit.
struct SKtClockFitState
{
    uint64_t sensorReference = 0; // sensor time (us) of the first sample
    uint64_t hostReference = 0;   // host time (ns) of the first sample
    double offsetUs = 0.0;        // a: host minus reference (us) at the sensor reference
    double slope = 1.0;           // b: host microseconds per sensor microsecond
    uint64_t samples = 0;         // frames since the fit started; 0: no fit

    // Host time (ns) of sensorTime (us).
    uint64_t Map(uint64_t sensorTime) const;
    // Sensor clock rate against the host's minus one, in ppm.
    double DriftPpm() const;
};

// Thread safety: AddSample from one thread (the receive thread); RequestReset and Read from
// any thread at any time, without locks: the fit is published through a sequence counter.
class CKtClockFit
{
public:
    static constexpr uint64_t kBucketUs = 20000;     // 20 ms of sensor time per bucket
    static constexpr unsigned int kBuckets = 128;     // window: about 2.5 s

    CKtClockFit();

    // Adds one frame: its sensor time (us) and host receive time (ns). Allocates nothing.
    void AddSample(uint64_t sensorTime, uint64_t hostTime);
    // Makes the next AddSample forget every earlier sample first (a new stream, whose sensor
    // times may start elsewhere); until then readers see the old fit.
    void RequestReset() { m_resetRequested = true; }
    // The latest fit.
    SKtClockFitState Read() const;

private:
    struct SBucket
    {
        double sensor; // us after the reference
        double host;   // us after the reference
        uint64_t frames;
    };
    void _Reset();
    // Fits the line through the closed buckets.
    void _Fit();
    // A fit without drift through bucket's least delayed frame.
    void _SetOffsetOnly(const SBucket& bucket);
    void _Publish(const SKtClockFitState& state);

    std::atomic<bool> m_resetRequested;
    // Receive thread only.
    bool m_started;
    uint64_t m_sensorReference;
    uint64_t m_hostReference;
    SBucket m_buckets[kBuckets]; // closed buckets, a ring
    unsigned int m_bucketCount;
    unsigned int m_bucketNext;
    SBucket m_current;           // the open bucket
    uint64_t m_currentStart;     // sensor time (us) at which the open bucket began
    uint64_t m_frames;           // frames since the reset
    SKtClockFitState m_state;    // the latest fit

    // Published fit: odd sequence while it is being written.
    std::atomic<uint64_t> m_sequence;
    std::atomic<uint64_t> m_published[5];
};

#endif
