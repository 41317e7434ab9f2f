/*
 * Keeps running totals of a detection stream and turns them into text. AddFrame compares a frame
 * with the one before it, so frames must be passed in the order they arrive. The getters derive
 * the rate and the mean gap from these totals on request, and the two text methods print them with
 * microseconds turned into milliseconds.
 */
#include "tools/host/StreamStats.h"

#include <algorithm>
#include <cstdio>

void CStreamStats::AddFrame(uint64_t timeStamp, uint64_t frameIndex, int pointCount, double elapsedSeconds)
{
    // The first frame has no predecessor, so it sets the start time and the point range but yields
    // no gap.
    if (m_frames == 0)
    {
        m_firstSeconds = elapsedSeconds;
        m_minPoints = m_maxPoints = pointCount;
    }
    else
    {
        // A time stamp that goes back (a restarted stream) is no gap.
        m_lastGap = timeStamp >= m_lastTimeStamp ? timeStamp - m_lastTimeStamp : 0;
        m_maxGap = std::max(m_maxGap, m_lastGap);
        m_gapSum += m_lastGap;
        // Index 7 after 4 adds 7 - 4 - 1 = 2 missed frames; a repeated or lower index adds none.
        if (frameIndex > m_lastFrameIndex + 1)
            m_missedFrames += frameIndex - m_lastFrameIndex - 1;
    }
    m_lastSeconds = elapsedSeconds;
    m_lastTimeStamp = timeStamp;
    m_lastFrameIndex = frameIndex;
    m_lastPoints = pointCount;
    m_minPoints = std::min(m_minPoints, pointCount);
    m_maxPoints = std::max(m_maxPoints, pointCount);
    // A negative count adds nothing to the total, though it still enters the minimum.
    m_totalPoints += static_cast<uint64_t>(std::max(pointCount, 0));
    ++m_frames;
}

double CStreamStats::GetRate() const
{
    const double span = m_lastSeconds - m_firstSeconds;
    // 31 frames are 30 steps, so a span of 1.5 s gives 20 fps; a single frame or a zero span gives
    // 0.
    return m_frames > 1 && span > 0.0 ? (m_frames - 1) / span : 0.0;
}

double CStreamStats::GetMeanGapMs() const
{
    return m_frames > 1 ? m_gapSum / 1000.0 / (m_frames - 1) : 0.0;
}

std::string CStreamStats::ProgressLine() const
{
    char line[160];
    std::snprintf(line, sizeof line, "frames %llu  %.1f fps  %d points/frame  gap %.2f ms (max %.2f)  missed %llu",
                  static_cast<unsigned long long>(m_frames), GetRate(), m_lastPoints, m_lastGap / 1000.0,
                  GetMaxGapMs(), static_cast<unsigned long long>(m_missedFrames));
    return line;
}

std::string CStreamStats::Summary() const
{
    char text[512];
    const double meanPoints = m_frames ? static_cast<double>(m_totalPoints) / m_frames : 0.0;
    std::snprintf(text, sizeof text,
                  "frames:          %llu in %.2f s (%.1f fps)\n"
                  "points/frame:    %.1f mean, %d min, %d max (%llu in all)\n"
                  "time stamp gaps: %.3f ms mean, %.3f ms max\n"
                  "missed frames:   %llu\n"
                  "reconnects:      %llu\n",
                  static_cast<unsigned long long>(m_frames), m_lastSeconds - m_firstSeconds, GetRate(), meanPoints,
                  m_minPoints, m_maxPoints, static_cast<unsigned long long>(m_totalPoints), GetMeanGapMs(),
                  GetMaxGapMs(), static_cast<unsigned long long>(m_missedFrames),
                  static_cast<unsigned long long>(m_reconnects));
    return text;
}
