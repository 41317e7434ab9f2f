// The per-point decode of a laser line body, shared by the laser block and the laser
// result, in one pass: each point's fields are loaded straight from the packet, projected,
// post-processed and, when kept, stored into the next free slot of the output records.
#ifndef KT_LASER_POINT_DECODER_H
#define KT_LASER_POINT_DECODER_H

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "KtLaserResult.h"
#include "KtPoints.h"
#include "results/KtLaserEyeInnerUtils.h"
#include "results/KtMatrixUtils.h"

namespace KtLaserPointDecoder
{
// Bytes of one point record on the wire: index, 4 unread bytes, x, y, z as doubles, the
// layout of SKtNL3DPosition.
const unsigned int kWirePointBytes = 32;
static_assert(sizeof(SKtNL3DPosition) == kWirePointBytes, "wire point record");

// The point a decode computes on for coordinate type C.
template <typename C>
struct SKtPointOf;
template <>
struct SKtPointOf<float>
{
    typedef SKtNL3DPointF Type;
};
template <>
struct SKtPointOf<double>
{
    typedef SKtNL3DPoint Type;
};

// A double of the packet at bytes: a fixed-size copy, one plain load at any alignment.
inline double LoadDouble(const unsigned char* bytes)
{
    double value;
    memcpy(&value, bytes, sizeof(value));
    return value;
}

// The sensor's x, y, z of the wire point at wire, converted to P's coordinate type.
template <typename P>
inline P LoadPoint(const unsigned char* wire)
{
    typedef decltype(P().x) C;
    const unsigned char* xyz = wire + offsetof(SKtNL3DPosition, point);
    P point;
    point.x = static_cast<C>(LoadDouble(xyz));
    point.y = static_cast<C>(LoadDouble(xyz + sizeof(double)));
    point.z = static_cast<C>(LoadDouble(xyz + 2 * sizeof(double)));
    return point;
}

// The stereo projection of a frame: its reprojection matrix and fixed disparity.
struct SKtProjection
{
    SKtProjection(const double* matrix, unsigned int disparity) : fixDisparity(disparity)
    {
        memcpy(q, matrix, sizeof(q));
    }
    double q[16];
    unsigned int fixDisparity;
};

// What follows the projection with post-processing: rotation, x offset, the off-line test
// and the range filters, then the mirror. Parameters rounded to C once.
template <typename C>
struct SKtProcessing
{
    explicit SKtProcessing(const SKtLaserResultAfterProcParam& param)
        : rotation(param.refLine), offLine(param.refLine.refX, param.offLineTolerance), ranges(param),
          xOffset(static_cast<C>(param.xOffset)), calibrate(param.calibEnable), mirror(param.mirrorY == 1)
    {
    }
    // False when the point is dropped.
    template <typename P>
    __attribute__((always_inline)) bool Apply(P& point) const
    {
        if (calibrate)
            rotation.Apply(point, static_cast<C>(0));
        point.x += xOffset;
        if ((calibrate && offLine.Drops(point)) || ranges.Drops(point))
            return false;
        if (mirror)
            point.y = -point.y;
        return true;
    }
    KtLaserEyeInnerUtils::SKtRotation<C> rotation;
    KtLaserEyeInnerUtils::SKtOffLineTest<C> offLine;
    KtLaserEyeInnerUtils::SKtRangeFilter ranges;
    C xOffset;
    bool calibrate;
    bool mirror;
};

// What follows the projection without post-processing: x shifted, every point kept.
struct SKtShiftOnly
{
    template <typename P>
    bool Apply(P& point) const
    {
        point.x += xOffset;
        return true;
    }
    double xOffset;
};

// An output gives the two image points of a slot, which the projection writes as it goes
// (a dropped point's slot is written again by the next point), and then completes the
// records of a kept point.

// Layout 0: position records. Processed decodes number them by kept slot in 3D and 2D; the
// plain copy keeps the sensor's index and leaves the 2D index 0. The 4 unread bytes are
// copied as sent.
template <bool kNumberKept>
struct SKtPositionOutput
{
    typedef SKtNL3DPoint Point;
    SKtNL2DPoint& Left(unsigned int slot) const { return points2D[slot].left; }
    SKtNL2DPoint& Right(unsigned int slot) const { return points2D[slot].right; }
    void Write(unsigned int slot, const unsigned char* wire, const Point& point) const
    {
        SKtNL3DPosition& record = points3D[slot];
        memcpy(&record, wire, offsetof(SKtNL3DPosition, point));
        if (kNumberKept)
            record.index = slot;
        record.point = point;
        points2D[slot].index = kNumberKept ? slot : 0;
    }
    SKtNL3DPosition* points3D; // not owned
    SKtNL2DPosition* points2D; // not owned
};

// Layouts 1 to 6: a point record T with x, y, z first, and a left/right 2D record. The
// record's other bytes are not written.
template <typename T>
struct SKtPointOutput
{
    typedef typename SKtPointOf<decltype(T().x)>::Type Point;
    SKtNL2DPoint& Left(unsigned int slot) const { return points2D[slot].left; }
    SKtNL2DPoint& Right(unsigned int slot) const { return points2D[slot].right; }
    void Write(unsigned int slot, const unsigned char*, const Point& point) const
    {
        T& record = points3D[slot];
        record.x = point.x;
        record.y = point.y;
        record.z = point.z;
    }
    T* points3D;              // not owned
    SKtNL2DLRPoint* points2D; // not owned
};

// Decodes count wire points at input in sensor order; the caller has checked that
// count * kWirePointBytes bytes are there and that the outputs hold count records. Each
// point is projected into its slot's image points before steps run on it; kept points fill
// the first slots. Returns the points kept. Projection and steps are copied first: the record
// stores cannot alias the copies, so nothing is reloaded per point. Projecting straight into
// the slot keeps the image stores scalar (gathered at the end, the compiler packs them into
// vectors, which costs more than it saves).
template <typename TSteps, typename TOutput>
int DecodePoints(const unsigned char* input, int count, const SKtProjection& projection, const TSteps& steps,
                 const TOutput& output)
{
    typedef typename TOutput::Point Point;
    const SKtProjection frame = projection;
    const TSteps work = steps;
    const TOutput out = output;
    unsigned int kept = 0;
    for (int i = 0; i < count; ++i, input += kWirePointBytes)
    {
        Point point = LoadPoint<Point>(input);
        KtMatrixUtils::Calc2DFrom3D(frame.q, point, out.Left(kept), out.Right(kept), frame.fixDisparity);
        if (!work.Apply(point))
            continue;
        out.Write(kept, input, point);
        ++kept;
    }
    return static_cast<int>(kept);
}

// Layout 0 with post-processing.
inline int ParsePositionData(const SKtLaserResultAfterProcParam& param, const double* q, const unsigned char* input,
                             unsigned int fixDisparity, SKtNL3DPosition* out3D, SKtNL2DPosition* out2D, int count)
{
    const SKtPositionOutput<true> output = {out3D, out2D};
    return DecodePoints(input, count, SKtProjection(q, fixDisparity), SKtProcessing<double>(param), output);
}

// Layouts 1 to 6 with post-processing: a point record T of coordinate type C.
template <typename T, typename C>
inline int ParsePointData(const SKtLaserResultAfterProcParam& param, const double* q, const unsigned char* input,
                          unsigned int fixDisparity, T* out3D, SKtNL2DLRPoint* out2D, int count)
{
    static_assert(std::is_same<decltype(T().x), C>::value, "coordinate type of the record");
    const SKtPointOutput<T> output = {out3D, out2D};
    return DecodePoints(input, count, SKtProjection(q, fixDisparity), SKtProcessing<C>(param), output);
}
}

#endif
