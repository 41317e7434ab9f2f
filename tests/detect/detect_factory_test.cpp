// The detect factory: which type ids yield which results, recycling, laser blocks and
// results that outlive their factory.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KtDetectObject.h"
#include "KtLaserResult.h"
#include "results/LaserPayload.h"
#include "detect/KtDetectFactory.h"

namespace
{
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
        KtSafeRelease(&m_data);
        KtSafeRelease(&m_factory);
        CResultFixture::TearDown();
    }

    IKtDetectFactory* m_factory = nullptr;
    IKtTavixResultDataMemBlock* m_data = nullptr;
    IKtDetectFactory::SKtCreateDetectResultParam m_param = {};
};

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
        EXPECT_EQ(100, points2D[0].left.x);
        result->Release();
    }
    IKtDetectResult* result = reinterpret_cast<IKtDetectResult*>(0x1);
    EXPECT_FALSE(m_factory->CreateDetectResult(0, nullptr, m_surfacePool, m_param, &result));
    EXPECT_EQ(nullptr, result);
    EXPECT_FALSE(m_factory->CreateDetectResult(0, m_data, m_surfacePool, m_param, nullptr));
}

TEST_F(DetectFactory, DetectObjectsAreNewForEachCallOfTheirType)
{
    for (unsigned int type = 0; type <= 22; ++type)
    {
        SCOPED_TRACE(type);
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
        EXPECT_NE(first, second);
        first->Release();
        second->Release();
    }
    EXPECT_FALSE(m_factory->CreateDetectObj(eDetectLine, nullptr, nullptr));
}

TEST_F(DetectFactory, ReleasedResultComesBackClearedForTheNextFrame)
{
    IKtDetectResult* first = nullptr;
    ASSERT_TRUE(m_factory->CreateDetectResult(0, m_data, m_surfacePool, m_param, &first));
    first->Release();
    IKtDetectResult* second = nullptr;
    IKtTavixResultDataMemBlock* other = Wrap(LaserBody({{3, 4, 60}}).Bytes());
    IKtDetectFactory::SKtCreateDetectResultParam param = {};
    ASSERT_TRUE(m_factory->CreateDetectResult(20, other, m_surfacePool, param, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(0u, second->GetTimeStamp());
    int count = 0;
    const SKtNL3DPosition* points = static_cast<IKtDetectLaserResult*>(second)->Get3DResult(eData3DPosition, count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(3.0, points[0].point.x);
    second->Release();
    other->Release();
}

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
    EXPECT_EQ(50.0f, points[1].z);
    EXPECT_EQ(222u, second->GetFrameIndex());
    first->Release();
    second->Release();
    IKtLaserEyeResultBlock* block = reinterpret_cast<IKtLaserEyeResultBlock*>(0x1);
    EXPECT_FALSE(m_factory->CreateDetectLaserBlock(nullptr, m_memPool, m_surfacePool, m_param, &block));
    EXPECT_EQ(nullptr, block);
}

TEST_F(DetectFactory, ResultsOutliveTheirFactory)
{
    IKtDetectResult* result = nullptr;
    ASSERT_TRUE(m_factory->CreateDetectResult(0, m_data, m_surfacePool, m_param, &result));
    IKtDetectLaserObjectResult* object = nullptr;
    ASSERT_TRUE(static_cast<CKtDetectFactory*>(m_factory)->CreateLaserObjectResult(&object));
    object->PushLaserResult(static_cast<IKtDetectLaserResult*>(result));
    KtSafeRelease(&m_factory);
    KtSafeRelease(&m_data);
    int count = 0;
    EXPECT_NE(nullptr, static_cast<IKtDetectLaserResult*>(result)->Get3DResult(eData3DPosition, count));
    EXPECT_EQ(2, count);
    result->Release();
    object->Release(); // releases the line it held, the last reference
}

TEST_F(DetectFactory, ThreadsShareOneFactory)
{
    std::vector<std::thread> threads;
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
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
}
}
