/*
 * Makes the topics and JSON texts that the publisher sends about a sensor. The message functions
 * start from Begin, which gives them the same first members, add their own and turn the object
 * into text with JsonText. They keep no state between calls. State, event and health messages read
 * the clocks as they are built, while the summaries carry the times stored with their frame.
 */
#include "tools/publish/PublishMessages.h"

#include <chrono>
#include <cstring>

#include "tools/host/HealthText.h"
#include "tools/host/SensorVersions.h"

const char* const kDescriptionTopic = "description";
const char* const kStateTopic = "state";
const char* const kEventTopic = "event";
const char* const kHealthTopic = "health";
const char* const kSummaryTopic = "summary";
const char* const kSetTopic = "set";
const char* const kSetResultTopic = "result";

// "tavix", "left" and "state" give "tavix/left/state". The parts are joined unchecked, so a slash
// inside one would add a level; TopicLevel replaces such characters.
std::string SensorTopic(const std::string& prefix, const std::string& sensor, const std::string& kind)
{
    return prefix + "/" + sensor + "/" + kind;
}

std::string TopicLevel(const std::string& text)
{
    std::string level = text;
    // The cast matters where char is signed: bytes of UTF-8 letters from 0x80 up would count as
    // negative and be replaced as control characters.
    for (char& c : level)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            c = '_';
    // An empty text would leave two slashes side by side in the topic, so it becomes "_".
    return level.empty() ? "_" : level;
}

// Time since the Unix epoch, comparable between machines, but it can jump when the host's clock is
// set.
uint64_t WallTimeMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// From the steady clock, which does not go back: good for intervals on this host, but its zero
// point means nothing on another machine.
uint64_t HostTimeNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace
{
// A fixed-size text field of a record, up to its first zero.
template <size_t N>
std::string Field(const char (&text)[N])
{
    // strnlen stops at N, so a field filled to its last byte without a zero is not read past its
    // end.
    return std::string(text, strnlen(text, N));
}

// A message's first members: its format version and the sensor.
JsonObject Begin(const std::string& sensor)
{
    JsonObject json = JsonObject::object();
    json["v"] = kMessageVersion;
    json["sensor"] = sensor;
    return json;
}
} // namespace

std::string DescriptionMessage(const std::string& sensor, const SKtNLTavixDeviceInfoEx& info,
                               const SKtNLVersionInfo& versions, bool discovered)
{
    JsonObject json = Begin(sensor);
    json["address"] = Field(info.ip);
    json["name"] = Field(info.name);
    json["mac"] = Field(info.mac);
    json["device_id"] = Field(info.deviceId);
    json["device_type"] = info.deviceType;
    json["protocol"] = info.protocolVersion;
    json["hardware_flags"] = info.hardwareFlags;
    json["width"] = info.resolution.width;
    json["height"] = info.resolution.height;
    json["discovered"] = discovered;
    json["version"] = Field(info.version);
    // Made an object explicitly, so that without entries the member is {} and not null.
    JsonObject reported = JsonObject::object();
    for (const SVersionEntry& entry : ReportedVersions(versions))
        reported[entry.key] = entry.text;
    json["versions"] = std::move(reported);
    return JsonText(json);
}

std::string StateMessage(const std::string& sensor, const std::string& address, const char* state,
                         const std::string& detail)
{
    JsonObject json = Begin(sensor);
    json["address"] = address;
    json["state"] = state;
    json["unix_time_ms"] = WallTimeMs();
    // Left out when empty, so receivers must not count on this member.
    if (!detail.empty())
        json["detail"] = detail;
    return JsonText(json);
}

std::string EventMessage(const std::string& sensor, const char* event)
{
    JsonObject json = Begin(sensor);
    json["event"] = event;
    // The steady time orders events and measures between them; the wall time next to it tells when
    // they happened.
    json["host_time_ns"] = HostTimeNs();
    json["unix_time_ms"] = WallTimeMs();
    return JsonText(json);
}

std::string HealthMessage(const std::string& sensor, const SKtStreamStats& stats,
                          const std::vector<SHealthField>& fields)
{
    JsonObject json = Begin(sensor);
    json["host_time_ns"] = HostTimeNs();
    json["stream"] = HealthJsonValue(stats);
    // These go beside "stream" at the top level, and a field with the name of an earlier member
    // would replace its value.
    for (const SHealthField& field : fields)
        json[field.name] = field.value;
    return JsonText(json);
}

// With no points it returns false and leaves zMin and zMax as they were.
bool ZRange(const SKtNL3DPosition* points, int count, double& zMin, double& zMax)
{
    if (!points || count <= 0)
        return false;
    // Starting from the first point and not from 0 keeps 0 out of the range: z values 5 and 7 give
    // 5 to 7.
    zMin = zMax = points[0].point.z;
    for (int i = 1; i < count; ++i)
    {
        const double z = points[i].point.z;
        zMin = z < zMin ? z : zMin;
        zMax = z > zMax ? z : zMax;
    }
    return true;
}

std::string LaserSummaryMessage(const std::string& sensor, const SFrameSummary& summary)
{
    JsonObject json = Begin(sensor);
    json["kind"] = "laser";
    json["type"] = summary.type;
    json["index"] = summary.index;
    json["sensor_time_us"] = summary.sensorTime;
    json["host_time_ns"] = summary.hostTime;
    json["points"] = summary.points;
    // A default JsonObject is written as null. Both members are thus present in every laser
    // summary, and a frame without points cannot be mistaken for one at z 0.
    json["z_min"] = summary.points > 0 ? JsonNumber(summary.zMin) : JsonObject();
    json["z_max"] = summary.points > 0 ? JsonNumber(summary.zMax) : JsonObject();
    return JsonText(json);
}

// Shares the frame members with the laser summary, but the caller names the kind, and the measured
// values are nested under "result" in place of points and z limits.
std::string ShapeSummaryMessage(const std::string& sensor, const SFrameSummary& summary, const std::string& kind,
                                const JsonObject& result)
{
    JsonObject json = Begin(sensor);
    json["kind"] = kind;
    json["type"] = summary.type;
    json["index"] = summary.index;
    json["sensor_time_us"] = summary.sensorTime;
    json["host_time_ns"] = summary.hostTime;
    json["result"] = result;
    return JsonText(json);
}

std::string SetResultMessage(const std::string& sensor, const std::string& name, const std::string& value, bool ok,
                             const std::string& error)
{
    JsonObject json = Begin(sensor);
    json["name"] = name;
    json["value"] = value;
    json["ok"] = ok;
    // Present only on failure, so "ok" is the member to test.
    if (!ok)
        json["error"] = error;
    return JsonText(json);
}
