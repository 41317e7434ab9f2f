// The pooled laser result: the plain copy, the processed path in both layouts, images,
// when it decodes again, and recycling through its pool.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "KtResultCodes.h"
#include "LaserExpect.h"
#include "LaserPayload.h"
#include "results/KtDetectLaserResult.h"

namespace
{
// Takes a laser result through its life in the pool: fetch it, give it a payload, set
// post-processing parameters, read records, release it. A read names a layout and decodes when the
// frame, the layout or the parameters have changed since the last decode. Without calibration,
// filters or mirror the points are copied with their sensor indexes; otherwise they are processed
// and numbered by slot. Make() prepares the result, and CheckPositions() compares its records
// exactly with values that Expect() computes for each point.
const unsigned int kFixDisparity = 5;
// Their sensor indexes are 100, 101 and 102. Of the y values just 21.7 lies in the filter range 21
// to 22 used below.
const std::vector<SWirePoint> kPoints = {{10, 20, 100}, {-3.3, 21.7, 95.5}, {12.25, -4.125, 104}};

class LaserResult : public CResultFixture
{
protected:
    void SetUp() override
    {
        CResultFixture::SetUp();
        CKtLaserResultAlloc* alloc = new CKtLaserResultAlloc();
        ASSERT_TRUE(CKtPool<IKtDetectLaserResult>::CreateInstance(alloc, 0xFFFFFFFF, &m_pool));
        alloc->Release();
    }
    void TearDown() override
    {
        KtSafeRelease(&m_pool);
        CResultFixture::TearDown();
    }

    // The caller owns one reference to the returned result. Time stamp 99, frame index 7 and the
    // two rectangles are values that later tests look for. With raw given, the caller also gets
    // the block behind the payload, to change its bytes, and must release it.
    CKtDetectLaserResult* Make(CPayload payload, IKtMemBlock** raw = nullptr)
    {
        IKtDetectLaserResult* element = nullptr;
        EXPECT_TRUE(m_pool->QueryPoolElement(0, nullptr, &element));
        CKtDetectLaserResult* result = static_cast<CKtDetectLaserResult*>(element);
        IKtTavixResultDataMemBlock* data = Wrap(payload.Bytes(), raw);
        double q[16];
        ExampleQ(q);
        const SKtNLROIRect left = {1, 0, 2, 0}, right = {3, 0, 4, 0};
        EXPECT_EQ(0, result->SetResultData(data, m_surfacePool, FrameParam(left, right, q, 99, 7, kFixDisparity)));
        // Decoding happens after this release, so the result has to hold the data block by a
        // reference of its own.
        KtSafeRelease(&data);
        return result;
    }

    // Checks the handed-out position records against the sequence computed in C.
    template <typename C>
    void CheckPositions(CKtDetectLaserResult* result, EKtResultDataType type, const SKtLaserResultAfterProcParam& param,
                        bool sensorIndexes)
    {
        double q[16];
        ExampleQ(q);
        // Starting at -1 makes a count that no getter wrote fail the slot comparison at the end.
        int count = -1, count2D = -1;
        const SKtNL3DPosition* points3D = result->Get3DResult(type, count);
        const SKtNL2DPosition* points2D = result->Get2DResult(type, count2D);
        ASSERT_EQ(count, count2D);
        ASSERT_NE(nullptr, points3D);
        int slot = 0;
        for (size_t i = 0; i < kPoints.size(); ++i)
        {
            // C must be the type the decode computes in, since float and double differ in the last
            // digits. With a fix disparity of 5 the point 10, 20, 100 projects to right x = 100 -
            // 10 + 5 = 95.
            const SExpectedPoint<C> e = Expect<C>(kPoints[i], q, kFixDisparity, param);
            if (!e.kept)
                continue;
            // Stops before reading past the array when more points are expected than were handed
            // out; the comparison after the loop catches the opposite case.
            ASSERT_LT(slot, count);
            // Processed records are numbered without gaps: when a point is dropped, the next kept
            // one takes its slot.
            EXPECT_EQ(sensorIndexes ? 100 + i : static_cast<size_t>(slot), points3D[slot].index);
            // Widening float to double loses nothing, so exact equality works for both types.
            EXPECT_EQ(static_cast<double>(e.x), points3D[slot].point.x);
            EXPECT_EQ(static_cast<double>(e.y), points3D[slot].point.y);
            EXPECT_EQ(static_cast<double>(e.z), points3D[slot].point.z);
            EXPECT_EQ(e.left.x, points2D[slot].left.x);
            EXPECT_EQ(e.left.y, points2D[slot].left.y);
            EXPECT_EQ(e.right.x, points2D[slot].right.x);
            EXPECT_EQ(e.right.y, points2D[slot].right.y);
            // The plain copy writes 0 as its 2D index, which RecycledRecordsAreWrittenWhole
            // checks.
            if (!sensorIndexes)
            {
                EXPECT_EQ(static_cast<unsigned int>(slot), points2D[slot].index);
            }
            ++slot;
        }
        EXPECT_EQ(slot, count);
    }

