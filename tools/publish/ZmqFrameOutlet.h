// The outlet of tavix publish that sends every laser frame's points over ZeroMQ, and adds
// each sensor's ZeroMQ counters to its health message.
#ifndef PUBLISH_ZMQ_FRAME_OUTLET_H
#define PUBLISH_ZMQ_FRAME_OUTLET_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/publish/FrameOutlet.h"
#include "tools/publish/ZmqPointPublisher.h"

// Thread safety: the outlet operations from the sessions' threads at once; Open, Close and
// the totals from the owning thread.
class CZmqFrameOutlet : public IFrameOutlet
{
public:
    // Binds the publisher's socket; false with error set when it cannot.
    bool Open(const std::string& endpoint, int highWaterMark, std::string& error)
    {
        return m_publisher.Open(endpoint, highWaterMark, error);
    }
    void Close() { m_publisher.Close(); }

    // The points of result go out under the sensor's id.
    void OnLaserFrame(const std::string& sensor, IKtDetectLaserResult* result, const SKtNL3DPosition* points,
                      int count, uint64_t hostTime) override;
    // "zmq_published" and "zmq_dropped": the sensor's frames sent and dropped so far.
    void AddHealthFields(const std::string& sensor, std::vector<SHealthField>& fields) override;

    const CZmqPointPublisher& GetPublisher() const { return m_publisher; }

private:
    struct SCounters
    {
        uint64_t published = 0;
        uint64_t dropped = 0;
    };

    CZmqPointPublisher m_publisher;
    std::mutex m_countersLock;                  // guards m_counters
    std::map<std::string, SCounters> m_counters; // by sensor id; a node is made at a sensor's first frame
};

#endif
