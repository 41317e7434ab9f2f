// The 3D model the sensor detects: its distance range, thresholds, minimum side and object
// descriptions, each sent as one detect-parameter payload, with the values it accepted.
#ifndef KT_DEVICE_MODEL_SETTINGS_H
#define KT_DEVICE_MODEL_SETTINGS_H

#include <mutex>
#include <vector>

#include "KtTavixDevice.h"
#include "device/KtDevicePorts.h"

// Thread safety: every operation from any thread. m_lock guards the accepted values; it is
// never held while a command runs.
class CKtModelSettings
{
public:
    // commands must outlive the settings.
    explicit CKtModelSettings(IKtCommandPort& commands);
    CKtModelSettings(const CKtModelSettings&) = delete;
    CKtModelSettings& operator=(const CKtModelSettings&) = delete;

    // The operations of the same names of the device interface, with their codes (the
    // state check is the caller's). A distance range equal to the accepted one is not sent;
    // another stops the stream first.
    int Set3DModelDetectDistance(int nearDistance, int farDistance);
    int Set3DModelThres(double first, double second, double third);
    int Set3DModelMinSide(int side);
    // KT_E_DATA_MISSING for no descriptions, a negative count, a missing array or a model
    // larger than one frame; nothing is sent then.
    int Set3DModelData(SKtNL3DObjectDesc* descs, int count);

private:
    int _Send(EKtTavixDeviceCmd cmd, std::vector<unsigned char>& payload);

    IKtCommandPort& m_commands;
    std::mutex m_lock;                      // guards the values below
    int m_nearDistance;
    int m_farDistance;
    double m_thresholds[3];
    int m_minSide;
};

#endif
