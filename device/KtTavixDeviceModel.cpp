// 3D model configuration. Not available on this build of the device yet.
#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"

int CKtTavixDevice::Set3DModelDetectDistance(int nearDistance, int farDistance)
{
    (void)nearDistance;
    (void)farDistance;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::Set3DModelThres(double first, double second, double third)
{
    (void)first;
    (void)second;
    (void)third;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::Set3DModelMinSide(int side)
{
    (void)side;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::Set3DModelData(SKtNL3DObjectDesc* descs, int count)
{
    (void)descs;
    (void)count;
    return KT_E_NOT_SUPPORTED;
}
