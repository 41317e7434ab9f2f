// The laser decoders give, bit for bit, what the record-by-record decode gives: the wire
// record copied into the output first, then every step of the per-point sequence done on
// the output record. That decode is kept below as the oracle, with its own arithmetic, and
// both run on random packets full of NaN, infinity, denormal and out-of-range values.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LaserPayload.h"
#include "results/KtDetectLaserResult.h"
#include "results/KtTavixDetectLaserBlock.h"

namespace
{
namespace Oracle
{
// C++ leaves converting an out-of-range double to int undefined, so the result is fixed here:
// values whose magnitude is below 2^31 truncate toward zero, and the rest become 0x80000000. For
// example, 2147483647.6 gives 2147483647, while 4294967296.5 gives -2147483648.
int Trunc(double value)
{
    // NaN fails this comparison, as infinity does, so both take the fallback value. -2147483648.4
    // takes it too and still gets the value truncation would give.
    if (std::fabs(value) < 2147483648.0)
        return static_cast<int>(value);
    return static_cast<int>(0x80000000u);
}

template <typename P>
void Project(const double* q, const P& point, SKtNL2DPoint& left, SKtNL2DPoint& right, unsigned int fixDisparity)
{
    // The coordinates are widened to double before any arithmetic. A float record is therefore
    // projected from its already rounded coordinates, but with double precision.
    const double x = point.x, y = point.y, z = point.z;
    // With kQ and the point (0, 0, 1000), disparity is 1188.01 / 13.3, about 89.32, and w is
    // 1.1873. Then u is 321.37 and v is 243.91, giving left (321, 244) and a right x of 232 before
    // fixDisparity. A z of zero divides to infinity or NaN, which Trunc maps to 0x80000000.
    const double disparity = (q[11] - q[15] * z) / (q[14] * z);
    const double w = q[14] * disparity + q[15];
    const double u = x * w - q[3];
    const double v = y * w - q[7];
    // Adding 0.5 and truncating toward zero is not the same as rounding to nearest for negative
    // values: -1.2 becomes -0.7 and then 0. Using a floor or round function here would change the
    // expected pixels.
    left.x = Trunc(u + 0.5);
    left.y = Trunc(v + 0.5);
    // The sum is formed in unsigned arithmetic because it may wrap, and signed overflow would be
    // undefined. Trunc must run first, so that the offset is added to a whole pixel.
    right.x = static_cast<int>(fixDisparity + static_cast<unsigned int>(Trunc(u - disparity + 0.5)));
    right.y = left.y;
}

template <typename P>
void Calibrate(P& point, const SKtReferenceLaserLine& line)
{
    // Coefficients are converted to the record's own coordinate type before multiplying. Float
    // records thus accumulate float rounding at each step, and computing in double and narrowing
    // at the end could give different bits.
    typedef decltype(point.x) C;
    const double* m = line.matrix;
    // The inputs are copied first because point.x and point.y are overwritten before the later
    // rows read them.
    const C x = point.x, y = point.y, z = point.z;
    point.x = C(m[0]) * x + C(m[1]) * y + C(m[2]) * z;
    point.y = C(m[3]) * x + C(m[4]) * y + C(m[5]) * z;
    // Unlike x and y, the new z is a scaled difference from refZ. With refZ 1000, a third-row sum
    // of 990 and zScale 1.1, the result is 11.
    point.z = C(line.zScale) * (C(line.refZ) + C(0) - (C(m[6]) * x + C(m[7]) * y + C(m[8]) * z));
}

// Returns true when the point is to be removed. The tolerance test applies only with calibration
// on, and each axis then has its own range test. A NaN coordinate makes the comparisons on it
// false, so it never causes a drop by itself.
template <typename P>
bool Dropped(const SKtLaserResultAfterProcParam& p, const P& point)
{
    typedef decltype(point.x) C;
    if (p.calibEnable)
    {
        // refX and the tolerance pass through float even for records with double coordinates, so
        // the limit used is the float-rounded one. Removing the inner cast would shift the
        // boundary for double layouts.
        C difference = point.x - C(float(p.refLine.refX));
        if (difference < 0)
            difference = -difference;
        if (difference > C(float(p.offLineTolerance)))
            return true;
    }
    const unsigned int f = p.filterFlags;
    const double x = point.x, y = point.y, z = point.z;
    // The higher bit drops points inside the closed range and overrides the lower bit, which drops
    // points outside it. Points exactly on a limit are dropped in both modes: with a yMax of
    // 80.25, y = 80.25 goes either way. The z and x tests follow the same pattern.
    if (f & 0x002 ? (p.yMin <= y && y <= p.yMax) : (f & 0x001) && (y >= p.yMax || y <= p.yMin))
        return true;
    if (f & 0x020 ? (p.zMin <= z && z <= p.zMax) : (f & 0x010) && (z >= p.zMax || z <= p.zMin))
        return true;
    if (f & 0x200 ? (p.xMin <= x && x <= p.xMax) : (f & 0x100) && (x >= p.xMax || x <= p.xMin))
        return true;
    return false;
}

// Point records take the wire coordinates converted; position records the whole record.
template <typename T>
typename std::enable_if<!std::is_same<T, SKtNL3DPosition>::value, T&>::type Load(T& record, const SKtNL3DPosition& wire)
{
    // Narrowing happens here, before projection, so the later steps see the rounded value. With
    // IEEE floats, a wire value of 1e39 is already infinity in a float record.
    typedef decltype(record.x) C;
    record.x = C(wire.point.x);
    record.y = C(wire.point.y);
    record.z = C(wire.point.z);
    return record;
}
SKtNL3DPoint& Load(SKtNL3DPosition& record, const SKtNL3DPosition& wire)
{
    // The whole record is taken over, so the wire index and the bytes after it arrive in the
    // output too. OracleLayout later replaces the index but leaves those other bytes.
    record = wire;
    return record.point;
}

// The per-point sequence, on the output record in place; 2D records as SKtNL2DLRPoint.
template <typename T>
int Decode(const SKtLaserResultAfterProcParam& p, const double* q, const unsigned char* input, unsigned int fix,
           T* out3D, SKtNL2DLRPoint* out2D, int count)
{
    // Serves as both the count and the next write slot. It never exceeds i, so outputs sized for
    // count records suffice.
    unsigned int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        SKtNL3DPosition wire;
        // Copied byte by byte because the packet's points may start at an address that is not a
        // multiple of 8.
        memcpy(&wire, input + 32 * i, 32);
        // Written to the output before it is known whether the point survives. A dropped point
        // stays in this slot until the next one overwrites it, so a slot at or beyond the final
        // count may hold leftovers.
        auto& point = Load(out3D[kept], wire);
        SKtNL2DPoint left, right;
        // Projection must come before the steps below: the image coordinates belong to the point
        // as loaded, not to the calibrated, shifted or mirrored one.
        Project(q, point, left, right, fix);
        if (p.calibEnable)
            Calibrate(point, p.refLine);
        // The offset comes before the drop test, so the tolerance and the x limits apply to the
        // shifted x. It is rounded to the record's type first, which keeps the addition in float
        // for float records.
        point.x += static_cast<decltype(point.x)>(p.xOffset);
        if (Dropped(p, point))
            continue;
        // Mirroring follows the drop test, so the y limits refer to the unmirrored y. A value
        // other than 1 leaves y as it is.
        if (p.mirrorY == 1)
            point.y = -point.y;
        out2D[kept].left = left;
        out2D[kept].right = right;
        ++kept;
    }
    return static_cast<int>(kept);
}
}