    IKtPool<IKtDetectLaserResult>* m_pool = nullptr;
};

TEST_F(LaserResult, PlainCopyKeepsSensorIndexesInBothLayouts)
{
    CKtDetectLaserResult* result = Make(LaserBody(kPoints, {0x01000000, 1, 2}));
    SKtLaserResultAfterProcParam param;
    CheckPositions<double>(result, eData3DPosition, param, true);
    param.xOffset = 0.5; // still the plain copy: only calibration, filters and mirror switch paths
    result->ProcessResult(param);
    CheckPositions<double>(result, eData3DPoint, param, true);
    double offset = 0, aux = 0;
    // The offset is reported even though it did not switch the result to the processed path.
    result->GetOffsetValue(offset, aux);
    EXPECT_EQ(0.5, offset);
    result->Release();
}

TEST_F(LaserResult, ProcessedPathInBothLayouts)
{
    std::vector<SKtLaserResultAfterProcParam> sets(3);
    sets[0].mirrorY = 1; // the mirror alone takes the processed path
    sets[1].xOffset = 0.3;
    // 0x002 is the y inside bit. Of y 20, 21.7 and -4.125 it drops the middle one, so sensor
    // points 100 and 102 land in slots 0 and 1.
    sets[1].filterFlags = 0x002;
    sets[1].yMin = 21;
    sets[1].yMax = 22;
    sets[2].calibEnable = true;
    // The first matrix row turns the x values into 45, 43.51 and 29.54. Against refX 44.5 and the
    // tolerance of 0.8 below, just 45 is near enough.
    const SKtReferenceLaserLine line = {{0.1, 0.7, 0.3, 0.2, 0.9, 0.4, 0.3, 0.6, 0.8}, 44.5, 123.4, 1.3};
    sets[2].refLine = line;
    sets[2].offLineTolerance = 0.8;
    CKtDetectLaserResult* result = Make(LaserBody(kPoints, {0x01000005}));
    for (size_t s = 0; s < sets.size(); ++s)
    {
        SCOPED_TRACE(s);
        result->ProcessResult(sets[s]);
        CheckPositions<double>(result, eData3DPosition, sets[s], false);
        // Layout 1 decodes in float and hands out the kept points as position records.
        CheckPositions<float>(result, eData3DPoint, sets[s], false);
    }
    // Returning to the first set must bring back the points the later sets dropped. The literal
    // -20, from y 20 mirrored, does not depend on Expect().
    int count = 0;
    result->ProcessResult(sets[0]);
    const SKtNL3DPosition* points = result->Get3DResult(eData3DPosition, count);
    ASSERT_EQ(3, count);
    EXPECT_EQ(-20.0, points[0].point.y);
    result->Release();
}

TEST_F(LaserResult, EmptyFrameStillCarriesItsImages)
{
    CPayload payload = LaserBody({});
    // The images follow the point section, so they must be found even when that section is empty.
    // The first is the left image, the second the right.
    payload.PutImage(Jpeg(16, 8)).PutImage(Jpeg(8, 8));
    CKtDetectLaserResult* result = Make(payload);
    int count = -1;
    result->Get3DResult(eData3DPosition, count);
    EXPECT_EQ(0, count);
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    EXPECT_TRUE(result->GetSurface(&left, &right));
    ASSERT_NE(nullptr, left);
    ASSERT_NE(nullptr, right);
    EXPECT_EQ(16u, left->GetWidth());
    // Origins come from the first and third fields of the rectangles in Make(): 1 and 2 on the
    // left, 3 for x on the right.
    EXPECT_EQ(1, left->GetOrigin().x);
    EXPECT_EQ(2, left->GetOrigin().y);
    EXPECT_EQ(3, right->GetOrigin().x);
    left->Release();
    right->Release();
    result->Release();
}

TEST_F(LaserResult, DecodesAgainOnlyWhenSomethingChanged)
{
    IKtMemBlock* raw = nullptr;
    CKtDetectLaserResult* result = Make(LaserBody(kPoints), &raw);
    int count = 0;
    EXPECT_EQ(10.0, result->Get3DResult(eData3DPosition, count)[0].point.x);
    // Overwrites x of the first point in the block the result reads from. From here on 10 means
    // the kept records and 50 a fresh decode.
    PokeDouble(raw, 4 + 8, 50);
    SKtLaserResultAfterProcParam same;
    // Equal parameters must not discard the decode, so the changed bytes stay unseen.
    result->ProcessResult(same);
    EXPECT_EQ(10.0, result->Get3DResult(eData3DPosition, count)[0].point.x);

    // Another layout is refused; the records of the last decode stand.
    EXPECT_EQ(KT_E_ARGUMENT, result->_ParseData(eDataPointXYZ));
    EXPECT_EQ(10.0, result->Get3DResult(eDataPointXYZ, count)[0].point.x);
    EXPECT_EQ(3, count);
    // The position layout was read before, yet it is decoded again: the refused request in between
    // counts as a change.
    EXPECT_EQ(50.0, result->Get3DResult(eData3DPosition, count)[0].point.x);
    raw->Release();
    result->Release();
}

TEST_F(LaserResult, RecycledResultDecodesItsNewFrame)
{
    CKtDetectLaserResult* first = Make(LaserBody(kPoints));
    int count = 0;
    first->Get3DResult(eData3DPosition, count);
    EXPECT_EQ(3, count);
    first->Release();

    // The pool returns the same element. Layout and parameters match the first frame's, so the new
    // data alone must trigger the decode; stale records would show x 10 and count 3.
    CKtDetectLaserResult* second = Make(LaserBody({{1, 2, 50}}));
    EXPECT_EQ(first, second);
    EXPECT_EQ(1.0, second->Get3DResult(eData3DPosition, count)[0].point.x);
    EXPECT_EQ(1, count);
    EXPECT_EQ(99u, second->GetTimeStamp());
    second->Release();
}

// Records are grown without zero-filling, so every field handed out must be written by the
// decode itself: a pooled element that held a processed frame, then a plain one longer than
// the full laser line that a new element makes room for.
TEST_F(LaserResult, RecycledRecordsAreWrittenWhole)
{
    SKtLaserResultAfterProcParam mirrored;
    mirrored.mirrorY = 1;
    CKtDetectLaserResult* first = Make(LaserBody(kPoints));
    first->ProcessResult(mirrored);
    int count = 0;
    // The processed path leaves slot number 2 here, a nonzero value that the plain copy has to
    // overwrite.
    ASSERT_EQ(2u, first->Get2DResult(eData3DPosition, count)[2].index);
    // The plain copy on the same records: its 2D index reads 0, not the processed path's.
    first->ProcessResult(SKtLaserResultAfterProcParam());
    const SKtNL2DPosition* again = first->Get2DResult(eData3DPosition, count);
    ASSERT_EQ(3, count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(0u, again[i].index) << i;
    first->Release();

    std::vector<SWirePoint> larger;
    // y runs from 20 down to -29 and z from 90 to 119, so no point has zero depth.
    for (int i = 0; i < 2100; ++i)
        larger.push_back({i * 1.5 - 7, 20.0 - i % 50, 90.0 + i % 30});
    CKtDetectLaserResult* second = Make(LaserBody(larger));
    ASSERT_EQ(first, second);
    double q[16];
    ExampleQ(q);
    int count2D = 0;
    const SKtNL3DPosition* points3D = second->Get3DResult(eData3DPosition, count);
    const SKtNL2DPosition* points2D = second->Get2DResult(eData3DPosition, count2D);
    ASSERT_EQ(2100, count);
    ASSERT_EQ(2100, count2D);
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(i);
        const SExpectedPoint<double> e = Expect<double>(larger[i], q, kFixDisparity, SKtLaserResultAfterProcParam());
        EXPECT_EQ(static_cast<unsigned int>(100 + i), points3D[i].index);
        EXPECT_EQ(e.x, points3D[i].point.x);
        EXPECT_EQ(e.y, points3D[i].point.y);
        EXPECT_EQ(e.z, points3D[i].point.z);
        EXPECT_EQ(0u, points2D[i].index);
        EXPECT_EQ(e.left.x, points2D[i].left.x);
        EXPECT_EQ(e.left.y, points2D[i].left.y);
        EXPECT_EQ(e.right.x, points2D[i].right.x);
        EXPECT_EQ(e.right.y, points2D[i].right.y);
    }
    second->Release();
}

TEST_F(LaserResult, RefusalsLeaveNothingToReadPastTheArrays)
{
    CPayload shortBody;
    // Ten points are announced but 100 bytes follow, ten for each, too few for three doubles.
    shortBody.Put(10).PutBytes(std::vector<unsigned char>(100, 0));
    CPayload negative;
    // A negative count ends as a short body in both paths.
    negative.Put(0x01000005u).Put(-5);
    CPayload lastPointCut = LaserBody(kPoints);
    // One missing byte refuses the whole frame; the complete points before it are not handed out
    // either.
    lastPointCut.Bytes().pop_back();
    const struct
    {
        std::vector<unsigned char> bytes;
        // Each path checks the length itself and reports its own code; the three-byte payload
        // gives the same code in both.
        int plainCode;
        int processedCode;
    } cases[] = {
        {{1, 2, 3}, KT_E_RESULT_DATA_UNREADABLE, KT_E_RESULT_DATA_UNREADABLE},
        {shortBody.Bytes(), KT_E_RESULT_DATA_SHORT, KT_E_LASER_BODY_SHORT},
        {lastPointCut.Bytes(), KT_E_RESULT_DATA_SHORT, KT_E_LASER_BODY_SHORT},
        {negative.Bytes(), KT_E_RESULT_DATA_SHORT, KT_E_LASER_BODY_SHORT},
    };
    SKtLaserResultAfterProcParam processed;
    processed.mirrorY = 1;
    for (const auto& c : cases)
    {
        CPayload payload;
        payload.PutBytes(c.bytes);
        CKtDetectLaserResult* result = Make(payload);
        EXPECT_EQ(c.plainCode, result->_ParseData(eData3DPosition));
        // The mirror switches to the processed path, so the next parse must give processedCode.
        result->ProcessResult(processed);
        EXPECT_EQ(c.processedCode, result->_ParseData(eData3DPoint));
        int count = -1;
        // Unlike a refused layout, a refused body leaves no earlier records standing: null with
        // count 0, so a loop up to count reads nothing.
        EXPECT_EQ(nullptr, result->Get3DResult(eData3DPoint, count));
        EXPECT_EQ(0, count);
        result->Release();
    }
}

TEST_F(LaserResult, DescribesItself)
{
    CKtDetectLaserResult* result = Make(LaserBody(kPoints));
    EXPECT_EQ(0u, result->GetType());
    char text[256];
    result->GetDesc(text);
    EXPECT_STREQ("Laser", text);
    // This is the index given in Make(); GetFrameIdx() below is a separate query and answers -1.
    EXPECT_EQ(7u, result->GetFrameIndex());
    EXPECT_TRUE(result->IsFinish());
    EXPECT_EQ(0u, result->QuerySaveDataTotleSize());
    EXPECT_EQ(-1, result->GetFrameIdx());
    IKtSurface* left = nullptr;
    // This payload carries no images, so both surface queries fail and left needs no release.
    EXPECT_FALSE(result->QueryColorSurface(&left));
    EXPECT_FALSE(result->GetSurface(&left, nullptr));
    result->Release();
}
}
