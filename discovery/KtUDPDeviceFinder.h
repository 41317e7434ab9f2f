// The UDP device finder: one discovery request per host interface, and a description
// for every reply until the answers stop.
#ifndef KT_DISCOVERY_UDP_DEVICE_FINDER_H
#define KT_DISCOVERY_UDP_DEVICE_FINDER_H

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KtCommon.h"
#include "KtUDPTransfer.h"
#include "KtUnknown.h"
#include "discovery/KtDeviceFinderNotify.h"
#include "protocol/KtDiscoveryLayout.h"
#include "protocol/KtPackageParser.h"

// A search ends once this long has passed without a datagram.
constexpr unsigned int g_nKtDiscoveryQuietMs = 800;

// Thread safety: SearchDevice runs on the caller's thread (one search at a time);
// OnReceiveMsg runs on the transfers' receive threads, serialised by the mutex, and so
// does the finder notify's OnFindNewDevice.
class CKtUDPDeviceFinder : public IKtUnknown, public IKtUDPTransferNotify
{
public:
    // Makes a finder with its request frame built. False when out is null or the frame
    // codec cannot be made.
    static bool CreateInstance(CKtUDPDeviceFinder** out);

    // Builds the description of one reply datagram (all fields not in the reply zero,
    // guid empty). False when data is not a frame or its payload is shorter than 602 bytes.
    // Text fields are cut at their own width: nothing is read past a field or the datagram.
    bool ParseReply(const unsigned char* data, int length, SKtNLTavixDeviceInfoEx& record);

    // Broadcasts the request on every host interface and calls notify->OnFindNewDevice
    // for every reply until 800 ms pass without a datagram, at most 3 s in all; blocks the
    // caller meanwhile.
    // A null notify returns at once. notify must stay valid until the call returns.
    virtual void SearchDevice(IKtDeviceFinderNotify* notify);

    // Always 0.
    virtual unsigned int GetStatus();

    // One datagram from a transfer: extends the search and, when it is a reply, gives
    // the description its GUID (kept per MAC text) and hands it to the search's notify.
    void OnReceiveMsg(const unsigned char* data, int length, SKtHostInfo& host, SKtNetCardInfo& card,
                      SKtReplyMsg& reply) override;

    // The request frame sent by every search of this finder.
    const std::vector<unsigned char>& GetRequestFrame() const { return m_request; }

private:
    typedef std::chrono::steady_clock Clock;

    CKtUDPDeviceFinder();
    ~CKtUDPDeviceFinder() override;
    bool _Init();
    bool _QuietPeriodPassed();

    IKtDeviceFinderNotify* m_notify; // not owned; set for the running search, guarded by m_mutex
    unsigned int m_status;
    CKtPackageParser* m_parser;          // one reference held
    std::vector<unsigned char> m_request; // built once by _Init
    std::mutex m_mutex;                  // guards m_notify, m_lastDatagram, m_guids and the notify's calls
    Clock::time_point m_lastDatagram;
    std::map<std::string, std::string> m_guids; // MAC text -> GUID text; only grows
};

#endif
