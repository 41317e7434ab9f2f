#include "tools/publish/ZmqPointPublisher.h"

#include <zmq.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "KtLaserResult.h"
#include "KtStreamStats.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the header and the points are written in host order");
static_assert(sizeof(SZmqPointHeader) % sizeof(float) == 0, "the points follow the header aligned");

// Buffers of whole frames that ZeroMQ hands back once every subscriber's copy is sent.
// After the first frames it only recycles: a buffer grows only when a frame is larger than
// any before, and new buffers are made only while more frames are queued than ever before.
// Thread safety: Take on the publishing threads, Give on ZeroMQ's threads, at once.
class CZmqPointPublisher::CBufferPool
{
public:
    struct SBuffer
    {
        CBufferPool* pool;             // not owned: the pool that made it
        std::unique_ptr<float[]> data; // floats, so that the points are aligned
        size_t capacity = 0;           // bytes
        // Set once the frame is written, cleared when ZeroMQ hands the buffer back: the
        // hand-over through ZeroMQ's own queues, which the thread sanitizer does not see,
        // is then ordered by this flag as well.
        std::atomic<bool> inMessage{false};
    };

    // A buffer of at least bytes bytes, owned by the pool; Give returns it.
    SBuffer* Take(size_t bytes)
    {
        SBuffer* buffer = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_free.empty())
            {
                buffer = m_free.back();
                m_free.pop_back();
            }
            else
            {
                m_buffers.emplace_back(new SBuffer{this, nullptr, 0});
                buffer = m_buffers.back().get();
                m_free.reserve(m_buffers.size());
            }
        }
        if (buffer->capacity < bytes)
        {
            // As large as the largest frame so far, in whole pages: frames whose point count
            // varies do not grow the buffers again and again.
            size_t largest = m_largest.load(std::memory_order_relaxed);
            while (largest < bytes && !m_largest.compare_exchange_weak(largest, bytes, std::memory_order_relaxed))
            {
            }
            const size_t wanted = std::max(largest, bytes);
            const size_t capacity = (wanted + kGrowStep - 1) / kGrowStep * kGrowStep;
            buffer->data.reset(new float[capacity / sizeof(float)]);
            buffer->capacity = capacity;
        }
        return buffer;
    }

    void Give(SBuffer* buffer)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_free.push_back(buffer); // never reallocates: reserved for every buffer made
    }

    // ZeroMQ's free function: hint is the buffer.
    static void Release(void* data, void* hint)
    {
        (void)data;
        SBuffer* buffer = static_cast<SBuffer*>(hint);
        buffer->inMessage.exchange(false, std::memory_order_acquire);
        buffer->pool->Give(buffer);
    }

private:
    static constexpr size_t kGrowStep = 4096;

    std::atomic<size_t> m_largest{0};              // bytes of the largest frame so far
    std::mutex m_lock;                             // guards m_free and m_buffers
    std::vector<SBuffer*> m_free;                  // not owned: buffers not in a message
    std::vector<std::unique_ptr<SBuffer>> m_buffers; // every buffer made
};

CZmqPointPublisher::CZmqPointPublisher() : m_pool(new CBufferPool) {}

CZmqPointPublisher::~CZmqPointPublisher()
{
    Close();
}

