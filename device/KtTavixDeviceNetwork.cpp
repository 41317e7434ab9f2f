// Network and Wi-Fi configuration of the sensor. The configuration operations are not
// available on this build of the device yet (KT_E_NOT_SUPPORTED); the identity writes
// are never supported.
#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"

void CKtTavixDevice::ChangeEtherInfo(unsigned char* info)
{
    (void)info;
}

int CKtTavixDevice::WriteSerialNum(unsigned char* serial)
{
    (void)serial;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::WriteDeviceID(char* deviceId)
{
    (void)deviceId;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::WriteMACAddress(unsigned char* mac)
{
    (void)mac;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::ConfigEyeNetWork(const unsigned char* ip, const unsigned char* mask, const unsigned char* gateway)
{
    (void)ip;
    (void)mask;
    (void)gateway;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::GetConfigEyeNetWork(unsigned char* ip, unsigned char* mask, unsigned char* gateway)
{
    (void)ip;
    (void)mask;
    (void)gateway;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::SetNetWorkAdapter(unsigned int index, const unsigned char* ip)
{
    (void)index;
    (void)ip;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::GetNetWorkAdapter(unsigned int index, unsigned char* ip)
{
    (void)index;
    (void)ip;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::ConfigThridNetWorkInfo(unsigned char* ip, unsigned int port, bool transImage)
{
    (void)ip;
    (void)port;
    (void)transImage;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::GetConfigThridNetWorkInfo(unsigned char* ip, unsigned int& port, bool& transImage)
{
    (void)ip;
    (void)port;
    (void)transImage;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::ConfigWifiInfo(const char* ssid, const char* password, const unsigned char* ip, const char* extra)
{
    (void)ssid;
    (void)password;
    (void)ip;
    (void)extra;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::GetConfigWifiInfo(char* ssid, char* password, unsigned char* ip, char* extra)
{
    (void)ssid;
    (void)password;
    (void)ip;
    (void)extra;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::RenameDeviceName(char* name)
{
    (void)name;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::OnCmdGetNetWorkInfo(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdGetThirdServerIP(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdGetThirdServerPort(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetThirdTriansImgStatus(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 1, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetWifiInfo(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdGetSecondNetWorkAdapter(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}
