// Stored data and algorithm data. Not available on this build of the device yet: the
// operations report KT_E_NOT_SUPPORTED and their replies are accepted and dropped.
#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"

namespace
{
constexpr unsigned int kAlgoDataLow = 65;
constexpr unsigned int kAlgoDataHigh = 0x20000;
}

int CKtTavixDevice::ReadData(IKtDevice::EKtOpDataType type, unsigned char* buffer, unsigned int length,
                             unsigned int* size)
{
    (void)type;
    (void)buffer;
    (void)length;
    (void)size;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::WriteData(IKtDevice::EKtOpDataType type, const unsigned char* data, unsigned int length)
{
    (void)type;
    (void)data;
    (void)length;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length)
{
    (void)offset;
    (void)buffer;
    (void)length;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::WriteCustomData(unsigned int offset, const unsigned char* data, unsigned int length)
{
    (void)offset;
    (void)data;
    (void)length;
    return KT_E_NOT_SUPPORTED;
}

void CKtTavixDevice::QueryAlgoDataRange(unsigned int& low, unsigned int& high)
{
    low = kAlgoDataLow;
    high = kAlgoDataHigh;
}

int CKtTavixDevice::ReadAlgoInfo(SKtEyeInnerAlgoLibInfo* infos, unsigned int* count)
{
    (void)infos;
    (void)count;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::ReadAlgoData(const char* name, unsigned char* buffer, unsigned int& length)
{
    (void)name;
    (void)buffer;
    (void)length;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::WriteMultiEyeData(unsigned char* data, unsigned int length)
{
    (void)data;
    (void)length;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::ReadMultiEyeData(unsigned char* buffer, unsigned int& length)
{
    (void)buffer;
    (void)length;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::OnCmdReadPrivateData(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdGetAlgoInfo(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdGetAlgoData(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdGetFlashData(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdGetKeyData(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdGetKernelData(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}
