/*
 * Wraps one libmosquitto client whose network thread calls the static _On functions, with this
 * object as their self pointer. Start configures the client and then lets the thread run. Publish
 * notes what is outstanding, quality 0 as a count and higher qualities by message id, and the
 * callbacks for a written or acknowledged message and for a lost connection settle those notes.
 * Stop waits on the ids before it ends the thread. The handlers are read without a lock, which is
 * why they must be in place before Start.
 */
#include "tools/publish/MqttClient.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace
{
// libmosquitto is set up once per process and never torn down while a client may live.
void InitialiseLibrary()
{
    // Clients constructed at the same time on several threads all wait here until the one
    // initialisation is done.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string DefaultClientId()
{
    char host[64] = {};
    // The last byte is held back, so the zero-filled array still ends the text when a long host
    // name is cut.
    gethostname(host, sizeof host - 1);
    // A broker drops an existing connection when another client arrives with the same id; the
    // process id keeps two publishers on one host apart.
    return "tavix-publish-" + std::string(host) + "-" + std::to_string(getpid());
}
} // namespace

CMqttClient::CMqttClient()
{
    InitialiseLibrary();
}

CMqttClient::~CMqttClient()
{
    // No wait for acknowledgements here, but the network thread must have ended before the client
    // is destroyed, since its callbacks use this object. After a failed Start there is no thread
    // to stop, yet the client may exist and is still destroyed.
    Stop(std::chrono::milliseconds(0));
    if (m_client)
        mosquitto_destroy(m_client);
}

void CMqttClient::SetHandlers(MessageHandler onMessage, ConnectHandler onConnect)
{
    m_onMessage = std::move(onMessage);
    m_onConnect = std::move(onConnect);
}

bool CMqttClient::Start(const SMqttSettings& settings, std::string& error)
{
    const bool tls = !settings.caFile.empty();
    // A given port wins. With port 0, a CA file leads to 8883 and no CA file to 1883.
    const int port = settings.port ? settings.port : tls ? 8883 : 1883;
    m_broker = settings.host + ":" + std::to_string(port);
    const std::string clientId = settings.clientId.empty() ? DefaultClientId() : settings.clientId;
    m_maxQueuedQos0 = settings.maxQueuedQos0;
    // The true asks for a clean session: the broker forgets the subscriptions when the connection
    // ends, so they must be made again from the connect handler. The last argument is what the
    // callbacks get back as self.
    m_client = mosquitto_new(clientId.c_str(), true, this);
    if (!m_client)
    {
        error = "cannot create the MQTT client";
        return false;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    int result = MOSQ_ERR_SUCCESS;
    // The login and TLS steps share one result: a refused login skips the TLS step, and the check
    // after both reports whichever failed.
    if (!settings.username.empty())
        result = mosquitto_username_pw_set(m_client, settings.username.c_str(),
                                           settings.password.empty() ? nullptr : settings.password.c_str());
    if (result == MOSQ_ERR_SUCCESS && tls)
        result = mosquitto_tls_set(m_client, settings.caFile.c_str(), nullptr,
                                   settings.certFile.empty() ? nullptr : settings.certFile.c_str(),
                                   settings.keyFile.empty() ? nullptr : settings.keyFile.c_str(), nullptr);
    if (result != MOSQ_ERR_SUCCESS)
    {
        error = std::string("the MQTT client refuses its settings: ") + mosquitto_strerror(result);
        return false;
    }
    // The last argument makes the delay grow from attempt to attempt, up to retryMaxSeconds.
    mosquitto_reconnect_delay_set(m_client, static_cast<unsigned int>(settings.retryMinSeconds),
                                  static_cast<unsigned int>(settings.retryMaxSeconds), true);
    // Set before the network thread starts, so that no event can arrive without its callback.
    mosquitto_connect_callback_set(m_client, &CMqttClient::_OnConnect);
    mosquitto_disconnect_callback_set(m_client, &CMqttClient::_OnDisconnect);
    mosquitto_publish_callback_set(m_client, &CMqttClient::_OnPublish);
    mosquitto_message_callback_set(m_client, &CMqttClient::_OnMessage);
    mosquitto_log_callback_set(m_client, &CMqttClient::_OnLog);
    // A broker that is not there yet is retried by the network thread like a lost one.
    result = mosquitto_connect_async(m_client, settings.host.c_str(), port, settings.keepAliveSeconds);
    // An invalid argument would fail again on every retry, so it ends Start; other results are
    // told and left to the network thread.
    if (result == MOSQ_ERR_INVAL)
    {
        error = "the MQTT broker address " + m_broker + " is not valid";
        return false;
    }
    if (result != MOSQ_ERR_SUCCESS)
        std::fprintf(stderr, "tavix: cannot reach the MQTT broker at %s yet (%s); retrying\n", m_broker.c_str(),
                     result == MOSQ_ERR_ERRNO ? "connection refused or unreachable" : mosquitto_strerror(result));
    result = mosquitto_loop_start(m_client);
    if (result != MOSQ_ERR_SUCCESS)
    {
        error = std::string("cannot start the MQTT client: ") + mosquitto_strerror(result);
        return false;
    }
    // Set last, so that after a Start that failed Stop has nothing to wait for or to end.
    m_started = true;
    return true;
}

void CMqttClient::Stop(std::chrono::milliseconds timeout)
{
    // Also lets the destructor call Stop again after an explicit Stop.
    if (!m_started)
        return;
    {
        std::unique_lock<std::mutex> lock(m_unackedMutex);
        // The wait releases the mutex, so _OnPublish can remove ids meanwhile. It ends early when
        // the connection is gone, because no acknowledgement can come then. A timeout of 0 checks
        // once and goes on.
        m_acked.wait_for(lock, timeout, [this] { return m_unacked.empty() || !m_connected; });
    }
    // The disconnect has to come first: without force, mosquitto_loop_stop waits for the network
    // thread to end, and the thread ends because of the disconnect.
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, false);
    m_started = false;
    m_connected = false;
}

bool CMqttClient::Publish(const std::string& topic, const std::string& payload, int qos, bool retain)
{
    int result = MOSQ_ERR_SUCCESS;
    if (qos == 0)
    {
        // At the limit the message is not handed to the library at all; with the default of 50000
        // waiting, the next one is refused and counted as a failure below.
        if (m_queuedQos0.load(std::memory_order_relaxed) >= m_maxQueuedQos0)
            result = MOSQ_ERR_NOMEM;
        else
        {
            // Counted before the call: the network thread may write it, and count it down, at once.
            ++m_queuedQos0;
            result = mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                       payload.data(), 0, retain);
            // A refused message is not reported to _OnPublish, so its count is taken back here.
            if (result != MOSQ_ERR_SUCCESS)
                --m_queuedQos0;
        }
    }
    else
    {
        // Held across the call, so that an acknowledgement cannot come before its id is noted.
        std::lock_guard<std::mutex> lock(m_unackedMutex);
        // Filled in by the library with the id that _OnPublish later receives for this message.
        int messageId = 0;
        result = mosquitto_publish(m_client, &messageId, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), qos, retain);
        if (result == MOSQ_ERR_SUCCESS)
            m_unacked.insert(messageId);
    }
    if (result == MOSQ_ERR_SUCCESS)
        return true;
    ++m_publishFailures;
    return false;
}

