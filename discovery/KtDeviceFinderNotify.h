// What a device finder tells its user during a search.
#ifndef KT_DISCOVERY_DEVICE_FINDER_NOTIFY_H
#define KT_DISCOVERY_DEVICE_FINDER_NOTIFY_H

#include "KtCommon.h"

// Implemented by the finder's user; not reference-counted.
class IKtDeviceFinderNotify
{
public:
    // Not called by the finder.
    virtual void OnBeginSearch() = 0;
    // One description built from a reply; info is valid during the call only. Runs on a
    // transfer's receive thread, one call at a time.
    virtual void OnFindNewDevice(SKtNLTavixDeviceInfoEx* info) = 0;
    // Not called by the finder.
    virtual void OnEndSearch(unsigned int status) = 0;

protected:
    ~IKtDeviceFinderNotify() {}
};

#endif
