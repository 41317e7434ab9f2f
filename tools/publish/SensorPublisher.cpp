/*
 * Runs one sensor's session on a thread of its own, which alternates between connecting, with a
 * growing delay after failures, and streaming until a stop or a receive error. Other threads do
 * not touch the open device: parameter changes are queued for the session thread, and a return of
 * the broker only sends stored messages again. Device notifications arrive through a small object
 * that is cut off before the device is closed. m_mutex guards what the threads share; it is not
 * recursive, and publishing reads the id under it, so messages are sent only after it is released.
 */
#include "tools/publish/SensorPublisher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/host/ParameterTable.h"
#include "tools/host/ResultDescription.h"
#include "tools/host/ResultPump.h"
#include "tools/host/ResultText.h"
#include "tools/publish/MqttClient.h"
#include "tools/publish/SensorDirectory.h"

// Hands the device's notifications to the session while it is attached. The device may
// still be delivering one when it is detached, hence the lock.
class CSessionNotify : public IKtDeviceNotify
{
public:
    explicit CSessionNotify(CSensorPublisher* session) : m_session(session) {}
    void OnNotify(IKtDevice*, EKtDeviceWorkStatus status) override
    {
        // The lock stays held through OnDeviceStatus, so Detach waits for a delivery in progress,
        // and after Detach no notification reaches the session.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_session)
            m_session->OnDeviceStatus(status);
    }
    void Detach()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session = nullptr;
    }

private:
    std::mutex m_mutex;           // guards m_session
    CSensorPublisher* m_session;  // not owned; null once detached
};

namespace
{
constexpr std::chrono::seconds kHealthPeriod{1};
// Parameter changes waiting at most; more are answered at once as refused.
constexpr size_t kMaxSetRequests = 16;
// Longest value of a parameter change read; longer ones are refused unread.
constexpr size_t kMaxSetValueBytes = 1024;
// Longest part of a refused value echoed in the reply.
constexpr size_t kMaxEchoBytes = 64;
// Changes of names not allowed are answered "not allowed" at most this often: a burst of
// kRefusalBurst, then kRefusalsPerSecond; the others are only counted.
constexpr double kRefusalBurst = 20.0;
constexpr double kRefusalsPerSecond = 10.0;
// Longest parameter name answered; a longer one cannot be a parameter and is only counted.
constexpr size_t kMaxAnsweredNameBytes = 128;

// What each device notification means to subscribers: a connection state or an event.
struct SStatusRow
{
    // Exactly one of state and event is set in each row; OnDeviceStatus tests state and otherwise
    // uses event unchecked.
    EKtDeviceWorkStatus status;
    const char* state; // null: an event
    const char* event; // null: a state
};

// A status without a row is passed over silently. "reconnecting" occurs twice: as an event for
// eDeviceReconnecting and as the retained state for eDeviceRecoveryConnecting, which
// eDeviceRecoveryRestored turns back to "online".
const SStatusRow c_statuses[] = {
    {eDeviceComing, nullptr, "sensor_coming"},
    {eDeviceReconnecting, nullptr, "reconnecting"},
    {eDeviceBroken, nullptr, "connection_broken"},
    {eDeviceEyeTimeOut, nullptr, "eye_timeout"},
    {eDeviceEyeUnstable, nullptr, "eye_unstable"},
    {eDeviceMemoryFull, nullptr, "memory_full"},
    {eDeviceWrongTimeStamp, nullptr, "wrong_time_stamp"},
    {eDeviceTaskQueueFull, nullptr, "task_queue_full"},
    {eDeviceImageCaptureError, nullptr, "image_capture_error"},
    {eDeviceObjectArrived, nullptr, "object_arrived"},
    {eDeviceObjectLeft, nullptr, "object_left"},
    {eDeviceRecoveryConnecting, "reconnecting", nullptr},
    {eDeviceRecoveryReinitialised, nullptr, "sensor_restarted"},
    {eDeviceRecoveryRestored, "online", nullptr},
};

// A value as it may be echoed: printable ASCII only, cut short.
std::string Echo(const std::string& value)
{
    std::string echo = value.substr(0, kMaxEchoBytes);
    for (char& c : echo)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return echo;
}
} // namespace

