// The library's stream health counters as the tool prints them: a table, JSON, or a few
// words for the live line.
#ifndef HOST_HEALTH_TEXT_H
#define HOST_HEALTH_TEXT_H

#include <string>

#include "KtStreamStats.h"
#include "tools/host/JsonText.h"

// One "name: value" line per counter.
std::string HealthTable(const SKtStreamStats& stats);
// One JSON object, keys named as the record's fields.
JsonObject HealthJsonValue(const SKtStreamStats& stats);
// The same as compact JSON on one line.
std::string HealthJson(const SKtStreamStats& stats);
// "dropped N  gaps N  drift X ppm" for the live line.
std::string HealthProgress(const SKtStreamStats& stats);

#endif
