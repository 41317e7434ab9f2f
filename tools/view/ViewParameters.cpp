/*
 * Reads and sets sensor parameters while the sensor may be streaming. Every read goes through
 * _Read, which stores a good value under the parameter's name with the local time; Json falls back
 * on that store when the device answers KT_E_STREAMING. Set tries the device directly first and
 * involves the stream only after the same answer. m_lock covers just the map of kept values, not
 * the device calls.
 */
#include "tools/view/ViewParameters.h"

#include <ctime>

#include "tools/host/ResultText.h"
#include "tools/host/ResultTree.h"

namespace
{
// Gives an empty string when the local time cannot be worked out, since text starts empty.
// "23:59:07" takes nine bytes with its NUL, so 16 are enough.
std::string LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = "";
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}
} // namespace

void CViewParameters::ReadAll()
{
    std::string value;
    for (const SParameter& parameter : ParameterTable())
        if (parameter.get)
            _Read(parameter, value);
}

// The lock is taken only after the device has answered, so a slow read holds up nobody looking for
// a kept value. A failed read leaves the earlier entry and its time as they were.
int CViewParameters::_Read(const SParameter& parameter, std::string& value)
{
    const int result = parameter.get(*m_device, value);
    if (result == KT_OK)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_kept[parameter.name] = SReading{value, LocalTimeNow()};
    }
    return result;
}

JsonObject CViewParameters::Json(const SParameter& parameter)
{
    JsonObject json = JsonObject::object();
    json["name"] = parameter.name;
    json["form"] = ParameterForm(parameter);
    json["description"] = parameter.description;
    json["readable"] = static_cast<bool>(parameter.get);
    json["writable"] = static_cast<bool>(parameter.set);
    if (!parameter.get)
        return json;
    std::string value;
    const int result = _Read(parameter, value);
    if (result == KT_OK)
    {
        json["value"] = value;
        return json;
    }
    // With nothing kept for this name, control falls through to the error below, as it does for
    // other failures.
    if (result == KT_E_STREAMING)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto kept = m_kept.find(parameter.name);
        if (kept != m_kept.end())
        {
            json["value"] = kept->second.value;
            json["readAt"] = kept->second.readAt;
            json["kept"] = true;
            return json;
        }
    }
    json["error"] = std::string("reading ") + parameter.name + " failed: " + ResultText(result);
    return json;
}

int CViewParameters::Set(const SParameter& parameter, const std::vector<double>& values, CViewStream& stream,
                         std::string& note)
{
    note.clear();
    int result = parameter.set(*m_device, values);
    if (result != KT_E_STREAMING)
        return result;
    // The sensor takes this one only while it does not stream: a short pause, in which the
    // new value is also read back.
    bool paused = false;
    result = stream.RunStopped(
        [&] {
            const int set = parameter.set(*m_device, values);
            std::string value;
            // The result of this read back is ignored: what Set returns is whether the value was
            // set.
            if (set == KT_OK && parameter.get)
                _Read(parameter, value);
            return set;
        },
        paused);
    if (paused)
        note = std::string("the sensor takes ") + parameter.name +
               " only while it does not stream: the stream was stopped, " + parameter.name +
               (result == KT_OK ? " set" : " refused") +
               (stream.IsStreaming() ? " and the stream started again" : ", and the stream did not start again");
    return result;
}
