// The viewer's side of a detection stream: one thread takes every result from the device
// as soon as it is queued (so the viewer never holds the stream or the queue back), keeps
// what the page shows and what it downloads, and samples a profile for display at most at
// the display rate. The device itself restores a stream whose connection was cut (stream
// recovery, turned on here); the viewer shows it as reconnecting meanwhile.
#ifndef VIEW_STREAM_H
#define VIEW_STREAM_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KtTavix.h"
#include "tools/host/RangeImage.h"
#include "tools/host/StreamStats.h"

struct SViewStreamConfig
{
    double displayRate = 30.0;     // profiles sampled for display per second, at most
    unsigned int keptFrames = 200; // frames kept for the point download
    size_t rangeImageRows = 4096;  // rows of the downloadable range image before it starts anew
    double scanStep = 1.0;         // millimetres of travel per frame (point download, range image, 3D view)
    unsigned int cloudProfiles = 300; // profiles the 3D view holds (at most kMaxCloudProfiles)
};

// One sampled frame as the page draws it.
struct SViewProfile
{
    uint64_t sequence = 0;   // samples taken since the viewer started; 0: none yet
    uint64_t frameIndex = 0;
    uint64_t timeStamp = 0;  // microseconds
    std::vector<float> points; // x, y, z of each point
    std::vector<float> left;   // u, v of each point in the left camera frame; empty without
    IKtSurface* leftImage = nullptr; // one reference held, or null
};

// What the page shows of the stream's health: the viewer's own figures and the device's
// stream health counters (since the device was made).
struct SViewHealth
{
    std::string state;        // "stopped", "streaming", "waiting for frames", "reconnecting"
    std::string lastError;    // the last failure in words, empty when none
    uint64_t frames = 0;      // results the viewer took since the stream started
    double rate = 0.0;        // frames per second over the last second or so
    double meanGapMs = 0.0;   // between time stamps
    double maxGapMs = 0.0;
    uint64_t pointsPerFrame = 0;
    uint64_t sensorReports = 0; // work status reports other than the connection's
    uint64_t received = 0;      // result packets the device received
    uint64_t missedFrames = 0;  // frames the sensor's frame index says were missed
    uint64_t dropped = 0;       // results dropped from the device's full queue
    uint64_t undecoded = 0;     // result packets that made no result
    uint64_t reconnects = 0;    // connections made again after a break
    uint64_t queueDepth = 0;    // results waiting in the device's queue
};

// Thread safety: every operation from any thread. Start and Stop are serialised.
class CViewStream : public IKtDeviceNotify
{
public:
    // device and pool are borrowed and must outlive the stream.
    CViewStream(IKtTavixDevice* device, IKtSurfacePool* pool, const SViewStreamConfig& config);
    ~CViewStream() override;
    CViewStream(const CViewStream&) = delete;
    CViewStream& operator=(const CViewStream&) = delete;

    // Selects laser detection and starts the stream; the counters, the range image and the
    // kept frames start anew. 0, or the device's code.
    int Start();
    // Stops the stream. 0, or the device's code.
    int Stop();
    bool IsStreaming() const { return m_wantStream; }
    // Runs change with the stream stopped: when it streams, stops it, runs change and starts
    // it again (as Start does), setting paused. Returns change's code, or the stop's when the
    // stream would not stop; a failed restart shows as the stream's last error.
    int RunStopped(const std::function<int()>& change, bool& paused);
    const SViewStreamConfig& GetConfig() const { return m_config; }

    // The newest sample; the previous one when nothing newer came. A new reference on the
    // image goes with it (release it with Release(profile)).
    void TakeProfile(SViewProfile& out);
    static void Release(SViewProfile& profile);
    // The image of sample sequence, one reference for the caller; null when that sample has
    // none or is gone.
    IKtSurface* GetImage(uint64_t sequence);

