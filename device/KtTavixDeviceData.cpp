// The facade's stored data operations: the stored data store.
#include "device/KtTavixDeviceFacade.h"

// Forwards the device's stored-data operations to the stored data component in m_data and returns
// its result codes unchanged. No state check, locking or argument check happens at this level, so
// refusals come from the component. m_data is made by _Init, so these calls need a device that has
// been initialised.
int CKtTavixDevice::ReadData(IKtDevice::EKtOpDataType type, unsigned char* buffer, unsigned int length,
                             unsigned int* size)
{
    return m_data->ReadData(type, buffer, length, size);
}

int CKtTavixDevice::WriteData(IKtDevice::EKtOpDataType type, const unsigned char* data, unsigned int length)
{
    return m_data->WriteData(type, data, length);
}

int CKtTavixDevice::ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length)
{
    return m_data->ReadCustomData(offset, buffer, length);
}

int CKtTavixDevice::WriteCustomData(unsigned int offset, const unsigned char* data, unsigned int length)
{
    return m_data->WriteCustomData(offset, data, length);
}

void CKtTavixDevice::QueryAlgoDataRange(unsigned int& low, unsigned int& high)
{
    // Called on the class, not through m_data, so the range does not depend on this device's
    // stored data object.
    CKtStoredData::QueryAlgoDataRange(low, high);
}

int CKtTavixDevice::ReadAlgoInfo(SKtEyeInnerAlgoLibInfo* infos, unsigned int* count)
{
    return m_data->ReadAlgoInfo(infos, count);
}

int CKtTavixDevice::ReadAlgoData(const char* name, unsigned char* buffer, unsigned int& length)
{
    return m_data->ReadAlgoData(name, buffer, length);
}

int CKtTavixDevice::WriteMultiEyeData(unsigned char* data, unsigned int length)
{
    return m_data->WriteMultiEyeData(data, length);
}

int CKtTavixDevice::ReadMultiEyeData(unsigned char* buffer, unsigned int& length)
{
    return m_data->ReadMultiEyeData(buffer, length);
}
