// The line, rectangle, triangle, workpiece slot, cow nipple, asparagus and red dates results:
// their wire records, truncation, images, refused and short blocks, and what each keeps.
#include <vector>

#include <gtest/gtest.h>

#include "KtResultCodes.h"
#include "LaserPayload.h"
#include "ResultElements.h"
#include "results/KtDetectAsparagusResult.h"
#include "results/KtDetectCowNippleResult.h"
#include "results/KtDetectLineResult.h"
#include "results/KtDetectRectResult.h"
#include "results/KtDetectRedDatesResult.h"
#include "results/KtDetectTriangleResult.h"
#include "results/KtDetectWorkPieceSlotResult.h"

namespace
{
// V vertex blocks (vertex k: left (10.9 + k, -10.9), right (20 + k, 21), 3D (k, k + 0.5, 100 + k)),
// then E edge values 0.5, 1.5, ...
void PutShape(CPayload& payload, unsigned int vertices, unsigned int edges)
{
    // Each vertex block is 13 doubles, 104 bytes, and the edge values follow all the vertices, so
    // a record takes 104 * V + 8 * E bytes.
    for (unsigned int k = 0; k < vertices; ++k)
    {
        // The -1 entries fill slots the checks expect nothing from, so a reader that strays into
        // one shows it.
        const double block[13] = {-1, 10.9 + k, -10.9, -1, 20.0 + k, 21, -1, 1.0 * k, k + 0.5, 100.0 + k, -1, -1, -1};
        for (double value : block)
            payload.Put(value);
    }
    for (unsigned int e = 0; e < edges; ++e)
        payload.Put(0.5 + e);
}

// Lends each test a way to feed a block and to ask for the image; the three list shapes also share
// CheckShapeList.
class ShapeResults : public CResultFixture
{
protected:
    template <typename TResult>
    int Set(TResult* result, CPayload payload)
    {
        m_bytes = payload.Bytes();
        return result->SetResultData(m_bytes.data(), static_cast<unsigned int>(m_bytes.size()), m_surfacePool);
    }
    // Whether the result hands out an image, releasing it again.
    static bool HasSurface(IKtDetectResult* result)
    {
        IKtSurface* surface = nullptr;
        const bool has = result->GetSurface(&surface, nullptr);
        EXPECT_EQ(has, surface != nullptr);
        KtSafeRelease(&surface);
        return has;
    }

    template <typename TClass, typename TInterface, unsigned int V, unsigned int E>
    void CheckShapeList(const char* desc, unsigned int type);

    std::vector<unsigned char> m_bytes;
};

// V and E are the vertices and edges of one record. The checks run on one element, so each block
// must also replace what the one before it left.
template <typename TClass, typename TInterface, unsigned int V, unsigned int E>
void ShapeResults::CheckShapeList(const char* desc, unsigned int type)
{
    SCOPED_TRACE(desc);
    TClass* result = MakeElement<TClass, TInterface>();
    EXPECT_EQ(type, result->GetType());
    EXPECT_EQ(desc, DescOf(result));

    CPayload two;
    two.Put(2);
    PutShape(two, V, E);
    PutShape(two, V, E);
    ASSERT_EQ(KT_OK, Set(result, two));
    int count = 0;
    const auto* records2D = result->Get2DResult(count);
    ASSERT_EQ(2, count);
    const auto* records3D = result->Get3DResult(count);
    ASSERT_EQ(2, count);
    // Truncation goes toward zero: 10.9 gives 10 and -10.9 gives -10, where rounding would give 11
    // and -11.
    EXPECT_EQ(10, records2D[1].leftPoints[0].x);
    EXPECT_EQ(-10, records2D[1].leftPoints[0].y);
    EXPECT_EQ(static_cast<int>(20 + V - 1), records2D[0].rightPoints[V - 1].x);
    EXPECT_EQ(100.0 + V - 1, records3D[0].points[V - 1].z);
    const double* edges2D = KtAlgoShapeRecords::EdgeValues(const_cast<typename std::remove_const<
        typename std::remove_pointer<decltype(records2D)>::type>::type&>(records2D[0]));
    const double* edges3D = KtAlgoShapeRecords::EdgeValues(const_cast<typename std::remove_const<
        typename std::remove_pointer<decltype(records3D)>::type>::type&>(records3D[0]));
    EXPECT_EQ(0.5 + E - 1, edges2D[E - 1]);
    EXPECT_EQ(edges2D[E - 1], edges3D[E - 1]);
    EXPECT_FALSE(HasSurface(result));
    EXPECT_EQ(0u, result->GetTimeStamp());
    EXPECT_EQ(0u, result->GetFrameIndex());

    // An image after the records; a count of 0 or below empties what was there.
    CPayload withImage;
    // The image begins where the counted records end: for one line record at byte 4 + 216 = 220.
    withImage.Put(1);
    PutShape(withImage, V, E);
    withImage.PutBytes(Jpeg(4, 4));
    ASSERT_EQ(KT_OK, Set(result, withImage));
    EXPECT_TRUE(HasSurface(result));
    for (int bad : {0, -1})
    {
        // Four bytes without a usable count are an error here, but the call still drops the old
        // records and image.
        EXPECT_EQ(KT_E_RESULT_DATA_SHORT, Set(result, CPayload().Put(bad)));
        result->Get3DResult(count);
        EXPECT_EQ(0, count);
        EXPECT_FALSE(HasSurface(result));
    }
    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE, result->SetResultData(nullptr, 4, m_surfacePool));

