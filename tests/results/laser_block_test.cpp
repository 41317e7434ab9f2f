// The laser result block: decoding a laser line body into each of the seven layouts, with
// and without post-processing, when it decodes again, its images, its refusals and its reuse
// from a pool.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "KtResultCodes.h"
#include "LaserExpect.h"
#include "LaserPayload.h"
#include "results/KtLaserBlockPool.h"
#include "results/KtTavixDetectLaserBlock.h"

namespace
{
// Goes into the frame parameters in Make and into Expect in CheckLayout, so the decoder and the
// expectation work from the same value.
const unsigned int kFixDisparity = 3;

// Where a layout keeps x, y, z (floats or doubles) and the two image points.
struct SLayout
{
    EKtResultDataType type;
    // Record sizes are in bytes and serve as the stride from one point to the next.
    size_t record3D;
    size_t coordinates; // offset of x in the 3D record
    bool isFloat;
    size_t record2D;
    // The right point follows directly, 8 bytes on, since a point is two 4-byte ints.
    size_t leftOffset; // offset of the left point in the 2D record
};

// In eData3DPosition, slot 1 has its x at 1 * 32 + 8 = 40 in the 3D array; in the 2D array its
// left point is at 1 * 20 + 4 = 24 and its right one at 32. The first 4 bytes of both records hold
// the point's index.
const SLayout kLayouts[] = {
    {eData3DPosition, 32, 8, false, 20, 4}, {eData3DPoint, 12, 0, true, 16, 0},
    {eDataPointXYZ, 16, 0, true, 16, 0},    {eDataPointXYZRGBA, 16, 0, true, 16, 0},
    {eDataPointXYZGray, 16, 0, true, 16, 0}, {eDataPointXYZI, 32, 0, true, 16, 0},
    {eDataPointRGBAD, 32, 0, false, 16, 0},
};

// Copying the bytes out allows any offset, without asking that the address be aligned for T or
// that a T was declared there.
template <typename T>
T At(const void* base, size_t offset)
{
    T value;
    memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof(T));
    return value;
}

// Counts in several tests depend on these values: the y of 21.7 falls into the window of sets[1],
// and the rotated x decide which points sets[2] keeps.
const std::vector<SWirePoint> kPoints = {{10, 20, 100}, {-3.3, 21.7, 95.5}, {12.25, -4.125, 104}};

class LaserBlock : public CResultFixture
{
protected:
    // Returns a block with one reference, which the caller must release. The wrapped data is let
    // go here before any decode, so the block has to keep its own hold on it. When raw is given,
    // it receives the memory block under the wrapper, and the caller releases that too.
    CKtTavixDetectLaserBlock* Make(CPayload payload, IKtMemBlock** raw = nullptr)
    {
        IKtTavixResultDataMemBlock* data = Wrap(payload.Bytes(), raw);
        CKtTavixDetectLaserBlock* block = new CKtTavixDetectLaserBlock();
        double q[16];
        ExampleQ(q);
        // The first and third numbers of each rectangle are the x and y where the image is placed:
        // 11, 22 on the left and 33, 44 on the right.
        const SKtNLROIRect left = {11, 0, 22, 0}, right = {33, 0, 44, 0};
        block->SetResultData(m_memPool, data, m_surfacePool, FrameParam(left, right, q, 1234, 56, kFixDisparity));
        KtSafeRelease(&data);
        return block;
    }

