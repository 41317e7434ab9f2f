// The enumerator behind IKtTavixDeviceEnumrator.
#ifndef KT_DISCOVERY_UDP_TAVIX_ENUMRATOR_H
#define KT_DISCOVERY_UDP_TAVIX_ENUMRATOR_H

#include <mutex>
#include <vector>

#include "KtDeviceEnumrator.h"
#include "discovery/KtDeviceFinderNotify.h"
#include "discovery/KtUDPDeviceFinder.h"

// Thread safety: EnumTavixDevice from one host thread; OnFindNewDevice arrives on the
// finder's receive threads during a search; the list operations may run on any thread.
class CKtUDPTavixEnumrator : public IKtTavixDeviceEnumrator, public IKtDeviceFinderNotify
{
public:
    // Makes an enumerator with its finder. False when out is null or the finder cannot be made.
    static bool CreateInstance(CKtUDPTavixEnumrator** out);

    void EnumTavixDevice() override;
    int GetDeviceCount() override;
    bool GetDeviceInfo(int index, SKtNLTavixDeviceInfoEx& info) override;
    void Clear() override;

    void OnBeginSearch() override;
    // Keeps a copy of info, marked enumerated, unless one with the same ip text is kept.
    void OnFindNewDevice(SKtNLTavixDeviceInfoEx* info) override;
    void OnEndSearch(unsigned int status) override;

private:
    CKtUDPTavixEnumrator();
    ~CKtUDPTavixEnumrator() override;
    bool _Init();

    CKtUDPDeviceFinder* m_finder; // one reference held for the enumerator's life
    std::mutex m_devicesMutex;    // guards m_devices
    std::vector<SKtNLTavixDeviceInfoEx> m_devices; // in order of arrival
};

#endif
