/*
 * Ties the MQTT connection to the sensor sessions. Start brings up the client before the sessions,
 * which receive it as a plain pointer; Stop goes the other way round. The client's handlers reach
 * sessions only through m_directory, whose lock keeps a session from being destroyed under a
 * running task, so m_sessions itself needs no lock.
 */
#include "tools/publish/Publisher.h"

#include "tools/publish/PublishMessages.h"

namespace
{
// How long the "offline" states may take to reach the broker at the end.
constexpr std::chrono::milliseconds kFlushTimeout{3000};
} // namespace

CPublisher::~CPublisher()
{
    Stop();
}

bool CPublisher::Start(const SPublishConfig& config, const std::vector<SSensorPublishOptions>& sensors,
                       std::string& error)
{
    m_prefix = config.topicPrefix;
    if (config.mqtt)
    {
        // The handlers are set before the client starts, so the first connection is not missed. If
        // it comes before a session is listed, nothing is lost: each session publishes by itself
        // once its sensor is reached.
        m_mqtt.reset(new CMqttClient);
        m_mqtt->SetHandlers(
            [this](const std::string& topic, const void* payload, size_t length, bool retained) {
                _OnMessage(topic, payload, length, retained);
            },
            [this] { _OnConnect(); });
        if (!m_mqtt->Start(config.broker, error))
            return false;
    }
    for (const SSensorPublishOptions& options : sensors)
        m_sessions.emplace_back(new CSensorPublisher(options, m_mqtt.get(), m_directory, m_outlets));
    for (const auto& session : m_sessions)
        session->Start();
    return true;
}

void CPublisher::Stop()
{
    // All sessions are asked to end before the first is waited for, so they close side by side.
    for (const auto& session : m_sessions)
        session->Stop();
    for (const auto& session : m_sessions)
        session->Join();
    if (m_mqtt)
        m_mqtt->Stop(kFlushTimeout);
    // The sessions go before the client, whose pointer they hold.
    m_sessions.clear();
    m_mqtt.reset();
}

void CPublisher::_OnConnect()
{
    m_directory.ForEach([](CSensorPublisher& session) { session.Republish(); });
}

void CPublisher::_OnMessage(const std::string& topic, const void* payload, size_t length, bool retained)
{
    // <prefix>/<sensor>/set/<name>, the only topics subscribed to.
    const std::string head = m_prefix + "/";
    const std::string middle = std::string("/") + kSetTopic + "/";
    // With the prefix "tavix", "tavix/A1/set/gain" gives at = 8, the sensor "A1" and the name
    // "gain".
    const size_t at = topic.compare(0, head.size(), head) == 0 ? topic.find(middle, head.size()) : std::string::npos;
    if (at == std::string::npos)
    {
        ++m_ignored;
        return;
    }
    const std::string sensor = topic.substr(head.size(), at - head.size());
    const std::string name = topic.substr(at + middle.size());
    const std::string value = length ? std::string(static_cast<const char*>(payload), length) : std::string();
    const bool found = m_directory.With(sensor, [&](CSensorPublisher& session) {
        // A kept change would be applied again at every start of the publisher.
        if (retained && session.Allows(name))
            session.RefuseSet(name, value, "retained set messages are not applied");
        else if (session.Allows(name))
            session.RequestSet(name, value);
        else
        {
            session.RefuseNotAllowed(name, value);
            ++m_ignored;
        }
    });
    if (!found)
        ++m_ignored;
}