// The bytes of a decode's output that the library writes, record by record.
struct SOutput
{
    // Held as raw bytes so that one comparison can serve every layout. Record i starts at i times
    // the layout's record size.
    std::vector<unsigned char> records3D;
    std::vector<unsigned char> records2D;
    int count;
};

// Where a handed-out record keeps what the decode writes: headBytes raw bytes from the
// start (index and, when copied from the wire, the unread bytes), then x, y, z at coordinates.
struct SRecordShape
{
    size_t record3D;
    size_t headBytes;
    size_t coordinates;
    // Selects the comparison type and the spacing of the coordinates, 4 bytes for float and 8 for
    // double.
    bool isFloat;
    // 20 bytes when an index word precedes the four image coordinates, 16 when the coordinates
    // stand alone.
    size_t record2D;
};

// One layout: where its records keep what the decode writes, and the oracle decode into
// that layout's records.
struct SLayout
{
    EKtResultDataType type;
    SRecordShape shape;
    SOutput (*oracle)(const SKtLaserResultAfterProcParam&, const double*, const unsigned char*, unsigned int, int);
};

template <typename T>
SOutput OracleLayout(const SKtLaserResultAfterProcParam& p, const double* q, const unsigned char* input,
                     unsigned int fix, int count)
{
    std::vector<T> out3D(count);
    std::vector<SKtNL2DLRPoint> out2D(count);
    SOutput out;
    out.count = Oracle::Decode(p, q, input, fix, out3D.data(), out2D.data(), count);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(out3D.data());
    // Copies just the kept records, which leaves out a dropped point still sitting in the slot
    // after them.
    out.records3D.assign(bytes, bytes + sizeof(T) * out.count);
    for (int i = 0; i < out.count; ++i)
    {
        const unsigned char* lr = reinterpret_cast<const unsigned char*>(&out2D[i]);
        if (std::is_same<T, SKtNL3DPosition>::value)
        {
            // Position records: the index is the kept slot, in the 3D and the 2D record.
            const unsigned int index = static_cast<unsigned int>(i);
            // Replaces the index that came from the wire. If packet points 0 and 1 are dropped,
            // point 2 becomes record 0 and gets index 0.
            memcpy(&out.records3D[sizeof(T) * i], &index, 4);
            out.records2D.insert(out.records2D.end(), reinterpret_cast<const unsigned char*>(&index),
                                 reinterpret_cast<const unsigned char*>(&index) + 4);
        }
        out.records2D.insert(out.records2D.end(), lr, lr + sizeof(SKtNL2DLRPoint));
    }
    return out;
}

