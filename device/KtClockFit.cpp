#include "device/KtClockFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A bucket whose minimum lies more than this many median deviations above the first
// line (and at least kMinOutlierUs) is left out of the second.
constexpr double kOutlierDeviations = 4.0;
constexpr double kMinOutlierUs = 50.0;
// Readers try this often to get a fit that was not being written meanwhile.
constexpr int kReadAttempts = 64;

uint64_t Bits(double value)
{
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

double Double(uint64_t bits)
{
    double value = 0;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Least-squares line y = a + b x through the points whose keep flag is set; false when
// they do not determine a slope.
bool FitLine(const double* x, const double* y, const bool* keep, unsigned int count, double& a, double& b)
{
    double n = 0, sx = 0, sy = 0;
    for (unsigned int i = 0; i < count; ++i)
        if (keep[i])
        {
            n += 1;
            sx += x[i];
            sy += y[i];
        }
    if (n < 2)
        return false;
    const double mx = sx / n;
    const double my = sy / n;
    double sxx = 0, sxy = 0;
    for (unsigned int i = 0; i < count; ++i)
        if (keep[i])
        {
            sxx += (x[i] - mx) * (x[i] - mx);
            sxy += (x[i] - mx) * (y[i] - my);
        }
    if (sxx <= 0)
        return false;
    b = sxy / sxx;
    a = my - b * mx;
    return true;
}
} // namespace

uint64_t SKtClockFitState::Map(uint64_t sensorTime) const
{
    const double sensor = static_cast<double>(static_cast<int64_t>(sensorTime - sensorReference));
    const double hostUs = offsetUs + slope * sensor;
    return hostReference + static_cast<uint64_t>(static_cast<int64_t>(std::llround(hostUs * 1000.0)));
}

double SKtClockFitState::DriftPpm() const
{
    return slope > 0 ? (1.0 / slope - 1.0) * 1e6 : 0.0;
}

CKtClockFit::CKtClockFit() : m_resetRequested(false), m_sequence(0)
{
    for (std::atomic<uint64_t>& value : m_published)
        value = 0;
    _Reset();
}

void CKtClockFit::_Reset()
{
    m_started = false;
    m_sensorReference = 0;
    m_hostReference = 0;
    m_bucketCount = 0;
    m_bucketNext = 0;
    m_current = SBucket{0, 0, 0};
    m_currentStart = 0;
    m_frames = 0;
    m_state = SKtClockFitState();
    _Publish(m_state);
}

void CKtClockFit::AddSample(uint64_t sensorTime, uint64_t hostTime)
{
    if (m_resetRequested.exchange(false))
        _Reset();
    if (!m_started)
    {
        m_started = true;
        m_sensorReference = sensorTime;
        m_hostReference = hostTime;
        m_currentStart = sensorTime;
    }
    const double sensor = static_cast<double>(static_cast<int64_t>(sensorTime - m_sensorReference));
    const double host = static_cast<double>(static_cast<int64_t>(hostTime - m_hostReference)) / 1000.0;
    // Buckets follow the sensor's time, the frames' capture times: a late frame stays in
    // the bucket of its capture, where it is not the least delayed. A time that steps back
    // begins a new bucket. The line is fitted again only when a bucket closes, since only
    // then is a minimum final; until the first closes, the open bucket's minimum alone gives
    // the offset.
    const int64_t intoBucket = static_cast<int64_t>(sensorTime - m_currentStart);
    if (m_current.frames > 0 && (intoBucket < 0 || static_cast<uint64_t>(intoBucket) >= kBucketUs))
    {
        m_buckets[m_bucketNext] = m_current;
        m_bucketNext = (m_bucketNext + 1) % kBuckets;
        m_bucketCount = std::min(m_bucketCount + 1, kBuckets);
        m_current.frames = 0;
        m_currentStart = sensorTime;
        _Fit();
    }
    // The least delayed frame of the bucket: the smallest host minus sensor time.
    const uint64_t frames = m_current.frames + 1;
    if (m_current.frames == 0 || host - sensor < m_current.host - m_current.sensor)
    {
        m_current = SBucket{sensor, host, frames};
        if (m_bucketCount == 0)
            _SetOffsetOnly(m_current);
    }
    else
        m_current.frames = frames;
    ++m_frames;
    m_state.samples = m_frames;
    _Publish(m_state);
}

void CKtClockFit::_SetOffsetOnly(const SBucket& bucket)
{
    m_state.sensorReference = m_sensorReference;
    m_state.hostReference = m_hostReference;
    m_state.slope = 1.0;
    m_state.offsetUs = bucket.host - bucket.sensor;
}

void CKtClockFit::_Fit()
{
    double x[kBuckets];
    double y[kBuckets];
    bool keep[kBuckets];
    const unsigned int count = m_bucketCount;
    for (unsigned int i = 0; i < count; ++i)
    {
        x[i] = m_buckets[i].sensor;
        y[i] = m_buckets[i].host;
        keep[i] = true;
    }
    double a = 0, b = 1;
    if (!FitLine(x, y, keep, count, a, b) || b <= 0)
    {
        // One bucket: no drift yet, its least delayed frame gives the offset.
        _SetOffsetOnly(m_buckets[(m_bucketNext + kBuckets - 1) % kBuckets]);
        return;
    }
    double deviations[kBuckets];
    for (unsigned int i = 0; i < count; ++i)
        deviations[i] = std::fabs(y[i] - (a + b * x[i]));
    std::nth_element(deviations, deviations + count / 2, deviations + count);
    const double limit = std::max(kMinOutlierUs, kOutlierDeviations * deviations[count / 2]);
    for (unsigned int i = 0; i < count; ++i)
        keep[i] = y[i] - (a + b * x[i]) <= limit;
    double a2 = a, b2 = b;
    if (FitLine(x, y, keep, count, a2, b2) && b2 > 0)
    {
        a = a2;
        b = b2;
    }
    m_state.sensorReference = m_sensorReference;
    m_state.hostReference = m_hostReference;
    m_state.offsetUs = a;
    m_state.slope = b;
}

void CKtClockFit::_Publish(const SKtClockFitState& state)
{
    // An odd sequence while the values change; each value is stored with release, so a
    // reader that sees a new value also sees the odd sequence (no fences: the thread
    // sanitizer does not follow them).
    const uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    m_published[0].store(state.sensorReference, std::memory_order_release);
    m_published[1].store(state.hostReference, std::memory_order_release);
    m_published[2].store(Bits(state.offsetUs), std::memory_order_release);
    m_published[3].store(Bits(state.slope), std::memory_order_release);
    m_published[4].store(state.samples, std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

SKtClockFitState CKtClockFit::Read() const
{
    SKtClockFitState state;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt)
    {
        const uint64_t before = m_sequence.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        // Acquire loads keep the second look at the sequence after them.
        state.sensorReference = m_published[0].load(std::memory_order_acquire);
        state.hostReference = m_published[1].load(std::memory_order_acquire);
        state.offsetUs = Double(m_published[2].load(std::memory_order_acquire));
        state.slope = Double(m_published[3].load(std::memory_order_acquire));
        state.samples = m_published[4].load(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before)
            return state;
    }
    // The writer kept publishing meanwhile; report no fit rather than a torn one.
    return SKtClockFitState();
}
