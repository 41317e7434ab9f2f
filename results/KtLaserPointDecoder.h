// The per-point decode of a laser line body, shared by the laser block and the laser
// result: each point's fields are loaded straight from the packet, post-processed and, when
// kept, stored into the next free slot of the 3D records; the stereo projection into the 2D
// records is a second pass over the kept points, run only when a host asks for them.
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

// The steps after the load: rotation, x offset, the off-line test and the range filters,
// then the mirror. Parameters rounded to C once. Points may be dropped.
template <typename C>
struct SKtProcessing
{
    static const bool kKeepsAll = false;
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

// The steps without post-processing: x shifted by an offset of type C, every point kept.
template <typename C>
struct SKtShift
{
    static const bool kKeepsAll = true;
    template <typename P>
    bool Apply(P& point) const
    {
        point.x += xOffset;
        return true;
    }
    C xOffset;
};
typedef SKtShift<double> SKtShiftOnly;

// True when param asks for no step but the x offset: every point is kept and the cheaper
// shift gives the same bits as the full sequence.
inline bool ShiftsOnly(const SKtLaserResultAfterProcParam& param)
{
    return !param.calibEnable && param.filterFlags == 0 && param.mirrorY != 1;
}

// An output writes the 3D record of a kept point (Write); when points may be dropped it
// also parks the point's wire position in the slot's 2D record (SetSource/Source), which
// the 2D projection reads back before it writes the slot's image points (Left/Right) and
// completes the 2D record (Finish2D).

// Layout 0: position records. Processed decodes number them by kept slot in 3D and 2D; the
// plain copy keeps the sensor's index and leaves the 2D index 0. The 4 unread bytes are
// copied as sent.
template <bool kNumberKept>
struct SKtPositionOutput
{
    typedef SKtNL3DPoint Point;
    SKtNL2DPoint& Left(unsigned int slot) const { return points2D[slot].left; }
    SKtNL2DPoint& Right(unsigned int slot) const { return points2D[slot].right; }
    void SetSource(unsigned int slot, unsigned int source) const { points2D[slot].index = source; }
    unsigned int Source(unsigned int slot) const { return points2D[slot].index; }
    void Write(unsigned int slot, const unsigned char* wire, const Point& point) const
    {
        SKtNL3DPosition& record = points3D[slot];
        memcpy(&record, wire, offsetof(SKtNL3DPosition, point));
        if (kNumberKept)
            record.index = slot;
        record.point = point;
    }
    void Finish2D(unsigned int slot) const { points2D[slot].index = kNumberKept ? slot : 0; }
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
    void SetSource(unsigned int slot, unsigned int source) const
    {
        points2D[slot].left.x = static_cast<int>(source);
    }
    unsigned int Source(unsigned int slot) const { return static_cast<unsigned int>(points2D[slot].left.x); }
    void Write(unsigned int slot, const unsigned char*, const Point& point) const
    {
        T& record = points3D[slot];
        record.x = point.x;
        record.y = point.y;
        record.z = point.z;
    }
    void Finish2D(unsigned int) const {}
    T* points3D;              // not owned
    SKtNL2DLRPoint* points2D; // not owned
};

// Decodes the 3D records of count wire points at input in sensor order; the caller has
// checked that count * kWirePointBytes bytes are there and that the outputs hold count
// records. Kept points fill the first slots; where steps may drop points, each kept slot
// notes its wire position for ProjectPoints. Returns the points kept. Steps and output are
// copied first: the record stores cannot alias the copies, so nothing is reloaded per point.
template <typename TSteps, typename TOutput>
int DecodePoints(const unsigned char* input, int count, const TSteps& steps, const TOutput& output)
{
    typedef typename TOutput::Point Point;
    const TSteps work = steps;
    const TOutput out = output;
    unsigned int kept = 0;
    for (int i = 0; i < count; ++i, input += kWirePointBytes)
    {
        Point point = LoadPoint<Point>(input);
        if (!work.Apply(point))
            continue;
        if (!TSteps::kKeepsAll)
            out.SetSource(kept, static_cast<unsigned int>(i));
        out.Write(kept, input, point);
        ++kept;
    }
    return static_cast<int>(kept);
}

// Projects the raw wire points of the kept slots of a DecodePoints with the same steps type
// and output into the slots' 2D records. count is the wire points present: a slot whose
// noted position is not among them (its 2D record was written over since) is left alone.
template <bool kKeepsAll, typename TOutput>
void ProjectPoints(const unsigned char* input, int count, int kept, const SKtProjection& projection,
                   const TOutput& output)
{
    typedef typename TOutput::Point Point;
    const SKtProjection frame = projection;
    const TOutput out = output;
    for (int slot = 0; slot < kept; ++slot)
    {
        const unsigned int index = static_cast<unsigned int>(slot);
        const unsigned int source = kKeepsAll ? index : out.Source(index);
        if (source >= static_cast<unsigned int>(count))
            continue;
        const Point point = LoadPoint<Point>(input + static_cast<size_t>(source) * kWirePointBytes);
        KtMatrixUtils::Calc2DFrom3D(frame.q, point, out.Left(index), out.Right(index), frame.fixDisparity);
        out.Finish2D(index);
    }
}

// Layout 0 with post-processing: the 3D records, then on request the 2D records. A decode
// that only shifts (ShiftsOnly) notes no wire positions: its kept slots are the wire's.
inline int ParsePositionData(const SKtLaserResultAfterProcParam& param, const unsigned char* input,
                             SKtNL3DPosition* out3D, SKtNL2DPosition* out2D, int count)
{
    const SKtPositionOutput<true> output = {out3D, out2D};
    if (ShiftsOnly(param))
    {
        const SKtShift<double> shift = {param.xOffset};
        return DecodePoints(input, count, shift, output);
    }
    return DecodePoints(input, count, SKtProcessing<double>(param), output);
}
inline void ProjectPositionData(bool shiftsOnly, const double* q, unsigned int fixDisparity,
                                const unsigned char* input, SKtNL2DPosition* out2D, int count, int kept)
{
    const SKtPositionOutput<true> output = {nullptr, out2D};
    if (shiftsOnly)
        ProjectPoints<true>(input, count, kept, SKtProjection(q, fixDisparity), output);
    else
        ProjectPoints<false>(input, count, kept, SKtProjection(q, fixDisparity), output);
}

// Layouts 1 to 6 with post-processing: a point record T of coordinate type C.
template <typename T, typename C>
inline int ParsePointData(const SKtLaserResultAfterProcParam& param, const unsigned char* input, T* out3D,
                          SKtNL2DLRPoint* out2D, int count)
{
    static_assert(std::is_same<decltype(T().x), C>::value, "coordinate type of the record");
    const SKtPointOutput<T> output = {out3D, out2D};
    if (ShiftsOnly(param))
    {
        // The offset rounded to C first, as the full sequence does.
        const SKtShift<C> shift = {static_cast<C>(param.xOffset)};
        return DecodePoints(input, count, shift, output);
    }
    return DecodePoints(input, count, SKtProcessing<C>(param), output);
}
template <typename T>
inline void ProjectPointData(bool shiftsOnly, const double* q, unsigned int fixDisparity, const unsigned char* input,
                             SKtNL2DLRPoint* out2D, int count, int kept)
{
    const SKtPointOutput<T> output = {nullptr, out2D};
    if (shiftsOnly)
        ProjectPoints<true>(input, count, kept, SKtProjection(q, fixDisparity), output);
    else
        ProjectPoints<false>(input, count, kept, SKtProjection(q, fixDisparity), output);
}
}

#endif
