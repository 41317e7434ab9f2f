/*
 * Turns one snapshot of stream counters into text for people or programs. A single table of rows,
 * each with a pointer to a member of the record, drives both the printed table and the JSON
 * object, so a row added there appears in both, in the same order. The clock drift is a
 * floating-point value that does not fit the table's member type, so each function adds it by hand
 * after the loop. The progress line picks its few fields directly.
 */
#include "tools/host/HealthText.h"

#include <cstdio>

namespace
{
// The counters in the order they are printed: JSON key, table label and field.
struct SCounterRow
{
    const char* key;
    const char* label;
    unsigned long long SKtStreamStats::*field;
};

const SCounterRow c_counters[] = {
    {"framesReceived", "frames received", &SKtStreamStats::framesReceived},
    {"resultsQueued", "results queued", &SKtStreamStats::resultsQueued},
    {"resultsTaken", "results taken", &SKtStreamStats::resultsTaken},
    {"resultsDropped", "dropped, queue full", &SKtStreamStats::resultsDropped},
    {"packetsDropped", "packets dropped", &SKtStreamStats::packetsDropped},
    {"frameGaps", "frames missed", &SKtStreamStats::frameGaps},
    {"wrongTimeSteps", "wrong time steps", &SKtStreamStats::wrongTimeSteps},
    {"reconnects", "reconnects", &SKtStreamStats::reconnects},
    {"bytesReceived", "bytes received", &SKtStreamStats::bytesReceived},
    {"queueDepth", "queue depth", &SKtStreamStats::queueDepth},
    {"queueHighWater", "queue high water", &SKtStreamStats::queueHighWater},
    {"lastFrameHostTime", "last frame (host ns)", &SKtStreamStats::lastFrameHostTime},
    {"fitSamples", "clock fit frames", &SKtStreamStats::fitSamples},
    {"objectReportsUndelivered", "reports not delivered", &SKtStreamStats::objectReportsUndelivered},
};
} // namespace

// Names are padded to 22 columns, which the longest label, "reports not delivered" with its colon,
// fills exactly. A longer label would push its value out of line.
std::string HealthTable(const SKtStreamStats& stats)
{
    std::string text;
    char line[128];
    for (const SCounterRow& row : c_counters)
    {
        // The colon is joined to the label before formatting so that the padding comes after it.
        // The temporary string lives until snprintf returns.
        std::snprintf(line, sizeof line, "%-22s %llu\n", (std::string(row.label) + ":").c_str(), stats.*row.field);
        text += line;
    }
    std::snprintf(line, sizeof line, "%-22s %.2f ppm\n", "sensor clock drift:", stats.driftPpm);
    return text + line;
}

JsonObject HealthJsonValue(const SKtStreamStats& stats)
{
    JsonObject object = JsonObject::object();
    for (const SCounterRow& row : c_counters)
        object[row.key] = stats.*row.field;
    // Going through JsonNumber makes a drift that is not finite null, and a whole one such as 3.0
    // the integer 3.
    object["driftPpm"] = JsonNumber(stats.driftPpm);
    return object;
}

std::string HealthJson(const SKtStreamStats& stats) { return JsonText(HealthJsonValue(stats)); }

std::string HealthProgress(const SKtStreamStats& stats)
{
    char text[128];
    // snprintf cuts the text at the buffer's size, so an extreme drift value shortens the line and
    // does not overrun it.
    std::snprintf(text, sizeof text, "dropped %llu  gaps %llu  drift %.1f ppm", stats.resultsDropped, stats.frameGaps,
                  stats.driftPpm);
    return text;
}
