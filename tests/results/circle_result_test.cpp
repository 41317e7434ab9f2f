// The circle result: the header rule, objects in 3D and projected, the two images, counts
// that run past the block, and a refill that leaves no trace.
#include <vector>

#include <gtest/gtest.h>

#include "KtResultCodes.h"
#include "LaserPayload.h"
#include "ResultElements.h"
#include "results/KtDetectCircleResult.h"

namespace
{
// The host-side form of one circle on the wire. It omits the auxiliary points, because CircleBody
// writes those itself as fixed values.
struct SCircle
{
    float scalar;
    SKtNL3DPointF point;
    std::vector<SKtNL3DPointF> points;
};

// One object and its circles. Its two rectangles are not stored here, since CircleBody gives every
// object the same pair.
struct SObject
{
    unsigned int type;
    std::vector<SCircle> circles;
};

// The parameter section of objects; aux triples are (-1, -2, -3) + k, never projected.
CPayload CircleBody(const std::vector<SObject>& objects, const std::vector<unsigned int>& header = {})
{
    CPayload payload;
    for (unsigned int word : header)
        payload.Put(word);
    // The signed object count opens the section. With no header words it is the first thing in the
    // block, and with no objects it is the whole section.
    payload.Put(static_cast<int>(objects.size()));
    for (const SObject& object : objects)
    {
        // All eight numbers differ, so an expected value shows which rectangle and which field it
        // came from.
        const SKtNLROIRect first = {1, 2, 3, 4}, second = {5, 6, 7, 8};
        payload.Put(object.type).Put(first).Put(second).Put(static_cast<int>(object.circles.size()));
        for (const SCircle& circle : object.circles)
        {
            const SKtNL3DPointF aux1 = {-1, -2, -3}, aux2 = {-4, -5, -6};
            payload.Put(circle.scalar).Put(circle.point).Put(aux1).Put(aux2);
            // The point count closes the fixed part of a circle and is written even when it is 0,
            // so a circle without points ends here.
            payload.Put(static_cast<unsigned int>(circle.points.size()));
            for (size_t k = 0; k < circle.points.size(); ++k)
            {
                // Only x varies with k, which lets a test tell one point's aux triple from the
                // next: -1 for k = 0, -2 for k = 1.
                const SKtNL3DPointF aux = {-1.0f - k, -2, -3};
                payload.Put(circle.points[k]).Put(aux);
            }
        }
    }
    return payload;
}

// One object of type 7 whose first circle has two points and whose second has none. The scalars
// 2.5 and 0.5 are exact in float, so they can be compared without a tolerance.
const std::vector<SObject> kObjects = {
    {7, {{2.5f, {10, 20, 100}, {{10, 20, 100}, {20, 40, 200}}}, {0.5f, {20, 40, 200}, {}}}},
};

// Gives each test a new pooled element and the example matrix. A test builds its bytes with
// CircleBody or CPayload, decodes them through Set and reads the getters.
class CircleResult : public CElementFixture<CKtDetectCircleResult, IKtDetectCircleResult>
{
protected:
    void SetUp() override
    {
        CElementFixture::SetUp();
        ExampleQ(m_q);
    }
    // Takes the payload by value because Bytes() is not const, so temporaries and chained Put
    // calls can be passed directly. Returns the decoder's result code for the test to check.
    int Set(CPayload payload)
    {
        // The first and third fields are the ones that reappear as a surface's origin: x 11 and y
        // 22 on the left, y 44 on the right.
        const SKtNLROIRect left = {11, 0, 22, 0}, right = {33, 0, 44, 0};
        // Kept in a member so that the block outlives the call and a test can pass the same bytes
        // again.
        m_bytes = payload.Bytes();
        return m_result->SetResultData(m_bytes.data(), static_cast<unsigned int>(m_bytes.size()), m_surfacePool,
                                       left, right, 123, 456, m_q);
    }

