// One sensor opened the way a host application opens it: its description found by
// discovery or built from its address, the framework pools, the device, Open.
#ifndef HOST_SENSOR_SESSION_H
#define HOST_SENSOR_SESSION_H

#include <string>

#include "KtTavix.h"

// How to reach a sensor.
struct SSessionOptions
{
    std::string address;             // the sensor's IPv4 address or host name
    unsigned int resolutionCode = 1; // 1-5, hardwareFlags bits 4-7 when the description is built directly
    unsigned int clockVariant = 1;   // hardwareFlags bits 0-3 when the description is built directly
    bool search = false;             // look the sensor up by discovery first
};

// Thread safety: one thread at a time; the device itself may then be used as its header says.
class CSensorSession
{
public:
    CSensorSession() = default;
    ~CSensorSession();
    CSensorSession(const CSensorSession&) = delete;
    CSensorSession& operator=(const CSensorSession&) = delete;

    // A description for the IPv4 address ip: the one discovery reports for it when the
    // options ask for a search and a sensor answers, or else one built from the address
    // (device type 1, protocol version 3, the resolution code and clock variant). found
    // tells which.
    static SKtNLTavixDeviceInfoEx Describe(const SSessionOptions& options, const std::string& ip, bool& found);

    // Resolves the address, creates the device and opens it; on failure prints one line
    // naming the step (and the library's code), and returns false. A tap (not owned) sees
    // every frame from the first one of the opening on.
    bool Open(const SSessionOptions& options, IKtFrameTap* tap = nullptr);

    // The open device, borrowed from the session (valid until it is destroyed).
    IKtTavixDevice* GetDevice() const { return m_device; }
    IKtSurfacePool* GetSurfacePool() const { return m_surfacePool; }
    const SKtNLTavixDeviceInfoEx& GetDescription() const { return m_description; }
    bool WasDiscovered() const { return m_discovered; }

private:
    IKtSurfacePool* m_surfacePool = nullptr;     // one reference held
    IKtRandomMemBlockPool* m_memPool = nullptr;  // one reference held
    IKtTavixDevice* m_device = nullptr;          // one reference held
    SKtNLTavixDeviceInfoEx m_description{};
    bool m_discovered = false;
};

#endif
