// The facade's 3D model operations: the state check, then the model settings.
#include "device/KtTavixDeviceFacade.h"

int CKtTavixDevice::Set3DModelDetectDistance(int nearDistance, int farDistance)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    return m_model.Set3DModelDetectDistance(nearDistance, farDistance);
}

int CKtTavixDevice::Set3DModelThres(double first, double second, double third)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    return m_model.Set3DModelThres(first, second, third);
}

int CKtTavixDevice::Set3DModelMinSide(int side)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    return m_model.Set3DModelMinSide(side);
}

int CKtTavixDevice::Set3DModelData(SKtNL3DObjectDesc* descs, int count)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    return m_model.Set3DModelData(descs, count);
}