// The session keeps its own copy of the outlet list, so an outlet added to the publisher later
// does not reach it.
CSensorPublisher::CSensorPublisher(const SSensorPublishOptions& options, CMqttClient* mqtt,
                                   CSensorDirectory& directory, std::vector<IFrameOutlet*> outlets)
    : m_options(options), m_mqtt(mqtt), m_directory(directory), m_outlets(std::move(outlets))
{
}

// The thread has to end before the members it uses are destroyed. Remove then waits for a
// directory task that another thread is still running on this session.
CSensorPublisher::~CSensorPublisher()
{
    Stop();
    Join();
    m_directory.Remove(this);
}

void CSensorPublisher::Start()
{
    // An exception leaving a thread function ends the whole process through std::terminate, and
    // with it the sessions of the other sensors.
    m_thread = std::thread([this] {
        // A failure of one sensor's session (out of memory, say) ends that session only.
        try
        {
            _Run();
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "tavix: the session of the sensor at %s ended: %s\n", GetAddress().c_str(),
                         error.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "tavix: the session of the sensor at %s ended by an unknown error\n",
                         GetAddress().c_str());
        }
    });
}

// m_stopping is never cleared, so a stopped session cannot stream again. It is set under the mutex
// so that a _Sleep between its check and its wait does not miss the wake-up.
void CSensorPublisher::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
}

void CSensorPublisher::Join()
{
    // Not joinable when the session was never started or was joined before, as when the destructor
    // follows CPublisher::Stop.
    if (m_thread.joinable())
        m_thread.join();
}

bool CSensorPublisher::Allows(const std::string& name) const
{
    return std::find(m_options.allowSet.begin(), m_options.allowSet.end(), name) != m_options.allowSet.end();
}

// Locks m_mutex, so code that holds it must not call this, nor _Publish or _SetState, which lead
// here.
std::string CSensorPublisher::GetId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_id;
}

void CSensorPublisher::RequestSet(const std::string& name, const std::string& value)
{
    // Chosen under the lock but published after it, since RefuseSet ends in GetId, which locks the
    // same mutex. With 16 changes waiting the next is refused; a value of exactly 1024 bytes still
    // passes.
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (value.size() > kMaxSetValueBytes)
            refusal = "the value is longer than " + std::to_string(kMaxSetValueBytes) + " bytes";
        else if (m_setRequests.size() >= kMaxSetRequests)
            refusal = "too many changes are waiting; try again";
        else
            m_setRequests.push_back({name, value});
    }
    if (!refusal.empty())
        RefuseSet(name, value, refusal);
}

void CSensorPublisher::RefuseSet(const std::string& name, const std::string& value, const std::string& reason)
{
    ++m_setFailed;
    _PublishRefusal(name, value, reason);
}

void CSensorPublisher::RefuseNotAllowed(const std::string& name, const std::string& value)
{
    bool answer = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - m_refusalTime).count();
        m_refusalTime = now;
        // Each answer takes one token, and time refills them up to 20. Of 25 changes at once on a
        // full bucket, 20 are answered; 0.25 s later it holds 2.5 tokens, enough for two more
        // answers with 0.5 left over. The cap also absorbs the first call, where m_refusalTime is
        // still the clock's epoch and elapsed can be huge.
        m_refusalTokens = std::min(kRefusalBurst, m_refusalTokens + elapsed * kRefusalsPerSecond);
        if (name.size() <= kMaxAnsweredNameBytes && m_refusalTokens >= 1.0)
        {
            m_refusalTokens -= 1.0;
            answer = true;
        }
    }
    // Counted whether answered or not; the health message shows it as set_ignored, apart from
    // set_failed.
    ++m_ignored;
    if (answer)
        _PublishRefusal(name, value, "not allowed");
}

void CSensorPublisher::_PublishRefusal(const std::string& name, const std::string& value, const std::string& reason)
{
    // The topic carries the name unchanged, so that the sender finds the reply under the name it
    // used; only the payload has the shortened echo.
    _Publish((std::string(kSetTopic) + "/" + name + "/" + kSetResultTopic).c_str(),
             SetResultMessage(GetId(), Echo(name), Echo(value), false, reason), 1, false);
}

