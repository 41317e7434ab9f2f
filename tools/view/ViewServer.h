// The viewer's HTTP server: the embedded page, the sensor's description, its parameters
// (the CLI's table, read through CViewParameters), stream control, the sampled profile, the
// left image, the live range rows, the 3D view's cloud rows and the downloads. Every request
// must pass the Host check; every change (a POST) must carry the run's token.
#ifndef VIEW_SERVER_H
#define VIEW_SERVER_H

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "KtTavix.h"
#include "tools/view/ViewAccess.h"
#include "tools/view/ViewParameters.h"
#include "tools/view/ViewStream.h"

class CViewHttpServer;

// What the server describes the sensor with, read once when the viewer starts.
struct SViewSensor
{
    SKtNLTavixDeviceInfoEx description{};
    bool discovered = false;
    SKtNLVersionInfo version{};
    int versionResult = -1; // the code of the version read
};

// Thread safety: construction, Start and Stop from one thread; requests are served on the
// server's own threads.
class CViewServer
{
public:
    // device, stream and parameters are borrowed and must outlive the server.
    CViewServer(IKtTavixDevice* device, CViewStream& stream, CViewParameters& parameters, const SViewSensor& sensor);
    ~CViewServer();
    CViewServer(const CViewServer&) = delete;
    CViewServer& operator=(const CViewServer&) = delete;

    // Binds address:port (port 0: any free port) and serves on a thread of its own; false
    // with error set when the address cannot be bound. token: empty for a new random one.
    bool Start(const std::string& address, int port, std::string& error, const std::string& token = std::string());
    void Stop();

    int GetPort() const { return m_port; }
    // The address to open, with the token in the fragment (never sent in a request).
    std::string GetUrl() const;
    const CViewAccess& GetAccess() const { return *m_access; }

private:
    void _Routes();

    IKtTavixDevice* m_device; // not owned
    CViewStream& m_stream;
    CViewParameters& m_parameters;
    SViewSensor m_sensor;
    std::unique_ptr<CViewHttpServer> m_server;
    std::unique_ptr<CViewAccess> m_access;
    std::string m_address;
    int m_port = 0;
    std::thread m_thread;

    std::mutex m_imageLock; // guards the cached JPEG of the last image asked for
    uint64_t m_imageSequence = 0;
    std::string m_imageJpeg;

    std::mutex m_cloudLock; // guards the time of the last cloud reply with rows
    std::chrono::steady_clock::time_point m_lastCloud{};
};

#endif
