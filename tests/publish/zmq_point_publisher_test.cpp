// The ZeroMQ point publisher against real subscriber sockets on loopback: what a message
// holds, whole messages from several threads, a stopped subscriber costing counted drops
// instead of a wait, and no allocation per frame once the buffers are warm.
#include "support/HeapAllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "results/LaserPayload.h"
#include "support/TestAddress.h"
#include "tools/publish/ZmqPointPublisher.h"
#include "ZmqTestSubscriber.h"

namespace
{
constexpr int kWaitMs = 2000;

class ZmqPointPublisherTest : public CResultFixture
{
protected:
    void SetUp() override
    {
        CResultFixture::SetUp();
        ASSERT_TRUE(KtCreateDetectFactory(&m_factory));
    }
    void TearDown() override
    {
        m_publisher.Close();
        KtSafeRelease(&m_factory);
        CResultFixture::TearDown();
    }

    // Binds the publisher to a port of its own on a loopback address of this process.
    void Open(int highWaterMark = kZmqDefaultHighWaterMark)
    {
        std::string error;
        ASSERT_TRUE(m_publisher.Open("tcp://" + LoopbackAddress("19.1") + ":*", highWaterMark, error)) << error;
    }

    // A laser result of frame index with the given wire points, time stamp 1000 + index.
    IKtDetectResult* Frame(unsigned long long index, const std::vector<SWirePoint>& points)
    {
        IKtTavixResultDataMemBlock* data = Wrap(LaserBody(points).Bytes());
        IKtDetectFactory::SKtCreateDetectResultParam param = {};
        param.timeStamp = 1000 + index;
        param.frameIndex = index;
        IKtDetectResult* result = nullptr;
        EXPECT_TRUE(m_factory->CreateDetectResult(eDetectLaser, data, m_surfacePool, param, &result));
        data->Release();
        return result;
    }

    static std::vector<SWirePoint> Line(size_t count)
    {
        std::vector<SWirePoint> points;
        for (size_t i = 0; i < count; ++i)
            points.push_back({-200.0 + 0.1 * i, 80.0, 600.0 + 0.01 * i});
        return points;
    }

    // Publishes probe frames until the subscriber sees one (a new subscription takes a
    // moment to reach the publisher), then reads whatever else came.
    void Join(CZmqTestSubscriber& subscriber)
    {
        ASSERT_TRUE(subscriber.Connect(m_publisher.GetBoundEndpoint()));
        IKtDetectResult* probe = Frame(0, {});
        SZmqTestMessage message;
        bool joined = false;
        for (int attempt = 0; attempt < 400 && !joined; ++attempt)
        {
            m_publisher.Publish("probe", probe);
            joined = subscriber.Receive(message, 10);
        }
        probe->Release();
        ASSERT_TRUE(joined) << "the subscriber never received a frame";
        while (subscriber.Receive(message, 50))
        {
        }
    }

