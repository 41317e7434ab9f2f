// The detect factory: which type ids yield which results, recycling, laser blocks and
// results that outlive their factory.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KtDetectObject.h"
#include "KtLaserResult.h"
#include "results/LaserPayload.h"
#include "KtShapeResult.h"
#include "detect/KtDetectFactory.h"

namespace
{
// Holds one factory and one wrapped laser body of two points for each test. The stamps 111 and 222
// differ from each other and from zero, so a result that mixes up or drops a parameter shows.
class DetectFactory : public CResultFixture
{
protected:
    void SetUp() override
    {
        CResultFixture::SetUp();
        ASSERT_TRUE(KtCreateDetectFactory(&m_factory));
        m_data = Wrap(LaserBody({{10, 20, 100}, {1, 2, 50}}).Bytes());
        ExampleQ(m_param.qMatrix);
        m_param.timeStamp = 111;
        m_param.frameIndex = 222;
    }
    void TearDown() override
    {
        // Some tests release these early. KtSafeRelease leaves the pointer null, so the second
        // release here does nothing.
        KtSafeRelease(&m_data);
        KtSafeRelease(&m_factory);
        CResultFixture::TearDown();
    }

    IKtDetectFactory* m_factory = nullptr;
    IKtTavixResultDataMemBlock* m_data = nullptr;
    IKtDetectFactory::SKtCreateDetectResultParam m_param = {};
};

// Five ids yield a laser result that reports type 0 whichever id was asked for; the others must
// fail and clear the output pointer.
TEST_F(DetectFactory, TypeIdsChooseTheResult)
{
    const struct
    {
        unsigned int type;
        bool made;
    } cases[] = {{0, true},   {1, true},  {17, true}, {20, true}, {21, true}, {2, false},
                 {3, false},  {4, false}, {10, false}, {13, false}, {22, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        // A non-null marker that is not dereferenced. It shows that a failing call writes null
        // itself instead of leaving the caller's value.
        IKtDetectResult* result = reinterpret_cast<IKtDetectResult*>(0x1);
        EXPECT_EQ(c.made, m_factory->CreateDetectResult(c.type, m_data, m_surfacePool, m_param, &result));
        if (!c.made)
        {
            EXPECT_EQ(nullptr, result);
            continue;
        }
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(0u, result->GetType());
        EXPECT_EQ(111u, result->GetTimeStamp());
        int count = 0;
        IKtDetectLaserResult* laser = static_cast<IKtDetectLaserResult*>(result);
        const SKtNL2DPosition* points2D = laser->Get2DResult(eData3DPosition, count);
        ASSERT_EQ(2, count);
        // The first point is {10, 20, 100}; with the matrix from ExampleQ its left x comes out as
        // 100.
        EXPECT_EQ(100, points2D[0].left.x);
        result->Release();
    }
    IKtDetectResult* result = reinterpret_cast<IKtDetectResult*>(0x1);
    // Type 0 succeeds in the loop above, so the null data alone makes this call fail.
    EXPECT_FALSE(m_factory->CreateDetectResult(0, nullptr, m_surfacePool, m_param, &result));
    EXPECT_EQ(nullptr, result);
    EXPECT_FALSE(m_factory->CreateDetectResult(0, m_data, m_surfacePool, m_param, nullptr));
}

TEST_F(DetectFactory, DetectObjectsAreNewForEachCallOfTheirType)
{
    for (unsigned int type = 0; type <= 22; ++type)
    {
        SCOPED_TRACE(type);
        // The expected range comes from the enum's first and last kind, while the loop runs over
        // plain numbers from 0 to 22, so ids that are no detect kind are tried as well.
        const bool kind = type >= eDetectLine && type <= eDetectAsparagus;
        IKtDetect* first = reinterpret_cast<IKtDetect*>(0x1);
        IKtDetect* second = nullptr;
        EXPECT_EQ(kind, m_factory->CreateDetectObj(type, nullptr, &first));
        if (!kind)
        {
            EXPECT_EQ(nullptr, first);
            continue;
        }
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(type, first->GetDetectType());
        ASSERT_TRUE(m_factory->CreateDetectObj(type, nullptr, &second));
        // Both objects are still held here, so different addresses prove two objects and not one
        // handed out twice.
        EXPECT_NE(first, second);
        first->Release();
        second->Release();
    }
    EXPECT_FALSE(m_factory->CreateDetectObj(eDetectLine, nullptr, nullptr));
}

// A result released to the factory is handed out again, even for another laser type id, and must
// carry nothing over from its first use.
TEST_F(DetectFactory, ReleasedResultComesBackClearedForTheNextFrame)
{
    IKtDetectResult* first = nullptr;
    ASSERT_TRUE(m_factory->CreateDetectResult(0, m_data, m_surfacePool, m_param, &first));
    first->Release();
    IKtDetectResult* second = nullptr;
    IKtTavixResultDataMemBlock* other = Wrap(LaserBody({{3, 4, 60}}).Bytes());
    IKtDetectFactory::SKtCreateDetectResultParam param = {};
    ASSERT_TRUE(m_factory->CreateDetectResult(20, other, m_surfacePool, param, &second));
    // Only the address of first is compared; its reference is gone, and the object now belongs to
    // second.
    EXPECT_EQ(first, second);
    // The first use had time stamp 111 and two points. The zeroed param and the one-point body
    // must replace both, giving 0 here and a count of 1 below.
    EXPECT_EQ(0u, second->GetTimeStamp());
    int count = 0;
    const SKtNL3DPosition* points = static_cast<IKtDetectLaserResult*>(second)->Get3DResult(eData3DPosition, count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(3.0, points[0].point.x);
    second->Release();
    other->Release();
}

// Unlike the detect results, which are recycled, two laser blocks made from the same data are
// compared while both are held.
TEST_F(DetectFactory, LaserBlocksAreFreshEachTime)
{
    IKtLaserEyeResultBlock* first = nullptr;
    IKtLaserEyeResultBlock* second = nullptr;
    ASSERT_TRUE(m_factory->CreateDetectLaserBlock(m_data, m_memPool, m_surfacePool, m_param, &first));
    ASSERT_TRUE(m_factory->CreateDetectLaserBlock(m_data, m_memPool, m_surfacePool, m_param, &second));
    EXPECT_NE(first, second);
    int count = 0;
    const SKtNLPointXYZ* points = static_cast<SKtNLPointXYZ*>(first->Get3DResult(eDataPointXYZ, count));
    ASSERT_EQ(2, count);
    // The second point of the body is {1, 2, 50}, so its z comes back as 50 in float form.
    EXPECT_EQ(50.0f, points[1].z);
    EXPECT_EQ(222u, second->GetFrameIndex());
    first->Release();
    second->Release();
    IKtLaserEyeResultBlock* block = reinterpret_cast<IKtLaserEyeResultBlock*>(0x1);
    EXPECT_FALSE(m_factory->CreateDetectLaserBlock(nullptr, m_memPool, m_surfacePool, m_param, &block));
    EXPECT_EQ(nullptr, block);
}

// A result and a laser object must keep what they need alive on their own, whatever order their
// owner releases things in.
TEST_F(DetectFactory, ResultsOutliveTheirFactory)
{
    IKtDetectResult* result = nullptr;
    ASSERT_TRUE(m_factory->CreateDetectResult(0, m_data, m_surfacePool, m_param, &result));
    IKtDetectLaserObjectResult* object = nullptr;
    ASSERT_TRUE(static_cast<CKtDetectFactory*>(m_factory)->CreateLaserObjectResult(&object));
    object->PushLaserResult(static_cast<IKtDetectLaserResult*>(result));
    // Factory and data are dropped before the points are read, so the call below works only if the
    // result holds its own references.
    KtSafeRelease(&m_factory);
    KtSafeRelease(&m_data);
    int count = 0;
    EXPECT_NE(nullptr, static_cast<IKtDetectLaserResult*>(result)->Get3DResult(eData3DPosition, count));
    EXPECT_EQ(2, count);
    result->Release();
    object->Release(); // releases the line it held, the last reference
}

// Four threads make and release 500 results each, 2000 in all, from one factory and one shared
// data window, which exercises creation, decoding and recycling at the same time.
TEST_F(DetectFactory, ThreadsShareOneFactory)
{
    std::vector<std::thread> threads;
    // The threads count failures here and the main thread checks the total once. The counter is
    // atomic because all four may add to it.
    std::atomic<int> failures(0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
            {
                IKtDetectResult* result = nullptr;
                if (!m_factory->CreateDetectResult(0, m_data, m_surfacePool, m_param, &result))
                {
                    ++failures;
                    // There is no result to read or release after a failed call.
                    continue;
                }
                int count = 0;
                static_cast<IKtDetectLaserResult*>(result)->Get3DResult(eData3DPosition, count);
                if (count != 2)
                    ++failures;
                result->Release();
            }
        });
    }
    // The lambdas use failures and the fixture by reference, so every thread must end before the
    // total is read and before TearDown releases the factory.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
}

// The smallest payload each kind's decoder accepts, and the type GetType then reports.
struct SKindCase
{
    unsigned int type;
    unsigned int reported;
    std::vector<unsigned char> payload;
};

// Lists with a leading count of 1 carry one record, such as 216 bytes for type 4, while other
// kinds accept counts of 0. Type 19 is the one row whose reported type differs: it comes back as
// 18.
std::vector<SKindCase> KindCases()
{
    const std::vector<unsigned char> record104(104, 0);
    return {
        {3, 3, CPayload().Put(0).Put(0).Bytes()},
        {4, 4, CPayload().Put(1).PutBytes(std::vector<unsigned char>(216, 0)).Bytes()},
        {5, 5, CPayload().Put(1).PutBytes(std::vector<unsigned char>(448, 0)).Bytes()},
        {6, 6, CPayload().Put(1).PutBytes(std::vector<unsigned char>(336, 0)).Bytes()},
        {7, 7, CPayload().Put(0).Put(0).Put(0).Bytes()},
        {8, 8, CPayload().Put(0).Put(0).Put(0ull).Bytes()},
        {9, 9, record104},
        {10, 10, record104},
        {11, 11, CPayload().Put(0).Put(0).Put(0).Put(0).Put(0u).Put(0u).Bytes()},
        {12, 12, CPayload().Put(0).Bytes()},
        {18, 18, CPayload().Put(0).Bytes()},
        {19, 18, CPayload().Put(0).Bytes()},
    };
}

// Each kind is decoded through the exported function, then asked of the factory directly, and
// finally requested again to see that the released element is reused.
TEST_F(DetectFactory, EveryResultClassIsReachable)
{
    for (const SKindCase& c : KindCases())
    {
        SCOPED_TRACE(c.type);
        IKtTavixResultDataMemBlock* data = Wrap(c.payload);
        IKtDetectResult* decoded = nullptr;
        ASSERT_TRUE(KtDecodeDetectResult(m_factory, c.type, data, m_surfacePool, m_param, &decoded));
        EXPECT_EQ(c.reported, decoded->GetType());
        // The factory's own path serves the streamed kinds only, with the same class.
        IKtDetectResult* created = reinterpret_cast<IKtDetectResult*>(0x1);
        // The limit of 11 holds for the listed kinds only: 11, 12, 18 and 19 come from the factory
        // itself, 3 to 10 do not. Ids 13 and 22 lie above it too and are refused.
        const bool streamed = c.type >= 11;
        EXPECT_EQ(streamed, m_factory->CreateDetectResult(c.type, data, m_surfacePool, m_param, &created));
        if (streamed)
        {
            EXPECT_EQ(c.reported, created->GetType());
            // Neither has been released yet, so the two calls must have used different elements.
            EXPECT_NE(decoded, created);
        }
        else
        {
            EXPECT_EQ(nullptr, created);
        }
        // Released, the element comes back (first in, first out) for the next request.
        decoded->Release();
        // Released after decoded, so decoded stands ahead of it in the queue and is the one
        // expected back.
        if (streamed)
            created->Release();
        IKtDetectResult* again = nullptr;
        ASSERT_TRUE(KtDecodeDetectResult(m_factory, c.type, data, m_surfacePool, m_param, &again));
        EXPECT_EQ(decoded, again);
        again->Release();
        data->Release();
    }

    IKtDetectResult* result = reinterpret_cast<IKtDetectResult*>(0x1);
    EXPECT_TRUE(KtDecodeDetectResult(m_factory, 0, m_data, m_surfacePool, m_param, &result));
    EXPECT_EQ(0u, result->GetType());
    result->Release();
    // No result class answers to these ids, so the exported function must fail and clear the
    // pointer, just as the factory does.
    for (unsigned int type : {2u, 13u, 22u})
    {
        result = reinterpret_cast<IKtDetectResult*>(0x1);
        EXPECT_FALSE(KtDecodeDetectResult(m_factory, type, m_data, m_surfacePool, m_param, &result));
        EXPECT_EQ(nullptr, result);
    }
    result = reinterpret_cast<IKtDetectResult*>(0x1);
    EXPECT_FALSE(KtDecodeDetectResult(nullptr, 4, m_data, m_surfacePool, m_param, &result));
    EXPECT_EQ(nullptr, result);
}

TEST_F(DetectFactory, RefusedPayloadsFailOnlyWhereTheFactoryLeavesTheKindOut)
{
    // A line list with a count of 0 is refused: no result; a 3D object payload under 20
    // bytes is refused too, but the factory's branch hands out the (empty) result.
    IKtTavixResultDataMemBlock* data = Wrap(CPayload().Put(0).Bytes());
    IKtDetectResult* result = reinterpret_cast<IKtDetectResult*>(0x1);
    EXPECT_FALSE(KtDecodeDetectResult(m_factory, 4, data, m_surfacePool, m_param, &result));
    EXPECT_EQ(nullptr, result);
    EXPECT_FALSE(KtDecodeDetectResult(m_factory, 10, data, m_surfacePool, m_param, &result));
    // The same four bytes that fail for types 4 and 10 succeed here. True says only that a result
    // object exists, so a caller has to look at its count, which is 0.
    ASSERT_TRUE(m_factory->CreateDetectResult(11, data, m_surfacePool, m_param, &result));
    EXPECT_EQ(0, static_cast<IKtDetect3DObjectResult*>(result)->Get3DObjectResultCnt());
    result->Release();
    data->Release();
}

TEST_F(DetectFactory, LaserObjectsAssembleThroughTheExportedFunction)
{
    IKtDetectLaserObjectResult* object = reinterpret_cast<IKtDetectLaserObjectResult*>(0x1);
    EXPECT_FALSE(KtCreateLaserObjectResult(nullptr, &object));
    EXPECT_EQ(nullptr, object);
    ASSERT_TRUE(KtCreateLaserObjectResult(m_factory, &object));
    // Type 2 is an id that CreateDetectResult refuses; laser objects are made only by their own
    // call.
    EXPECT_EQ(2u, object->GetType());
    // Each height becomes the z of the first point of one line. The zeros at both ends check that
    // a line without height is kept, so eight pushes give eight lines.
    const double heights[] = {0, 5, 6, 7, 8, 9, 10, 0};
    for (size_t i = 0; i < sizeof(heights) / sizeof(heights[0]); ++i)
    {
        IKtTavixResultDataMemBlock* data = Wrap(LaserBody({{1, 2, heights[i]}, {3, 4, 0}}).Bytes());
        IKtDetectResult* line = nullptr;
        m_param.timeStamp = 1000 + i;
        ASSERT_TRUE(m_factory->CreateDetectResult(0, data, m_surfacePool, m_param, &line));
        object->PushLaserResult(static_cast<IKtDetectLaserResult*>(line));
        // The object took its own reference when the line was pushed, so the test can drop line
        // and data at once.
        line->Release();
        data->Release();
    }
    int count = 0;
    const SKtNL3DLaserLine* lines = object->Get3DLaserLineResult(count);
    ASSERT_NE(nullptr, lines);
    ASSERT_EQ(8, count);
    // Lines keep the order in which they were pushed: index 3 was stamped 1000 + 3 and got height
    // 7. Its second point, with a z of 0, still counts, which makes two points.
    EXPECT_EQ(1003u, lines[3].timeStamp);
    ASSERT_EQ(2, lines[3].pointCount);
    EXPECT_EQ(7.0, lines[3].points[0].point.z);
    object->Release();
}
}