    // Live rows, one per frame, numbered from 1 since the viewer started. A range row is the
    // x of the frame's first and last point (mm), then kRangeColumns heights (each column the
    // nearest point of its share of the line). A cloud row is kCloudPoints pairs of x and z
    // (mm) sampled evenly along the line, NaN where the line has fewer points.
    static constexpr uint32_t kRangeColumns = 256;
    static constexpr size_t kRangeRowFloats = 2 + kRangeColumns;
    static constexpr size_t kRangeRowsKept = 512;
    static constexpr uint32_t kCloudPoints = 256;
    static constexpr size_t kCloudRowFloats = 2 * kCloudPoints;
    static constexpr unsigned int kMaxCloudProfiles = 1000;
    // Append the rows numbered above after, oldest first, at most the rows still kept.
    // Return the number of the first row given (0 with none) and set count.
    uint64_t CopyRangeRows(uint64_t after, std::vector<float>& out, uint32_t& count) const;
    uint64_t CopyCloudRows(uint64_t after, std::vector<float>& out, uint32_t& count) const;
    size_t GetCloudRowsKept() const { return m_cloudRowsKept; }

    // Writes the last frames (all kept ones for 0) with the CLI's point writer, each profile
    // placed along the travel axis by the scan step; false with error set.
    bool SavePoints(const std::string& path, unsigned int frames, std::string& error) const;
    // Writes the range image of the frames since the start with the CLI's range image.
    bool SaveRangeImage(const std::string& path, std::string& error) const;

    SViewHealth GetHealth() const;

    // IKtDeviceNotify: on the device's receive thread; only notes what happened.
    void OnNotify(IKtDevice* device, EKtDeviceWorkStatus status) override;

private:
    struct SKeptFrame
    {
        uint64_t frameIndex = 0;
        std::vector<SKtNL3DPosition> points;
    };

    // Start with the control lock held.
    int _StartLocked();
    // The rows of ring (rowsKept rows of rowFloats) numbered above after; see CopyRangeRows.
    uint64_t _CopyRows(const std::vector<float>& ring, size_t rowFloats, size_t rowsKept, uint64_t after,
                       std::vector<float>& out, uint32_t& count) const;
    void _Run();
    // Takes one result, waiting a short while; false when none came.
    bool _TakeOne();
    void _Keep(IKtDetectLaserResult* laser, const SKtNL3DPosition* points, int count, double elapsed);
    // Seconds since the viewer started.
    double _Elapsed() const;

    IKtTavixDevice* m_device; // not owned
    IKtSurfacePool* m_pool;   // not owned
    const SViewStreamConfig m_config;

    std::mutex m_controlLock; // serialises Start and Stop
    std::atomic<bool> m_wantStream{false};
    std::atomic<bool> m_recovering{false}; // the connection broke; the device is restoring it
    std::atomic<bool> m_quit{false};
    std::atomic<uint64_t> m_sensorReports{0};

    const std::chrono::steady_clock::time_point m_start;
    SViewProfile m_staging; // the next sample, filled by the stream thread alone

    mutable std::mutex m_dataLock; // guards every member below up to m_kept
    std::string m_lastError;
    CStreamStats m_stats;
    double m_rate = 0.0;
    double m_rateWindowStart = 0.0;
    uint64_t m_rateWindowFrames = 0;
    double m_lastFrameSeconds = 0.0;
    double m_lastSampleSeconds = -1.0;
    int m_lastPoints = 0;
    SViewProfile m_fresh;  // newest sample
    SViewProfile m_served; // the sample last handed to the page
    uint64_t m_samples = 0;
    std::vector<float> m_rangeRows; // kRangeRowsKept range rows, a ring
    const size_t m_cloudRowsKept;
    std::vector<float> m_cloudRows; // m_cloudRowsKept cloud rows, a ring
    uint64_t m_rowCount = 0;        // rows of either kind made since the viewer started
    CRangeImage m_rangeImage;
    std::deque<SKeptFrame> m_kept; // oldest first; spare storage comes back from the front

    std::mutex m_wakeLock; // with m_wake, lets the idle thread sleep until a start or the end
    std::condition_variable m_wake;
    std::thread m_thread;
};

#endif
