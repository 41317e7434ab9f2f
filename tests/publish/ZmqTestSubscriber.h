// A ZeroMQ subscriber of the point messages, as a consumer on another machine runs one:
// it connects, subscribes and reads whole messages, each wait bounded.
#ifndef KT_TESTS_ZMQ_TEST_SUBSCRIBER_H
#define KT_TESTS_ZMQ_TEST_SUBSCRIBER_H

#include <zmq.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/publish/ZmqPointPublisher.h"

// One message as it arrived.
struct SZmqTestMessage
{
    std::string topic;
    size_t parts = 0;          // frames of the message
    size_t bodyBytes = 0;      // bytes of the second frame
    SZmqPointHeader header{};  // zero when the second frame is shorter than a header
    std::vector<float> points; // x, y, z of each point the body holds past the header

    // True when the message has the documented shape: two frames, the header's magic,
    // version and layout, and exactly the points the header counts.
    bool WellFormed() const
    {
        return parts == 2 && header.magic == kZmqPointMagic && header.version == kZmqPointVersion &&
               header.layout == kZmqLayoutXYZ && header.headerBytes == sizeof(SZmqPointHeader) &&
               bodyBytes == header.headerBytes + header.pointCount * kZmqBytesPerPoint;
    }
};

// Thread safety: one thread.
class CZmqTestSubscriber
{
public:
    // receiveHighWaterMark: messages the subscriber's own queue takes before it stops
    // reading from the connection.
    explicit CZmqTestSubscriber(int receiveHighWaterMark = 100000)
    {
        m_context = zmq_ctx_new();
        m_socket = zmq_socket(m_context, ZMQ_SUB);
        const int linger = 0;
        zmq_setsockopt(m_socket, ZMQ_LINGER, &linger, sizeof linger);
        zmq_setsockopt(m_socket, ZMQ_RCVHWM, &receiveHighWaterMark, sizeof receiveHighWaterMark);
    }
    ~CZmqTestSubscriber()
    {
        zmq_close(m_socket);
        zmq_ctx_term(m_context);
    }
    CZmqTestSubscriber(const CZmqTestSubscriber&) = delete;
    CZmqTestSubscriber& operator=(const CZmqTestSubscriber&) = delete;

    // Subscribes to the topics that begin with prefix (all with "") and connects.
    bool Connect(const std::string& endpoint, const std::string& prefix = "")
    {
        return zmq_setsockopt(m_socket, ZMQ_SUBSCRIBE, prefix.data(), prefix.size()) == 0 &&
               zmq_connect(m_socket, endpoint.c_str()) == 0;
    }

    // Receives one whole message, waiting at most timeoutMs for its first frame; false
    // when none came.
    bool Receive(SZmqTestMessage& message, int timeoutMs)
    {
        zmq_pollitem_t item = {m_socket, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, timeoutMs) <= 0)
            return false;
        message = SZmqTestMessage();
        int more = 1;
        while (more)
        {
            zmq_msg_t part;
            zmq_msg_init(&part);
            if (zmq_msg_recv(&part, m_socket, 0) < 0)
            {
                zmq_msg_close(&part);
                return false;
            }
            const char* data = static_cast<const char*>(zmq_msg_data(&part));
            const size_t size = zmq_msg_size(&part);
            if (message.parts == 0)
                message.topic.assign(data, size);
            else if (message.parts == 1)
                _ReadBody(message, data, size);
            ++message.parts;
            more = zmq_msg_more(&part);
            zmq_msg_close(&part);
        }
        return true;
    }

private:
    static void _ReadBody(SZmqTestMessage& message, const char* data, size_t size)
    {
        message.bodyBytes = size;
        if (size < sizeof(SZmqPointHeader))
            return;
        memcpy(&message.header, data, sizeof(SZmqPointHeader));
        message.points.resize((size - sizeof(SZmqPointHeader)) / sizeof(float));
        if (!message.points.empty())
            memcpy(message.points.data(), data + sizeof(SZmqPointHeader), message.points.size() * sizeof(float));
    }

    void* m_context = nullptr; // owned
    void* m_socket = nullptr;  // owned
};

#endif
