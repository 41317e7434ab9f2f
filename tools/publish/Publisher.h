// tavix publish as a whole: the MQTT connection, one session per sensor, and the routing
// of the parameter changes that come in over MQTT to their sessions.
#ifndef PUBLISH_PUBLISHER_H
#define PUBLISH_PUBLISHER_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tools/publish/FrameOutlet.h"
#include "tools/publish/MqttClient.h"
#include "tools/publish/PublishConfig.h"
#include "tools/publish/SensorDirectory.h"
#include "tools/publish/SensorPublisher.h"

// Thread safety: Start and Stop from one thread.
class CPublisher
{
public:
    CPublisher() = default;
    ~CPublisher();
    CPublisher(const CPublisher&) = delete;
    CPublisher& operator=(const CPublisher&) = delete;

    // Adds an outlet (not owned; it must outlive the publisher) that sees every laser
    // result of every sensor. Before Start.
    void AddOutlet(IFrameOutlet* outlet) { m_outlets.push_back(outlet); }

    // Connects to the broker (when config names one) and starts one session per sensor of
    // sensors, each with the options of sensor (its address and detect type set per
    // sensor). False with error set when the broker settings are refused.
    bool Start(const SPublishConfig& config, const std::vector<SSensorPublishOptions>& sensors, std::string& error);
    // Ends every session (each publishes its "offline" state), then the MQTT connection.
    void Stop();

    // Messages that came in on a topic not accepted (unknown sensor, parameter not allowed).
    uint64_t GetIgnored() const { return m_ignored; }

private:
    void _OnMessage(const std::string& topic, const void* payload, size_t length, bool retained);
    void _OnConnect();

    std::string m_prefix;
    std::unique_ptr<CMqttClient> m_mqtt; // null without MQTT
    CSensorDirectory m_directory;
    std::vector<IFrameOutlet*> m_outlets;                    // not owned
    std::vector<std::unique_ptr<CSensorPublisher>> m_sessions;
    std::atomic<uint64_t> m_ignored{0};
};

#endif