void CSensorPublisher::Republish()
{
    std::string id;
    std::string description;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_id;
        description = m_description;
    }
    // Without an id there is no topic to publish under yet. _Connect calls this again once the
    // stream runs, so a broker connection that comes earlier loses nothing.
    if (id.empty() || !m_mqtt)
        return;
    // Every name, so that a change of a name not allowed is answered; one level only, so
    // the replies (set/NAME/result) are not heard back.
    m_mqtt->Subscribe(SensorTopic(m_options.topicPrefix, id, std::string(kSetTopic) + "/+"));
    _Publish(kDescriptionTopic, description, 1, true);
    std::string state;
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        state = m_state;
        detail = m_stateDetail;
    }
    _Publish(kStateTopic, StateMessage(id, GetAddress(), state.c_str(), detail), 1, true);
}

// Runs on the device's receive thread while the session thread streams, hence the atomic counter
// and the lock inside _SetState.
void CSensorPublisher::OnDeviceStatus(EKtDeviceWorkStatus status)
{
    for (const SStatusRow& row : c_statuses)
    {
        if (row.status != status)
            continue;
        if (row.state)
            _SetState(row.state, "");
        else
        {
            ++m_events;
            _Publish(kEventTopic, EventMessage(GetId(), row.event), 1, false);
        }
        return;
    }
}

// kind may span several levels, such as set/NAME/result. Until the sensor was first reached there
// is no id, and the message is dropped.
void CSensorPublisher::_Publish(const char* kind, const std::string& payload, int qos, bool retain)
{
    const std::string id = GetId();
    if (m_mqtt && !id.empty())
        m_mqtt->Publish(SensorTopic(m_options.topicPrefix, id, kind), payload, qos, retain);
}

void CSensorPublisher::_SetState(const char* state, const std::string& detail)
{
    {
        // Stored before it is published, so that Republish can send the current state after the
        // broker returns, even if this message did not get through.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
        m_stateDetail = detail;
    }
    _Publish(kStateTopic, StateMessage(GetId(), GetAddress(), state, detail), 1, true);
}

bool CSensorPublisher::_Sleep(std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns the predicate's value when the wait ends, so a spurious wake-up does not cut the
    // delay short, and a delay of 0 is a plain check for Stop.
    return m_wake.wait_for(lock, delay, [this] { return m_stopping; });
}

void CSensorPublisher::_Run()
{
    std::chrono::milliseconds delay = m_options.retryMin;
    while (!_Sleep(std::chrono::milliseconds(0)))
    {
        if (!_Connect())
        {
            std::fprintf(stderr, "tavix: the sensor at %s cannot be reached; trying again in %s\n",
                         GetAddress().c_str(), (std::to_string(delay.count()) + " ms").c_str());
            if (_Sleep(delay))
                break;
            // With the default options the waits after failed attempts are 500, 1000, 2000, 4000,
            // 8000 and from then on 10000 ms.
            delay = std::min(delay * 2, m_options.retryMax);
            continue;
        }
        delay = m_options.retryMin;
        // After a receive error this returns and the loop connects again at once; the delay, back
        // at its minimum, applies only if that attempt fails.
        _Stream();
        _Disconnect();
    }
    // Sent before the thread ends, so CPublisher::Stop, which joins the sessions first, still has
    // the client running to deliver it.
    _SetState("offline", "");
}

