/*
 * Passes each laser frame to the ZeroMQ publisher and tallies the outcome per sensor under one
 * lock, for the health message to read from the same map.
 */
#include "tools/publish/ZmqFrameOutlet.h"

void CZmqFrameOutlet::OnLaserFrame(const std::string& sensor, IKtDetectLaserResult* result,
                                   const SKtNL3DPosition* points, int count, uint64_t hostTime)
{
    // The publisher reads the same decoded points and host time from the result itself.
    (void)points;
    (void)count;
    (void)hostTime;
    const CZmqPointPublisher::EOutcome outcome = m_publisher.Publish(sensor, result);
    if (outcome == CZmqPointPublisher::eNotPublished)
        return;
    // Taken only after Publish has returned, so a send does not hold up another sensor's count or
    // a health query.
    std::lock_guard<std::mutex> guard(m_countersLock);
    SCounters& counters = m_counters[sensor];
    ++(outcome == CZmqPointPublisher::ePublished ? counters.published : counters.dropped);
}

void CZmqFrameOutlet::AddHealthFields(const std::string& sensor, std::vector<SHealthField>& fields)
{
    SCounters counters;
    {
        std::lock_guard<std::mutex> guard(m_countersLock);
        // find rather than operator[]: asking about a sensor without counted frames gives zeros
        // and makes no entry.
        auto found = m_counters.find(sensor);
        if (found != m_counters.end())
            counters = found->second;
    }
    fields.push_back({"zmq_published", counters.published});
    fields.push_back({"zmq_dropped", counters.dropped});
}