    double m_q[16];
    std::vector<unsigned char> m_bytes;
};

TEST_F(CircleResult, ObjectsInThreeDAndProjectedIntoBothImages)
{
    ASSERT_EQ(KT_OK, Set(CircleBody(kObjects)));
    EXPECT_EQ(12u, m_result->GetType());
    EXPECT_EQ("(untouched)", DescOf(m_result));
    EXPECT_EQ(123u, m_result->GetTimeStamp());
    EXPECT_EQ(456u, m_result->GetFrameIndex());
    ASSERT_EQ(1, m_result->GetCircleResultCnt());
    int count3D = 0, count2D = 0;
    const SKtNL3DCircleObjectResult* object3D = m_result->GetCircle3DResult(count3D);
    const SKtNL2DCircleObjectResult* object2D = m_result->GetCircle2DResult(count2D);
    ASSERT_EQ(1, count3D);
    ASSERT_EQ(1, count2D);
    EXPECT_EQ(7u, static_cast<unsigned int>(object2D->circleType));
    // 5 is the first field of the second rectangle written, so the wire order is left ROI, then
    // right ROI.
    EXPECT_EQ(5, object2D->rightROI.field1);
    ASSERT_EQ(2, object3D->circleCount);
    ASSERT_EQ(2, object2D->circleCount);

    const SKtNL3DCircleResult& circle3D = object3D->circles[0];
    const SKtNL2DCircleResult& circle2D = object2D->circles[0];
    EXPECT_EQ(2.5, circle2D.scalar);
    EXPECT_EQ(-4.0f, circle3D.auxPoint2.x);
    // For (10, 20, 100) the disparity is 1000 / 100 = 10 and w is 10. Left is therefore (10 * 10,
    // 20 * 10) = (100, 200), and right x is 100 - 10 = 90.
    EXPECT_EQ(100, circle2D.leftPoint.x);
    EXPECT_EQ(200, circle2D.leftPoint.y);
    EXPECT_EQ(90, circle2D.rightPoint.x);
    ASSERT_EQ(2u, circle3D.pointCount);
    ASSERT_EQ(2u, circle2D.pointCount);
    EXPECT_EQ(200.0f, circle3D.points[1].z);
    EXPECT_EQ(-2.0f, circle3D.auxPoints[1].x);
    EXPECT_EQ(100, circle2D.leftPoints[1].x); // (20, 40, 200): disparity 5, w 5
    EXPECT_EQ(95, circle2D.rightPoints[1].x);

    // A circle without points still has its centre projected.
    const SKtNL2DCircleResult& bare = object2D->circles[1];
    EXPECT_EQ(0u, bare.pointCount);
    EXPECT_EQ(nullptr, bare.leftPoints);
    EXPECT_EQ(200, bare.leftPoint.y);
}

TEST_F(CircleResult, HeaderRuleFindsTheParameterSection)
{
    // The section must be found after no extra word, after one, and after three. The header size
    // in the trace (0, 1 or 3) tells which case failed.
    const std::vector<std::vector<unsigned int>> headers = {{}, {0x01000005}, {0x01000000, 77, 88}};
    for (const auto& header : headers)
    {
        SCOPED_TRACE(header.size());
        ASSERT_EQ(KT_OK, Set(CircleBody(kObjects, header)));
        int count = 0;
        const SKtNL3DCircleObjectResult* object = m_result->GetCircle3DResult(count);
        ASSERT_EQ(1, count);
        EXPECT_EQ(7u, static_cast<unsigned int>(object->circleType));
        EXPECT_EQ(2, object->circleCount);
    }
}

TEST_F(CircleResult, ImagesFollowTheParameterSection)
{
    const std::vector<unsigned char> jpeg = Jpeg(8, 4);
    // In the raw cases the tail is a bare length prefix that promises more than follows: 0x10
    // announces 16 bytes with none behind it, and FF FF 00 00 announces 65535 with three. Neither
    // yields an image, yet the block as a whole is accepted.
    const struct
    {
        const char* name;
        std::vector<SObject> objects;
        std::vector<std::vector<unsigned char>> tail; // length-prefixed images, or raw bytes
        bool raw;
        bool left, right;
    } cases[] = {
        {"both", kObjects, {jpeg, jpeg}, false, true, true},
        {"no objects, images after the count", {}, {jpeg, jpeg}, false, true, true},
        {"empty left, right present", kObjects, {{}, jpeg}, false, false, true},
        {"exactly four bytes left", kObjects, {{0x10, 0, 0, 0}}, true, false, false},
        {"left longer than the bytes left", kObjects, {{0xFF, 0xFF, 0, 0, 1, 2, 3}}, true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPayload payload = CircleBody(c.objects);
        for (const auto& part : c.tail)
        {
            if (c.raw)
                payload.PutBytes(part);
            else
                payload.PutImage(part);
        }
        ASSERT_EQ(KT_OK, Set(payload));
        // Non-null start values prove that GetSurface writes both outputs: a pointer it left alone
        // would fail the null checks below.
        IKtSurface* left = reinterpret_cast<IKtSurface*>(0x1);
        IKtSurface* right = reinterpret_cast<IKtSurface*>(0x1);
        // The return value follows the left image only. With an empty left and a present right,
        // the call returns false but still delivers the right surface.
        EXPECT_EQ(c.left, m_result->GetSurface(&left, &right));
        EXPECT_EQ(c.left, left != nullptr);
        EXPECT_EQ(c.right, right != nullptr);
        if (left)
        {
            EXPECT_EQ(11, left->GetOrigin().x);
            EXPECT_EQ(22, left->GetOrigin().y);
        }
        if (right)
        {
            EXPECT_EQ(44, right->GetOrigin().y);
        }
        // Each surface handed out carries a reference that the caller must release.
        KtSafeRelease(&left);
        KtSafeRelease(&right);
    }
}

TEST_F(CircleResult, CountsNeverReachPastTheBlock)
{
    // Each block is too short for what it announces, or has a negative count. Decoding still
    // returns KT_OK, with no objects.
    const struct
    {
        const char* name;
        std::vector<unsigned char> bytes;
        int objects;
    } cases[] = {
        {"object count far beyond the block", CPayload().Put(1000000).Put(7u).Bytes(), 0},
        {"negative object count", CPayload().Put(-3).Put(7u).Bytes(), 0},
        {"two bytes only", {1, 0}, 0},
        {"header announcing time words that are missing", CPayload().Put(0x01000000u).Put(1).Bytes(), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPayload payload;
        payload.PutBytes(c.bytes);
        ASSERT_EQ(KT_OK, Set(payload));
        // Starts at -1 so that a getter that does not write the count is noticed.
        int count = -1;
        const SKtNL3DCircleObjectResult* objects = m_result->GetCircle3DResult(count);
        EXPECT_EQ(c.objects, count);
        EXPECT_EQ(count == 0, objects == nullptr);
    }

    // A circle cut by the end takes its object with it; the whole object before it stays
    // with all its circles and points. A negative circle count makes an object without any.
    std::vector<SObject> two = kObjects;
    two.push_back(kObjects[0]);
    two[1].type = 8;
    CPayload cut = CircleBody(two);
    std::vector<unsigned char>& bytes = cut.Bytes();
    // The last circle has no points, so the final 10 bytes are its point count and the end of its
    // second aux point. Object 8 becomes incomplete, while object 7 is untouched.
    bytes.resize(bytes.size() - 10);
    ASSERT_EQ(KT_OK, Set(cut));
    int count = 0;
    const SKtNL3DCircleObjectResult* object = m_result->GetCircle3DResult(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(7, static_cast<int>(object->circleType));
    ASSERT_EQ(2, object->circleCount);
    EXPECT_EQ(0u, object->circles[1].pointCount);
    // The second aux point's z is the last value before the point count, so this shows that object
    // 7 was read to its very end.
    EXPECT_EQ(-6.0f, object->circles[1].auxPoint2.z);
    EXPECT_EQ(200.0f, object->circles[0].points[1].z);
    int count2D = 0;
    m_result->GetCircle2DResult(count2D);
    EXPECT_EQ(1, count2D);

    CPayload negative;
    const SKtNLROIRect rect = {0, 0, 0, 0};
    negative.Put(1).Put(3u).Put(rect).Put(rect).Put(-5);
    ASSERT_EQ(KT_OK, Set(negative));
    object = m_result->GetCircle3DResult(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(0, object->circleCount);
}

TEST_F(CircleResult, RefusedBlocksAndRefillsAndTheTimeStamp)
{
    ASSERT_EQ(KT_OK, Set(CircleBody(kObjects).PutImage(Jpeg(4, 4)).PutImage({})));
    // A null pointer with a size and a valid pointer with size 0 are both refused before the
    // earlier result is touched.
    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE,
              m_result->SetResultData(nullptr, 10, m_surfacePool, SKtNLROIRect(), SKtNLROIRect(), 0, 0, m_q));
    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE,
              m_result->SetResultData(m_bytes.data(), 0, m_surfacePool, SKtNLROIRect(), SKtNLROIRect(), 0, 0, m_q));
    EXPECT_EQ(1, m_result->GetCircleResultCnt()); // unchanged

    // The refill is smaller in every respect: one circle instead of two, no points and no images,
    // so anything left from the first block would show.
    ASSERT_EQ(KT_OK, Set(CircleBody({{9, {{1.0f, {10, 20, 100}, {}}}}})));
    int count = 0;
    const SKtNL3DCircleObjectResult* object = m_result->GetCircle3DResult(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(9u, static_cast<unsigned int>(object->circleType));
    ASSERT_EQ(1, object->circleCount);
    EXPECT_EQ(0u, object->circles[0].pointCount);
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    // The first block had a left image, so false here means the refill dropped it.
    EXPECT_FALSE(m_result->GetSurface(&left, &right));

    // The largest 32-bit value must come back as the same 64-bit number, without sign extension.
    m_result->SetTimeStamp(0xFFFFFFFFu);
    EXPECT_EQ(0xFFFFFFFFull, m_result->GetTimeStamp());
    m_result->ValidResult(false);
    EXPECT_FALSE(m_result->IsValidResult());
    // Clearing also resets the validity flag to true, so an element marked invalid does not stay
    // so for its next use.
    m_result->ClearResource();
    EXPECT_TRUE(m_result->IsValidResult());
    EXPECT_EQ(0, m_result->GetCircleResultCnt());
}
}