    // Compares the block's output with Expect, point by point. C is the layout's own coordinate
    // type, so the expectation is computed in the same precision and can be compared exactly. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    template <typename C>
    void CheckLayout(CKtTavixDetectLaserBlock* block, const SLayout& layout, const SKtLaserResultAfterProcParam& param)
    {
        double q[16];
        ExampleQ(q);
        int count = -1, count2D = -1;
        const void* points3D = block->Get3DResult(layout.type, count);
        const void* points2D = block->Get2DResult(layout.type, count2D);
        ASSERT_NE(nullptr, points3D);
        ASSERT_EQ(count, count2D);
        int slot = 0;
        for (const SWirePoint& wire : kPoints)
        {
            // A filtered point leaves no gap in the output: slot stays where it is, and the next
            // kept point is expected in that record.
            const SExpectedPoint<C> e = Expect<C>(wire, q, kFixDisparity, param);
            if (!e.kept)
                continue;
            // Stops before a record past the end is read when fewer points came out than expected.
            ASSERT_LT(slot, count);
            const size_t base3D = slot * layout.record3D + layout.coordinates;
            EXPECT_EQ(e.x, At<C>(points3D, base3D));
            EXPECT_EQ(e.y, At<C>(points3D, base3D + sizeof(C)));
            EXPECT_EQ(e.z, At<C>(points3D, base3D + 2 * sizeof(C)));
            const size_t base2D = slot * layout.record2D + layout.leftOffset;
            EXPECT_EQ(e.left.x, At<int>(points2D, base2D));
            EXPECT_EQ(e.left.y, At<int>(points2D, base2D + 4));
            EXPECT_EQ(e.right.x, At<int>(points2D, base2D + 8));
            EXPECT_EQ(e.right.y, At<int>(points2D, base2D + 12));
            // The index counts output records, not wire points: under sets[1] the second point is
            // dropped and the third one gets index 1.
            if (layout.type == eData3DPosition)
            {
                EXPECT_EQ(static_cast<unsigned int>(slot), At<unsigned int>(points3D, slot * layout.record3D));
                EXPECT_EQ(static_cast<unsigned int>(slot), At<unsigned int>(points2D, slot * layout.record2D));
            }
            ++slot;
        }
        // Catches surplus points handed out after the last expected one.
        EXPECT_EQ(slot, count);
    }
};

std::vector<SKtLaserResultAfterProcParam> ParameterSets()
{
    std::vector<SKtLaserResultAfterProcParam> sets(4);
    // sets[0]: defaults, nothing but the projection.
    sets[1].xOffset = 0.3;
    sets[1].mirrorY = 1;
    sets[1].filterFlags = 0x002; // drops the second point (y 21.7)
    sets[1].yMin = 21;
    sets[1].yMax = 22;
    sets[2].calibEnable = true;
    const SKtReferenceLaserLine line = {{0.1, 0.7, 0.3, 0.2, 0.9, 0.4, 0.3, 0.6, 0.8}, 44.5, 123.4, 1.3};
    sets[2].refLine = line;
    // The first matrix row turns the first point into 10 * 0.1 + 20 * 0.7 + 100 * 0.3 = 45, which
    // is 0.5 from the line's 44.5 and within 0.8. The second point is 0.99 away and the third
    // 14.96, so both go.
    sets[2].offLineTolerance = 0.8; // rotated x are 45, 43.51, 29.54: keeps the first point
    // The copy has to come after sets[2] is complete. A tolerance of 100 is far above the largest
    // distance of 14.96, so all three points pass and the x shift is checked together with the
    // calibration.
    sets[3] = sets[2];
    sets[3].offLineTolerance = 100;
    sets[3].xOffset = -0.7;
    return sets;
}

TEST_F(LaserBlock, EveryLayoutWithAndWithoutPostProcessing)
{
    const std::vector<SKtLaserResultAfterProcParam> sets = ParameterSets();
    // One block serves all the parameter sets, so each ProcessData must fully replace the one
    // before. The three header words have to be skipped to reach the count.
    CKtTavixDetectLaserBlock* block = Make(LaserBody(kPoints, {0x01000000, 1, 2}));
    for (size_t s = 0; s < sets.size(); ++s)
    {
        block->ProcessData(sets[s]);
        for (const SLayout& layout : kLayouts)
        {
            SCOPED_TRACE(testing::Message() << "parameters " << s << " layout " << layout.type);
            if (layout.isFloat)
                CheckLayout<float>(block, layout, sets[s]);
            else
                CheckLayout<double>(block, layout, sets[s]);
        }
    }
    // CheckLayout relies on Expect for which points are kept; these fixed counts hold without it.
    // sets[1] drops one point of three, sets[2] keeps one.
    int count = 0;
    block->ProcessData(sets[1]);
    block->Get3DResult(eData3DPosition, count);
    EXPECT_EQ(2, count);
    block->ProcessData(sets[2]);
    block->Get3DResult(eData3DPoint, count);
    EXPECT_EQ(1, count);
    block->Release();
}

