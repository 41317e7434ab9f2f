// Logging: default level, the level filter that formats nothing, exact text to the
// sink, long lines, and concurrent callers.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KtKernel.h"

namespace
{
// Lines reach the tests in arrival order, each with the level it was logged at. CaptureSink
// appends under the mutex; the tests read the vector without it, so they must do so only when no
// other thread can still be logging.
struct Captured
{
    std::mutex mutex; // guards lines
    std::vector<std::pair<int, std::string>> lines;
};

// The user pointer must be the Captured given to SetLogSink, as the cast cannot check it. The text
// is copied into a std::string, so nothing depends on the line pointer after the return.
void CaptureSink(int level, const char* line, void* user)
{
    Captured* captured = static_cast<Captured*>(user);
    std::lock_guard<std::mutex> lock(captured->mutex);
    captured->lines.emplace_back(level, line);
}

class LogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The level is reached through static calls and outlives a test. Without saving and
        // restoring it, a test that sets 2 or 3 would change what LogLevel.DefaultsToWarnings
        // reads later in the same process.
        m_savedLevel = KtLogUtils::GetLogLevel();
        KtLogUtils::SetLogSink(CaptureSink, &m_captured);
    }
    void TearDown() override
    {
        // The sink holds the address of m_captured, which dies with the fixture right after
        // TearDown, so it has to be taken out first.
        KtLogUtils::SetLogSink(nullptr, nullptr);
        KtLogUtils::SetLogLevel(m_savedLevel);
    }

    Captured m_captured;
    int m_savedLevel = 0;
};
}

TEST(LogLevel, DefaultsToWarnings)
{
    EXPECT_EQ(KtLogUtils::eLogWarning, KtLogUtils::GetLogLevel());
}

TEST_F(LogTest, SinkReceivesExactTextOfLinesAtOrBelowTheLevel)
{
    KtLogUtils::SetLogLevel(3);
    KtLogUtils::PrintLog(1, "Device %p cmd:%d-item:%d-action:%d", static_cast<void*>(nullptr), 6, 17, 1);
    // With the level at 3, the lines at 1, 3 and 2 pass and the one at 4 is dropped, which leaves
    // three. The "eth0" line is therefore at index 2 although it was the fourth call.
    KtLogUtils::PrintLog(3, "%s %u", "info", 42u);
    KtLogUtils::PrintLog(4, "debug %d", 1);
    KtLogUtils::PrintLog(2, "Bind NetCard %s \r\n", "eth0");
    ASSERT_EQ(3u, m_captured.lines.size());
    char expected[64];
    // The text that %p gives for a null pointer differs between C libraries, so the expected line
    // is formatted here by the same library instead of being written out.
    snprintf(expected, sizeof(expected), "Device %p cmd:6-item:17-action:1", static_cast<void*>(nullptr));
    EXPECT_EQ(1, m_captured.lines[0].first);
    EXPECT_EQ(expected, m_captured.lines[0].second);
    EXPECT_EQ(3, m_captured.lines[1].first);
    EXPECT_EQ("info 42", m_captured.lines[1].second);
    EXPECT_EQ("Bind NetCard eth0 \r\n", m_captured.lines[2].second) << "the sink gets the line break too";
}

TEST_F(LogTest, CallAboveTheLevelFormatsNothing)
{
    KtLogUtils::SetLogLevel(2);
    // Formatting this would read through an invalid pointer and crash.
    const char* poison = reinterpret_cast<const char*>(static_cast<uintptr_t>(8));
    KtLogUtils::PrintLog(3, "packet %s", poison);
    KtLogUtils::PrintLog(4, "packet %s", poison);
    // An empty capture proves only that the sink was not called; that nothing was formatted is
    // proved by the test getting this far.
    EXPECT_TRUE(m_captured.lines.empty());
}

TEST_F(LogTest, LongLineArrivesWhole)
{
    std::string longText(5000, 'x');
    KtLogUtils::PrintLog(1, "[%s]", longText.c_str());
    ASSERT_EQ(1u, m_captured.lines.size());
    // Comparing all 5002 characters, closing bracket included, catches a line that was cut short
    // as well as one split into pieces.
    EXPECT_EQ("[" + longText + "]", m_captured.lines[0].second);
}

TEST_F(LogTest, ConcurrentCallersEachDeliverEveryLine)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                KtLogUtils::PrintLog(1, "thread %d line %d", t, i);
        });
    // Joining first makes sure every append has finished and is visible here, which is what allows
    // the reads below without the mutex.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(static_cast<size_t>(kThreads * kLines), m_captured.lines.size());
    std::vector<int> perThread(kThreads, 0);
    for (const auto& line : m_captured.lines)
    {
        int t = -1, i = -1;
        ASSERT_EQ(2, sscanf(line.second.c_str(), "thread %d line %d", &t, &i)) << line.second;
        // The parsed number is used as an index below, so a value outside 0 to 3 must end the test
        // first.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(perThread[t]++, i) << "lines of one thread arrive in order";
    }
}

TEST_F(LogTest, DefaultSinkIsRestoredByNull)
{
    KtLogUtils::SetLogSink(nullptr, nullptr);
    testing::internal::CaptureStderr();
    KtLogUtils::PrintLog(1, "to stderr %d", 7);
    KtLogUtils::PrintLog(2, "ends in a line break %d\r\n", 8);
    std::string err = testing::internal::GetCapturedStderr();
    // The format has no line break of its own, so the one found here was added by the default
    // sink.
    EXPECT_NE(std::string::npos, err.find("to stderr 7\n")) << err;
    EXPECT_NE(std::string::npos, err.find("[E]")) << err;
    // One "\n" per line: a format's own "\r\n" neither doubles the break nor leaves a "\r".
    EXPECT_NE(std::string::npos, err.find("ends in a line break 8\n")) << err;
    EXPECT_EQ(std::string::npos, err.find('\r')) << err;
    EXPECT_EQ(std::string::npos, err.find("\n\n")) << err;
    EXPECT_TRUE(m_captured.lines.empty());
}

namespace
{
// Written by the logging thread and polled by the test thread, hence atomic.
struct SlowSinkState
{
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
};

void SlowSink(int, const char*, void* user)
{
    SlowSinkState* state = static_cast<SlowSinkState*>(user);
    state->entered = true;
    // Keeps the call inside the sink long enough for the test to replace it meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state->finished = true;
}
}

// A host frees its sink's data right after replacing the sink; a call still running in the
// old sink would then touch freed memory.
TEST_F(LogTest, ReplacingTheSinkWaitsForCallsStillInTheOldOne)
{
    SlowSinkState state;
    KtLogUtils::SetLogSink(SlowSink, &state);
    std::thread logger([] { KtLogUtils::PrintLog(1, "slow"); });
    // The sink must have been entered before it is replaced, or the line could go to the new sink
    // and nothing would be tested. The limit of 2000 waits of 1 ms keeps a sink that is never
    // called from hanging the test.
    for (int i = 0; i < 2000 && !state.entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(state.entered);
    KtLogUtils::SetLogSink(CaptureSink, &m_captured);
    // Has to be checked before the join: once the logger has ended, the flag is set whether or not
    // SetLogSink waited.
    EXPECT_TRUE(state.finished) << "SetLogSink returned while the old sink was still running";
    logger.join();
}
