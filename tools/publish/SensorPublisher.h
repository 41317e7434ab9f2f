// The session of one sensor in tavix publish: on its own thread it opens the device
// (again, with a backoff, while the sensor cannot be reached), streams with the device's
// stream recovery on, takes every result and publishes the sensor's description, state,
// events, health (every second) and frame summaries, and applies parameter changes that
// come in over MQTT between two results.
#ifndef PUBLISH_SENSOR_PUBLISHER_H
#define PUBLISH_SENSOR_PUBLISHER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/SensorSession.h"
#include "tools/publish/FrameOutlet.h"
#include "tools/publish/PublishMessages.h"

class CMqttClient;
class CSensorDirectory;
class CSessionNotify;

struct SSensorPublishOptions
{
    SSessionOptions session;
    unsigned int detectType = eDetectLaser;
    unsigned long long summaryEvery = 1;  // one laser summary per this many frames
    std::string topicPrefix = "tavix";
    std::vector<std::string> allowSet;    // writable parameter names that may be set over MQTT
    std::chrono::milliseconds retryMin{500};   // first delay before opening the sensor again
    std::chrono::milliseconds retryMax{10000}; // longest delay
};

// Thread safety: Start, Stop and Join from the thread that owns the session; RequestSet,
// Republish and the getters from any thread.
class CSensorPublisher
{
public:
    // mqtt (null: no MQTT), directory and outlets are not owned and must outlive the session.
    CSensorPublisher(const SSensorPublishOptions& options, CMqttClient* mqtt, CSensorDirectory& directory,
                     std::vector<IFrameOutlet*> outlets);
    ~CSensorPublisher();
    CSensorPublisher(const CSensorPublisher&) = delete;
    CSensorPublisher& operator=(const CSensorPublisher&) = delete;

    void Start();
    // Asks the session to end: it stops the stream, publishes the "offline" state and
    // closes the device on its thread. Join waits for that.
    void Stop();
    void Join();

    // Queues a change of parameter name (one of the allowed ones) to value; the session
    // applies it between two results and publishes the outcome on the reply topic.
    void RequestSet(const std::string& name, const std::string& value);
    // Publishes on the reply topic that the change of name to value was refused, and why.
    void RefuseSet(const std::string& name, const std::string& value, const std::string& reason);
    // Answers a change of a name not allowed with "not allowed" on its reply topic, at most
    // a few times a second (the rest only counted); never applies it.
    void RefuseNotAllowed(const std::string& name, const std::string& value);
    // Whether name may be set over MQTT.
    bool Allows(const std::string& name) const;
    // Publishes the retained description and state again and subscribes to the set
    // topics (set/+) again: after every connection to the broker.
    void Republish();

    // Called by the device's notification (receive thread): publishes the state or event.
    void OnDeviceStatus(EKtDeviceWorkStatus status);

    // The id in the sensor's topics; empty until the sensor was first reached.
    std::string GetId() const;
    const std::string& GetAddress() const { return m_options.session.address; }

private:
    struct SSetRequest
    {
        std::string name;
        std::string value;
    };

    void _Run();
    bool _Connect();
    void _Stream();
    void _Disconnect();
    void _OnResult(IKtDetectResult* result);
    void _PublishSummary(const std::string& payload);
    void _PublishHealth();
    void _ApplySetRequests();
    void _ApplySet(const SSetRequest& request);
    void _PublishRefusal(const std::string& name, const std::string& value, const std::string& reason);
    void _SetState(const char* state, const std::string& detail);
    void _Publish(const char* kind, const std::string& payload, int qos, bool retain);
    // Waits up to delay or until Stop; true when stopping.
    bool _Sleep(std::chrono::milliseconds delay);

    const SSensorPublishOptions m_options;
    CMqttClient* const m_mqtt;                   // not owned; null without MQTT
    CSensorDirectory& m_directory;               // not owned
    const std::vector<IFrameOutlet*> m_outlets;  // not owned
    std::unique_ptr<CSensorSession> m_session;   // the open device; session thread only
    CSessionNotify* m_notify = nullptr;          // one reference held while the device is open
    std::string m_sessionId;                     // m_id as the session thread keeps it
    std::string m_summaryTopic;                  // session thread only
    uint64_t m_laserFrames = 0;                  // laser results taken; session thread only
    std::chrono::steady_clock::time_point m_nextHealth;

    mutable std::mutex m_mutex;      // guards the members below, up to m_thread
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::string m_id;
    std::string m_description;       // the retained description message, once reached
    std::string m_state = "connecting";
    std::string m_stateDetail;
    std::deque<SSetRequest> m_setRequests;
    double m_refusalTokens = 20.0;   // "not allowed" answers that may go now
    std::chrono::steady_clock::time_point m_refusalTime; // when m_refusalTokens was last filled
    std::thread m_thread;

    std::atomic<uint64_t> m_summariesPublished{0};
    std::atomic<uint64_t> m_setApplied{0};
    std::atomic<uint64_t> m_setFailed{0};
    std::atomic<uint64_t> m_ignored{0};
    std::atomic<uint64_t> m_events{0};
};

#endif
