// One emulated sensor as tavix-sim runs it: the command connection, the device behaviour
// streaming the conveyor scene, the detect objects' parameters, image pairs on request and
// as a capture stream, the discovery responder and the configured faults.
#ifndef SIM_EMULATOR_H
#define SIM_EMULATOR_H

#include <memory>
#include <string>

#include "KtMemory.h"
#include "tools/sim/lib/SimCapture.h"
#include "tools/sim/lib/SimDetectCommands.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimDiscoveryResponder.h"
#include "tools/sim/lib/SimFaults.h"
#include "tools/sim/lib/SimScene.h"
#include "tools/sim/lib/SimSensor.h"
#include "tools/sim/lib/SimStores.h"

struct SSimEmulatorConfig
{
    std::string address;            // IPv4 address of the command port and of discovery answers
    std::string broadcastAddress;   // where discovery broadcasts arrive; empty: derived from address
    unsigned int number = 0;        // the sensor's number among those of one program; names it
    double framesPerSecond = 100.0;
    unsigned int pointsPerFrame = 400;
    unsigned int protocolVersion = 3;
    unsigned int clockVariant = 1;  // 0: 1 s, 1: 20 ns, 2: 1 us per tick of the raw time stamp
    unsigned int resolutionCode = 1; // 1 to 5 (hardware flags bits 4-7)
    bool images = true;
    bool discovery = true;
    unsigned int resultType = 0;    // detect type of the streamed results (0 laser, 11 3D objects, 12 circles, 18 marks)
    unsigned int busyAnswers = 0;   // the first n requests of each retried setter are answered busy
    // One client at a time, a new connection replacing the current one (false: several
    // clients at once, sharing the sensor's settings, each stream going to those that started it).
    bool singleClient = false;
    // Threads the result stream shares with other sensors (not owned, must outlive the
    // emulator); null: a thread of its own.
    CSimStreamPool* streamPool = nullptr;
    SSimFaultConfig faults;
};

// Thread safety: Start and Stop from one thread; the parts run on threads of their own and
// report each client event through the sink.
class CSimEmulator
{
public:
    // pool: for the scene's images (one reference held).
    CSimEmulator(const SSimEmulatorConfig& config, IKtSurfacePool* pool);
    ~CSimEmulator();
    CSimEmulator(const CSimEmulator&) = delete;
    CSimEmulator& operator=(const CSimEmulator&) = delete;

    // Starts every part; false with error set when the command port or discovery cannot be
    // bound.
    bool Start(const SimEventSink& sink, std::string& error);
    void Stop();

    const SSimEmulatorConfig& GetConfig() const { return m_config; }
    // Hardware flags the sensor reports: clock variant, resolution code, resolution fixed.
    unsigned int HardwareFlags() const;
    // The address where discovery broadcasts for address arrive: the loopback broadcast
    // address for 127.x.y.z, else the address's /24 broadcast address.
    static std::string BroadcastFor(const std::string& address);

    // The sensor's stores and settings (renaming and readdressing show in discovery).
    const CSimStores& GetStores() const { return *m_stores; }

private:
    std::string Name() const;
    std::string MACText() const;
    // Answers a request for one image pair with the scene's current pair.
    void _AnswerImage(CSimSensor& sensor, const SSimFrame& request);

    SSimEmulatorConfig m_config;
    IKtSurfacePool* m_pool; // one reference held
    CSimSensor m_sensor;
    CSimScene m_scene;
    CSimScene m_captureScene; // the capture stream's own view (a scene serves one thread)
    std::unique_ptr<CSimDevice> m_device;
    std::unique_ptr<CSimDetectCommands> m_detectCommands;
    std::unique_ptr<CSimCapture> m_capture;
    std::unique_ptr<CSimStores> m_stores;
    std::unique_ptr<CSimDiscoveryResponder> m_responder;
    std::unique_ptr<CSimFaults> m_faults;
};

#endif
