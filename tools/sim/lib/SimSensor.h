// An emulated sensor on one loopback address: it accepts the command connection, records
// every frame it receives and answers requests by script or by a handler table.
#ifndef SIM_SENSOR_H
#define SIM_SENSOR_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KtCommon.h"
#include "KtTavixDeviceCmd.h"
#include "tools/sim/lib/SimScript.h"

class CKtPackageParser;
class CSimSensor;

// Answers one request; runs on the emulator's thread. A handler may call Answer, SendFrame
// and the other send operations of the sensor.
typedef std::function<void(CSimSensor& sensor, const SSimFrame& request)> SimHandler;
// Receives one line per client event (connection, request, disconnection).
typedef std::function<void(const std::string& line)> SimEventSink;

// Called with a connection's number when that connection has ended.
typedef std::function<void(unsigned int connection)> SimConnectionHook;

// Plays one sensor: listens on address:port (SO_REUSEADDR). With one client at a time (the
// default) a new connection replaces the current one; with several, each connection keeps
// its own input and gets the answers to its own requests, and the requests of all of them
// are handled in the order they arrive.
// Thread safety: every operation from any thread; handlers, connection hooks and the event
// sink run on the emulator's thread.
class CSimSensor
{
public:
    static constexpr unsigned int kPort = 6677;

    explicit CSimSensor(const std::string& address, unsigned int port = kPort);
    ~CSimSensor();

    // Binds, listens and starts serving; false when the address cannot be bound, with
    // ListenError telling why.
    bool Start();
    // The operating system's error number of the last failed Start (0: none).
    int ListenError() const { return m_listenError; }
    // Stops serving and closes every socket; also while a client is connected or an answer
    // is delayed. Idempotent.
    void Stop();
    // Several clients at once (false: a new connection replaces the current one). Only
    // before Start.
    void SetMultiClient(bool multiClient) { m_multiClient = multiClient; }
    bool IsMultiClient() const { return m_multiClient; }
    // Calls hook (owner names it; an empty hook removes it) whenever a connection ends. The
    // removal waits for a call in progress, so that the owner may go right after it.
    void SetConnectionHook(const void* owner, const SimConnectionHook& hook);
    // The address the sensor was made for (a moved listener keeps it).
    const std::string& Address() const { return m_address; }
    // Listens on address (same port) for new connections; the current client stays. Only
    // from a handler (the emulator's thread). False, nothing changed, when it cannot bind.
    bool MoveListener(const std::string& address);

    // The script used for commands without their own.
    void SetDefaultScript(const SSimScript& script);
    // The script of one wire triple, or of a device command (through the command table).
    void SetScript(unsigned int group, unsigned int item, unsigned int action, const SSimScript& script);
    void SetScript(EKtTavixDeviceCmd command, const SSimScript& script);
    // Replaces the scripted answer of one wire triple by a handler.
    void SetHandler(unsigned int group, unsigned int item, unsigned int action, const SimHandler& handler);
    // The handler of one wire triple (empty when none), so that a new one can pass on what
    // it does not serve.
    SimHandler Handler(unsigned int group, unsigned int item, unsigned int action) const;
    void SetEventSink(const SimEventSink& sink);

    // Sends the scripted exchange for request on the connection it came on (honours every
    // field of the script).
    void Answer(const SSimFrame& request, const SSimScript& script);
    // The script that applies to request now; counts down its busy answers.
    SSimScript TakeScript(const SSimFrame& request);

    // Waits (up to timeoutMs) for a client; true when one or more are connected.
    bool WaitForClient(unsigned int timeoutMs);
    // Connections accepted so far.
    unsigned int ConnectionCount() const;
    // Sends one frame, a state report (kind, sub-kind, value: 12 bytes), an exception
    // report, or raw bytes in pieces of pieceBytes (0: all at once) with pauseMs between
    // them, to every connected client. Each waits up to 5 s for a client; false without
    // one or when a send fails.
    bool SendFrame(const SKtCommand& command, const std::vector<unsigned char>& payload);
    bool SendStateReport(uint32_t kind, uint32_t subKind, uint32_t value);
    bool SendExceptionReport(int32_t type, int32_t count, const std::vector<unsigned char>& data);
    bool SendRaw(const std::vector<unsigned char>& bytes, size_t pieceBytes = 0, unsigned int pauseMs = 0);
    // Sends bytes to the clients connected now, without waiting for one; false without one.
    bool SendRawNow(const std::vector<unsigned char>& bytes);
    // Sends bytes to one connection; false when it has ended or the send fails.
    bool SendRawTo(unsigned int connection, const std::vector<unsigned char>& bytes);
    // Closes every client connection.
    void DropClient();

    // Frames received so far, in order.
    std::vector<SSimFrame> Frames() const;
    // Waits (up to timeoutMs) until at least count frames were received.
    bool WaitForFrames(size_t count, unsigned int timeoutMs) const;
    void ClearFrames();

private:
    CSimSensor(const CSimSensor&) = delete;
    CSimSensor& operator=(const CSimSensor&) = delete;

    // One client connection. The socket is closed when the last holder lets it go.
    struct SClient
    {
        ~SClient();
        unsigned int number = 0;
        int socket = -1;
        std::vector<unsigned char> inbox; // bytes received and not yet cut (emulator thread only)
        std::mutex writeLock;             // serialises writes to the socket
    };
    typedef std::shared_ptr<SClient> ClientPtr;

    static uint32_t _Key(unsigned int group, unsigned int item, unsigned int action);
    // A listening socket bound to address:m_port, or -1 with errno set.
    int _OpenListener(const std::string& address) const;
    void _Serve();
    void _Accept();
    // Reads what client sent; false when the connection has ended.
    bool _ReadClient(SClient& client);
    void _CutFrames(SClient& client);
    void _Dispatch(const SSimFrame& request);
    // Ends one connection (null: every one) and tells the hooks.
    void _CloseClients(const SClient* which, const char* why);
    // The connection numbered connection, the newest one for 0, or null.
    ClientPtr _Client(unsigned int connection) const;
    // Writes bytes to client; with limit >= 0 only that many, then closes the connection.
    bool _Write(SClient& client, const unsigned char* data, size_t length, int64_t limit);
    // Writes bytes to every client; false without one or when a write fails.
    bool _WriteAll(const unsigned char* data, size_t length);
    // Waits for a client up to timeoutMs; true when one is connected.
    bool _AwaitClient(unsigned int timeoutMs);
    // Sleeps up to ms; false when the sensor is stopping.
    bool _Pause(unsigned int ms);
    void _Event(const std::string& line);

    const std::string m_address;
    const unsigned int m_port;
    bool m_multiClient = false;
    int m_listenError = 0;
    CKtPackageParser* m_parser; // one reference
    int m_listenSocket;         // replaced only on the emulator's thread (MoveListener)
    int m_wakeFd;               // eventfd that ends the emulator thread's poll
    std::thread m_thread;
    std::atomic<bool> m_stopping;

    mutable std::mutex m_lock;   // guards the members below
    mutable std::condition_variable m_changed; // clients, frames or stopping changed
    std::vector<ClientPtr> m_clients; // oldest first
    unsigned int m_connections;
    std::vector<SSimFrame> m_frames;
    SSimScript m_defaultScript;
    std::map<uint32_t, SSimScript> m_scripts;
    std::map<uint32_t, SimHandler> m_handlers;
    SimEventSink m_sink;

    std::mutex m_hookLock;       // guards m_hooks, held while they run
    std::map<const void*, SimConnectionHook> m_hooks;
};

#endif
