// One connection to an MQTT broker over libmosquitto, run by libmosquitto's own network
// thread: it connects in the background, reconnects after a loss with a bounded
// exponential backoff, and reports each loss and each return on stderr.
#ifndef PUBLISH_MQTT_CLIENT_H
#define PUBLISH_MQTT_CLIENT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

struct mosquitto;
struct mosquitto_message;

// Where and how to reach the broker. The password is never printed.
struct SMqttSettings
{
    std::string host;
    int port = 0;             // 0: 1883, or 8883 with TLS
    std::string clientId;     // empty: made from the host name and process id
    std::string username;     // empty: no login
    std::string password;
    std::string caFile;       // set: TLS, the broker checked against these certificates
    std::string certFile;     // with keyFile: this client's certificate
    std::string keyFile;
    int keepAliveSeconds = 30;
    int retryMinSeconds = 1;  // first delay before a reconnection
    int retryMaxSeconds = 30; // longest delay
    // Quality 0 messages handed to the client and not yet written to the socket: more are
    // dropped and counted, so that a broker that reads slowly cannot take all memory.
    int64_t maxQueuedQos0 = 50000;
};

// Thread safety: Publish and Subscribe from any thread. The callbacks run on the network
// thread, one at a time, with no lock of this class held.
class CMqttClient
{
public:
    // retained: the broker kept the message and hands it to every new subscriber.
    using MessageHandler =
        std::function<void(const std::string& topic, const void* payload, size_t length, bool retained)>;
    using ConnectHandler = std::function<void()>;

    CMqttClient();
    ~CMqttClient();
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    // Called for each message of a subscribed topic, and after each successful connection
    // (the first and every return), when subscriptions must be made again. Set before Start.
    void SetHandlers(MessageHandler onMessage, ConnectHandler onConnect);

    // Sets up the connection and starts the network thread, which keeps connecting until
    // Stop. False with error set when the settings are refused (a TLS file that cannot be
    // read, for instance); a broker that is not there yet is no failure.
    bool Start(const SMqttSettings& settings, std::string& error);
    // Waits until outgoing messages of quality 1 are acknowledged (up to timeout), then
    // disconnects and ends the network thread.
    void Stop(std::chrono::milliseconds timeout);

    // Queues a message; false when it cannot be sent now (no connection for quality 0).
    bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    // Subscribes to one topic filter with quality 1; false when it cannot be sent now.
    bool Subscribe(const std::string& topic);

    bool IsConnected() const { return m_connected; }
    // Connections made since Start (1 after the first).
    uint64_t GetConnections() const { return m_connections; }
    // Messages refused by Publish since Start (no connection, or too many waiting).
    uint64_t GetPublishFailures() const { return m_publishFailures; }

private:
    static void _OnConnect(mosquitto* client, void* self, int code);
    static void _OnDisconnect(mosquitto* client, void* self, int code);
    static void _OnPublish(mosquitto* client, void* self, int messageId);
    static void _OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void _OnLog(mosquitto* client, void* self, int level, const char* text);
    // Tells a failed attempt on stderr once, until another cause or a connection.
    void _TellFailure(const std::string& line);

    mosquitto* m_client = nullptr; // owned; destroyed in the destructor
    std::string m_broker;          // "host:port", for the lines on stderr
    MessageHandler m_onMessage;
    ConnectHandler m_onConnect;
    std::atomic<bool> m_connected{false};
    std::atomic<uint64_t> m_connections{0};
    std::atomic<uint64_t> m_publishFailures{0};
    int64_t m_maxQueuedQos0 = 0;
    std::atomic<int64_t> m_queuedQos0{0}; // quality 0 messages not yet written
    std::string m_lastFailure; // the last failed attempt as told; network thread only
    bool m_started = false;
    std::mutex m_unackedMutex; // guards m_unacked
    std::condition_variable m_acked;
    std::set<int> m_unacked;   // message ids of quality 1 sent and not yet acknowledged
};

#endif
