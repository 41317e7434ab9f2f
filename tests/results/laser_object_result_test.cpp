// Assembling a laser object from consecutive laser line results.
#include <vector>

#include <gtest/gtest.h>

#include "LaserPayload.h"
#include "detect/KtDetectFactory.h"
#include "results/KtDetectLaserObjectResult.h"

namespace
{
// Pushes hand-made laser lines into a laser object and checks when a finished object comes out. A
// line with a point above the ground height of 10 belongs to an object, a line whose points all
// stand at or below it is ground, and a ground line after enough object lines completes the
// object. Line() builds a result through the factory, Push() hands it over and drops the test's
// reference, and Get3DLaserLineResult() then gives the collected lines or null. The order of the
// pushes decides the outcome; time stamps serve to recognise the lines afterwards.
class LaserObject : public CResultFixture
{
protected:
    void SetUp() override
    {
        CResultFixture::SetUp();
        ASSERT_TRUE(KtCreateDetectFactory(&m_factory));
        ASSERT_TRUE(static_cast<CKtDetectFactory*>(m_factory)->CreateLaserObjectResult(&m_object));
        m_object->setGroundHeight(10);
    }
    // Undoes SetUp() in reverse: the object, then the factory that made it, then the base fixture.
    void TearDown() override
    {
        KtSafeRelease(&m_object);
        KtSafeRelease(&m_factory);
        CResultFixture::TearDown();
    }

    // A laser result whose points stand at the given heights, time stamped with stamp.
    IKtDetectLaserResult* Line(const std::vector<double>& heights, unsigned long long stamp)
    {
        std::vector<SWirePoint> points;
        for (double z : heights)
            points.push_back({1, 2, z});
        IKtTavixResultDataMemBlock* data = Wrap(LaserBody(points).Bytes());
        IKtDetectFactory::SKtCreateDetectResultParam param = {};
        param.timeStamp = stamp;
        IKtDetectResult* result = nullptr;
        EXPECT_TRUE(m_factory->CreateDetectResult(eDetectLaser, data, m_surfacePool, param, &result));
        data->Release();
        return static_cast<IKtDetectLaserResult*>(result);
    }

    // The object takes its own reference to the line, so after the release here it and the pool
    // are the remaining holders.
    void Push(const std::vector<double>& heights, unsigned long long stamp)
    {
        IKtDetectLaserResult* line = Line(heights, stamp);
        EXPECT_EQ(0, m_object->PushLaserResult(line));
        line->Release();
    }

    IKtDetectFactory* m_factory = nullptr;
    IKtDetectLaserObjectResult* m_object = nullptr;
};

TEST_F(LaserObject, GroundObjectGroundYieldsAllLinesInPushOrder)
{
    Push({5, 6}, 1); // replaced by the next ground line
    Push({5, 5}, 2);
    for (unsigned long long i = 0; i < 6; ++i)
    {
        // One high point among low ones is enough for an object line. While the object is open the
        // getter returns null and leaves count untouched, hence the -1.
        Push({5, 20 + double(i), 5}, 10 + i);
        int count = -1;
        EXPECT_EQ(nullptr, m_object->Get3DLaserLineResult(count)) << "object still passing";
        EXPECT_EQ(-1, count);
    }
    Push({10, 10}, 30); // z equal to the ground height is ground
    int count = 0;
    const SKtNL3DLaserLine* lines = m_object->Get3DLaserLineResult(count);
    ASSERT_NE(nullptr, lines);
    ASSERT_EQ(8, count);
    EXPECT_EQ(2u, lines[0].timeStamp);
    EXPECT_EQ(2, lines[0].pointCount);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(10u + i, lines[1 + i].timeStamp);
        ASSERT_EQ(3, lines[1 + i].pointCount);
        EXPECT_EQ(20.0 + i, lines[1 + i].points[1].point.z);
    }
    EXPECT_EQ(30u, lines[7].timeStamp);

    // The next ground line starts over.
    Push({1}, 40);
    EXPECT_EQ(nullptr, m_object->Get3DLaserLineResult(count));
}

TEST_F(LaserObject, ObjectRightAfterAnObjectStartsFromItsGroundLine)
{
    Push({5}, 1);
    for (unsigned long long i = 0; i < 4; ++i)
        Push({15}, 2 + i);
    Push({5}, 6); // first object complete: 6 lines
    int count = 0;
    ASSERT_NE(nullptr, m_object->Get3DLaserLineResult(count));
    EXPECT_EQ(6, count);
    for (unsigned long long i = 0; i < 3; ++i)
        Push({15}, 7 + i);
    Push({5}, 10);
    const SKtNL3DLaserLine* lines = m_object->Get3DLaserLineResult(count);
    ASSERT_NE(nullptr, lines);
    ASSERT_EQ(5, count) << "the old object's lines are gone";
    EXPECT_EQ(6u, lines[0].timeStamp);
    EXPECT_EQ(10u, lines[4].timeStamp);
}

// Four lines are rejected, while five were accepted above. The two later rounds have three object
// lines each, so their null comes from the interruption, not from their length.
TEST_F(LaserObject, ShortObjectsAndEmptyLinesYieldNothing)
{
    Push({5}, 1);
    Push({15}, 2);
    Push({15}, 3);
    Push({5}, 4);
    int count = -1;
    EXPECT_EQ(nullptr, m_object->Get3DLaserLineResult(count)) << "four lines are not enough";

    Push({5}, 5);
    Push({15}, 6);
    Push({15}, 7);
    Push({15}, 8);
    m_object->PushLaserResult(nullptr);
    Push({5}, 9);
    EXPECT_EQ(nullptr, m_object->Get3DLaserLineResult(count)) << "a null line emptied the object";

    Push({15}, 10);
    Push({15}, 11);
    Push({15}, 12);
    Push({}, 13);
    Push({5}, 14);
    EXPECT_EQ(nullptr, m_object->Get3DLaserLineResult(count)) << "a line without points emptied it";
    EXPECT_EQ(-1, count);
}

TEST_F(LaserObject, HoldsReferencesUntilCleared)
{
    IKtDetectLaserResult* line = Line({15}, 1);
    m_object->PushLaserResult(line);
    // AddRef() paired with Release() leaves the count as it was and returns it.
    line->AddRef();
    EXPECT_EQ(3u, line->Release()) << "pool, this test, the object";
    // Marked invalid first, so the check below shows that clearing also restores validity.
    static_cast<CKtDetectLaserObjectResult*>(m_object)->ValidResult(false);
    m_object->ClearResource();
    EXPECT_TRUE(static_cast<CKtDetectLaserObjectResult*>(m_object)->IsValidResult()) << "as a new result";
    line->Release(); // back to the laser pool
    char text[256];
    m_object->GetDesc(text);
    EXPECT_STREQ("LaserObject", text);
    EXPECT_EQ(2u, m_object->GetType());
}

// 1 + 8100 + 1 = 8102 lines go in, and the object still completes, with 8000. The same two results
// are pushed repeatedly, so duplicates count as separate lines.
TEST_F(LaserObject, VeryLongObjectsKeepAtMost8000Lines)
{
    IKtDetectLaserResult* ground = Line({1}, 0);
    IKtDetectLaserResult* high = Line({50}, 0);
    m_object->PushLaserResult(ground);
    for (int i = 0; i < 8100; ++i)
        m_object->PushLaserResult(high);
    m_object->PushLaserResult(ground);
    int count = 0;
    ASSERT_NE(nullptr, m_object->Get3DLaserLineResult(count));
    EXPECT_EQ(8000, count);
    m_object->ClearResource();
    ground->Release();
    high->Release();
}
}
