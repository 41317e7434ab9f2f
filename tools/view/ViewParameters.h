// The viewer's side of the sensor's parameters: every value read is kept with the time it
// was read, so that while the sensor refuses reads (it does for most while it streams) the
// page still shows the last value and when it was read; a change the sensor refuses while
// streaming is made with the stream stopped for a moment.
#ifndef VIEW_PARAMETERS_H
#define VIEW_PARAMETERS_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KtTavix.h"
#include "tools/host/JsonText.h"
#include "tools/host/ParameterTable.h"
#include "tools/view/ViewStream.h"

// Thread safety: every operation from any thread.
class CViewParameters
{
public:
    // device is borrowed and must outlive this.
    explicit CViewParameters(IKtTavixDevice* device) : m_device(device) {}

    // Reads every readable row now (before the stream starts, so that all are known).
    void ReadAll();
    // The row as JSON: its description and its value read now; when the sensor refuses the
    // read because it streams, the last value read with "readAt" (local time) and "kept".
    JsonObject Json(const SParameter& parameter);
    // Sets the row; when the sensor refuses because it streams, stops the stream, sets it and
    // starts the stream again, and says so in note. 0, or the device's code.
    int Set(const SParameter& parameter, const std::vector<double>& values, CViewStream& stream, std::string& note);

private:
    struct SReading
    {
        std::string value;
        std::string readAt; // local time, HH:MM:SS
    };
    // Reads the row now; keeps the value when read. 0, or the device's code.
    int _Read(const SParameter& parameter, std::string& value);

    IKtTavixDevice* m_device; // not owned
    std::mutex m_lock;        // guards m_kept
    std::map<std::string, SReading> m_kept;
};

#endif