// Changing the raw bytes behind the block shows when it decodes: an old value means the earlier
// output was handed out again, a new one that the payload was read once more.
TEST_F(LaserBlock, DecodesAgainOnlyForAnotherLayoutOrOtherParameters)
{
    IKtMemBlock* raw = nullptr;
    CKtTavixDetectLaserBlock* block = Make(LaserBody(kPoints), &raw);
    // Without a header the count is the first word, so the x of the first point starts at byte 12.
    const size_t firstX = 4 + 8; // count, then index and 4 unread bytes
    int count = 0;
    SKtNL3DPosition* positions = static_cast<SKtNL3DPosition*>(block->Get3DResult(eData3DPosition, count));
    ASSERT_EQ(3, count);
    EXPECT_EQ(10.0, positions[0].point.x);

    PokeDouble(raw, firstX, 50);
    positions = static_cast<SKtNL3DPosition*>(block->Get3DResult(eData3DPosition, count));
    EXPECT_EQ(10.0, positions[0].point.x) << "same layout, same parameters: no new decode";

    SKtNL3DPointF* points = static_cast<SKtNL3DPointF*>(block->Get3DResult(eData3DPoint, count));
    EXPECT_EQ(50.0f, points[0].x) << "another layout decodes again";
    PokeDouble(raw, firstX, 60);
    points = static_cast<SKtNL3DPointF*>(block->Get3DResult(eData3DPoint, count));
    EXPECT_EQ(50.0f, points[0].x);

    SKtLaserResultAfterProcParam same;
    block->ProcessData(same);
    points = static_cast<SKtNL3DPointF*>(block->Get3DResult(eData3DPoint, count));
    EXPECT_EQ(50.0f, points[0].x) << "equal parameters: no new decode";

    SKtLaserResultAfterProcParam shifted;
    shifted.xOffset = 1;
    // Only now is the 60 written above read: with the shift of 1 it gives the 61 expected below.
    block->ProcessData(shifted);
    points = static_cast<SKtNL3DPointF*>(block->Get3DResult(eData3DPoint, count));
    EXPECT_EQ(61.0f, points[0].x);
    // aux starts at 5 so that the 0 expected below proves it was written.
    double offset = 0, aux = 5;
    EXPECT_EQ(0, block->GetXOffset(offset, aux));
    EXPECT_EQ(1.0, offset);
    EXPECT_EQ(0.0, aux);
    EXPECT_EQ(3u, block->GetOriPointCount());
    raw->Release();
    block->Release();
}

TEST_F(LaserBlock, ImagesFollowThePointsAndArePlacedAtTheirRegions)
{
    const std::vector<unsigned char> left = Jpeg(16, 8), right = Jpeg(8, 4);
    CPayload payload = LaserBody(kPoints);
    payload.PutImage(left).PutImage(right);
    CKtTavixDetectLaserBlock* block = Make(payload);
    IKtSurface* leftSurface = nullptr;
    IKtSurface* rightSurface = nullptr;
    EXPECT_TRUE(block->QuerySurface(&leftSurface, &rightSurface));
    ASSERT_NE(nullptr, leftSurface);
    ASSERT_NE(nullptr, rightSurface);
    EXPECT_EQ(16u, leftSurface->GetWidth());
    EXPECT_EQ(11, leftSurface->GetOrigin().x);
    EXPECT_EQ(22, leftSurface->GetOrigin().y);
    EXPECT_EQ(4u, rightSurface->GetHeight());
    EXPECT_EQ(33, rightSurface->GetOrigin().x);
    EXPECT_EQ(44, rightSurface->GetOrigin().y);
    // Each surface handed out carries a reference that the caller has to drop.
    leftSurface->Release();
    rightSurface->Release();
    block->Release();
}

struct STailCase
{
    const char* name;
    std::vector<unsigned char> tail; // bytes after the points
    bool left;
    bool right;
};

