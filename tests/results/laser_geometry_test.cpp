// Projection, rotation into the reference frame, the off-line test, the range filters and
// the comparison of post-processing parameters.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "LaserPayload.h"
#include "results/KtLaserEyeInnerUtils.h"
#include "results/KtMatrixUtils.h"

namespace
{
TEST(LaserGeometry, ProjectionFollowsTheReprojectionMatrix)
{
    double q[16];
    ExampleQ(q);
    SKtNL2DPoint left, right;
    const SKtNL3DPoint point = {10, 20, 100};
    KtMatrixUtils::Calc2DFrom3D(q, point, left, right, 0);
    EXPECT_EQ(100, left.x);
    EXPECT_EQ(200, left.y);
    EXPECT_EQ(90, right.x);
    EXPECT_EQ(200, right.y);
    KtMatrixUtils::Calc2DFrom3D(q, point, left, right, 7);
    EXPECT_EQ(97, right.x);

    // Float records are widened: the same point as floats projects the same.
    const SKtNLPointXYZ pointF = {10, 20, 100, 0};
    KtMatrixUtils::Calc2DFrom3D(q, pointF, left, right, 0);
    EXPECT_EQ(100, left.x);
    EXPECT_EQ(90, right.x);

    // u + 0.5 = -0.7 truncates toward zero: u = x * w - Q[3] = -1.2.
    q[3] = 101.2;
    KtMatrixUtils::Calc2DFrom3D(q, point, left, right, 0);
    EXPECT_EQ(0, left.x);
    EXPECT_EQ(-10, right.x); // u - d + 0.5 = -10.7
}

TEST(LaserGeometry, ProjectionOfZeroDepthIsDefined)
{
    double q[16];
    ExampleQ(q);
    SKtNL2DPoint left, right;
    const SKtNL3DPoint point = {10, 20, 0};
    KtMatrixUtils::Calc2DFrom3D(q, point, left, right, 0);
    EXPECT_EQ(std::numeric_limits<int>::min(), left.x);
    EXPECT_EQ(std::numeric_limits<int>::min(), KtMatrixUtils::TruncToInt(std::nan("")));
    EXPECT_EQ(-3, KtMatrixUtils::TruncToInt(-3.7));
    EXPECT_EQ(2147483647, KtMatrixUtils::TruncToInt(2147483647.9));
}

TEST(LaserGeometry, TruncationTowardZeroAndItsOutOfRangeAnswer)
{
    const int lowest = std::numeric_limits<int>::min();
    const struct
    {
        double value;
        int expected;
    } cases[] = {
        {0.99, 0},
        {-0.99, 0},
        {2147483647.9, 2147483647},
        {-2147483647.9, -2147483647},
        {-2147483648.0, lowest},
        {-2147483648.9, lowest},
        {-2147483649.0, lowest},
        {2147483648.0, lowest},
        {-1e300, lowest},
        {std::numeric_limits<double>::infinity(), lowest},
        {-std::numeric_limits<double>::infinity(), lowest},
    };
    for (const auto& c : cases)
    {
        volatile double runtime = c.value; // also through the processor's own conversion
        EXPECT_EQ(c.expected, KtMatrixUtils::TruncToInt(c.value)) << c.value;
        EXPECT_EQ(c.expected, KtMatrixUtils::TruncToInt(runtime)) << c.value;
    }
}

SKtReferenceLaserLine TiltedLine()
{
    SKtReferenceLaserLine line = {{0.1, 0.7, 0.3, 0.2, 0.9, 0.4, 0.3, 0.6, 0.8}, 5, 123.4, 1.3};
    return line;
}

TEST(LaserGeometry, RotationComputesInThePointsOwnType)
{
    const SKtReferenceLaserLine line = TiltedLine();
    SKtNL3DPoint point = {1.1, 2.2, 3.3};
    KtLaserEyeInnerUtils::CalibLaser3DPoints(point, line, 0.0);
    EXPECT_EQ(0.1 * 1.1 + 0.7 * 2.2 + 0.3 * 3.3, point.x);
    EXPECT_EQ(0.2 * 1.1 + 0.9 * 2.2 + 0.4 * 3.3, point.y);
    EXPECT_EQ(1.3 * (123.4 + 0.0 - (0.3 * 1.1 + 0.6 * 2.2 + 0.8 * 3.3)), point.z);

    SKtNL3DPointF pointF = {1.1f, 2.2f, 3.3f};
    KtLaserEyeInnerUtils::CalibLaser3DPoints(pointF, line, 0.0f);
    const float x = 1.1f, y = 2.2f, z = 3.3f;
    EXPECT_EQ(0.1f * x + 0.7f * y + 0.3f * z, pointF.x);
    EXPECT_EQ(0.2f * x + 0.9f * y + 0.4f * z, pointF.y);
    EXPECT_EQ(1.3f * (123.4f + 0.0f - (0.3f * x + 0.6f * y + 0.8f * z)), pointF.z);
    // Float arithmetic really differs from double here, so the test tells them apart.
    EXPECT_NE(static_cast<float>(0.1 * x + 0.7 * y + 0.3 * z), pointF.x);
}

TEST(LaserGeometry, OffLineTestRoundsCentreAndToleranceToFloatForEveryRecord)
{
    const SKtNL3DPoint far = {7.5, 0, 0}, near = {6.9, 0, 0};
    EXPECT_TRUE(KtLaserEyeInnerUtils::FilterOutFake3DPoint(far, 5, 2));
    EXPECT_FALSE(KtLaserEyeInnerUtils::FilterOutFake3DPoint(near, 5, 2));
    // |0.3 - 0.1| is 0.19999999999999998 in double but 0.2 rounded to float exceeds 0.2f.
    const SKtNL3DPoint edge = {0.3, 0, 0};
    const SKtNL3DPointF edgeF = {0.3f, 0, 0};
    EXPECT_FALSE(KtLaserEyeInnerUtils::FilterOutFake3DPoint(edge, 0.1, 0.2));
    EXPECT_EQ(std::fabs(0.3f - 0.1f) > 0.2f, KtLaserEyeInnerUtils::FilterOutFake3DPoint(edgeF, 0.1, 0.2));

    // Double records compare in double against the float-rounded centre and tolerance:
    // 0.1f is 0.10000000149..., so a double x of exactly 0.1 lies off centre 0.1 with a zero
    // tolerance, and x 0.6000000001 lies within tolerance 0.1 of centre 0.5 only once the
    // tolerance is rounded.
    const struct
    {
        const char* name;
        double x;
        double centre;
        double tolerance;
        bool dropped;
    } cases[] = {
        {"x on the double centre is off the float centre", 0.1, 0.1, 0, true},
        {"x on the float centre", static_cast<float>(0.1), 0.1, 0, false},
        {"rounded tolerance reaches past x", 0.6000000001, 0.5, 0.1, false},
        {"beyond the rounded tolerance", 0.6000000030, 0.5, 0.1, true},
    };
    for (const auto& c : cases)
    {
        const SKtNL3DPoint point = {c.x, 0, 0};
        const SKtNLPointRGBA_D pointD = {c.x, 0, 0, 0, 0};
        EXPECT_EQ(c.dropped, KtLaserEyeInnerUtils::FilterOutFake3DPoint(point, c.centre, c.tolerance)) << c.name;
        EXPECT_EQ(c.dropped, KtLaserEyeInnerUtils::FilterOutFake3DPoint(pointD, c.centre, c.tolerance)) << c.name;
    }
}

struct SFilterCase
{
    const char* name;
    unsigned int flags;
    SKtNL3DPoint point;
    bool dropped;
};

TEST(LaserGeometry, RangeFiltersByAxisWithTheInsideBitWinning)
{
    SKtLaserResultAfterProcParam param;
    param.yMin = 0;
    param.yMax = 10;
    param.zMin = 100;
    param.zMax = 200;
    param.xMin = -5;
    param.xMax = 5;
    const SFilterCase cases[] = {
        {"no flags keep all", 0, {1000, 1000, 1000}, false},
        {"both y bits: inside wins, drops", 0x003, {0, 5, 150}, true},
        {"both y bits: outside point kept", 0x003, {0, 20, 150}, false},
        {"y outside drops y at yMax", 0x001, {0, 10, 150}, true},
        {"y outside drops y at yMin", 0x001, {0, 0, 150}, true},
        {"y outside keeps inside", 0x001, {0, 5, 150}, false},
        {"z inside drops inside", 0x020, {0, 5, 100}, true},
        {"z outside drops beyond", 0x010, {0, 5, 250}, true},
        {"x inside drops on bound", 0x200, {5, 0, 0}, true},
        {"x outside keeps inside", 0x100, {4.9, 0, 0}, false},
        {"x outside drops beyond", 0x100, {-6, 0, 0}, true},
        {"y passes, z drops", 0x011, {0, 5, 300}, true},
    };
    for (const SFilterCase& c : cases)
    {
        param.filterFlags = c.flags;
        EXPECT_EQ(c.dropped, KtLaserEyeInnerUtils::IsFilter3DPoint(param, c.point)) << c.name;
    }
    // The off-line test comes first and only with calibration on.
    param.filterFlags = 0;
    param.refLine.refX = 5;
    param.offLineTolerance = 2;
    const SKtNL3DPoint off = {7.5, 5, 150};
    EXPECT_FALSE(KtLaserEyeInnerUtils::IsFilter3DPoint(param, off));
    param.calibEnable = true;
    EXPECT_TRUE(KtLaserEyeInnerUtils::IsFilter3DPoint(param, off));
}

TEST(LaserGeometry, ParametersCompareOnlyWhatChangesTheDecode)
{
    SKtLaserResultAfterProcParam a, b;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(1u, a.option1);
    EXPECT_TRUE(a.option5);

    b.option5 = false;
    EXPECT_TRUE(a == b);
    b.xOffset = 1e-9;
    EXPECT_TRUE(a == b);
    b.xOffset = 1e-6;
    EXPECT_FALSE(a == b);
    b.Reset();
    EXPECT_TRUE(a == b);

    // With a y bit only the y range counts.
    a.filterFlags = b.filterFlags = 0x001;
    b.zMax = 50;
    EXPECT_TRUE(a == b);
    b.yMax = 50;
    EXPECT_FALSE(a == b);

    // With a z bit (and no y bit) the z range counts.
    b = a;
    a.filterFlags = b.filterFlags = 0x010;
    b.zMax = 50;
    EXPECT_FALSE(a == b);

    // The matrix compares bytewise, the scalars within 1e-8.
    b = a;
    b.refLine.matrix[4] = 1e-300;
    EXPECT_FALSE(a == b);
    b = a;
    b.refLine.refZ = 5e-9;
    EXPECT_TRUE(a == b);
    b.mirrorY = 1;
    EXPECT_FALSE(a == b);

    // Assignment copies every field, option5 included.
    SKtLaserResultAfterProcParam c;
    b.option5 = false;
    b.auxOffset = 3;
    c = b;
    EXPECT_FALSE(c.option5);
    EXPECT_EQ(3.0, c.auxOffset);
    EXPECT_TRUE(c == b);
}
}
