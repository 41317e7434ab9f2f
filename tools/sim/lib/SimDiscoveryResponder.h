// The emulated sensor's discovery side: answers discovery requests on UDP port 6679
// with a reply that describes the sensor.
#ifndef SIM_DISCOVERY_RESPONDER_H
#define SIM_DISCOVERY_RESPONDER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/KtPackageParser.h"

// What the emulated sensor says about itself.
struct SSimDiscoveryIdentity
{
    std::string deviceId = "SIM-0001";
    std::string name = "tavix-sim";
    std::string info = "emulated sensor";
    std::string ip;                       // empty: the listen address
    std::string mac = "02:00:00:00:00:01";
    std::string name2;
    std::string ip2;
    std::string mac2;
    unsigned int protocolVersion = 3;
    unsigned int hardwareFlags = 0x10;    // resolution code 16: 1280 x 960
};

struct SSimDiscoveryConfig
{
    std::string listenAddress = "127.0.0.1"; // unicast address bound at the port; replies leave from it
    std::string broadcastAddress;            // address bound for broadcasts; empty: any (0.0.0.0)
    unsigned int port = 6679;
    unsigned int repliesPerRequest = 1;      // answers sent for each request
    unsigned int replyIntervalMs = 0;        // pause between the answers to one request
    SSimDiscoveryIdentity identity;
};

// One request the responder answered.
struct SSimDiscoveryRequest
{
    std::string senderIp;      // where it came from
    std::string destinationIp; // the address it was sent to (a broadcast address or the listen address)
};

// Thread safety: Start and Stop from one thread; the requests may be read from any
// thread. Answers are sent from the responder's own thread.
class CSimDiscoveryResponder
{
public:
    explicit CSimDiscoveryResponder(const SSimDiscoveryConfig& config);
    ~CSimDiscoveryResponder();

    // Binds both sockets (address reuse on, so several responders share the port) and
    // starts answering. False when a socket cannot be set up.
    bool Start();
    // Stops answering and closes the sockets; harmless when not started.
    void Stop();

    // Changes what the following answers say (a renamed or readdressed sensor).
    void UpdateIdentity(const std::function<void(SSimDiscoveryIdentity&)>& change);

    // The requests answered so far.
    std::vector<SSimDiscoveryRequest> GetRequests() const;

    // The reply frame that answers a request with the given unique id.
    static std::vector<unsigned char> BuildReply(const SSimDiscoveryIdentity& identity, unsigned int uniqueId);

private:
    CSimDiscoveryResponder(const CSimDiscoveryResponder&) = delete;
    CSimDiscoveryResponder& operator=(const CSimDiscoveryResponder&) = delete;

    void _Run();
    void _Answer(int receivingSocket);
    // Whether a datagram is a discovery request; stores its unique id.
    bool _IsRequest(unsigned char* data, size_t length, unsigned int& uniqueId);

    SSimDiscoveryConfig m_config;
    CKtPackageParser* m_parser; // one reference held
    int m_unicastSocket;   // bound to the listen address; -1 when stopped
    int m_broadcastSocket; // bound to the broadcast address; -1 when stopped
    int m_wakeFd;          // eventfd that ends the thread's wait
    std::atomic<bool> m_running;
    std::thread m_thread;
    std::mutex m_identityMutex; // guards m_config.identity once started
    mutable std::mutex m_requestsMutex; // guards m_requests
    std::vector<SSimDiscoveryRequest> m_requests;
};

#endif
