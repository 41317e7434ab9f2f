// The expected outcome of one wire point under the per-point sequence, computed step by step
// in the record's coordinate type C, to check decoders against.
#ifndef KT_TESTS_LASER_EXPECT_H
#define KT_TESTS_LASER_EXPECT_H

#include <cmath>

#include "KtLaserResult.h"
#include "LaserPayload.h"

template <typename C>
struct SExpectedPoint
{
    bool kept;
    C x, y, z;
    SKtNL2DPoint left, right;
};

inline int Trunc(double value) { return static_cast<int>(value); }

template <typename C>
SExpectedPoint<C> Expect(const SWirePoint& wire, const double q[16], unsigned int fixDisparity,
                         const SKtLaserResultAfterProcParam& param)
{
    SExpectedPoint<C> e;
    C x = static_cast<C>(wire.x), y = static_cast<C>(wire.y), z = static_cast<C>(wire.z);
    const double d = (q[11] - q[15] * double(z)) / (q[14] * double(z));
    const double w = q[14] * d + q[15];
    const double u = double(x) * w - q[3], v = double(y) * w - q[7];
    e.left.x = Trunc(u + 0.5);
    e.left.y = Trunc(v + 0.5);
    e.right.x = static_cast<int>(fixDisparity) + Trunc(u - d + 0.5);
    e.right.y = e.left.y;
    if (param.calibEnable)
    {
        const double* m = param.refLine.matrix;
        const C nx = C(m[0]) * x + C(m[1]) * y + C(m[2]) * z;
        const C ny = C(m[3]) * x + C(m[4]) * y + C(m[5]) * z;
        const C nz = C(param.refLine.zScale) * (C(param.refLine.refZ) + C(0) - (C(m[6]) * x + C(m[7]) * y + C(m[8]) * z));
        x = nx;
        y = ny;
        z = nz;
    }
    x += C(param.xOffset);
    // The off-line test rounds its centre and tolerance to float for every record type.
    bool dropped = param.calibEnable && std::fabs(x - C(float(param.refLine.refX))) > C(float(param.offLineTolerance));
    // Only the y-inside range filter is used by the tests' parameters.
    if ((param.filterFlags & 0x002) && param.yMin <= double(y) && double(y) <= param.yMax)
        dropped = true;
    e.kept = !dropped;
    if (e.kept && param.mirrorY == 1)
        y = -y;
    e.x = x;
    e.y = y;
    e.z = z;
    return e;
}

#endif