// Every tail follows three good points. Trouble in the image part costs images but no points:
// _ParseData still returns 0 and all three come out. A left image that was already read also
// survives a bad right one.
TEST_F(LaserBlock, ImagePartEndsAtLengthsThatDoNotFit)
{
    const std::vector<unsigned char> jpeg = Jpeg(8, 8);
    CPayload truncatedLeft;
    // The length claims one byte more than follows, so honouring it would run past the payload's
    // end.
    truncatedLeft.Put(static_cast<unsigned int>(jpeg.size() + 1)).PutBytes(jpeg);
    CPayload truncatedRight;
    truncatedRight.PutImage(jpeg).Put(static_cast<unsigned int>(jpeg.size() + 1)).PutBytes(jpeg);
    CPayload noLeft;
    // A zero length means no left image, but its word must still be stepped over to find the right
    // one.
    noLeft.Put(0u).PutImage(jpeg);
    CPayload garbage;
    // Here the length fits, so only decoding the five bytes as an image can turn them down.
    garbage.PutImage({1, 2, 3, 4, 5});
    const STailCase cases[] = {
        {"exactly four bytes: no length read", {0xFF, 0xFF, 0xFF, 0xFF}, false, false},
        {"left length past the end", truncatedLeft.Bytes(), false, false},
        {"right length past the end", truncatedRight.Bytes(), true, false},
        {"empty left, then right", noLeft.Bytes(), false, true},
        {"bytes that are no image", garbage.Bytes(), false, false},
    };
    for (const STailCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPayload payload = LaserBody(kPoints);
        payload.PutBytes(c.tail);
        CKtTavixDetectLaserBlock* block = Make(payload);
        EXPECT_EQ(0, block->_ParseData(eData3DPosition));
        IKtSurface* left = nullptr;
        IKtSurface* right = nullptr;
        block->QuerySurface(&left, &right);
        EXPECT_EQ(c.left, left != nullptr);
        EXPECT_EQ(c.right, right != nullptr);
        KtSafeRelease(&left);
        KtSafeRelease(&right);
        int count = 0;
        block->Get3DResult(eData3DPosition, count);
        EXPECT_EQ(3, count);
        block->Release();
    }
}

// Both images are well formed, yet with a count of zero neither is handed out, while QuerySurface
// still returns true. A caller therefore has to test the pointers and not the return value.
TEST_F(LaserBlock, EmptyFrameHasNoPointsAndNoImages)
{
    CPayload payload = LaserBody({});
    payload.PutImage(Jpeg(8, 8)).PutImage(Jpeg(8, 8));
    CKtTavixDetectLaserBlock* block = Make(payload);
    int count = -1;
    EXPECT_EQ(nullptr, block->Get3DResult(eData3DPosition, count));
    EXPECT_EQ(0, count);
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    EXPECT_TRUE(block->QuerySurface(&left, &right));
    EXPECT_EQ(nullptr, left);
    EXPECT_EQ(nullptr, right);
    block->Release();
}

struct SBadCase
{
    const char* name;
    std::vector<unsigned char> bytes;
    int code;
};

