// Post-processing of laser points: rotation into a reference laser line's frame, the
// off-line test and the range filters. Float records compute in float, double records in
// double, exactly as the operations fix it. Each step is a small record that rounds its
// parameters once, so that a decoder prepares them before its loop over the points and
// inlines them into it (always_inline: the compiler's size limit would otherwise leave a call
// per point).
#ifndef KT_LASER_EYE_INNER_UTILS_H
#define KT_LASER_EYE_INNER_UTILS_H

#include "KtLaserResult.h"

namespace KtLaserEyeInnerUtils
{
// The rotation into line's frame for coordinate type C: matrix, refZ and zScale rounded to C.
template <typename C>
struct SKtRotation
{
    explicit SKtRotation(const SKtReferenceLaserLine& line)
        : refZ(static_cast<C>(line.refZ)), zScale(static_cast<C>(line.zScale))
    {
        for (int i = 0; i < 9; ++i)
            m[i] = static_cast<C>(line.matrix[i]);
    }
    // z becomes the scaled height above the reference plane (moved by offset).
    template <typename T>
    __attribute__((always_inline)) void Apply(T& point, C offset) const
    {
        const C x = point.x, y = point.y, z = point.z;
        point.x = m[0] * x + m[1] * y + m[2] * z;
        point.y = m[3] * x + m[4] * y + m[5] * z;
        point.z = zScale * (refZ + offset - (m[6] * x + m[7] * y + m[8] * z));
    }
    C m[9];
    C refZ;
    C zScale;
};

// The off-line test for coordinate type C: centre and tolerance rounded to float for every
// record type, then to C; the test runs in C.
template <typename C>
struct SKtOffLineTest
{
    SKtOffLineTest(double centerX, double tolerance)
        : center(static_cast<C>(static_cast<float>(centerX))), tolerance(static_cast<C>(static_cast<float>(tolerance)))
    {
    }
    // True when point lies farther than the tolerance from the centre in x.
    template <typename T>
    __attribute__((always_inline)) bool Drops(const T& point) const
    {
        C difference = point.x - center;
        if (difference < 0)
            difference = -difference;
        return difference > tolerance;
    }
    C center;
    C tolerance;
};

// The range filters of param (inside bit before outside bit per axis); comparisons in double.
struct SKtRangeFilter
{
    explicit SKtRangeFilter(const SKtLaserResultAfterProcParam& param)
        : flags(param.filterFlags), xMin(param.xMin), xMax(param.xMax), yMin(param.yMin), yMax(param.yMax),
          zMin(param.zMin), zMax(param.zMax)
    {
    }
    template <typename T>
    __attribute__((always_inline)) bool Drops(const T& point) const
    {
        if (flags == 0)
            return false;
        const double x = point.x, y = point.y, z = point.z;
        if (flags & eFilterYInside)
        {
            if (yMin <= y && y <= yMax)
                return true;
        }
        else if ((flags & eFilterYOutside) && (y >= yMax || y <= yMin))
            return true;
        if (flags & eFilterZInside)
        {
            if (zMin <= z && z <= zMax)
                return true;
        }
        else if ((flags & eFilterZOutside) && (z >= zMax || z <= zMin))
            return true;
        if (flags & eFilterXInside)
        {
            if (xMin <= x && x <= xMax)
                return true;
        }
        else if ((flags & eFilterXOutside) && (x >= xMax || x <= xMin))
            return true;
        return false;
    }
    unsigned int flags;
    double xMin, xMax, yMin, yMax, zMin, zMax;
};

// Rotates point into line's frame; z becomes the scaled height above the reference plane.
// C is the point's coordinate type; matrix, refZ and zScale are first rounded to C.
template <typename T, typename C>
inline void CalibLaser3DPoints(T& point, const SKtReferenceLaserLine& line, C offset)
{
    SKtRotation<C>(line).Apply(point, offset);
}

// True when the point lies farther than tolerance from centerX in x. centerX and tolerance
// are first rounded to float for every record type; the test then runs in the point's
// coordinate type (float or double).
template <typename T>
inline bool FilterOutFake3DPoint(const T& point, double centerX, double tolerance)
{
    return SKtOffLineTest<decltype(point.x)>(centerX, tolerance).Drops(point);
}

// True when param drops the point: off the reference line, or caught by a range filter
// (inside bit before outside bit per axis). Range comparisons run in double.
template <typename T>
inline bool IsFilter3DPoint(const SKtLaserResultAfterProcParam& param, const T& point)
{
    if (param.calibEnable && FilterOutFake3DPoint(point, param.refLine.refX, param.offLineTolerance))
        return true;
    return SKtRangeFilter(param).Drops(point);
}
}

#endif
