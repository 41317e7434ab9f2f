// The 3D model object result: a full payload, index checks, short payloads that keep the
// objects completed before them, and the line list bounded by the payload.
#include <vector>

#include <gtest/gtest.h>

#include "KtResultCodes.h"
#include "LaserPayload.h"
#include "ResultElements.h"
#include "results/KtDetect3DModelObjectResult.h"

namespace
{
void PutPoint3D(CPayload& payload, double x, double y, double z)
{
    payload.Put(x).Put(y).Put(z);
}

// The 3D form of an object: 2 grab points, points (x, x+1, x+2) for x = 1..P, no edges, one face.
void Put3DObject(CPayload& payload, unsigned int points)
{
    payload.Put(0ull).Put(2u);
    PutPoint3D(payload, 7, 8, 9);
    PutPoint3D(payload, -7, -8, -9);
    payload.Put(points);
    for (unsigned int i = 1; i <= points; ++i)
        PutPoint3D(payload, i, i + 1, i + 2);
    payload.Put(0u).Put(1u).Put(3u).Put(10u).Put(11u).Put(12u);
}

// The 2D form: type, a box, three point pairs, one edge, no faces.
void Put2DObject(CPayload& payload, unsigned int type)
{
    payload.Put(0u).Put(type).Put(1u).Put(99.9).Put(-0.5).Put(10.0).Put(20.0);
    payload.Put(3u);
    for (int i = 0; i < 3; ++i)
        payload.Put(1.5 + i).Put(2.5).Put(3.5).Put(-4.5);
    payload.Put(1u).Put(5u).Put(6u).Put(0u);
}

void PutLine(CPayload& payload, double leftX)
{
    for (int vertex = 0; vertex < 2; ++vertex)
    {
        const double block[13] = {0, leftX + vertex, 2, 0, 3, 4, 0, 5, 6, 7.0 + vertex, 0, 0, 0};
        for (double value : block)
            payload.Put(value);
    }
    payload.Put(0.25);
}

// Header (words 0-2, line offset, object count), objects and the rest.
CPayload ObjectPayload(unsigned int objects, unsigned int count2D, bool withLines, size_t imageBytes)
{
    CPayload body;
    for (unsigned int i = 0; i < objects; ++i)
        Put3DObject(body, 3);
    body.Put(count2D);
    for (unsigned int j = 0; j < count2D; ++j)
        Put2DObject(body, 40 + j);
    const unsigned int lineOffset = static_cast<unsigned int>(20 + body.Size());
    if (withLines)
    {
        body.Put(1);
        PutLine(body, 10.9);
    }
    body.PutBytes(std::vector<unsigned char>(imageBytes, 0xAB));
    CPayload payload;
    payload.Put(1u).Put(2u).Put(3u).Put(lineOffset).Put(objects);
    return payload.PutBytes(body.Bytes());
}

class Object3D : public CElementFixture<CKtDetect3DModelObjectResult, IKtDetect3DObjectResult>
{
protected:
    int Set(CPayload payload)
    {
        m_bytes = payload.Bytes();
        return m_result->SetResultData(m_bytes.data(), static_cast<unsigned int>(m_bytes.size()), m_surfacePool);
    }

