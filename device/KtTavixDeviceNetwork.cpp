// The facade's network operations: the network settings. The identity writes are not
// supported by this device.
#include "KtResultCodes.h"
#include "device/KtTavixDeviceFacade.h"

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
    return m_network.ConfigEyeNetWork(ip, mask, gateway);
}

int CKtTavixDevice::GetConfigEyeNetWork(unsigned char* ip, unsigned char* mask, unsigned char* gateway)
{
    return m_network.GetConfigEyeNetWork(ip, mask, gateway);
}

int CKtTavixDevice::SetNetWorkAdapter(unsigned int index, const unsigned char* ip)
{
    return m_network.SetNetWorkAdapter(index, ip);
}

int CKtTavixDevice::GetNetWorkAdapter(unsigned int index, unsigned char* ip)
{
    return m_network.GetNetWorkAdapter(index, ip);
}

int CKtTavixDevice::ConfigThridNetWorkInfo(unsigned char* ip, unsigned int port, bool transImage)
{
    return m_network.ConfigThridNetWorkInfo(ip, port, transImage);
}

int CKtTavixDevice::GetConfigThridNetWorkInfo(unsigned char* ip, unsigned int& port, bool& transImage)
{
    return m_network.GetConfigThridNetWorkInfo(ip, port, transImage);
}

int CKtTavixDevice::ConfigWifiInfo(const char* ssid, const char* password, const unsigned char* ip, const char* extra)
{
    return m_network.ConfigWifiInfo(ssid, password, ip, extra);
}

int CKtTavixDevice::GetConfigWifiInfo(char* ssid, char* password, unsigned char* ip, char* extra)
{
    return m_network.GetConfigWifiInfo(ssid, password, ip, extra);
}

int CKtTavixDevice::RenameDeviceName(char* name)
{
    return m_network.RenameDeviceName(name);
}
