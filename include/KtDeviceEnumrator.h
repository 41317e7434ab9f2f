// The device enumerator: lists the sensors on the host's networks.
#ifndef KT_DEVICE_ENUMRATOR_H
#define KT_DEVICE_ENUMRATOR_H

#include "KtCommon.h"
#include "KtExport.h"
#include "KtUnknown.h"

// Runs discovery searches and keeps the distinct sensors found (one per ip text), in
// order of arrival. The GUID of a sensor stays the same for its MAC address across the
// searches of one enumerator.
// Thread safety: call from one host thread; the list may be read from any thread, but
// holds a complete result only once EnumTavixDevice has returned.
class IKtTavixDeviceEnumrator : public IKtUnknown
{
public:
    // Empties the list, then searches every host interface; blocks until 800 ms have
    // passed without an answer.
    virtual void EnumTavixDevice() = 0;

    // Number of sensors in the list.
    virtual int GetDeviceCount() = 0;

    // Copies the description at index into info; false, info untouched, when index is
    // negative or not below the count.
    virtual bool GetDeviceInfo(int index, SKtNLTavixDeviceInfoEx& info) = 0;

    // Empties the list.
    virtual void Clear() = 0;
};

// Creates an enumerator with its device finder. *out gets the one reference; false when
// out is null or the finder cannot be made.
KT_EXTERN_C bool KtCreateTavixEnumrator(IKtTavixDeviceEnumrator** out);

#endif
