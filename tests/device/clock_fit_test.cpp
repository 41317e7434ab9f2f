// The fit of the sensor's clock against the host's: drift and offset from frames with
// jitter and late frames, the early fit of a stream's first frames, and a reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "device/KtClockFit.h"

namespace
{
constexpr uint64_t kHostStartNs = 5000000000ull;
constexpr uint64_t kSensorStartUs = 123456789ull;

// Frames of a sensor whose clock runs ppm fast, captured every periodUs of host time and
// received after a latency of baseUs plus jitter; every lateEvery-th frame is lateUs late.
struct SSensorModel
{
    double ppm;
    double periodUs;
    double baseUs;
    double jitterUs;
    unsigned int lateEvery;
    double lateUs;

    uint64_t CaptureNs(unsigned int frame) const { return kHostStartNs + static_cast<uint64_t>(frame * periodUs * 1000); }
    uint64_t SensorUs(unsigned int frame) const
    {
        return kSensorStartUs + static_cast<uint64_t>(std::llround(frame * periodUs * (1 + ppm * 1e-6)));
    }
};

// Feeds frames frames of model into fit; returns the largest distance (us) between a mapped
// time stamp and the capture time plus the least latency.
double Feed(CKtClockFit& fit, const SSensorModel& model, unsigned int frames, unsigned int seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(0.0, model.jitterUs);
    for (unsigned int i = 0; i < frames; ++i)
    {
        double delay = model.baseUs + jitter(random);
        if (model.lateEvery && i % model.lateEvery == model.lateEvery - 1)
            delay += model.lateUs;
        fit.AddSample(model.SensorUs(i), model.CaptureNs(i) + static_cast<uint64_t>(delay * 1000));
    }
    const SKtClockFitState state = fit.Read();
    double worst = 0;
    for (unsigned int i = frames / 2; i < frames; ++i)
    {
        const double mapped = static_cast<double>(state.Map(model.SensorUs(i)));
        const double truth = static_cast<double>(model.CaptureNs(i)) + model.baseUs * 1000;
        worst = std::max(worst, std::fabs(mapped - truth) / 1000.0);
    }
    return worst;
}
} // namespace

TEST(ClockFit, DriftAndOffsetFollowTheLeastDelayedFrames)
{
    struct SCase
    {
        const char* name;
        SSensorModel model;
        double ppmTolerance;
        double mapToleranceUs;
    };
    // 1 kHz for 5 s. Jitter up to 0.5 ms, a 30 ms late frame every 50th: a fit through
    // every frame would be pulled by hundreds of microseconds; the least delayed ones are not.
    const SCase cases[] = {
        {"50 ppm fast, jitter", {50, 1000, 80, 500, 0, 0}, 5, 60},
        {"50 ppm fast, jitter and late frames", {50, 1000, 80, 500, 50, 30000}, 5, 60},
        {"200 ppm slow, jitter and late frames", {-200, 1000, 80, 500, 50, 30000}, 5, 60},
        {"exact clock, no jitter", {0, 1000, 80, 0, 0, 0}, 0.5, 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CKtClockFit fit;
        const double worstUs = Feed(fit, c.model, 5000, 7);
        const SKtClockFitState state = fit.Read();
        EXPECT_NEAR(c.model.ppm, state.DriftPpm(), c.ppmTolerance);
        EXPECT_LT(worstUs, c.mapToleranceUs);
        EXPECT_GT(state.samples, 0u);
    }
}

TEST(ClockFit, FirstFramesMapWithoutDriftAndAResetStartsOver)
{
    CKtClockFit fit;
    EXPECT_EQ(0u, fit.Read().samples);
    fit.AddSample(1000, kHostStartNs);
    fit.AddSample(2000, kHostStartNs + 1000000 + 300000); // 300 us later than the first
    SKtClockFitState state = fit.Read();
    EXPECT_EQ(2u, state.samples);
    EXPECT_DOUBLE_EQ(1.0, state.slope);
    EXPECT_EQ(kHostStartNs + 5000000, state.Map(6000));

    fit.RequestReset();
    EXPECT_EQ(2u, fit.Read().samples); // the old fit stays until the next frame
    fit.AddSample(50, kHostStartNs + 900000000);
    state = fit.Read();
    EXPECT_EQ(1u, state.samples);
    EXPECT_EQ(kHostStartNs + 900000000 + 1000, state.Map(51));
}