// The first row reads: 32-byte records, 8 leading bytes to compare, doubles from offset 8, and
// 20-byte 2D records. It must stay first, because the last test takes the position shape from
// kLayouts[0]. In the other rows, bytes outside the coordinates are not compared.
const SLayout kLayouts[] = {
    {eData3DPosition, {32, 8, 8, false, 20}, OracleLayout<SKtNL3DPosition>},
    {eData3DPoint, {12, 0, 0, true, 16}, OracleLayout<SKtNL3DPointF>},
    {eDataPointXYZ, {16, 0, 0, true, 16}, OracleLayout<SKtNLPointXYZ>},
    {eDataPointXYZRGBA, {16, 0, 0, true, 16}, OracleLayout<SKtNLPointXYZRGBA>},
    {eDataPointXYZGray, {16, 0, 0, true, 16}, OracleLayout<SKtNLPointXYZGray>},
    {eDataPointXYZI, {32, 0, 0, true, 16}, OracleLayout<SKtNLPointXYZI>},
    {eDataPointRGBAD, {32, 0, 0, false, 16}, OracleLayout<SKtNLPointRGBA_D>},
};

// The laser result's plain copy: records as sent, projected, x shifted; 2D index 0.
SOutput OraclePlainPositions(const SKtLaserResultAfterProcParam& p, const double* q, const unsigned char* input,
                             unsigned int fix, int count)
{
    SOutput out;
    out.count = count;
    // Nothing is filtered on this path, so every packet record is present and keeps its wire
    // index.
    out.records3D.assign(input, input + 32 * static_cast<size_t>(count));
    out.records2D.assign(20 * static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
    {
        SKtNL3DPosition record;
        memcpy(&record, &out.records3D[32 * i], 32);
        SKtNL2DPosition image = {};
        // Projected from the unshifted x. Moving the offset above this line would move the
        // expected pixels.
        Oracle::Project(q, record.point, image.left, image.right, fix);
        record.point.x += p.xOffset;
        memcpy(&out.records3D[32 * i], &record, 32);
        memcpy(&out.records2D[20 * i], &image, 20);
    }
    return out;
}

// The laser result's processed layout 1: float points handed out widened as position records
// numbered by kept slot; their 4 alignment bytes are not written.
SOutput OracleResultPoints(const SKtLaserResultAfterProcParam& p, const double* q, const unsigned char* input,
                           unsigned int fix, int count)
{
    // Decoding as float first and widening afterwards keeps the float rounding in the result: a
    // wire 0.1 comes out as about 0.1000000015, not 0.1. Decoding straight into doubles would not
    // reproduce that.
    const SOutput points = OracleLayout<SKtNL3DPointF>(p, q, input, fix, count);
    SOutput out;
    out.count = points.count;
    for (int i = 0; i < points.count; ++i)
    {
        SKtNL3DPointF point;
        memcpy(&point, &points.records3D[12 * i], 12);
        SKtNL3DPosition record;
        // Gives the alignment bytes a definite value before the record is copied out as raw bytes.
        // The comparison for this layout skips them.
        memset(&record, 0, sizeof(record));
        record.index = static_cast<unsigned int>(i);
        record.point.x = point.x;
        record.point.y = point.y;
        record.point.z = point.z;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
        out.records3D.insert(out.records3D.end(), bytes, bytes + 32);
        const unsigned int index = static_cast<unsigned int>(i);
        out.records2D.insert(out.records2D.end(), reinterpret_cast<const unsigned char*>(&index),
                             reinterpret_cast<const unsigned char*>(&index) + 4);
        // Takes the 16-byte pair of the same kept slot and appends it after the index, making a
        // 20-byte record.
        out.records2D.insert(out.records2D.end(), points.records2D.begin() + 16 * i,
                             points.records2D.begin() + 16 * (i + 1));
    }
    return out;
}

// Doubles the decode must carry through unchanged in kind: zeros, infinities, quiet and
// signalling NaNs with payloads, denormals, values beyond float and int range.
const uint64_t kSpecialBits[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
    0x7FF8000000000000ull, 0xFFF8000000000123ull, 0x7FF0000000000001ull, 0x7FF4000000ABCDEFull,
    0x0000000000000001ull, 0x800FFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFFull,
};
// Several of these behave differently once narrowed: 1e39 fits a double but not a float, and 1e-40
// is normal as a double but denormal as a float. They exercise the float and double layouts in
// different ways.
const double kSpecialValues[] = {1e39, -1e39, 1e-40, -1e-45, 3.4028235677973366e38, 2147483647.4, 2147483647.6,
                                 -2147483648.4, -2147483648.6, -2147483649.0, 4294967296.5, 0.4999999999999999,
                                 -0.5, 1e-300, 1e300};

// A packet body of count points with random index words and unread bytes; each coordinate is
// a plain value, a special value or a random bit pattern.
std::vector<unsigned char> RandomPoints(std::mt19937_64& random, int count)
{
    std::vector<unsigned char> bytes(32 * static_cast<size_t>(count));
    std::uniform_real_distribution<double> plain(-600.0, 600.0);
    std::uniform_real_distribution<double> depth(50.0, 2500.0);
    for (int i = 0; i < count; ++i)
    {
        const uint64_t head = random();
        memcpy(&bytes[32 * i], &head, 8);
        for (int axis = 0; axis < 3; ++axis)
        {
            double value = 0;
            // Of 16 equally likely picks, 9 give a plain value, 2 a special bit pattern, 2 a
            // special value and 3 random bits. About 18 percent of points (9/16 cubed) are
            // therefore plain on all three axes, leaving enough ordinary points for the filters to
            // work on.
            const unsigned int pick = static_cast<unsigned int>(random() % 16);
            if (pick < 9)
                value = axis == 2 ? depth(random) : plain(random);
            else if (pick < 11)
            {
                const uint64_t bits = kSpecialBits[random() % (sizeof(kSpecialBits) / sizeof(kSpecialBits[0]))];
                memcpy(&value, &bits, 8);
            }
            else if (pick < 13)
                value = kSpecialValues[random() % (sizeof(kSpecialValues) / sizeof(kSpecialValues[0]))];
            else
            {
                const uint64_t bits = random();
                memcpy(&value, &bits, 8);
            }
            // Coordinates follow the 8 leading bytes: the z of point 1 lands at 32 + 8 + 16 = 56.
            memcpy(&bytes[32 * i + 8 + 8 * axis], &value, 8);
        }
    }
    return bytes;
}

struct SParamCase
{
    const char* name;
    SKtLaserResultAfterProcParam param;
};

std::vector<SParamCase> ParamCases()
{
    const SKtReferenceLaserLine line = {
        {0.9987, 0.0123, 0.1, -0.0173, 0.9931, 0.0517, 0.1001, -0.0519, 0.9937}, 12.34, 1234.5678, 1.0973};
    // The size must cover every index assigned below. Some cases start as copies of earlier ones
    // (4 from 3, 6 from 5, 7 from 6), so changing one also changes those built on it, and their
    // order matters.
    std::vector<SParamCase> cases(8);
    cases[0].name = "defaults";
    cases[1].name = "x offset only";
    cases[1].param.xOffset = 0.3701;
    cases[2].name = "mirror only";
    cases[2].param.mirrorY = 1;
    cases[3].name = "calibration, wide tolerance";
    cases[3].param.calibEnable = true;
    cases[3].param.refLine = line;
    // Wide enough for the plain values to pass, while an infinite x is still dropped.
    cases[3].param.offLineTolerance = 1e7;
    cases[4].name = "calibration, tight tolerance";
    cases[4].param = cases[3].param;
    cases[4].param.offLineTolerance = 250.3;
    cases[5].name = "inside filters";
    cases[5].param.filterFlags = 0x002 | 0x020 | 0x200;
    cases[5].param.yMin = -100.5;
    cases[5].param.yMax = 80.25;
    cases[5].param.zMin = 400;
    cases[5].param.zMax = 700;
    cases[5].param.xMin = -10;
    cases[5].param.xMax = 300;
    cases[6].name = "outside filters, y inside wins";
    cases[6].param = cases[5].param;
    // Both y bits are set, so the inside test decides: y = 0 is dropped and y = 100 passes. The z
    // and x tests drop points on or outside 400 to 2400 and -500 to 300.
    cases[6].param.filterFlags = 0x003 | 0x010 | 0x100;
    cases[6].param.xMin = -500;
    cases[6].param.zMax = 2400;
    cases[7].name = "everything";
    cases[7].param = cases[6].param;
    cases[7].param.filterFlags = 0x001 | 0x020 | 0x100;
    cases[7].param.calibEnable = true;
    cases[7].param.refLine = line;
    cases[7].param.offLineTolerance = 450;
    cases[7].param.xOffset = -1.0625;
    cases[7].param.mirrorY = 1;
    return cases;
}

// Project reads only elements 3, 7, 11, 14 and 15. Frame hands the same matrix to the decoders, so
// both sides work from equal numbers.
const double kQ[16] = {1, 0, 0, -321.37, 0, 1, 0, -243.91, 0, 0, 0, 1187.3, 0, 0, 0.0133, -0.00071};
// Added modulo 2^32, this subtracts 256: a right x of 232 becomes -24.
const unsigned int kFixDisparity = 0xFFFFFF00u; // wraps the right image's x

// Same bits, except that a NaN matches any NaN: which of two NaN operands' payloads an
// operation passes on is the processor's and the compiler's choice, not the arithmetic's.
template <typename C>
bool SameValue(const unsigned char* actual, const unsigned char* expected)
{
    C a, e;
    memcpy(&a, actual, sizeof(C));
    memcpy(&e, expected, sizeof(C));
    // The byte comparison comes first so that -0 and +0 count as different, which == would not
    // notice.
    return memcmp(&a, &e, sizeof(C)) == 0 || (std::isnan(a) && std::isnan(e));
}

void ExpectSameBits(const SOutput& expected, const void* records3D, const void* records2D, int count,
                    const SRecordShape& shape)
{
    // A failed assertion leaves only this function, so the calling test goes on to its next case.
    ASSERT_EQ(expected.count, count);
    // With no records the pointers are not required to be non-null, and the empty expected vectors
    // must not be indexed.
    if (count == 0)
        return;
    ASSERT_NE(nullptr, records3D);
    ASSERT_NE(nullptr, records2D);
    const size_t size = shape.isFloat ? sizeof(float) : sizeof(double);
    int mismatches = 0;
    // Stops after five differing records, so a systematic error does not flood the log.
    for (int i = 0; i < count && mismatches < 5; ++i)
    {
        const unsigned char* actual = static_cast<const unsigned char*>(records3D) + shape.record3D * i;
        const unsigned char* wanted = &expected.records3D[shape.record3D * i];
        // Zero headBytes compares nothing and passes, which suits the layouts without an index.
        bool same = memcmp(actual, wanted, shape.headBytes) == 0;
        for (size_t axis = 0; axis < 3; ++axis)
        {
            const size_t at = shape.coordinates + axis * size;
            same = same && (shape.isFloat ? SameValue<float>(actual + at, wanted + at)
                                          : SameValue<double>(actual + at, wanted + at));
        }
        const unsigned char* actual2D = static_cast<const unsigned char*>(records2D) + shape.record2D * i;
        same = same && memcmp(actual2D, &expected.records2D[shape.record2D * i], shape.record2D) == 0;
        if (!same)
        {
            ADD_FAILURE() << "record " << i << " differs";
            ++mismatches;
        }
    }
}

class LaserDecodeExactness : public CResultFixture
{
protected:
    // A payload of points, with or without the 12-byte header (which moves the points from
    // 4 to 0 modulo 8, so both alignments of the doubles are read).
    IKtTavixResultDataMemBlock* Packet(const std::vector<unsigned char>& points, bool header)
    {
        CPayload payload;
        if (header)
            payload.Put(0x01000000u).Put(7u).Put(9u);
        // The point count precedes the points and is derived from the byte size, so the vector
        // must hold whole 32-byte records.
        payload.Put(static_cast<int>(points.size() / 32)).PutBytes(points);
        return Wrap(payload.Bytes());
    }

    static IKtDetectFactory::SKtCreateDetectResultParam Frame()
    {
        // The oracle applies no region offset, so both regions are zero.
        const SKtNLROIRect roi = {0, 0, 0, 0};
        return FrameParam(roi, roi, kQ, 1, 2, kFixDisparity);
    }
};

TEST_F(LaserDecodeExactness, BlockLayoutsMatchTheRecordByRecordDecode)
{
    // The fixed seed repeats the same packets on each run with the same standard library, so a
    // reported record can be found again.
    std::mt19937_64 random(20261224);
    const std::vector<SParamCase> cases = ParamCases();
    for (int header = 0; header < 2; ++header)
    {
        const std::vector<unsigned char> points = RandomPoints(random, 700);
        IKtTavixResultDataMemBlock* data = Packet(points, header != 0);
        CKtTavixDetectLaserBlock* block = new CKtTavixDetectLaserBlock();
        block->SetResultData(m_memPool, data, m_surfacePool, Frame());
        // The 2D records are projected on request: asked for first or after the 3D ones.
        for (const bool twoDFirst : {false, true})
            for (const SParamCase& c : cases)
            {
                // One block is processed again for every case, so results left over from the
                // previous parameters would show up as differences.
                block->ProcessData(c.param);
                for (const SLayout& layout : kLayouts)
                {
                    SCOPED_TRACE(testing::Message() << c.name << ", layout " << layout.type << ", header " << header
                                                    << (twoDFirst ? ", 2D first" : ""));
                    const SOutput expected = layout.oracle(c.param, kQ, points.data(), kFixDisparity, 700);
                    // Starting at -1 exposes a getter that leaves its count unset: even if both
                    // stayed at -1, the comparison with the expected count would fail.
                    int count = -1, count2D = -1;
                    const void* records2D = twoDFirst ? block->Get2DResult(layout.type, count2D) : nullptr;
                    const void* records3D = block->Get3DResult(layout.type, count);
                    if (!twoDFirst)
                        records2D = block->Get2DResult(layout.type, count2D);
                    ASSERT_EQ(count, count2D);
                    ExpectSameBits(expected, records3D, records2D, count, layout.shape);
                }
            }
        block->Release();
        data->Release();
    }
}

TEST_F(LaserDecodeExactness, ResultLayoutsMatchTheRecordByRecordDecode)
{
    std::mt19937_64 random(1224);
    const std::vector<SParamCase> cases = ParamCases();
    CKtLaserResultAlloc* alloc = new CKtLaserResultAlloc();
    IKtPool<IKtDetectLaserResult>* pool = nullptr;
    ASSERT_TRUE(CKtPool<IKtDetectLaserResult>::CreateInstance(alloc, 0xFFFFFFFF, &pool));
    alloc->Release();
    for (int header = 0; header < 2; ++header)
    {
        const std::vector<unsigned char> points = RandomPoints(random, 2100);
        IKtTavixResultDataMemBlock* data = Packet(points, header != 0);
        IKtDetectLaserResult* element = nullptr;
        ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &element));
        CKtDetectLaserResult* result = static_cast<CKtDetectLaserResult*>(element);
        result->SetResultData(data, m_surfacePool, Frame());
        for (const bool twoDFirst : {false, true})
            for (const SParamCase& c : cases)
            {
                result->ProcessResult(c.param);
                // An x offset alone still counts as plain, so the first two cases expect the
                // unfiltered copy and the other six the processed records.
                const bool plain = !c.param.calibEnable && c.param.filterFlags == 0 && c.param.mirrorY == 0;
                for (const EKtResultDataType type : {eData3DPosition, eData3DPoint})
                {
                    SCOPED_TRACE(testing::Message() << c.name << ", layout " << type << ", header " << header
                                                    << (twoDFirst ? ", 2D first" : ""));
                    SOutput expected;
                    if (plain)
                        expected = OraclePlainPositions(c.param, kQ, points.data(), kFixDisparity, 2100);
                    else if (type == eData3DPosition)
                        expected = OracleLayout<SKtNL3DPosition>(c.param, kQ, points.data(), kFixDisparity, 2100);
                    else
                        expected = OracleResultPoints(c.param, kQ, points.data(), kFixDisparity, 2100);
                    int count = -1, count2D = -1;
                    const SKtNL2DPosition* records2D = twoDFirst ? result->Get2DResult(type, count2D) : nullptr;
                    const SKtNL3DPosition* records3D = result->Get3DResult(type, count);
                    if (!twoDFirst)
                        records2D = result->Get2DResult(type, count2D);
                    ASSERT_EQ(count, count2D);
                    // Widened layout-1 records leave their alignment bytes alone.
                    const bool widened = !plain && type == eData3DPoint;
                    // For widened records the head is just the 4-byte index; otherwise it also
                    // covers the 4 bytes after it, which come from the wire.
                    const SRecordShape shape = {32, widened ? 4u : 8u, 8, false, 20};
                    ExpectSameBits(expected, records3D, records2D, count, shape);
                }
            }
        result->Release();
        data->Release();
    }
    pool->Release();
}

