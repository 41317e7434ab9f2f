// Attaching detect objects to a device. The factory makes no detect object yet, so every
// object handed in is one this library did not make: it is refused, and detaching does nothing.
#include "KtDetectObject.h"
#include "KtResultCodes.h"

int KtAttachDetectDevice(IKtDetect* detect, IKtDevice* device)
{
    (void)detect;
    (void)device;
    return KT_E_ARGUMENT;
}

void KtDetachDetectDevice(IKtDetect* detect)
{
    (void)detect;
}