    IKtDetectFactory* m_factory = nullptr;
    CZmqPointPublisher m_publisher;
};

TEST_F(ZmqPointPublisherTest, MessageCarriesTopicHeaderAndTheDecodedPointsAsFloats)
{
    Open();
    CZmqTestSubscriber subscriber;
    Join(subscriber);
    // 0.1 is no float: the points are the decoded doubles rounded to float.
    const std::vector<std::vector<SWirePoint>> frames = {
        {{1.25, 80, 600.5}, {-3.5, 80.1, 0.1}, {0, -1e-3, 1e6}}, {}, Line(2048)};
    for (size_t i = 0; i < frames.size(); ++i)
    {
        IKtDetectResult* frame = Frame(7 + i, frames[i]);
        EXPECT_EQ(CZmqPointPublisher::ePublished, m_publisher.Publish("sensor-" + std::to_string(i), frame));
        frame->Release();
    }
    for (size_t i = 0; i < frames.size(); ++i)
    {
        SZmqTestMessage message;
        ASSERT_TRUE(subscriber.Receive(message, kWaitMs)) << "frame " << i;
        ASSERT_TRUE(message.WellFormed()) << "frame " << i;
        EXPECT_EQ("sensor-" + std::to_string(i), message.topic);
        EXPECT_EQ(7 + i, message.header.frameIndex);
        EXPECT_EQ(1007 + i, message.header.sensorTime);
        ASSERT_EQ(frames[i].size(), message.header.pointCount);
        for (size_t p = 0; p < frames[i].size(); ++p)
        {
            EXPECT_EQ(static_cast<float>(frames[i][p].x), message.points[3 * p]);
            EXPECT_EQ(static_cast<float>(frames[i][p].y), message.points[3 * p + 1]);
            EXPECT_EQ(static_cast<float>(frames[i][p].z), message.points[3 * p + 2]);
        }
    }
    EXPECT_EQ(0u, m_publisher.GetDropped());
}

TEST_F(ZmqPointPublisherTest, OnlyLaserResultsOnAnOpenSocketArePublished)
{
    IKtDetectResult* frame = Frame(1, Line(3));
    EXPECT_EQ(CZmqPointPublisher::eNotPublished, m_publisher.Publish("s", frame)) << "not open yet";
    Open();
    EXPECT_EQ(CZmqPointPublisher::eNotPublished, m_publisher.Publish("s", nullptr));
    IKtDetectResult* circle = nullptr;
    IKtTavixResultDataMemBlock* data = Wrap(CPayload().Put(0).Bytes());
    IKtDetectFactory::SKtCreateDetectResultParam param = {};
    ASSERT_TRUE(m_factory->CreateDetectResult(eDetectCircle, data, m_surfacePool, param, &circle));
    data->Release();
    EXPECT_EQ(CZmqPointPublisher::eNotPublished, m_publisher.Publish("s", circle));
    circle->Release();
    EXPECT_EQ(CZmqPointPublisher::ePublished, m_publisher.Publish("s", frame)) << "no subscriber is no drop";
    m_publisher.Close();
    EXPECT_EQ(CZmqPointPublisher::eNotPublished, m_publisher.Publish("s", frame)) << "closed";
    frame->Release();
    EXPECT_EQ(1u, m_publisher.GetPublished());
    EXPECT_EQ(0u, m_publisher.GetDropped());
}

TEST_F(ZmqPointPublisherTest, OpenRefusesWhatCannotBeBound)
{
    struct SCase
    {
        const char* endpoint;
        int highWaterMark;
    };
    const SCase cases[] = {{"tcp://*:*", 0}, {"bogus://nowhere", 10}, {"tcp://192.0.2.1:*", 10}};
    for (const SCase& c : cases)
    {
        std::string error;
        EXPECT_FALSE(m_publisher.Open(c.endpoint, c.highWaterMark, error)) << c.endpoint;
        EXPECT_FALSE(error.empty()) << c.endpoint;
        EXPECT_TRUE(m_publisher.GetBoundEndpoint().empty()) << c.endpoint;
    }
}

TEST_F(ZmqPointPublisherTest, SeveralThreadsPublishWholeMessagesInOrder)
{
    Open();
    CZmqTestSubscriber subscriber;
    Join(subscriber);
    constexpr int kThreads = 4;
    constexpr unsigned long long kFrames = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (unsigned long long i = 0; i < kFrames; ++i)
            {
                IKtDetectResult* frame = Frame(i, Line(1 + (i + t) % 300));
                m_publisher.Publish("sensor-" + std::to_string(t), frame);
                frame->Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(0u, m_publisher.GetDropped());
    std::vector<unsigned long long> next(kThreads, 0);
    for (unsigned long long received = 0; received < kThreads * kFrames; ++received)
    {
        SZmqTestMessage message;
        ASSERT_TRUE(subscriber.Receive(message, kWaitMs)) << received << " received";
        ASSERT_TRUE(message.WellFormed()) << message.topic;
        ASSERT_EQ(0u, message.topic.rfind("sensor-", 0)) << message.topic;
        const int t = std::stoi(message.topic.substr(7));
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(next[t], message.header.frameIndex) << message.topic;
        EXPECT_EQ(1 + (message.header.frameIndex + t) % 300, message.header.pointCount);
        next[t] = message.header.frameIndex + 1;
    }
}

TEST_F(ZmqPointPublisherTest, StoppedSubscriberCostsCountedDropsAndCatchesUpAfterwards)
{
    Open(4);
    CZmqTestSubscriber subscriber(1);
    Join(subscriber);
    const uint64_t publishedBefore = m_publisher.GetPublished();
    // Far more than the queues and the connection's buffers hold; the subscriber reads nothing.
    constexpr uint64_t kFrames = 4000;
    IKtDetectResult* frame = Frame(1, Line(2048));
    for (uint64_t i = 0; i < kFrames; ++i)
        m_publisher.Publish("s", frame);
    const uint64_t published = m_publisher.GetPublished() - publishedBefore;
    EXPECT_GT(m_publisher.GetDropped(), 0u);
    EXPECT_EQ(kFrames, published + m_publisher.GetDropped());

    // What was accepted reaches the subscriber whole; once it has caught up, frames flow again.
    for (uint64_t i = 0; i < published; ++i)
    {
        SZmqTestMessage message;
        ASSERT_TRUE(subscriber.Receive(message, kWaitMs)) << i << " of " << published;
        ASSERT_TRUE(message.WellFormed());
        ASSERT_EQ(2048u, message.header.pointCount);
    }
    // The publisher learns of the subscriber's progress a moment after it: the first tries
    // may still be dropped, then every frame goes out again.
    int tries = 0;
    while (m_publisher.Publish("s", frame) != CZmqPointPublisher::ePublished && ++tries < 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_LT(tries, 200) << "frames never flowed again";
    const uint64_t dropped = m_publisher.GetDropped();
    for (int i = 0; i < 3; ++i)
    {
        SZmqTestMessage message;
        EXPECT_TRUE(subscriber.Receive(message, kWaitMs));
        EXPECT_EQ(CZmqPointPublisher::ePublished, m_publisher.Publish("s", frame));
    }
    EXPECT_EQ(dropped, m_publisher.GetDropped());
    frame->Release();
}

TEST_F(ZmqPointPublisherTest, SteadyPublishingAllocatesNothingPerFrame)
{
    Open();
    CZmqTestSubscriber subscriber;
    Join(subscriber);
    std::vector<IKtDetectResult*> frames;
    for (unsigned long long i = 0; i < 8; ++i)
        frames.push_back(Frame(i, Line(1024 + 128 * i)));
    for (IKtDetectResult* frame : frames) // decoded once, as the stream's consumer would have
        m_publisher.Publish("s", frame);
    const std::string topic = "sensor";
    // Each frame is read (into ZeroMQ's own buffers) before the next goes out.
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(CZmqPointPublisher::ePublished, m_publisher.Publish(topic, frames[i % frames.size()]));
        SZmqTestMessage message;
        ASSERT_TRUE(subscriber.Receive(message, kWaitMs));
    }
    long allocations = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const long before = KtTestHeap::Allocations();
        const bool published = m_publisher.Publish(topic, frames[i % frames.size()]) == CZmqPointPublisher::ePublished;
        allocations += KtTestHeap::Allocations() - before;
        ASSERT_TRUE(published);
        SZmqTestMessage message;
        ASSERT_TRUE(subscriber.Receive(message, kWaitMs));
    }
    // Nothing per frame (that would be 1000 or more). ZeroMQ hands a buffer back only some
    // time after its frame was read, so now and then, on a busy machine, one more frame than
    // ever before is in flight and the pool makes one more buffer (three allocations).
    EXPECT_LT(allocations, 50);
    for (IKtDetectResult* frame : frames)
        frame->Release();
}
} // namespace
