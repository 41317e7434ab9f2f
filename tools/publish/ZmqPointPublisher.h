// Publishes every laser frame's points on a ZeroMQ PUB socket, one multipart message per
// frame: the sensor's topic, then one frame holding a fixed little-endian header followed
// by the points as x, y, z float triples (docs/publish-zeromq.md). The points are written
// once, into a pooled buffer that ZeroMQ sends without copying and hands back when done.
// Publishing never waits: when a subscriber is a whole high-water mark behind, the frame
// is dropped and counted.
#ifndef PUBLISH_ZMQ_POINT_PUBLISHER_H
#define PUBLISH_ZMQ_POINT_PUBLISHER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KtDetectResult.h"

// The header that starts the second frame of every message. Version 1; little-endian.
struct SZmqPointHeader
{
    uint32_t magic;          // kZmqPointMagic: the bytes "KTZP"
    uint16_t version;        // kZmqPointVersion
    uint16_t layout;         // kZmqLayoutXYZ
    uint32_t pointCount;     // points that follow the header
    uint32_t headerBytes;    // where the points begin (sizeof(SZmqPointHeader) in version 1)
    uint64_t frameIndex;     // the result's GetFrameIndex()
    uint64_t sensorTime;     // the result's GetTimeStamp(), microseconds of the sensor's clock
    uint64_t hostTime;       // when the frame arrived, nanoseconds of the publishing host's
                             // monotonic clock (0 when unknown)
};
static_assert(sizeof(SZmqPointHeader) == 40, "the header is part of the message format");

constexpr uint32_t kZmqPointMagic = 0x505A544B; // "KTZP" read as a little-endian word
constexpr uint16_t kZmqPointVersion = 1;
// x, y, z in millimetres as three 32-bit floats per point, 12 bytes.
constexpr uint16_t kZmqLayoutXYZ = 1;
constexpr size_t kZmqBytesPerPoint = 3 * sizeof(float);
// The send high-water mark when none is given: frames that may wait for one subscriber.
constexpr int kZmqDefaultHighWaterMark = 1000;

// Thread safety: Publish and the counters from any thread at once (sends are serialised
// by a lock held for the two frames only); Open and Close from one owning thread, not
// while Publish runs.
class CZmqPointPublisher
{
public:
    enum EOutcome
    {
        ePublished,   // handed to ZeroMQ for every subscriber
        eDropped,     // a subscriber's queue was full, or the socket refused it: counted
        eNotPublished // no open socket, or not a laser result: not counted
    };

    CZmqPointPublisher();
    ~CZmqPointPublisher();
    CZmqPointPublisher(const CZmqPointPublisher&) = delete;
    CZmqPointPublisher& operator=(const CZmqPointPublisher&) = delete;

    // Binds a PUB socket to endpoint ("tcp://*:5556", "ipc://points.sock") with the
    // given send high-water mark (at least 1). False with error set when the endpoint
    // cannot be bound; the publisher then stays closed.
    bool Open(const std::string& endpoint, int highWaterMark, std::string& error);
    // The endpoint actually bound (a wildcard port resolved); empty when closed.
    std::string GetBoundEndpoint() const;

    // Sends the points of a laser result (the reference stays with the caller) under
    // topic, decoding them first if the result has not been decoded yet. Never waits.
    EOutcome Publish(const std::string& topic, IKtDetectResult* result);

    // Unbinds and discards what is still queued. Also done by the destructor.
    void Close();

    uint64_t GetPublished() const { return m_published; }
    uint64_t GetDropped() const { return m_dropped; }

private:
    class CBufferPool;

    void* m_context = nullptr;           // the ZeroMQ context, owned
    void* m_socket = nullptr;            // the PUB socket, owned
    std::mutex m_sendLock;               // guards sends on m_socket
    std::unique_ptr<CBufferPool> m_pool; // outlives every message: Close ends the context first
    std::string m_boundEndpoint;
    std::atomic<uint64_t> m_published{0};
    std::atomic<uint64_t> m_dropped{0};
};

#endif
