// Post-processing of laser points: rotation into a reference laser line's frame, the
// off-line test and the range filters. Float records compute in float, double records in
// double, exactly as the operations fix it.
#ifndef KT_LASER_EYE_INNER_UTILS_H
#define KT_LASER_EYE_INNER_UTILS_H

#include "KtLaserResult.h"

namespace KtLaserEyeInnerUtils
{
// Rotates point into line's frame; z becomes the scaled height above the reference plane.
// C is the point's coordinate type; matrix, refZ and zScale are first rounded to C.
template <typename T, typename C>
inline void CalibLaser3DPoints(T& point, const SKtReferenceLaserLine& line, C offset)
{
    const C m0 = static_cast<C>(line.matrix[0]), m1 = static_cast<C>(line.matrix[1]),
            m2 = static_cast<C>(line.matrix[2]), m3 = static_cast<C>(line.matrix[3]),
            m4 = static_cast<C>(line.matrix[4]), m5 = static_cast<C>(line.matrix[5]),
            m6 = static_cast<C>(line.matrix[6]), m7 = static_cast<C>(line.matrix[7]),
            m8 = static_cast<C>(line.matrix[8]);
    const C refZ = static_cast<C>(line.refZ);
    const C zScale = static_cast<C>(line.zScale);
    const C x = point.x, y = point.y, z = point.z;
    point.x = m0 * x + m1 * y + m2 * z;
    point.y = m3 * x + m4 * y + m5 * z;
    point.z = zScale * (refZ + offset - (m6 * x + m7 * y + m8 * z));
}

// True when the point lies farther than tolerance from centerX in x. centerX and tolerance
// are first rounded to float for every record type; the test then runs in the point's
// coordinate type (float or double).
template <typename T>
inline bool FilterOutFake3DPoint(const T& point, double centerX, double tolerance)
{
    typedef decltype(point.x) C;
    const float roundedCenter = static_cast<float>(centerX);
    const float roundedTolerance = static_cast<float>(tolerance);
    C difference = point.x - static_cast<C>(roundedCenter);
    if (difference < 0)
        difference = -difference;
    return difference > static_cast<C>(roundedTolerance);
}

// True when param drops the point: off the reference line, or caught by a range filter
// (inside bit before outside bit per axis). Range comparisons run in double.
template <typename T>
inline bool IsFilter3DPoint(const SKtLaserResultAfterProcParam& param, const T& point)
{
    if (param.calibEnable && FilterOutFake3DPoint(point, param.refLine.refX, param.offLineTolerance))
        return true;
    const unsigned int flags = param.filterFlags;
    if (flags == 0)
        return false;
    const double x = point.x, y = point.y, z = point.z;
    if (flags & eFilterYInside)
    {
        if (param.yMin <= y && y <= param.yMax)
            return true;
    }
    else if ((flags & eFilterYOutside) && (y >= param.yMax || y <= param.yMin))
        return true;
    if (flags & eFilterZInside)
    {
        if (param.zMin <= z && z <= param.zMax)
            return true;
    }
    else if ((flags & eFilterZOutside) && (z >= param.zMax || z <= param.zMin))
        return true;
    if (flags & eFilterXInside)
    {
        if (param.xMin <= x && x <= param.xMax)
            return true;
    }
    else if ((flags & eFilterXOutside) && (x >= param.xMax || x <= param.xMin))
        return true;
    return false;
}
}

#endif