// A body under four bytes holds not even one word and gets the unreadable code. A longer one that
// lacks its count or some of its announced points gets the short code.
TEST_F(LaserBlock, RefusesMissingShortAndLyingBodies)
{
    CPayload tenPointsIn100Bytes;
    // Ten records cannot fit: the index, the unread word and x alone take 16 bytes a record, 160
    // for ten.
    tenPointsIn100Bytes.Put(10);
    tenPointsIn100Bytes.PutBytes(std::vector<unsigned char>(100, 0));
    // A count whose top byte is set only reads as a count after a header.
    CPayload negative;
    negative.Put(0x01000000u).Put(0u).Put(0u).Put(-1).PutPoint(0, 1, 2, 3);
    CPayload huge;
    // This count times the record size does not fit in 32 bits; a length check on the wrapped
    // product could let it through.
    huge.Put(0x01000000u).Put(0u).Put(0u).Put(0x7FFFFFFF).PutPoint(0, 1, 2, 3);
    CPayload headerOnly;
    headerOnly.Put(0x01000000u).Put(1u).Put(2u);
    CPayload shortHeader;
    shortHeader.Put(0x01000000u).Put(1u);
    CPayload lastPointCut = LaserBody(kPoints);
    // The count still says three, so a single missing byte must refuse the whole body.
    lastPointCut.Bytes().pop_back();
    const SBadCase cases[] = {
        {"three bytes", {1, 2, 3}, KT_E_RESULT_DATA_UNREADABLE},
        {"no bytes", {}, KT_E_RESULT_DATA_UNREADABLE},
        {"ten points in 100 bytes", tenPointsIn100Bytes.Bytes(), KT_E_LASER_BODY_SHORT},
        {"last point one byte short", lastPointCut.Bytes(), KT_E_LASER_BODY_SHORT},
        {"negative count", negative.Bytes(), KT_E_LASER_BODY_SHORT},
        {"count near INT_MAX", huge.Bytes(), KT_E_LASER_BODY_SHORT},
        {"header without body", headerOnly.Bytes(), KT_E_LASER_BODY_SHORT},
        {"header cut short", shortHeader.Bytes(), KT_E_LASER_BODY_SHORT},
    };
    for (const SBadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPayload payload;
        payload.PutBytes(c.bytes);
        for (const SLayout& layout : kLayouts)
        {
            // A fresh block for each layout makes every one of them meet the bad body on a first
            // decode, not after an earlier refusal.
            CKtTavixDetectLaserBlock* block = Make(payload);
            EXPECT_EQ(c.code, block->_ParseData(layout.type));
            int count = -1;
            EXPECT_EQ(nullptr, block->Get3DResult(layout.type, count));
            EXPECT_EQ(0, count);
            block->Release();
        }
    }
}

TEST_F(LaserBlock, FramesBeyond2048PointsGetABlockOfTheirSize)
{
    std::vector<SWirePoint> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back({double(i), 1.0, 100.0 + i});
    CKtTavixDetectLaserBlock* block = Make(LaserBody(many));
    for (const SLayout& layout : kLayouts)
    {
        int count = 0;
        const void* points3D = block->Get3DResult(layout.type, count);
        // The 3D pointer is still read below, so asking for the 2D points of the same layout must
        // leave it valid.
        const void* points2D = block->Get2DResult(layout.type, count);
        ASSERT_EQ(3000, count);
        // For eData3DPosition this is 2999 * 32 + 8 = 95976. The last x equals its point's number,
        // so a truncated or misplaced output shows here.
        const size_t last3D = 2999 * layout.record3D + layout.coordinates;
        if (layout.isFloat)
            EXPECT_EQ(2999.0f, At<float>(points3D, last3D));
        else
            EXPECT_EQ(2999.0, At<double>(points3D, last3D));
        // The y of the left and right point sit 4 and 12 bytes from the left point's start, and
        // both are expected on the same image row.
        EXPECT_EQ(At<int>(points2D, 2999 * layout.record2D + layout.leftOffset + 4),
                  At<int>(points2D, 2999 * layout.record2D + layout.leftOffset + 12));
    }
    block->Release();
}

// A memory pool that has nothing to give, the one failure a real pool cannot be made to show.
class CEmptyMemPool : public IKtRandomMemBlockPool
{
public:
    bool GetMemBlock(unsigned int, IKtMemBlock** out) override
    {
        *out = nullptr;
        return false;
    }
};

TEST_F(LaserBlock, NoOutputBlockMeansAFailureAndNoPoints)
{
    CPayload payload = LaserBody(kPoints);
    IKtTavixResultDataMemBlock* data = Wrap(payload.Bytes());
    CKtTavixDetectLaserBlock* block = new CKtTavixDetectLaserBlock();
    CEmptyMemPool* empty = new CEmptyMemPool();
    double q[16];
    ExampleQ(q);
    const SKtNLROIRect roi = {0, 0, 0, 0};
    block->SetResultData(empty, data, m_surfacePool, FrameParam(roi, roi, q, 0, 0, 0));
    EXPECT_EQ(KT_E_NO_FRAME_BLOCK, block->_ParseData(eDataPointXYZ));
    int count = -1;
    EXPECT_EQ(nullptr, block->Get3DResult(eDataPointXYZ, count));
    EXPECT_EQ(0, count);
    // A second layout is asked for after the failure, and it too must give null and a zero count.
    EXPECT_EQ(nullptr, block->Get2DResult(eData3DPosition, count));
    EXPECT_EQ(0, count);
    empty->Release();
    data->Release();
    block->Release();
}

