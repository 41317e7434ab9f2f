// The stream time line across a stream that recovery restarted: frame indexes go on from
// the last frame delivered, by the frames the sensor's clock shows missing (or by one when
// that clock started again), with no warning and no wrong step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/KtFrameTimeline.h"
#include "support/TestLogCapture.h"

namespace
{
// The device named in the warning lines.
const int kOwner = 0;

struct SFrame
{
    unsigned int rawTimeStamp;
    unsigned int rawFrameIndex;
};

TEST(FrameTimeline, ARestartedStreamContinuesFromTheLastFrameByTheFramesReallyMissed)
{
    struct SCase
    {
        const char* name;
        unsigned int clockVariant;
        bool sensorRestarted;
        SFrame afterRestart;               // the first frame of the restarted stream
        unsigned long long frameIndex;     // its unwrapped index
        unsigned long long timeStamp;      // and time stamp (us)
    };
    // Before the break: raw time stamps 1000, 2000, 3000 (step 1000) and indexes 4093..4095.
    const SCase cases[] = {
        {"clock ran on: 11 frames missed", 2, false, {15000, 0}, 4095 + 12, 15000},
        {"clock ran on, jitter rounds", 2, false, {15400, 7}, 4095 + 12, 15400},
        {"clock started again: one step", 2, false, {1000, 0}, 4096, 4000},
        {"sensor restarted: one step", 2, true, {15000, 0}, 4096, 4000},
        {"index restarts at a value of its own", 1, false, {1000, 300}, 4096, 80},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestLogCapture log;
        CKtFrameTimeline timeline(c.clockVariant, &kOwner);
        const SFrame before[] = {{1000, 4093}, {2000, 4094}, {3000, 4095}};
        for (const SFrame& frame : before)
            timeline.Unwrap(frame.rawTimeStamp, frame.rawFrameIndex);
        timeline.Resume(c.sensorRestarted);
        const SKtFrameTime first = timeline.Unwrap(c.afterRestart.rawTimeStamp, c.afterRestart.rawFrameIndex);
        EXPECT_EQ(c.frameIndex, first.frameIndex);
        EXPECT_EQ(c.timeStamp, first.timeStamp);
        EXPECT_FALSE(first.wrongStep);
        // The restarted stream then counts on from its own raw values.
        const SKtFrameTime next =
            timeline.Unwrap(c.afterRestart.rawTimeStamp + 1000, (c.afterRestart.rawFrameIndex + 1) % 4096);
        EXPECT_EQ(c.frameIndex + 1, next.frameIndex);
        EXPECT_FALSE(next.wrongStep);
        EXPECT_EQ(0u, log.Containing("ErrorData TimeStamp").size());
    }
}

TEST(FrameTimeline, ARestartSeenOnceByAnAttemptIsKeptByTheNextAndAResetStartsAgain)
{
    CKtFrameTimeline timeline(2, &kOwner);
    timeline.Unwrap(1000, 10);
    timeline.Unwrap(2000, 11);
    // Recovery tried a plain restart after initialising a restarted sensor.
    timeline.Resume(true);
    timeline.Resume(false);
    EXPECT_EQ(12u, timeline.Unwrap(50000, 0).frameIndex);
    // A new stream starts from its raw values again.
    timeline.Reset();
    timeline.Resume(false);
    const SKtFrameTime first = timeline.Unwrap(7000, 5);
    EXPECT_EQ(5u, first.frameIndex);
    EXPECT_EQ(7000u, first.timeStamp);
}

TEST(FrameTimeline, WithoutARestartAStepBackWarnsAndAFarLongerStepIsWrong)
{
    CTestLogCapture log;
    CKtFrameTimeline timeline(2, &kOwner);
    timeline.Unwrap(1000, 0);
    timeline.Unwrap(2000, 1);
    EXPECT_TRUE(timeline.Unwrap(4500, 2).wrongStep);
    EXPECT_EQ(1500u, timeline.Unwrap(1500, 3).timeStamp);
    EXPECT_EQ(1u, log.Containing("ErrorData TimeStamp 4500, OriTimeStamp 1500").size());
}
}
