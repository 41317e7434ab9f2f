// The JSON messages tavix publish sends, one builder per kind. Every message carries
// "v" (the format version) and "sensor" (the sensor's id in its topics); host times are
// nanoseconds of the host's monotonic clock, as the library gives them, and wall times
// are milliseconds since 1970 (UTC).
#ifndef PUBLISH_PUBLISH_MESSAGES_H
#define PUBLISH_PUBLISH_MESSAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "KtTavix.h"
#include "tools/host/JsonText.h"

// The format version of every message; a field's meaning changes only with it.
constexpr unsigned int kMessageVersion = 1;

// The sub-topics under <prefix>/<sensor>/.
extern const char* const kDescriptionTopic; // retained
extern const char* const kStateTopic;       // retained
extern const char* const kEventTopic;
extern const char* const kHealthTopic;
extern const char* const kSummaryTopic;
extern const char* const kSetTopic;         // set/<name> in, set/<name>/result out
extern const char* const kSetResultTopic;   // the last level of a reply topic

// "<prefix>/<sensor>/<kind>".
std::string SensorTopic(const std::string& prefix, const std::string& sensor, const std::string& kind);

// A text usable as one topic level: characters that MQTT gives a meaning in topics
// (/ + #), controls and spaces become '_'; an empty text becomes "_".
std::string TopicLevel(const std::string& text);

// Milliseconds since 1970 now.
uint64_t WallTimeMs();
// Nanoseconds of the monotonic clock now (the library's host time).
uint64_t HostTimeNs();

// The description and the versions the sensor reported (only the entries its reply filled).
std::string DescriptionMessage(const std::string& sensor, const SKtNLTavixDeviceInfoEx& info,
                               const SKtNLVersionInfo& versions, bool discovered);

// The connection state: "connecting", "online", "reconnecting", "offline"; detail may be empty.
std::string StateMessage(const std::string& sensor, const std::string& address, const char* state,
                         const std::string& detail);

// One event by name ("object_arrived", "sensor_restarted", ...).
std::string EventMessage(const std::string& sensor, const char* event);

// A counter a publisher part adds to the health message under its own name.
struct SHealthField
{
    const char* name;
    uint64_t value;
};

// The stream health counters (under "stream", named as the library's record), then the
// publisher's own counters, then those of fields.
std::string HealthMessage(const std::string& sensor, const SKtStreamStats& stats,
                          const std::vector<SHealthField>& fields);

// What the summary of one result holds.
struct SFrameSummary
{
    unsigned int type = 0;   // the result's detect type
    uint64_t index = 0;      // the sensor's frame index
    uint64_t sensorTime = 0; // the result's time stamp, microseconds
    uint64_t hostTime = 0;   // when the frame was received (0: unknown)
    int points = 0;          // laser lines: the profile's points
    double zMin = 0;         // laser lines with points: the lowest and highest z
    double zMax = 0;
};

// A laser line's summary; its z range (null without points) from the summary.
std::string LaserSummaryMessage(const std::string& sensor, const SFrameSummary& summary);
// A shape result's summary: its kind and, under "result", what it holds.
std::string ShapeSummaryMessage(const std::string& sensor, const SFrameSummary& summary, const std::string& kind,
                                const JsonObject& result);

// The z range of count points; false when there are none.
bool ZRange(const SKtNL3DPosition* points, int count, double& zMin, double& zMax);

// The reply to a parameter change: ok, or the error in words.
std::string SetResultMessage(const std::string& sensor, const std::string& name, const std::string& value, bool ok,
                             const std::string& error);

#endif
