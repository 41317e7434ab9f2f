// Counters of a detection stream as the tool sees it: frames, rate, points per frame,
// time stamp gaps and frames the sensor's frame index says were missed.
#ifndef HOST_STREAM_STATS_H
#define HOST_STREAM_STATS_H

#include <cstdint>
#include <string>

// Thread safety: one thread at a time.
class CStreamStats
{
public:
    // Records one frame: its time stamp (microseconds), frame index and point count,
    // received at elapsedSeconds since the stream started.
    void AddFrame(uint64_t timeStamp, uint64_t frameIndex, int pointCount, double elapsedSeconds);
    // Records a repaired connection.
    void AddReconnect() { ++m_reconnects; }

    uint64_t GetFrames() const { return m_frames; }
    uint64_t GetMissedFrames() const { return m_missedFrames; }
    uint64_t GetTotalPoints() const { return m_totalPoints; }
    // Frames per second over the whole stream, from the first to the last frame.
    double GetRate() const;
    // Mean and largest step between consecutive time stamps, in milliseconds.
    double GetMeanGapMs() const;
    double GetMaxGapMs() const { return m_maxGap / 1000.0; }

    // One line for a terminal, without newline.
    std::string ProgressLine() const;
    // The lines printed when the stream ends.
    std::string Summary() const;

private:
    uint64_t m_frames = 0;
    uint64_t m_totalPoints = 0;
    int m_lastPoints = 0;
    int m_minPoints = 0;
    int m_maxPoints = 0;
    uint64_t m_lastTimeStamp = 0;
    uint64_t m_lastFrameIndex = 0;
    uint64_t m_lastGap = 0;   // microseconds
    uint64_t m_maxGap = 0;    // microseconds
    uint64_t m_gapSum = 0;    // microseconds, over m_frames - 1 steps
    uint64_t m_missedFrames = 0;
    uint64_t m_reconnects = 0;
    double m_firstSeconds = 0.0;
    double m_lastSeconds = 0.0;
};

#endif
