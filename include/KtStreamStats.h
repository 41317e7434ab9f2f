// Stream health, host time and the frame tap of a device: counters a host reads at any
// time, the host's receive time of each result with a fit of the sensor's clock against
// the host's, and a hook that sees every frame the device receives (what recordings use).
//
// Host times are nanoseconds of the host's monotonic clock (CLOCK_MONOTONIC, the clock of
// std::chrono::steady_clock on Linux). Sensor times are a result's GetTimeStamp(), in
// microseconds.
#ifndef KT_STREAM_STATS_H
#define KT_STREAM_STATS_H

#include "KtExport.h"
#include "KtDetectResult.h"
#include "KtTavixDevice.h"

// Counters of one device since it was created (the fit restarts with every StartDetect).
// The leading size lets the record grow: a host sets size to sizeof(SKtStreamStats) as
// it knows it, and the library fills only the fields that fit.
struct SKtStreamStats
{
    unsigned int size;                  // set by the caller before the call
    unsigned int reserved;              // 0
    unsigned long long framesReceived;  // result packets received while streaming
    unsigned long long resultsQueued;   // results put in the queue
    unsigned long long resultsTaken;    // results the host took with GetAutoDetectResult
    unsigned long long resultsDropped;  // results dropped because the queue was at its limit
    unsigned long long packetsDropped;  // result packets that made no result (no detect type, undecodable)
    unsigned long long frameGaps;       // frames the sensor's frame index says were missed
    unsigned long long wrongTimeSteps;  // time stamp steps the device reported as wrong
    unsigned long long reconnects;      // connections made again after a break
    unsigned long long bytesReceived;   // bytes of every frame the device received
    unsigned long long queueDepth;      // results waiting in the queue now
    unsigned long long queueHighWater;  // most results that waited at once
    unsigned long long lastFrameHostTime; // host time of the last result packet (0: none yet)
    double driftPpm;                    // sensor clock rate against the host's, minus one, in ppm (+: sensor fast)
    unsigned long long fitSamples;      // frames of this stream in the clock fit (0: no fit yet)
    unsigned long long objectReportsUndelivered; // object reports that came while neither a stream
                                        // nor a command ran: the connection hands them to no one
};

// Sees every frame the device receives, whole ("cmds" to "cmde"), with its host receive
// time. Called on the device's receive thread: it must return quickly and must not call
// the device; frame is valid for the call only.
class IKtFrameTap
{
public:
    virtual ~IKtFrameTap() {}
    virtual void OnFrame(const unsigned char* frame, unsigned int length, unsigned long long hostTime) = 0;
};

// Copies the device's counters into *stats (up to stats->size bytes). 0; KT_E_ARGUMENT
// for a null device or stats, a size below the first two fields, or a device of another kind.
// Any thread, any time.
KT_EXTERN_C int KtGetStreamStats(IKtDevice* device, SKtStreamStats* stats);

// The host time at which the result's frame was received. 0; KT_E_ARGUMENT for null
// arguments; KT_E_DATA_MISSING for a result that did not come from a device's stream.
KT_EXTERN_C int KtGetResultHostTime(IKtDetectResult* result, unsigned long long* hostTime);

// Maps a sensor time (microseconds, as GetTimeStamp() of a result of the current stream)
// to host time with the device's fit of the sensor's clock against the host's: offset
// and drift over a sliding window of the recent frames, resting on the frames that arrived
// with the least delay, so late frames do not pull it. The mapped time is when a frame
// with that time stamp arrives at the least delay seen. 0; KT_E_ARGUMENT for null
// arguments or a device of another kind; KT_E_DATA_MISSING before the stream's first frame.
KT_EXTERN_C int KtMapSensorTime(IKtDevice* device, unsigned long long sensorTime, unsigned long long* hostTime);

// Sets the device's frame tap (null removes it); the tap is not owned and must stay valid
// until it is replaced or removed. 0; KT_E_ARGUMENT for a null device or one of another kind.
KT_EXTERN_C int KtSetFrameTap(IKtDevice* device, IKtFrameTap* tap);

#endif