bool CMqttClient::Subscribe(const std::string& topic)
{
    // True means that the request was handed to the library; the broker's answer is not awaited.
    return mosquitto_subscribe(m_client, nullptr, topic.c_str(), 1) == MOSQ_ERR_SUCCESS;
}

void CMqttClient::_TellFailure(const std::string& line)
{
    if (line == m_lastFailure)
        return;
    m_lastFailure = line;
    std::fprintf(stderr, "tavix: %s; retrying\n", line.c_str());
}

void CMqttClient::_OnConnect(mosquitto*, void* self, int code)
{
    CMqttClient& client = *static_cast<CMqttClient*>(self);
    // A nonzero code is the broker's refusal. m_connected stays false and the connect handler is
    // not run.
    if (code != 0)
    {
        client._TellFailure("the MQTT broker at " + client.m_broker +
                            " refused the connection: " + mosquitto_connack_string(code));
        return;
    }
    client.m_connected = true;
    // After a connection that worked, the same cause is worth telling again, so the memory of
    // _TellFailure is emptied.
    client.m_lastFailure.clear();
    // The first connection brings the count to 1 and prints nothing; from 2 on it is a return.
    if (++client.m_connections > 1)
        std::fprintf(stderr, "tavix: connected to the MQTT broker at %s again\n", client.m_broker.c_str());
    // Run after m_connected is set, so that the handler already sees the connection as up when it
    // subscribes.
    if (client.m_onConnect)
        client.m_onConnect();
}

void CMqttClient::_OnDisconnect(mosquitto*, void* self, int code)
{
    CMqttClient& client = *static_cast<CMqttClient*>(self);
    // Reads and clears the flag in one step. The old value separates a lost connection from an
    // attempt that did not succeed, which are told differently below; code 0 is a disconnection
    // this side asked for and prints nothing.
    const bool wasConnected = client.m_connected.exchange(false);
    // The client discards what it had not written; those messages are reported nowhere.
    client.m_queuedQos0 = 0;
    {
        // Messages not acknowledged go out again after the reconnection; nobody waits for them now.
        std::lock_guard<std::mutex> lock(client.m_unackedMutex);
        // m_connected was cleared before the mutex was taken, so Stop either sees it as false when
        // it checks or is already waiting and is woken.
        client.m_acked.notify_all();
    }
    if (code != 0 && wasConnected)
        std::fprintf(stderr, "tavix: lost the MQTT broker at %s (%s); reconnecting\n", client.m_broker.c_str(),
                     mosquitto_strerror(code));
    else if (code != 0)
        client._TellFailure("cannot connect to the MQTT broker at " + client.m_broker + " (" +
                            mosquitto_strerror(code) + ")");
}

void CMqttClient::_OnPublish(mosquitto*, void* self, int messageId)
{
    CMqttClient& client = *static_cast<CMqttClient*>(self);
    std::lock_guard<std::mutex> lock(client.m_unackedMutex);
    // Quality 0 messages are reported too, once written; their ids were never noted.
    if (!client.m_unacked.erase(messageId))
    {
        // _OnDisconnect may have set the count to 0 already; the test keeps a later report from
        // taking it below that.
        if (client.m_queuedQos0 > 0)
            --client.m_queuedQos0;
    }
    else if (client.m_unacked.empty())
        client.m_acked.notify_all();
}

void CMqttClient::_OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    CMqttClient& client = *static_cast<CMqttClient*>(self);
    // A length that is not positive becomes 0, so that no negative value turns into a huge size_t.
    if (client.m_onMessage && message && message->topic)
        client.m_onMessage(message->topic, message->payload, message->payloadlen > 0 ? message->payloadlen : 0,
                           message->retain);
}

void CMqttClient::_OnLog(mosquitto*, void* self, int level, const char* text)
{
    // Failures that end no connection the client reports, such as a refused TLS
    // handshake, show only in its error lines.
    CMqttClient& client = *static_cast<CMqttClient*>(self);
    // Passing through _TellFailure keeps a cause that returns with every retry to one line.
    if (level == MOSQ_LOG_ERR && text)
        client._TellFailure("cannot connect to the MQTT broker at " + client.m_broker + " (" + text + ")");
}
