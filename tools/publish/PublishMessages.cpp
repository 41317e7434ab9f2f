#include "tools/publish/PublishMessages.h"

#include <chrono>

#include "tools/host/HealthText.h"

const char* const kDescriptionTopic = "description";
const char* const kStateTopic = "state";
const char* const kEventTopic = "event";
const char* const kHealthTopic = "health";
const char* const kSummaryTopic = "summary";
const char* const kSetTopic = "set";
const char* const kSetResultTopic = "result";

std::string SensorTopic(const std::string& prefix, const std::string& sensor, const std::string& kind)
{
    return prefix + "/" + sensor + "/" + kind;
}

std::string TopicLevel(const std::string& text)
{
    std::string level = text;
    for (char& c : level)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            c = '_';
    return level.empty() ? "_" : level;
}

uint64_t WallTimeMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint64_t HostTimeNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace
{
// A fixed-size text field of a record, up to its first zero.
std::string Field(const char* text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length])
        ++length;
    return std::string(text, length);
}

template <size_t N>
std::string Field(const char (&text)[N])
{
    return Field(text, N);
}

} // namespace

std::string DescriptionMessage(const std::string& sensor, const SKtNLTavixDeviceInfoEx& info,
                               const SKtNLVersionInfo& versions, bool discovered)
{
    CJsonWriter json;
    json.Begin(kMessageVersion)
        .Text("sensor", sensor)
        .Text("address", Field(info.ip))
        .Text("name", Field(info.name))
        .Text("mac", Field(info.mac))
        .Text("device_id", Field(info.deviceId))
        .Integer("device_type", info.deviceType)
        .Integer("protocol", info.protocolVersion)
        .Integer("hardware_flags", info.hardwareFlags)
        .Integer("width", info.resolution.width)
        .Integer("height", info.resolution.height)
        .Boolean("discovered", discovered)
        .Text("version", Field(info.version));
    const struct
    {
        unsigned int bit;
        const char* key;
        const char* text;
    } entries[] = {{1, "application", versions.appVersion}, {2, "camera", versions.cameraVersion},
                   {3, "algorithm", versions.algoVersion},  {4, "apk", versions.apkVersion},
                   {5, "device_id", versions.deviceId},     {6, "wifi", versions.wifiVersion},
                   {7, "hdmi", versions.hdmiVersion},       {8, "product", versions.productVersion},
                   {9, "firmware", versions.firmwareVersion}};
    json.Open("versions");
    for (const auto& entry : entries)
        if (versions.mask & (1ull << entry.bit))
            json.Text(entry.key, Field(entry.text, sizeof versions.appVersion));
    json.End();
    return json.Finish();
}

std::string StateMessage(const std::string& sensor, const std::string& address, const char* state,
                         const std::string& detail)
{
    CJsonWriter json;
    json.Begin(kMessageVersion)
        .Text("sensor", sensor)
        .Text("address", address)
        .Text("state", state)
        .Integer("unix_time_ms", WallTimeMs());
    if (!detail.empty())
        json.Text("detail", detail);
    return json.Finish();
}

std::string EventMessage(const std::string& sensor, const char* event)
{
    CJsonWriter json;
    return json.Begin(kMessageVersion)
        .Text("sensor", sensor)
        .Text("event", event)
        .Integer("host_time_ns", HostTimeNs())
        .Integer("unix_time_ms", WallTimeMs())
        .Finish();
}

std::string HealthMessage(const std::string& sensor, const SKtStreamStats& stats,
                          const std::vector<SHealthField>& fields)
{
    CJsonWriter json;
    json.Begin(kMessageVersion)
        .Text("sensor", sensor)
        .Integer("host_time_ns", HostTimeNs())
        .Raw("stream", HealthJson(stats));
    for (const SHealthField& field : fields)
        json.Integer(field.name, field.value);
    return json.Finish();
}

bool ZRange(const SKtNL3DPosition* points, int count, double& zMin, double& zMax)
{
    if (!points || count <= 0)
        return false;
    zMin = zMax = points[0].point.z;
    for (int i = 1; i < count; ++i)
    {
        const double z = points[i].point.z;
        zMin = z < zMin ? z : zMin;
        zMax = z > zMax ? z : zMax;
    }
    return true;
}

const std::string& CSummaryBuilder::Laser(const std::string& sensor, const SFrameSummary& summary)
{
    m_writer.Begin(kMessageVersion)
        .Text("sensor", sensor)
        .Text("kind", "laser")
        .Integer("type", summary.type)
        .Integer("index", summary.index)
        .Integer("sensor_time_us", summary.sensorTime)
        .Integer("host_time_ns", summary.hostTime)
        .Signed("points", summary.points);
    if (summary.points > 0)
        m_writer.Number("z_min", summary.zMin).Number("z_max", summary.zMax);
    else
        m_writer.Null("z_min").Null("z_max");
    return m_writer.Finish();
}

const std::string& CSummaryBuilder::Shape(const std::string& sensor, const SFrameSummary& summary,
                                          const std::string& kind, const std::string& resultJson)
{
    return m_writer.Begin(kMessageVersion)
        .Text("sensor", sensor)
        .Text("kind", kind)
        .Integer("type", summary.type)
        .Integer("index", summary.index)
        .Integer("sensor_time_us", summary.sensorTime)
        .Integer("host_time_ns", summary.hostTime)
        .Raw("result", resultJson)
        .Finish();
}

std::string SetResultMessage(const std::string& sensor, const std::string& name, const std::string& value, bool ok,
                             const std::string& error)
{
    CJsonWriter json;
    json.Begin(kMessageVersion).Text("sensor", sensor).Text("name", name).Text("value", value).Boolean("ok", ok);
    if (!ok)
        json.Text("error", error);
    return json.Finish();
}