// Opens the device, settles the id and starts the stream. On false nothing stays open, so _Run can
// simply try again.
bool CSensorPublisher::_Connect()
{
    m_session.reset(new CSensorSession);
    if (!m_session->Open(m_options.session))
    {
        m_session.reset();
        return false;
    }
    IKtTavixDevice* device = m_session->GetDevice();
    // The versions are read before streaming, which refuses the request.
    SKtNLVersionInfo versions{};
    const int versionResult = device->GetVersion(versions);
    // Only reported: the session goes on, and the description is built from what versions holds.
    if (versionResult != KT_OK)
        ReportFailure("reading the versions of the sensor at " + GetAddress(), versionResult);
    const SKtNLTavixDeviceInfoEx& info = *device->GetDeviceInfo();
    bool firstTime = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        firstTime = m_id.empty();
    }
    // The id is claimed once and kept over reconnects, so the sensor's topics stay the same for
    // the life of the session.
    if (firstTime)
    {
        // The device id the sensor reports; its MAC or address when it reports none.
        const std::string deviceId(info.deviceId, strnlen(info.deviceId, sizeof info.deviceId));
        // strnlen stops at the end of the array, so a field filled to its last byte without a
        // terminator is not read past its end.
        const std::string mac(info.mac, strnlen(info.mac, sizeof info.mac));
        const std::string wanted = !deviceId.empty() ? deviceId : !mac.empty() ? mac : GetAddress();
        // Called without m_mutex: directory tasks take the directory's lock first and the
        // session's second, so claiming under m_mutex would reverse that order and could deadlock.
        const std::string id = m_directory.Claim(this, wanted, GetAddress());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_id = id;
    }
    const std::string id = GetId();
    // Kept for the session thread, so that the path of each frame needs neither the lock nor a
    // newly built topic.
    m_sessionId = id;
    m_summaryTopic = SensorTopic(m_options.topicPrefix, id, kSummaryTopic);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_description = DescriptionMessage(id, info, versions, m_session->WasDiscovered());
    }
    m_notify = new CSessionNotify(this);
    // Attached before StartDetect, so that notifications from the beginning of the stream are
    // published too.
    device->SetNotify(m_notify);
    KtEnableStreamRecovery(device, true);
    int result = device->SwitchDetectType(m_options.detectType, nullptr, 0);
    if (result == KT_OK)
        result = device->StartDetect(0);
    if (result != KT_OK)
    {
        ReportFailure("starting the stream of the sensor at " + GetAddress(), result);
        // Detaches the notification and closes the device, so a sensor that opens but does not
        // stream is retried with the same delay as one that cannot be reached.
        _Disconnect();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set directly rather than through _SetState, because Republish below sends the stored
        // state and it would otherwise go out twice.
        m_state = "online";
        m_stateDetail.clear();
    }
    // The description, the state and the set topics, as after a return of the broker.
    Republish();
    m_nextHealth = std::chrono::steady_clock::now() + kHealthPeriod;
    return true;
}

void CSensorPublisher::_Stream()
{
    IKtTavixDevice* device = m_session->GetDevice();
    // A stop and parameter changes are seen between the pump's slices.
    CResultPump pump(device, [this] { return _Sleep(std::chrono::milliseconds(0)); });
    for (;;)
    {
        // Applied on this thread, the one that also takes the results, so a change that has to
        // stop the stream does not interrupt a pump call.
        _ApplySetRequests();
        IKtDetectResult* result = nullptr;
        int code = KT_OK;
        const EPumpEvent event = pump.Next(&result, &code);
        if (event == EPumpEvent::eStopped)
            break;
        if (event == EPumpEvent::eResult)
        {
            _OnResult(result);
            KtSafeRelease(&result);
        }
        else if (event != EPumpEvent::eIdle)
        {
            ReportFailure("receiving from the sensor at " + GetAddress(), code);
            _SetState("reconnecting", ResultText(code));
            return;
        }
        // An idle slice comes here as well, so health goes out even while the sensor delivers no
        // results.
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_nextHealth)
        {
            // Once a second; after a pause (a parameter change) the next one is a second on.
            m_nextHealth = std::max(m_nextHealth + kHealthPeriod, now);
            _PublishHealth();
        }
    }
    device->StopDetect();
}

void CSensorPublisher::_Disconnect()
{
    // m_session is null if the device never opened. The device is told to drop the notification
    // first; Detach then waits out a delivery already under way, before the session closes the
    // device.
    if (m_session && m_session->GetDevice())
        m_session->GetDevice()->SetNotify(nullptr);
    if (m_notify)
        m_notify->Detach();
    KtSafeRelease(&m_notify);
    m_session.reset();
}

