/*
 * Runs a mosquitto broker as a child process on a configuration file it writes, and a libmosquitto
 * client that collects what arrives. The broker's constructor finishes that file before _Start
 * launches the program, and Restart reuses it. On the subscriber's side Connect starts the
 * library's network thread, which calls _OnConnect and _OnMessage; these change the shared state
 * under m_mutex and notify m_changed, on which the waiting methods sleep.
 */
#include "MqttTestSupport.h"

#include <mosquitto.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "support/TestFiles.h"

const char* KtTestMosquittoPath()
{
    static const char* const path = "/usr/sbin/mosquitto";
    return access(path, X_OK) == 0 ? path : nullptr;
}

// Each early return leaves m_ready false, so Ready() reports the failure. The object's address in
// the file name keeps brokers that exist at the same time apart.
CTestBroker::CTestBroker(const std::vector<std::string>& addresses, const std::string& user,
                         const std::string& password, const std::string& extra)
    : m_config(TempPath("mosquitto_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".conf"))
{
    if (!KtTestMosquittoPath())
        return;
    std::ofstream config(m_config);
    for (const std::string& address : addresses)
        config << "listener 1883 " << address << "\n";
    if (user.empty())
        config << "allow_anonymous true\n";
    else
    {
        m_passwords = m_config + ".passwords";
        if (RunProgram({"/usr/bin/mosquitto_passwd", "-c", "-b", m_passwords, user, password}).status != 0)
            return;
        config << "allow_anonymous false\npassword_file " << m_passwords << "\n";
    }
    config << extra;
    // Flushes the text before _Start: the stream is still in scope there, and the broker could
    // otherwise read a partial file.
    config.close();
    m_ready = _Start();
}

CTestBroker::~CTestBroker()
{
    m_program.reset();
    std::remove(m_config.c_str());
    if (!m_passwords.empty())
        std::remove(m_passwords.c_str());
}

bool CTestBroker::_Start()
{
    // The new object is built before reset drops the old one, so the count gives each start its
    // own name: _1 first, _2 after a Restart.
    m_program.reset(new CBackground({KtTestMosquittoPath(), "-c", m_config},
                                    "mosquitto_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
                                        std::to_string(++m_starts)));
    return m_program->Running() && m_program->WaitForLog(" running");
}

bool CTestBroker::Restart()
{
    if (!m_program || m_program->Stop(SIGTERM) != 0)
        return false;
    m_ready = _Start();
    return m_ready;
}

void CTestBroker::Pause(bool paused)
{
    if (m_program)
        m_program->Signal(paused ? SIGSTOP : SIGCONT);
}

CTestSubscriber::CTestSubscriber()
{
    mosquitto_lib_init();
    // Without an id the library makes one up, which it allows only for a clean session. The last
    // argument comes back to the static callbacks as self.
    m_client = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(m_client, &CTestSubscriber::_OnMessage);
    mosquitto_connect_callback_set(m_client, &CTestSubscriber::_OnConnect);
    mosquitto_reconnect_delay_set(m_client, 1, 1, false);
}

CTestSubscriber::~CTestSubscriber()
{
    mosquitto_disconnect(m_client);
    // Waits for the network thread to end, which the disconnect before it brings about; only then
    // may the client be destroyed.
    mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
}

bool CTestSubscriber::Connect(const std::string& host, const std::string& filter, const std::string& user,
                              const std::string& password)
{
    // Set before the network thread starts, because _OnConnect reads it there without the mutex.
    m_filter = filter;
    if (!user.empty())
        mosquitto_username_pw_set(m_client, user.c_str(), password.c_str());
    if (mosquitto_connect(m_client, host.c_str(), 1883, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A refused login never sets m_connected, so it shows as false after the full 5 s.
    return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_connected; });
}

bool CTestSubscriber::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    return mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             retain) == MOSQ_ERR_SUCCESS;
}

bool CTestSubscriber::WaitUntil(const std::function<bool(const std::vector<SMqttMessage>&)>& done,
                                std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // done runs with m_mutex held, so it must not call Messages() or On() of this subscriber: the
    // mutex is not recursive and the call would deadlock.
    return m_changed.wait_for(lock, timeout, [&] { return done(m_messages); });
}

std::string CTestSubscriber::WaitFor(const std::string& topic, std::chrono::milliseconds timeout)
{
    std::string payload;
    WaitUntil(
        [&](const std::vector<SMqttMessage>& messages) {
            // Messages that came before the call count too, and the oldest on the topic wins.
            for (const SMqttMessage& message : messages)
                if (message.topic == topic)
                {
                    payload = message.payload;
                    return true;
                }
            return false;
        },
        timeout);
    return payload;
}

std::vector<SMqttMessage> CTestSubscriber::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<SMqttMessage> CTestSubscriber::On(const std::string& topic) const
{
    std::vector<SMqttMessage> found;
    for (const SMqttMessage& message : Messages())
        if (message.topic == topic)
            found.push_back(message);
    return found;
}

void CTestSubscriber::_OnConnect(mosquitto* client, void* self, int code)
{
    CTestSubscriber& subscriber = *static_cast<CTestSubscriber*>(self);
    if (code != 0)
        return;
    // Again after every reconnection: the session is not kept.
    mosquitto_subscribe(client, nullptr, subscriber.m_filter.c_str(), 1);
    // Taken after the subscribe call, so Connect returns only once the subscription request has
    // been handed to the library.
    std::lock_guard<std::mutex> lock(subscriber.m_mutex);
    subscriber.m_connected = true;
    subscriber.m_changed.notify_all();
}

void CTestSubscriber::_OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    CTestSubscriber& subscriber = *static_cast<CTestSubscriber*>(self);
    // The library frees its message when the callback returns, so the content is copied.
    SMqttMessage copy;
    copy.topic = message->topic;
    if (message->payloadlen > 0)
        copy.payload.assign(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    copy.retained = message->retain;
    std::lock_guard<std::mutex> lock(subscriber.m_mutex);
    subscriber.m_messages.push_back(copy);
    subscriber.m_changed.notify_all();
}
