// The detect objects' commands as the emulated sensor answers them: it keeps the detection
// ranges and pairs, the workpiece slot's configuration text, catch direction and files,
// reads the kept values back, and refuses a value a sensor cannot use.
#ifndef SIM_DETECT_COMMANDS_H
#define SIM_DETECT_COMMANDS_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sim/lib/SimSensor.h"

// Thread safety: every operation from any thread; the handlers run on the sensor's thread.
class CSimDetectCommands
{
public:
    // The end-report status of a refused parameter: a malformed payload, a range whose
    // lower end is not below its upper end, a pair whose first value is above the second,
    // a text without its terminating zero, or an empty file.
    static constexpr int kRefusedStatus = -10002;

    // The files the workpiece slot sends.
    enum EFile
    {
        eStandardFile,
        eMachineDataFile
    };

    // sensor: not owned, must outlive this object.
    CSimDetectCommands(CSimSensor& sensor, unsigned int protocolVersion);
    CSimDetectCommands(const CSimDetectCommands&) = delete;
    CSimDetectCommands& operator=(const CSimDetectCommands&) = delete;

    // Installs the handlers on the sensor (the detections themselves stay with the device
    // behaviour, which answers them with a result).
    void Install();

    // The two values kept for a detection parameter kind (the first word of its payload:
    // 1 line, 3 triangle, 4 rectangle range; 0 the cow nipple pair); false when none.
    bool DetectParam(int32_t kind, int32_t& first, int32_t& second) const;
    // The workpiece slot's range from the last configuration text accepted; false when none.
    bool WorkpieceDistance(int32_t& minDistance, int32_t& maxDistance) const;
    unsigned char CatchDirection() const;
    // The bytes of the last file of that kind accepted; empty when none.
    std::vector<unsigned char> File(EFile file) const;

private:
    // Each keeps the payload of one setter; false when the payload is refused.
    typedef bool (CSimDetectCommands::*Keeper)(const std::vector<unsigned char>& payload);
    bool _KeepDetectParam(const std::vector<unsigned char>& payload);
    bool _KeepConfigText(const std::vector<unsigned char>& payload);
    bool _KeepCatchDirection(const std::vector<unsigned char>& payload);
    bool _KeepStandardFile(const std::vector<unsigned char>& payload);
    bool _KeepMachineDataFile(const std::vector<unsigned char>& payload);
    bool _KeepFile(EFile file, const std::vector<unsigned char>& payload);
    // Answers a setter: the script's answer, with the refused status when keep refuses
    // the payload (keep runs only when the script lets the command succeed).
    void _AnswerSetter(CSimSensor& sensor, const SSimFrame& request, Keeper keep);
    // Answers request with one data packet (group, item, 4) carrying payload.
    void _AnswerWith(CSimSensor& sensor, const SSimFrame& request, const std::vector<unsigned char>& payload);

    CSimSensor& m_sensor; // not owned
    const unsigned int m_protocolVersion;

    mutable std::mutex m_lock; // guards the members below
    std::map<int32_t, std::vector<unsigned char>> m_detectParams; // payload by its first word
    bool m_hasWorkpieceDistance = false;
    int32_t m_workpieceMin = 0;
    int32_t m_workpieceMax = 0;
    unsigned char m_catchDirection = 0;
    std::vector<unsigned char> m_files[2];
};

#endif