void CSensorPublisher::_OnResult(IKtDetectResult* result)
{
    SFrameSummary summary;
    summary.type = result->GetType();
    summary.index = result->GetFrameIndex();
    summary.sensorTime = result->GetTimeStamp();
    // Stays 0, which the summary takes as unknown, if the library gives no time.
    unsigned long long hostTime = 0;
    KtGetResultHostTime(result, &hostTime);
    summary.hostTime = hostTime;
    const std::string& id = m_sessionId;
    if (summary.type != eDetectLaser)
    {
        // Shape results are few; each is published as it lands.
        _PublishSummary(ShapeSummaryMessage(id, summary, ResultKindName(summary.type),
                                            DescribeResult(result, eData3DPosition).JsonValue()));
        return;
    }
    // With summaryEvery = 10, the first, eleventh and twenty-first laser results are summarised.
    // The count runs on over reconnects and without MQTT. summaryEvery must be at least 1, as it
    // is the divisor.
    const bool summarised = m_laserFrames++ % m_options.summaryEvery == 0 && m_mqtt;
    if (!summarised && m_outlets.empty())
        return; // the points are not decoded for nothing
    IKtDetectLaserResult* laser = static_cast<IKtDetectLaserResult*>(result);
    int count = 0;
    const SKtNL3DPosition* points = laser->Get3DResult(eData3DPosition, count);
    // Gives the outlets and ZRange an empty profile instead of a count without points; the z
    // values in the summary then stay 0.
    if (!points)
        count = 0;
    // The per-frame point for the other outlets: every laser result passes here, on this
    // thread, before it is released.
    for (IFrameOutlet* outlet : m_outlets)
        outlet->OnLaserFrame(id, laser, points, count, hostTime);
    if (!summarised)
        return;
    summary.points = count;
    ZRange(points, count, summary.zMin, summary.zMax);
    _PublishSummary(LaserSummaryMessage(id, summary));
}

void CSensorPublisher::_PublishSummary(const std::string& payload)
{
    // QoS 0 and not retained: a lost summary is not sent again.
    if (m_mqtt)
        m_mqtt->Publish(m_summaryTopic, payload, 0, false);
    ++m_summariesPublished;
}

void CSensorPublisher::_PublishHealth()
{
    SKtStreamStats stats{};
    stats.size = sizeof stats;
    KtGetStreamStats(m_session->GetDevice(), &stats);
    const std::string id = GetId();
    // These counters run from the start of the session and are not reset by a reconnect. Refused
    // retained changes count as set_failed, names not allowed as set_ignored. The publish failures
    // come from the client that all sessions share.
    std::vector<SHealthField> fields = {
        {"summaries_published", m_summariesPublished},
        {"events_published", m_events},
        {"set_applied", m_setApplied},
        {"set_failed", m_setFailed},
        {"set_ignored", m_ignored},
        {"mqtt_publish_failures", m_mqtt ? m_mqtt->GetPublishFailures() : 0},
    };
    for (IFrameOutlet* outlet : m_outlets)
        outlet->AddHealthFields(id, fields);
    _Publish(kHealthTopic, HealthMessage(id, stats, fields), 0, false);
}

void CSensorPublisher::_ApplySetRequests()
{
    std::deque<SSetRequest> requests;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes the whole queue at once and keeps its order. The lock is free while the changes
        // are applied, so RequestSet on another thread does not wait for the device.
        requests.swap(m_setRequests);
    }
    for (const SSetRequest& request : requests)
        _ApplySet(request);
}

void CSensorPublisher::_ApplySet(const SSetRequest& request)
{
    std::string error;
    const SParameter* parameter = FindParameter(request.name);
    std::vector<double> values;
    // Allows compares only with the configured list, so an allowed name can still be unknown to
    // the table or have no setter.
    if (!parameter || !parameter->set)
        error = "no parameter named \"" + Echo(request.name) + "\" can be set";
    else if (ParseParameterValue(*parameter, request.value, values, error))
    {
        IKtTavixDevice* device = m_session->GetDevice();
        // Tried on the running stream first; only KT_E_STREAMING leads to the pause, so other
        // changes do not interrupt the results.
        int result = parameter->set(*device, values);
        if (result == KT_E_STREAMING)
        {
            // The sensor takes this one only while it does not stream: a short pause.
            result = device->StopDetect();
            if (result == KT_OK)
                result = parameter->set(*device, values);
            // Restarted whatever came before, or a refused value would leave the stream stopped. A
            // failed restart is reported separately; the reply covers only the setting itself.
            const int restart = device->StartDetect(0);
            if (restart != KT_OK)
                ReportFailure("restarting the stream of the sensor at " + GetAddress(), restart);
        }
        if (result != KT_OK)
            error = ResultText(result);
    }
    // An empty error means success, so a path that fails has to leave a text in it.
    const bool ok = error.empty();
    ++(ok ? m_setApplied : m_setFailed);
    _Publish((std::string(kSetTopic) + "/" + request.name + "/" + kSetResultTopic).c_str(),
             SetResultMessage(GetId(), request.name, Echo(request.value), ok, error), 1, false);
}