    std::vector<unsigned char> m_bytes;
};

TEST_F(Object3D, FullPayload)
{
    CPayload payload = ObjectPayload(1, 1, true, 0);
    payload.PutBytes(Jpeg(6, 6));
    ASSERT_EQ(KT_OK, Set(payload));
    ASSERT_EQ(1, m_result->Get3DObjectResultCnt());
    EXPECT_EQ(40u, m_result->Get3DObjectType(0));
    const SKt3DObject3DInfo* info3D = m_result->Get3DObjectResult(0);
    ASSERT_NE(nullptr, info3D);
    EXPECT_EQ(7.0, info3D->grabPoint.x);
    ASSERT_EQ(3u, info3D->points.size());
    EXPECT_EQ(5.0, info3D->points[2].z);
    ASSERT_EQ(1u, info3D->panels.size());
    EXPECT_EQ((std::vector<unsigned int>{10, 11, 12}), info3D->panels[0].values);
    EXPECT_EQ(static_cast<const void*>(info3D), static_cast<const void*>(m_result->Get3DObjectGrabPoint(0)));

    const SKt3DObject2DInfo* info2D = m_result->Get2DObjectResult(0);
    ASSERT_NE(nullptr, info2D);
    EXPECT_EQ(99, info2D->box[0]);
    EXPECT_EQ(0, info2D->box[1]);
    ASSERT_EQ(3u, info2D->leftPoints.size());
    EXPECT_EQ(3, info2D->leftPoints[2].x);
    EXPECT_EQ(-4, info2D->rightPoints[0].y);
    ASSERT_EQ(1u, info2D->lines.size());
    EXPECT_EQ(6u, info2D->lines[0].values[1]);

    int count = 0;
    const SKtNL2DLineResult* lines2D = m_result->Get2DLineResult(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(10, lines2D[0].leftPoints[0].x);
    EXPECT_EQ(11, lines2D[0].leftPoints[1].x);
    const SKtNL3DLineResult* lines3D = m_result->Get3DLineResult(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(8.0, lines3D[0].points[1].z);
    EXPECT_EQ(0.25, lines3D[0].edgeValue);

    IKtSurface* surface = nullptr;
    EXPECT_TRUE(m_result->GetSurface(&surface, nullptr));
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(6u, surface->GetWidth());
    surface->Release();
    EXPECT_EQ("3DObject", DescOf(m_result));
    EXPECT_EQ(11u, m_result->GetType());

    for (int index : {-1, 1})
    {
        EXPECT_EQ(0xFFFFFFFFu, m_result->Get3DObjectType(index));
        EXPECT_EQ(nullptr, m_result->Get3DObjectResult(index));
        EXPECT_EQ(nullptr, m_result->Get2DObjectResult(index));
        EXPECT_EQ(nullptr, m_result->Get3DObjectGrabPoint(index));
    }
}

TEST_F(Object3D, ShortPayloadsKeepTheObjectsCompletedBeforeThem)
{
    CPayload two = ObjectPayload(2, 1, true, 0);
    const size_t secondObjectPoints = 20 + 116 + 8 + 4 + 48 + 4 + 24; // into the second object's points
    two.Bytes().resize(secondObjectPoints);
    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE, Set(two));
    EXPECT_EQ(1, m_result->Get3DObjectResultCnt());
    int count = -1;
    EXPECT_EQ(nullptr, m_result->Get3DLineResult(count));
    EXPECT_EQ(0, count);

    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE, Set(ObjectPayload(1, 2, true, 0))); // more 2D records than objects
    EXPECT_EQ(1, m_result->Get3DObjectResultCnt());
    EXPECT_EQ(KT_E_RESULT_DATA_UNREADABLE, Set(CPayload().Put(0u).Put(0u).Put(0u).Put(0u)));
    EXPECT_EQ(1, m_result->Get3DObjectResultCnt()); // under 20 bytes: nothing touched

    ASSERT_EQ(KT_OK, Set(ObjectPayload(2, 1, false, 0)));
    ASSERT_EQ(2, m_result->Get3DObjectResultCnt());
    EXPECT_EQ(0, m_result->Get2DObjectResult(1)->box[0]);
    EXPECT_TRUE(m_result->Get2DObjectResult(1)->leftPoints.empty());
    EXPECT_EQ(0u, m_result->Get3DObjectType(1));
}

TEST_F(Object3D, LineListStaysInsideThePayload)
{
    // The header's line offset points at the start, before the lines, or past the payload:
    // the list is read from where it begins to at most the payload's end.
    CPayload base = ObjectPayload(1, 0, true, 0);
    const unsigned int offsets[] = {0, 0xFFFFFFF0u, 21};
    for (unsigned int offset : offsets)
    {
        SCOPED_TRACE(offset);
        CPayload payload = base;
        memcpy(payload.Bytes().data() + 12, &offset, 4);
        ASSERT_EQ(KT_OK, Set(payload));
        int count = -1;
        m_result->Get3DLineResult(count);
        EXPECT_EQ(offset == 0xFFFFFFF0u ? 0 : 1, count);
    }
    // A count of lines beyond the payload keeps the one present.
    CPayload lying = ObjectPayload(1, 0, false, 0);
    lying.Put(1000);
    PutLine(lying, 3);
    ASSERT_EQ(KT_OK, Set(lying));
    int count = 0;
    const SKtNL2DLineResult* lines = m_result->Get2DLineResult(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(3, lines[0].leftPoints[0].x);
}
}
