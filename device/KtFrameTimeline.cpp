#include "device/KtFrameTimeline.h"

#include <cstdint>
#include <cstdlib>

#include "KtKernel.h"

namespace
{
constexpr unsigned int kNoRawValue = 0xFFFFFFFFu;
// A step back of at most this many first steps is taken for a counter that stepped back.
constexpr unsigned int kMaxBackSteps = 19;

// Clock variants 0, 1 and 2; the others use the tables of variant 0.
constexpr unsigned int kClockVariants = 3;
const unsigned int g_nTavixMaxTimeStamp[kClockVariants] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFu};
const unsigned int g_nTavixMaxFrameIndex[kClockVariants] = {0x1000u, 0x1000u, 0x1000u};
const double g_dTavixTimeStampFactor[kClockVariants] = {1.0, 2e-8, 1e-6};

unsigned int VariantOf(unsigned int clockVariant)
{
    return clockVariant < kClockVariants ? clockVariant : 0;
}
}

CKtFrameTimeline::CKtFrameTimeline(unsigned int clockVariant, const void* owner)
    : m_owner(owner), m_maxTimeStamp(g_nTavixMaxTimeStamp[VariantOf(clockVariant)]),
      m_maxFrameIndex(g_nTavixMaxFrameIndex[VariantOf(clockVariant)]),
      m_secondsPerTick(g_dTavixTimeStampFactor[VariantOf(clockVariant)]), m_lastRawTimeStamp(kNoRawValue),
      m_lastRawFrameIndex(kNoRawValue), m_tickCount(0), m_frameCount(0), m_tickStep(0), m_resumePending(false),
      m_sensorRestarted(false)
{
}

void CKtFrameTimeline::Reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_tickCount = 0;
    m_frameCount = 0;
    m_lastRawFrameIndex = kNoRawValue;
    m_lastRawTimeStamp = kNoRawValue;
    m_tickStep = 0;
    m_resumePending = false;
    m_sensorRestarted = false;
}

void CKtFrameTimeline::ClearTickStep()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_tickStep = 0;
}

void CKtFrameTimeline::Resume(bool sensorRestarted)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A restart already announced for this recovery is not taken back by a later attempt.
    m_sensorRestarted = (m_resumePending && m_sensorRestarted) || sensorRestarted;
    m_resumePending = true;
}

unsigned long long CKtFrameTimeline::_Micro(unsigned long long ticks) const
{
    double value = static_cast<double>(ticks) * m_secondsPerTick * 1000000.0;
    value += value > 0 ? 0.5 : -0.5;
    return static_cast<unsigned long long>(value);
}

void CKtFrameTimeline::_Distances(unsigned int rawTimeStamp, unsigned int& forward, unsigned int& backward) const
{
    // The largest raw value is used as the span: a wrap counts one tick less than the
    // counter's true span, as the sensor's own tools count it.
    const unsigned int last = m_lastRawTimeStamp;
    if (last <= rawTimeStamp)
    {
        forward = rawTimeStamp - last;
        backward = (m_maxTimeStamp - rawTimeStamp) + last;
    }
    else
    {
        forward = rawTimeStamp + (m_maxTimeStamp - last);
        backward = last - rawTimeStamp;
    }
}

SKtFrameTime CKtFrameTimeline::_ContinueAfterRestart(unsigned int rawTimeStamp)
{
    unsigned long long ticks = m_tickStep;
    unsigned long long frames = 1;
    if (!m_sensorRestarted)
    {
        unsigned int forward = 0;
        unsigned int backward = 0;
        _Distances(rawTimeStamp, forward, backward);
        if (forward <= backward)
        {
            ticks = forward;
            if (m_tickStep != 0)
                frames = (static_cast<unsigned long long>(forward) + m_tickStep / 2) / m_tickStep;
            if (frames == 0)
                frames = 1;
        }
    }
    m_resumePending = false;
    m_sensorRestarted = false;
    m_tickCount += ticks;
    m_frameCount += frames;
    SKtFrameTime time;
    time.timeStamp = _Micro(m_tickCount);
    time.frameIndex = m_frameCount;
    return time;
}

SKtFrameTime CKtFrameTimeline::Unwrap(unsigned int rawTimeStamp, unsigned int rawFrameIndex)
{
    const unsigned int t = rawTimeStamp;
    const unsigned int f = rawFrameIndex;
    SKtFrameTime time;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_lastRawTimeStamp == kNoRawValue)
    {
        m_resumePending = false;
        m_tickCount = t;
        m_frameCount = f;
        time.timeStamp = _Micro(m_tickCount);
        time.frameIndex = m_frameCount;
    }
    else if (m_resumePending)
        time = _ContinueAfterRestart(t);
    else
    {
        unsigned int forward = 0;
        unsigned int backward = 0;
        _Distances(t, forward, backward);
        unsigned int step = forward;
        bool stepBack = false;
        if (forward > backward)
        {
            KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: ErrorData TimeStamp %u, OriTimeStamp %u \r\n",
                                 m_owner, m_lastRawTimeStamp, t);
            if (m_tickStep != 0 && backward / m_tickStep <= kMaxBackSteps && backward < m_tickCount)
            {
                step = backward;
                stepBack = true;
            }
        }
        m_tickCount = stepBack ? m_tickCount - step : m_tickCount + step;
        time.timeStamp = _Micro(m_tickCount);

        if (m_tickStep == 0)
            m_tickStep = step;
        else
        {
            const long long firstStep = static_cast<int32_t>(m_tickStep);
            const long long thisStep = static_cast<int32_t>(step);
            time.wrongStep = std::llabs(firstStep - thisStep) > std::llabs(firstStep);
        }

        const unsigned int previous = m_lastRawFrameIndex;
        const unsigned int delta = previous <= f ? f - previous : f + (m_maxFrameIndex - previous);
        m_frameCount += delta;
        time.frameIndex = m_frameCount;
    }
    m_lastRawFrameIndex = f;
    m_lastRawTimeStamp = t;
    return time;
}
