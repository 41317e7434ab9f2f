// Attaching detect objects to a device: the exported way a host reaches the objects'
// AttachDevice and DetachDevice, which no interface carries.
#include "KtDetectObject.h"
#include "KtResultCodes.h"
#include "detect/KtDetectBase.h"

int KtAttachDetectDevice(IKtDetect* detect, IKtDevice* device)
{
    IKtDetectAttachable* attachable = dynamic_cast<IKtDetectAttachable*>(detect);
    return attachable ? attachable->AttachDevice(device) : KT_E_ARGUMENT;
}

void KtDetachDetectDevice(IKtDetect* detect)
{
    IKtDetectAttachable* attachable = dynamic_cast<IKtDetectAttachable*>(detect);
    if (attachable)
        attachable->DetachDevice();
}