TEST_F(LaserBlock, FixedAnswersAndClearing)
{
    CKtTavixDetectLaserBlock* block = Make(LaserBody(kPoints));
    char text[256];
    block->GetDesc(text);
    EXPECT_STREQ("Laser", text);
    EXPECT_EQ(-1, block->GetFrameIdx());
    // The 77 here and the count of 9 further down must survive: calls that answer -1 leave their
    // output arguments alone.
    unsigned int value = 77;
    EXPECT_EQ(-1, block->GetDValue(value));
    EXPECT_EQ(77u, value);
    EXPECT_EQ(1234u, block->GetTimeStamp());
    EXPECT_EQ(56u, block->GetOriFrameIndex());
    // Starts as true so that the false below proves it was written.
    bool valid = true;
    EXPECT_EQ(0.0, block->GetSwingAngle(valid));
    EXPECT_FALSE(valid);
    int count = 9;
    EXPECT_EQ(-1, block->GetResult(eData3DPosition, nullptr, nullptr, count));
    EXPECT_EQ(9, count);
    IKtUnknown* addition = nullptr;
    EXPECT_FALSE(block->QueryAdditionData(&addition));

    block->ClearResource();
    EXPECT_EQ(0u, block->GetTimeStamp());
    // Clearing lets go of the payload, so parsing answers as it does for a body too short to hold
    // a word.
    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE, block->_ParseData(eData3DPosition));
    block->Release();
}

// A pooled block comes back on its last release, cleared of its frame and its parameters,
// and serves the next frame like a new one; a block out when its pool's owner lets go still
// releases safely, and the pool goes with it.
TEST_F(LaserBlock, PooledBlocksComeBackClearedAndOutliveTheirPoolsOwner)
{
    CKtLaserBlockPool* pool = new CKtLaserBlockPool();
    double q[16];
    ExampleQ(q);
    const SKtNLROIRect roi = {0, 0, 0, 0};
    CKtTavixDetectLaserBlock* first = pool->Take();
    ASSERT_NE(nullptr, first);
    IKtTavixResultDataMemBlock* data = Wrap(LaserBody({kPoints[0]}).Bytes());
    first->SetResultData(m_memPool, data, m_surfacePool, FrameParam(roi, roi, q, 1, 2, kFixDisparity));
    KtSafeRelease(&data);
    // These parameters keep the single point, whose y of 20 is outside 21 to 22, but shift and
    // mirror it. Left behind on the reused block, they would make the CheckLayout call below fail.
    first->ProcessData(ParameterSets()[1]);
    int count = 0;
    ASSERT_NE(nullptr, first->Get3DResult(eData3DPosition, count));
    EXPECT_EQ(1, count);
    first->AddRef();
    EXPECT_EQ(1u, first->Release()) << "still held";
    first->Release();

    CKtTavixDetectLaserBlock* again = pool->Take();
    EXPECT_EQ(first, again) << "the released block is reused";
    EXPECT_EQ(0u, again->GetTimeStamp());
    EXPECT_EQ(nullptr, again->Get3DResult(eData3DPosition, count));
    EXPECT_EQ(0, count);
    data = Wrap(LaserBody(kPoints).Bytes());
    const SKtNLROIRect left = {11, 0, 22, 0}, right = {33, 0, 44, 0};
    again->SetResultData(m_memPool, data, m_surfacePool, FrameParam(left, right, q, 1234, 56, kFixDisparity));
    KtSafeRelease(&data);
    // Checked against default parameters, without a ProcessData call, so the block must have
    // returned to them by itself.
    CheckLayout<double>(again, kLayouts[0], SKtLaserResultAfterProcParam());

    CKtTavixDetectLaserBlock* second = pool->Take();
    EXPECT_NE(again, second);
    // The test gives up its own reference while two blocks are out; from here on only those blocks
    // keep the pool alive.
    pool->Release();
    again->Release();
    EXPECT_EQ(0u, second->GetTimeStamp()) << "a block taken before the pool's owner let go is still usable";
    second->Release();
}
}
