/*
 * Answers the parameter commands of the detect objects and remembers what they set. Install ties
 * each setter triple to a keeper method; _AnswerSetter runs the keeper on the payload and turns
 * its refusal into kRefusedStatus, while the two read-back handlers send kept values through
 * _AnswerWith. A keeper checks the payload first and takes m_lock only to store it, so a refused
 * payload leaves the earlier value in place. The public readers take the same lock, since they may
 * run on other threads than the handlers.
 */
#include "tools/sim/lib/SimDetectCommands.h"

#include <cstdlib>
#include <cstring>

#include "framework/KtByteReader.h"
#include "tools/sim/lib/SimBytes.h"

namespace
{
// A range payload: shape code, 0, lower end, upper end.
constexpr size_t kRangeBytes = 16;
// A pair payload: 0, first value, second value.
constexpr size_t kPairBytes = 12;
constexpr int32_t kPairKind = 0;
constexpr int32_t kRectShapeCode = 4;

// Line, triangle and rectangle ranges; the rectangle's code starts no other parameter.
bool IsShapeCode(int32_t kind)
{
    return kind == 1 || kind == 3 || kind == kRectShapeCode;
}

// Reads the decimal value of the entry named name in the workpiece slot's configuration text.
bool ConfigValue(const std::string& text, const char* name, int32_t& value)
{
    // The search is literal, so name and value must stand side by side and without spaces, as in
    // "name":"Max Distance","value":"850".
    const std::string key = std::string("\"name\":\"") + name + "\",\"value\":\"";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    const char* start = text.c_str() + at + key.size();
    char* end = nullptr;
    const long parsed = std::strtol(start, &end, 10);
    // The number must run up to the closing quote: 850 is taken, 850mm and an empty value are not.
    // The range test matters where long is wider than 32 bits.
    if (end == start || *end != '"' || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}
}

CSimDetectCommands::CSimDetectCommands(CSimSensor& sensor, unsigned int protocolVersion)
    : m_sensor(sensor), m_protocolVersion(protocolVersion)
{
}

void CSimDetectCommands::Install()
{
    struct SSetterRow
    {
        unsigned int group, item, action;
        Keeper keep;
    };
    const SSetterRow setters[] = {
        {6, 1, 3, &CSimDetectCommands::_KeepDetectParam},     {6, 12, 1, &CSimDetectCommands::_KeepConfigText},
        {7, 16, 1, &CSimDetectCommands::_KeepCatchDirection}, {8, 17, 1, &CSimDetectCommands::_KeepStandardFile},
        {7, 13, 1, &CSimDetectCommands::_KeepMachineDataFile},
    };
    for (const SSetterRow& row : setters)
    {
        // The handler outlives the local table, so it captures a copy of the method pointer and
        // not the row.
        const Keeper keep = row.keep;
        m_sensor.SetHandler(row.group, row.item, row.action, [this, keep](CSimSensor& sensor, const SSimFrame& request) {
            _AnswerSetter(sensor, request, keep);
        });
    }

    // Read-backs: the pair kept for the kind the request names (kind 0 without one), and
    // the catch direction.
    m_sensor.SetHandler(6, 1, 2, [this](CSimSensor& sensor, const SSimFrame& request) {
        int32_t kind = kPairKind;
        CKtByteReader(request.payload.data(), request.payload.size()).Read(kind);
        // Both stay 0 when nothing is kept for the kind, and the answer then carries two zero
        // words.
        int32_t first = 0;
        int32_t second = 0;
        DetectParam(kind, first, second);
        std::vector<unsigned char> payload;
        SimAppendValue(payload, first);
        SimAppendValue(payload, second);
        _AnswerWith(sensor, request, payload);
    });
    m_sensor.SetHandler(7, 16, 2, [this](CSimSensor& sensor, const SSimFrame& request) {
        _AnswerWith(sensor, request, std::vector<unsigned char>(1, CatchDirection()));
    });
}

void CSimDetectCommands::_AnswerSetter(CSimSensor& sensor, const SSimFrame& request, Keeper keep)
{
    SSimScript script = sensor.TakeScript(request);
    script.protocolVersion = m_protocolVersion;
    // The keeper comes last in the condition: a command that the script fails or silences must not
    // change a kept value.
    if (script.statusCode == 0 && !script.silent && !(this->*keep)(request.payload))
        script.statusCode = kRefusedStatus;
    sensor.Answer(request, script);
}

void CSimDetectCommands::_AnswerWith(CSimSensor& sensor, const SSimFrame& request,
                                     const std::vector<unsigned char>& payload)
{
    SSimScript script = sensor.TakeScript(request);
    script.protocolVersion = m_protocolVersion;
    // The kept value goes ahead of the data packets the script brings along.
    script.dataPackets.insert(script.dataPackets.begin(),
                              SSimPacket(request.command.group, request.command.item, 4, payload));
    sensor.Answer(request, script);
}

bool CSimDetectCommands::_KeepDetectParam(const std::vector<unsigned char>& payload)
{
    CKtByteReader reader(payload.data(), payload.size());
    int32_t kind = 0;
    int32_t words[3] = {};
    if (!reader.Read(kind))
        return false;
    // Ranges (0, lower, upper) and pairs (first, second) are checked; the other parameters
    // of this command are kept as sent.
    const bool range = IsShapeCode(kind) && payload.size() == kRangeBytes;
    // Code 4 is accepted as a range or not at all, whereas codes 1 and 3 with another length are
    // kept unchecked.
    if (kind == kRectShapeCode && !range)
        return false;
    const bool pair = kind == kPairKind && payload.size() == kPairBytes;
    // The words 4, 0, 100, 300 are kept; 4, 0, 300, 300 are refused, as the lower end must be
    // below the upper.
    if (range && !(reader.Read(words[0]) && reader.Read(words[1]) && reader.Read(words[2]) && words[0] == 0 &&
                   words[1] < words[2]))
        return false;
    // A pair may hold equal values: 0, 5, 5 is kept and 0, 6, 5 is refused.
    if (pair && !(reader.Read(words[0]) && reader.Read(words[1]) && words[0] <= words[1]))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_detectParams[kind] = payload;
    return true;
}

bool CSimDetectCommands::_KeepConfigText(const std::vector<unsigned char>& payload)
{
    if (payload.empty() || payload.back() != 0)
        return false;
    // The string ends at the first zero byte, and the check above guarantees that there is one
    // inside the payload.
    const std::string text(reinterpret_cast<const char*>(payload.data()));
    int32_t maxDistance = 0;
    int32_t minDistance = 0;
    const bool hasMax = ConfigValue(text, "Max Distance", maxDistance);
    const bool hasMin = ConfigValue(text, "Min Distance", minDistance);
    if (!hasMax && !hasMin)
        return true; // another configuration of this command
    // One distance without the other is refused, and so are equal ones.
    if (!hasMax || !hasMin || !(minDistance < maxDistance))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_hasWorkpieceDistance = true;
    m_workpieceMin = minDistance;
    m_workpieceMax = maxDistance;
    return true;
}

bool CSimDetectCommands::_KeepCatchDirection(const std::vector<unsigned char>& payload)
{
    if (payload.size() != 1)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_catchDirection = payload[0];
    return true;
}

bool CSimDetectCommands::_KeepStandardFile(const std::vector<unsigned char>& payload)
{
    return _KeepFile(eStandardFile, payload);
}

bool CSimDetectCommands::_KeepMachineDataFile(const std::vector<unsigned char>& payload)
{
    return _KeepFile(eMachineDataFile, payload);
}

bool CSimDetectCommands::_KeepFile(EFile file, const std::vector<unsigned char>& payload)
{
    if (payload.empty())
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_files[file] = payload;
    return true;
}

bool CSimDetectCommands::DetectParam(int32_t kind, int32_t& first, int32_t& second) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::map<int32_t, std::vector<unsigned char>>::const_iterator found = m_detectParams.find(kind);
    if (found == m_detectParams.end())
        return false;
    // Ranges carry a zero word before their two values; pairs do not.
    const size_t offset = found->second.size() == kRangeBytes ? 8 : 4;
    CKtByteReader reader(found->second.data(), found->second.size());
    // Kinds kept unchecked may be too short for two values; a failed read then gives false.
    return reader.Skip(offset) && reader.Read(first) && reader.Read(second);
}

bool CSimDetectCommands::WorkpieceDistance(int32_t& minDistance, int32_t& maxDistance) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Both are 0 until a configuration text with distances is accepted.
    minDistance = m_workpieceMin;
    maxDistance = m_workpieceMax;
    return m_hasWorkpieceDistance;
}

unsigned char CSimDetectCommands::CatchDirection() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_catchDirection;
}

std::vector<unsigned char> CSimDetectCommands::File(EFile file) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A copy is returned, as the kept bytes may be replaced once the lock is released.
    return m_files[file];
}
