// Stereo projection of 3D laser points into the left and right camera images.
#ifndef KT_MATRIX_UTILS_H
#define KT_MATRIX_UTILS_H

#include <cmath>

#include "KtPoints.h"

namespace KtMatrixUtils
{
// Truncates toward zero into a signed 32-bit value. NaN and values outside the range give
// INT_MIN, what the processor's own conversion gives, without the undefined conversion.
inline int TruncToInt(double value)
{
    // One test: values in (-2^31 - 1, -2^31] truncate to INT_MIN, the same answer as outside.
    if (std::fabs(value) < 2147483648.0)
        return static_cast<int>(value);
    return static_cast<int>(0x80000000u);
}

// Projects point with the row-major 4 x 4 reprojection matrix q into the two images; the
// right image's x is shifted by fixDisparity. Computed in double for every point type.
// z = 0 divides by zero; the result is then whatever the conversion gives.
template <typename T>
inline void Calc2DFrom3D(const double* q, const T& point, SKtNL2DPoint& left, SKtNL2DPoint& right,
                         unsigned int fixDisparity)
{
    const double x = point.x;
    const double y = point.y;
    const double z = point.z;
    const double disparity = (q[11] - q[15] * z) / (q[14] * z);
    const double w = q[14] * disparity + q[15];
    const double u = x * w - q[3];
    const double v = y * w - q[7];
    left.x = TruncToInt(u + 0.5);
    left.y = TruncToInt(v + 0.5);
    right.x = static_cast<int>(fixDisparity + static_cast<unsigned int>(TruncToInt(u - disparity + 0.5)));
    right.y = left.y;
}
}

#endif