    // A count beyond the records present keeps the whole ones only: the cut one is not made.
    CPayload lying;
    lying.Put(50);
    PutShape(lying, V, E);
    PutShape(lying, V, E);
    // This cuts the second record's edge values and the last double of its last vertex. For the
    // line the block is 4 + 432 - 16 = 420 bytes: one whole record of 216 and 200 bytes of the
    // next.
    lying.Bytes().resize(lying.Size() - 8 * E - 8);
    ASSERT_EQ(KT_OK, Set(result, lying));
    records3D = result->Get3DResult(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(100.0, records3D[0].points[0].z);
    EXPECT_FALSE(HasSurface(result));
    result->Release();
}

TEST_F(ShapeResults, LineRectangleAndTriangleShareOnePattern)
{
    CheckShapeList<CKtDetectLineResult, IKtDetectLineResult, 2, 1>("Line", 4);
    CheckShapeList<CKtDetectRectResult, IKtDetectRectResult, 4, 4>("Rect", 5);
    CheckShapeList<CKtDetectTriangleResult, IKtDetectTriangleResult, 3, 3>("Triangle", 6);
    // The sizes equal those of the wire records, 104 * V + 8 * E: 208 + 8 for the line, 416 + 32
    // for the rectangle, 312 + 24 for the triangle.
    EXPECT_EQ(216u, sizeof(SKtAlgoLineResult));
    EXPECT_EQ(448u, sizeof(SKtAlgoRectResult));
    EXPECT_EQ(336u, sizeof(SKtAlgoTriangleResult));
}

TEST_F(ShapeResults, WorkPieceSlotLinesAndCorners)
{
    CKtDetectWorkPieceSlotResult* result = MakeElement<CKtDetectWorkPieceSlotResult, IKtDetectWorkPieceSlotResult>();
    EXPECT_EQ(7u, result->GetType());
    EXPECT_EQ("WorkPiece Slot", DescOf(result));
    CPayload payload;
    // The first word is not the line count: with all its bits set the result still reads one line,
    // as the second word says.
    payload.Put(0xFFFFFFFFu).Put(1u);
    // A line record is 12 doubles, 96 bytes: one that is not checked, the edge value, then for
    // each end its 3D point followed by its left image point.
    payload.Put(-1.0).Put(4.5).Put(1.0).Put(2.0).Put(3.0).Put(7.99).Put(-7.99).Put(4.0).Put(5.0).Put(6.0).Put(8.5).Put(9.5);
    // The corner count comes right after the lines, and each corner is five doubles: left x and y,
    // then the 3D point.
    payload.Put(2u);
    payload.Put(1.9).Put(2.9).Put(10.0).Put(11.0).Put(12.0);
    payload.Put(-1.9).Put(-2.9).Put(20.0).Put(21.0).Put(22.0);
    payload.PutBytes(Jpeg(4, 4));
    ASSERT_EQ(KT_OK, Set(result, payload));
    int count = 0;
    const SKtNL3DLineResult* lines3D = result->Get3DLineResult(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(6.0, lines3D[0].points[1].z);
    EXPECT_EQ(4.0, lines3D[0].points[1].x);
    EXPECT_EQ(4.5, lines3D[0].edgeValue);
    const SKtNL2DLineResult* lines2D = result->Get2DLineResult(count);
    EXPECT_EQ(7, lines2D[0].leftPoints[0].x);
    EXPECT_EQ(-7, lines2D[0].leftPoints[0].y);
    EXPECT_EQ(8, lines2D[0].leftPoints[1].x);
    EXPECT_EQ(0, lines2D[0].rightPoints[1].x);
    EXPECT_EQ(4.5, lines2D[0].edgeValue);
    const SKtNL3DPosition* corners3D = result->Get3DConnerPointResult(count);
    ASSERT_EQ(2, count);
    // A corner record holds no index; the result numbers corners by their place in the list.
    EXPECT_EQ(1u, corners3D[1].index);
    EXPECT_EQ(22.0, corners3D[1].point.z);
    const SKtNL2DPosition* corners2D = result->Get2DConnerPointResult(count);
    EXPECT_EQ(0u, corners2D[0].index);
    EXPECT_EQ(-1, corners2D[1].left.x);
    EXPECT_EQ(0, corners2D[1].right.y);
    EXPECT_TRUE(HasSurface(result));

    // Zero length still empties; counts that run past the block stop at the records it holds
    // whole.
    EXPECT_EQ(KT_E_ARGUMENT, result->SetResultData(m_bytes.data(), 0, m_surfacePool));
    result->Get3DLineResult(count);
    EXPECT_EQ(0, count);
    EXPECT_FALSE(HasSurface(result));
    // Counts of 0 are valid here and return KT_OK, unlike in the shape lists, where a count of 0
    // is an error.
    ASSERT_EQ(KT_OK, Set(result, CPayload().Put(0u).Put(0u).Put(0u)));
    result->Get2DConnerPointResult(count);
    EXPECT_EQ(0, count);
    // At 96 bytes a line, this count needs a size beyond 32 bits, while the 16 bytes present hold
    // not even one line. The call still succeeds, with both lists empty.
    ASSERT_EQ(KT_OK, Set(result, CPayload().Put(0u).Put(0x7FFFFFFFu).Put(1.0).Put(2.0)));
    result->Get2DLineResult(count);
    EXPECT_EQ(0, count);
    result->Get3DConnerPointResult(count);
    EXPECT_EQ(0, count);
    result->Release();
}

TEST_F(ShapeResults, CowNippleEntriesAndTheImageAfterTheCapacity)
{
    CKtDetectCowNippleResult* result = MakeElement<CKtDetectCowNippleResult, IKtDetectCowNippleResult>();
    EXPECT_EQ("Cow Nipple", DescOf(result));
    CPayload payload;
    // The first number is the capacity, the entries laid out in the block; the second is how many
    // of them are in use.
    payload.Put(3).Put(2);
    for (unsigned int i = 0; i < 3; ++i)
    {
        // An entry is 128 bytes: the index and a zero word, left and right points of three doubles
        // each, the 3D point and 48 bytes of padding.
        payload.Put(70 + i).Put(0u).Put(-3.7).Put(8.2).Put(0.0).Put(30.5).Put(40.5).Put(0.0);
        payload.Put(1.0 * i).Put(2.0).Put(3.0);
        for (int pad = 0; pad < 6; ++pad)
            payload.Put(0.0);
    }
    // 8 + 3 * 128 = 392: the image starts after all three entries, not after the two in use, which
    // would be byte 264.
    ASSERT_EQ(392u, payload.Size());
    payload.PutBytes(Jpeg(4, 4));
    ASSERT_EQ(KT_OK, Set(result, payload));
    int count = 0;
    const SKtNL2DPosition* positions2D = result->Get2DResult(count);
    ASSERT_EQ(2, count);
    EXPECT_EQ(71u, positions2D[1].index);
    EXPECT_EQ(-3, positions2D[0].left.x);
    EXPECT_EQ(40, positions2D[0].right.y);
    const SKtNL3DPosition* positions3D = result->Get3DResult(count);
    EXPECT_EQ(1.0, positions3D[1].point.x);
    EXPECT_TRUE(HasSurface(result));

    // Refused blocks change nothing; a block without image bytes keeps the image, and so
    // does ClearResource.
    const std::vector<std::vector<unsigned char>> refused = {
        CPayload().Put(1).Put(2).Put(0ull).Bytes(), CPayload().Put(1).Put(0).Put(0u).Bytes()};
    // The first block claims 2 entries at a capacity of 1; the second is 12 bytes long, 4 fewer
    // than the shortest block accepted below.
    for (const auto& bytes : refused)
    {
        CPayload block;
        block.PutBytes(bytes);
        EXPECT_EQ(KT_E_ARGUMENT, Set(result, block));
        result->Get3DResult(count);
        EXPECT_EQ(2, count);
    }
    ASSERT_EQ(KT_OK, Set(result, CPayload().Put(1).Put(0).PutBytes(std::vector<unsigned char>(128, 0))));
    result->Get3DResult(count);
    EXPECT_EQ(0, count);
    EXPECT_TRUE(HasSurface(result));
    result->ClearResource();
    EXPECT_TRUE(HasSurface(result));

    // Entries the block does not hold whole are not made; a negative capacity holds none.
    ASSERT_EQ(KT_OK, Set(result, CPayload().Put(1000000).Put(900000).Put(5u).Put(0u)));
    result->Get3DResult(count);
    EXPECT_EQ(0, count);
    ASSERT_EQ(KT_OK, Set(result, CPayload().Put(-5).Put(-9).Put(0ull)));
    result->Get3DResult(count);
    EXPECT_EQ(0, count);
    result->Release();
}

TEST_F(ShapeResults, AsparagusAndRedDatesFixedRecords)
{
    CPayload record;
    // Both classes read this one record: -3.7 lies at byte 0, 12.5 at 8, the int 42 at 16, 3.0 at
    // 24 and the box at 40.
    record.Put(-3.7).Put(12.5).Put(42).Put(0).Put(3.0).Put(4.0);
    const SKtNLROIRect box = {1, 2, 3, 4};
    record.Put(box);
    record.PutBytes(std::vector<unsigned char>(104 - record.Size(), 0));
    ASSERT_EQ(104u, record.Size());

    CKtDetectAsparagusResult* asparagus = MakeElement<CKtDetectAsparagusResult, IKtDetectAsparagusResult>();
    EXPECT_EQ("Asparagus", DescOf(asparagus));
    ASSERT_EQ(KT_OK, Set(asparagus, record));
    int x = 0, y = 0;
    asparagus->GetObjectPos(x, y);
    // x is the int at byte 16, while y is the first double, -3.7, cut toward zero to -3.
    EXPECT_EQ(42, x);
    EXPECT_EQ(-3, y);
    EXPECT_EQ(12.5, asparagus->GetObjectLength());
    EXPECT_FALSE(HasSurface(asparagus));

    CKtDetectRedDatesResult* dates = MakeElement<CKtDetectRedDatesResult, IKtDetectRedResult>();
    EXPECT_EQ("RedDates", DescOf(dates));
    CPayload withImage = record;
    withImage.PutBytes(Jpeg(4, 4));
    ASSERT_EQ(KT_OK, Set(dates, withImage));
    EXPECT_EQ(-3.7, dates->GetRedDatesAcreage());
    double a = 0, b = 0, c = 0;
    dates->GetRedDateSize(a, b, c);
    EXPECT_EQ(3.0, b);
    SKtNLROIRect read = {};
    dates->GetRedDateObjBox(read);
    EXPECT_EQ(3, read.field3);
    EXPECT_TRUE(HasSurface(dates));

    // 103 bytes are refused and keep the values; ClearResource drops only the image.
    CPayload shorter = record;
    shorter.Bytes().resize(103);
    // Byte 8 is the lowest byte of the length 12.5 in little-endian order. If a refused block were
    // partly copied, the length would change, and the exact comparison below would see it.
    shorter.Bytes()[8] = 0x55;
    EXPECT_EQ(KT_E_ARGUMENT, Set(asparagus, shorter));
    EXPECT_EQ(KT_E_ARGUMENT, Set(dates, shorter));
    EXPECT_EQ(12.5, asparagus->GetObjectLength());
    // This result gives up its image here, while the cow nipple result keeps its own through the
    // same call.
    dates->ClearResource();
    EXPECT_FALSE(HasSurface(dates));
    EXPECT_EQ(-3.7, dates->GetRedDatesAcreage());
    asparagus->Release();
    dates->Release();
}
}
