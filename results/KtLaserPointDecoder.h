// The per-point decode of a laser line body, shared by the laser block and the laser
// result: copy, project, post-process, filter, then keep the point in the next free slot.
#ifndef KT_LASER_POINT_DECODER_H
#define KT_LASER_POINT_DECODER_H

#include <cstdint>
#include <type_traits>

#include "KtLaserResult.h"
#include "KtPoints.h"
#include "framework/KtByteReader.h"
#include "results/KtLaserEyeInnerUtils.h"
#include "results/KtMatrixUtils.h"

namespace KtLaserPointDecoder
{
// Bytes of one point record on the wire: index, 4 unread bytes, x, y, z as doubles, the
// layout of SKtNL3DPosition.
const unsigned int kWirePointBytes = 32;
static_assert(sizeof(SKtNL3DPosition) == kWirePointBytes, "wire point record");

// How a 3D output record holds its point. Point records are the point; the sensor's
// coordinates are converted to the record's coordinate type.
template <typename T>
struct SKtRecordTraits
{
    typedef T Point;
    static Point& PointOf(T& record) { return record; }
    static void Load(T& record, const SKtNL3DPosition& wire)
    {
        typedef decltype(record.x) C;
        record.x = static_cast<C>(wire.point.x);
        record.y = static_cast<C>(wire.point.y);
        record.z = static_cast<C>(wire.point.z);
    }
    static void SetIndex(T&, unsigned int) {}
};

// Position records copy the whole wire record and then take the running kept index.
template <>
struct SKtRecordTraits<SKtNL3DPosition>
{
    typedef SKtNL3DPoint Point;
    static Point& PointOf(SKtNL3DPosition& record) { return record.point; }
    static void Load(SKtNL3DPosition& record, const SKtNL3DPosition& wire) { record = wire; }
    static void SetIndex(SKtNL3DPosition& record, unsigned int index) { record.index = index; }
};

// 2D outputs: one SKtNL2DLRPoint per point, one SKtNL2DPosition (with index), or the left
// and right points in two separate arrays.
struct SKtLRSink
{
    SKtNL2DLRPoint* points; // not owned
    void Write(unsigned int slot, const SKtNL2DPoint& left, const SKtNL2DPoint& right) const
    {
        points[slot].left = left;
        points[slot].right = right;
    }
};

struct SKtPositionSink
{
    SKtNL2DPosition* points; // not owned
    void Write(unsigned int slot, const SKtNL2DPoint& left, const SKtNL2DPoint& right) const
    {
        points[slot].index = slot;
        points[slot].left = left;
        points[slot].right = right;
    }
};

struct SKtSplitSink
{
    SKtNL2DPoint* left;  // not owned
    SKtNL2DPoint* right; // not owned
    void Write(unsigned int slot, const SKtNL2DPoint& leftPoint, const SKtNL2DPoint& rightPoint) const
    {
        left[slot] = leftPoint;
        right[slot] = rightPoint;
    }
};

// Decodes count wire records at input (the caller has checked that count * 32 bytes are
// there) into out3D and out2D, which hold count records each. Returns the points kept;
// kept points fill the first slots in sensor order.
template <typename TRecord, typename TSink>
int ParseLaserPoints(const SKtLaserResultAfterProcParam& param, const double* q, const unsigned char* input,
                     unsigned int fixDisparity, TRecord* out3D, const TSink& out2D, int count)
{
    typedef SKtRecordTraits<TRecord> Traits;
    typedef typename Traits::Point Point;
    typedef decltype(Point().x) C;
    if (count <= 0)
        return 0;
    CKtByteReader reader(input, static_cast<uint64_t>(count) * kWirePointBytes);
    const C xOffset = static_cast<C>(param.xOffset);
    const bool calibrate = param.calibEnable;
    const bool mirror = param.mirrorY == 1;
    unsigned int kept = 0;
    SKtNL3DPosition wire;
    while (reader.Read(wire))
    {
        TRecord& record = out3D[kept];
        Traits::Load(record, wire);
        Point& point = Traits::PointOf(record);
        SKtNL2DPoint left, right;
        KtMatrixUtils::Calc2DFrom3D(q, point, left, right, fixDisparity);
        if (calibrate)
            KtLaserEyeInnerUtils::CalibLaser3DPoints(point, param.refLine, static_cast<C>(0));
        point.x += xOffset;
        if (KtLaserEyeInnerUtils::IsFilter3DPoint(param, point))
            continue;
        if (mirror)
            point.y = -point.y;
        Traits::SetIndex(record, kept);
        out2D.Write(kept, left, right);
        ++kept;
    }
    return static_cast<int>(kept);
}

// Layout 0: position records in 3D and 2D.
inline int ParsePositionData(const SKtLaserResultAfterProcParam& param, const double* q, const unsigned char* input,
                             unsigned int fixDisparity, SKtNL3DPosition* out3D, SKtNL2DPosition* out2D, int count)
{
    SKtPositionSink sink = {out2D};
    return ParseLaserPoints(param, q, input, fixDisparity, out3D, sink, count);
}

// Layouts 1 to 6: a point record T of coordinate type C with a left/right 2D record.
template <typename T, typename C>
inline int ParsePointData(const SKtLaserResultAfterProcParam& param, const double* q, const unsigned char* input,
                          unsigned int fixDisparity, T* out3D, SKtNL2DLRPoint* out2D, int count)
{
    static_assert(std::is_same<decltype(T().x), C>::value, "coordinate type of the record");
    SKtLRSink sink = {out2D};
    return ParseLaserPoints(param, q, input, fixDisparity, out3D, sink, count);
}
}

#endif