bool CZmqPointPublisher::Open(const std::string& endpoint, int highWaterMark, std::string& error)
{
    Close();
    if (highWaterMark < 1)
    {
        error = "the ZeroMQ high-water mark must be at least 1";
        return false;
    }
    m_context = zmq_ctx_new();
    if (m_context)
        m_socket = zmq_socket(m_context, ZMQ_PUB);
    if (!m_socket)
    {
        error = std::string("cannot create a ZeroMQ socket: ") + zmq_strerror(zmq_errno());
        Close();
        return false;
    }
    // Without NODROP a full queue silently loses the frame; with it the send fails at once
    // (DONTWAIT), so the drop is seen and counted. Nothing is kept after Close.
    const int noDrop = 1;
    const int linger = 0;
    if (zmq_setsockopt(m_socket, ZMQ_XPUB_NODROP, &noDrop, sizeof noDrop) != 0 ||
        zmq_setsockopt(m_socket, ZMQ_SNDHWM, &highWaterMark, sizeof highWaterMark) != 0 ||
        zmq_setsockopt(m_socket, ZMQ_LINGER, &linger, sizeof linger) != 0 || zmq_bind(m_socket, endpoint.c_str()) != 0)
    {
        error = "cannot publish on " + endpoint + ": " + zmq_strerror(zmq_errno());
        Close();
        return false;
    }
    char bound[256] = {};
    size_t length = sizeof bound;
    if (zmq_getsockopt(m_socket, ZMQ_LAST_ENDPOINT, bound, &length) == 0)
        m_boundEndpoint = bound;
    return true;
}

std::string CZmqPointPublisher::GetBoundEndpoint() const
{
    return m_boundEndpoint;
}

CZmqPointPublisher::EOutcome CZmqPointPublisher::Publish(const std::string& topic, IKtDetectResult* result)
{
    if (!m_socket || !result || result->GetType() != eDetectLaser)
        return eNotPublished;
    int count = 0;
    const SKtNL3DPosition* points = static_cast<IKtDetectLaserResult*>(result)->Get3DResult(eData3DPosition, count);
    if (!points || count < 0)
        count = 0;

    SZmqPointHeader header = {};
    header.magic = kZmqPointMagic;
    header.version = kZmqPointVersion;
    header.layout = kZmqLayoutXYZ;
    header.pointCount = static_cast<uint32_t>(count);
    header.headerBytes = sizeof(SZmqPointHeader);
    header.frameIndex = result->GetFrameIndex();
    header.sensorTime = result->GetTimeStamp();
    unsigned long long hostTime = 0;
    if (KtGetResultHostTime(result, &hostTime) == 0)
        header.hostTime = hostTime;

    const size_t bytes = sizeof(SZmqPointHeader) + static_cast<size_t>(count) * kZmqBytesPerPoint;
    CBufferPool::SBuffer* buffer = m_pool->Take(bytes);
    memcpy(buffer->data.get(), &header, sizeof header);
    float* out = buffer->data.get() + sizeof(SZmqPointHeader) / sizeof(float);
    for (int i = 0; i < count; ++i, out += 3)
    {
        out[0] = static_cast<float>(points[i].point.x);
        out[1] = static_cast<float>(points[i].point.y);
        out[2] = static_cast<float>(points[i].point.z);
    }

    buffer->inMessage.store(true, std::memory_order_release);
    zmq_msg_t message;
    if (zmq_msg_init_data(&message, buffer->data.get(), bytes, &CBufferPool::Release, buffer) != 0)
    {
        m_pool->Give(buffer);
        ++m_dropped;
        return eDropped;
    }
    bool sent = false;
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        // The queues are full or not for the whole message: the high-water mark counts
        // whole messages, so once the topic is accepted the points are too.
        sent = zmq_send(m_socket, topic.data(), topic.size(), ZMQ_SNDMORE | ZMQ_DONTWAIT) ==
                   static_cast<int>(topic.size()) &&
               zmq_msg_send(&message, m_socket, ZMQ_DONTWAIT) >= 0;
    }
    if (!sent)
    {
        zmq_msg_close(&message); // gives the buffer back
        ++m_dropped;
        return eDropped;
    }
    ++m_published;
    return ePublished;
}

void CZmqPointPublisher::Close()
{
    if (m_socket)
        zmq_close(m_socket);
    m_socket = nullptr;
    // Ends once every queued message is discarded, so the pool has all its buffers back.
    if (m_context)
        zmq_ctx_term(m_context);
    m_context = nullptr;
    m_boundEndpoint.clear();
}
