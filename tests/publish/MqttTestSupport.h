// A mosquitto broker run by a test, and a subscriber that keeps every message it gets.
// Both belong to the network namespace of the thread that makes them.
#ifndef KT_TESTS_PUBLISH_MQTT_TEST_SUPPORT_H
#define KT_TESTS_PUBLISH_MQTT_TEST_SUPPORT_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/TestPrograms.h"

struct mosquitto;

// Path of Debian's broker, or null when it is not installed.
const char* KtTestMosquittoPath();

// Skips the running test, with the reason, when the broker is not installed.
#define KT_SKIP_WITHOUT_BROKER()                                                                   \
    do                                                                                             \
    {                                                                                              \
        if (!KtTestMosquittoPath())                                                                \
            GTEST_SKIP() << "needs Debian's mosquitto broker (scripts/install-deps.sh installs it)"; \
    } while (0)

// The broker on port 1883 of the given addresses, with anonymous clients, or only the
// user of a password file made with mosquitto_passwd when user is not empty; extra is
// added to its configuration (more listeners, for instance).
class CTestBroker
{
public:
    CTestBroker(const std::vector<std::string>& addresses, const std::string& user = "",
                const std::string& password = "", const std::string& extra = "");
    ~CTestBroker();
    // Whether it runs and listens.
    bool Ready() const { return m_ready; }
    // Stops it and starts it again with the same settings (retained messages are lost).
    bool Restart();
    // Stops the broker's process where it is (it reads nothing, its connections stay open),
    // or lets it go on.
    void Pause(bool paused);
    std::string Log() const { return m_program ? m_program->Log() : ""; }

private:
    bool _Start();

    std::string m_config;
    std::string m_passwords;
    std::unique_ptr<CBackground> m_program;
    unsigned int m_starts = 0;
    bool m_ready = false;
};

struct SMqttMessage
{
    std::string topic;
    std::string payload;
    bool retained = false;
};

// Thread safety: every operation from any thread.
class CTestSubscriber
{
public:
    CTestSubscriber();
    ~CTestSubscriber();
    // Connects (waiting up to 5 s) and subscribes to filter; false when that fails.
    bool Connect(const std::string& host, const std::string& filter, const std::string& user = "",
                 const std::string& password = "");
    // Publishes one message (quality 1), kept by the broker when retain is set.
    bool Publish(const std::string& topic, const std::string& payload, bool retain = false);
    // Waits up to timeout until done holds for the messages so far; true when it does.
    bool WaitUntil(const std::function<bool(const std::vector<SMqttMessage>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until a message on topic arrives; its payload, or empty after timeout.
    std::string WaitFor(const std::string& topic, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<SMqttMessage> Messages() const;
    // The messages on topic.
    std::vector<SMqttMessage> On(const std::string& topic) const;

private:
    static void _OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    static void _OnConnect(mosquitto*, void* self, int code);

    mosquitto* m_client = nullptr; // owned
    std::string m_filter;
    mutable std::mutex m_mutex;    // guards m_messages, m_connected
    std::condition_variable m_changed;
    std::vector<SMqttMessage> m_messages;
    bool m_connected = false;
};

#endif
