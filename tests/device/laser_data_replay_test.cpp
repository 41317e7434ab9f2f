// The offline laser data replay: which lines of the text file reach the time stamp checks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include "KtTavix.h"
#include "support/TestLogCapture.h"

namespace
{
std::string WriteFile(const std::string& text)
{
    std::string path = testing::TempDir() + "kt-laser-XXXXXX";
    const int fd = mkstemp(&path[0]);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
    return path;
}
}

// A stamp that steps back is the only thing the replay can show; lines that must be passed
// over carry stamps that would step back too, so reading them would add warnings.
TEST(LaserDataReplay, FeedsTheStampsOfScannedLinesOnlyAndStopsAtAnOverlongLine)
{
    const std::string file = std::string("Line_1000_0__LineNO:1\n") + "Line_2000_0__LineNO:2\n" +
                             "{Line_1800_0__LineNO:9\n" +          // passed over: begins with '{'
                             "no marker here 1700\n" +             // passed over: no "Line_"
                             "Line_1500_0__LineNO:3\n" +           // steps back: the one warning
                             "Line_broken\n" +                     // does not scan
                             std::string(600, 'x') + "\n" +        // too long: reading ends here
                             "Line_10_0__LineNO:4\n";
    const std::string path = WriteFile(file);
    CTestLogCapture warnings(KtLogUtils::eLogWarning);
    EXPECT_EQ(0, KtTestLaserData(path.c_str()));
    const std::vector<std::string> steps = warnings.Containing("ErrorData TimeStamp");
    ASSERT_EQ(1u, steps.size());
    EXPECT_NE(std::string::npos, steps[0].find("TimeStamp 2000, OriTimeStamp 1500")) << steps[0];
    unlink(path.c_str());
}

TEST(LaserDataReplay, MissingFileOrNullPathStillReturnsZero)
{
    EXPECT_EQ(0, KtTestLaserData("/nonexistent/kt-laser-data.txt"));
    EXPECT_EQ(0, KtTestLaserData(nullptr));
}

// Reading is bounded by bytes: NUL bytes neither hide a line's length nor pass for text.
TEST(LaserDataReplay, NulBytesAreCountedAndAFileOfThemEnds)
{
    const std::string nulLine = std::string("Line_1500_0__LineNO:3") + '\0' + "x\n"; // passed over
    const std::string file = std::string("Line_1000_0__LineNO:1\n") + "Line_2000_0__LineNO:2\n" + nulLine +
                             "Line_1700_0__LineNO:4\n" +  // steps back: the one warning
                             std::string(600, '\0') + "\n" + // too long: reading ends here
                             "Line_10_0__LineNO:5\n";
    const std::string path = WriteFile(file);
    CTestLogCapture warnings(KtLogUtils::eLogWarning);
    EXPECT_EQ(0, KtTestLaserData(path.c_str()));
    const std::vector<std::string> steps = warnings.Containing("ErrorData TimeStamp");
    ASSERT_EQ(1u, steps.size());
    EXPECT_NE(std::string::npos, steps[0].find("TimeStamp 2000, OriTimeStamp 1700")) << steps[0];
    unlink(path.c_str());

    // An endless stream of NUL bytes is one overlong line.
    std::future<int> endless = std::async(std::launch::async, [] { return KtTestLaserData("/dev/zero"); });
    ASSERT_EQ(std::future_status::ready, endless.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(0, endless.get());
}