// A host that changes the 3D records it was handed and then asks for the 2D ones keeps its
// change: the 2D records come from the packet, without a second decode over the 3D ones.
TEST_F(LaserDecodeExactness, AskingFor2DLeavesThe3DRecordsAsTheHostLeftThem)
{
    std::mt19937_64 random(77);
    const std::vector<unsigned char> points = RandomPoints(random, 300);
    IKtTavixResultDataMemBlock* data = Packet(points, true);
    const std::vector<SParamCase> cases = ParamCases();
    // Case 0 has no processing and case 7 has calibration, filters, offset and mirroring together,
    // so both ways of producing a result are covered.
    for (const SParamCase* c : {&cases[0], &cases[7]})
    {
        SCOPED_TRACE(c->name);
        const SOutput expected = OracleLayout<SKtNL3DPosition>(c->param, kQ, points.data(), kFixDisparity, 300);

        CKtTavixDetectLaserBlock* block = new CKtTavixDetectLaserBlock();
        block->SetResultData(m_memPool, data, m_surfacePool, Frame());
        block->ProcessData(c->param);
        int count = -1, count2D = -1;
        SKtNL3DPosition* records3D = static_cast<SKtNL3DPosition*>(block->Get3DResult(eData3DPosition, count));
        // Record 0 is modified next, so at least one point must have survived the filters.
        ASSERT_GT(count, 0);
        records3D[0].point.z = 12345.0;
        const void* records2D = block->Get2DResult(eData3DPosition, count2D);
        EXPECT_EQ(12345.0, records3D[0].point.z);
        // Puts the decoded z back (offset 8 + 16 = 24 in the record) so the full comparison checks
        // everything else. It must follow the check above, which needs the changed value.
        memcpy(&records3D[0].point.z, &expected.records3D[24], 8);
        ExpectSameBits(expected, records3D, records2D, count2D, kLayouts[0].shape);
        block->Release();

        CKtLaserResultAlloc* alloc = new CKtLaserResultAlloc();
        IKtPool<IKtDetectLaserResult>* pool = nullptr;
        ASSERT_TRUE(CKtPool<IKtDetectLaserResult>::CreateInstance(alloc, 0xFFFFFFFF, &pool));
        alloc->Release();
        IKtDetectLaserResult* element = nullptr;
        ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &element));
        CKtDetectLaserResult* result = static_cast<CKtDetectLaserResult*>(element);
        result->SetResultData(data, m_surfacePool, Frame());
        result->ProcessResult(c->param);
        SKtNL3DPosition* positions = result->Get3DResult(eData3DPosition, count);
        ASSERT_GT(count, 0);
        // Changes the last record this time, where the block check changed the first. The index
        // depends on the count just returned by Get3DResult.
        positions[count - 1].point.x = -7.5;
        result->Get2DResult(eData3DPosition, count2D);
        EXPECT_EQ(count, count2D);
        EXPECT_EQ(-7.5, positions[count - 1].point.x);
        result->Release();
        pool->Release();
    }
    // Released after the loop because both cases, and both the block and the result, read the same
    // packet.
    data->Release();
}
}
