// The sensor's network and Wi-Fi settings: wired addresses, the second adapter, the third
// server, the Wi-Fi entry and the device name, with the reply handlers that put each
// answer into the reply record in the form its getter reads.
#ifndef KT_DEVICE_NETWORK_SETTINGS_H
#define KT_DEVICE_NETWORK_SETTINGS_H

#include "KtTavixDevice.h"
#include "device/KtDevicePorts.h"
#include "device/KtReplyContract.h"
#include "protocol/KtTavixCmdTransfer.h"

// Thread safety: every operation from any thread; the On* handlers run on the receive
// thread. No lock of its own: what it reads lives in the sensor and in the command
// session's reply record (its lock).
class CKtNetworkSettings
{
public:
    // The ports must outlive the settings.
    CKtNetworkSettings(IKtCommandPort& commands, IKtReplyRecord& replies);
    CKtNetworkSettings(const CKtNetworkSettings&) = delete;
    CKtNetworkSettings& operator=(const CKtNetworkSettings&) = delete;

    // The operations of the same names of the device interface, with their codes. The
    // address changes are sent without waiting for answers that may never come (the sensor
    // moves while they are on their way): 0 once sent, KT_E_BROKEN without a connection.
    int ConfigEyeNetWork(const unsigned char* ip, const unsigned char* mask, const unsigned char* gateway);
    int GetConfigEyeNetWork(unsigned char* ip, unsigned char* mask, unsigned char* gateway);
    int SetNetWorkAdapter(unsigned int index, const unsigned char* ip);
    int GetNetWorkAdapter(unsigned int index, unsigned char* ip);
    int ConfigThridNetWorkInfo(unsigned char* ip, unsigned int port, bool transImage);
    int GetConfigThridNetWorkInfo(unsigned char* ip, unsigned int& port, bool& transImage);
    int ConfigWifiInfo(const char* ssid, const char* password, const unsigned char* ip, const char* extra);
    int GetConfigWifiInfo(char* ssid, char* password, unsigned char* ip, char* extra);
    int RenameDeviceName(char* name);

    // Reply handlers (the handler contract's codes).
    int OnNetworkInfo(const SKtProcFunParam* param);
    int OnThirdServerAddress(const SKtProcFunParam* param);
    int OnThirdServerPort(const SKtProcFunParam* param);
    int OnThirdTransImage(const SKtProcFunParam* param);
    int OnWifiInfo(const SKtProcFunParam* param);
    int OnSecondAdapter(const SKtProcFunParam* param);

private:
    // Requests cmd's reply into reply: the request's code.
    int _RequestReply(EKtTavixDeviceCmd cmd, SKtTavixNotifyData& reply);
    // KtCheckReply, then stores the 4 bytes of the dotted address text in the payload's
    // first textBytes bytes at offset 0 of the reply record (KT_E_REPLY_LENGTH when it is
    // no address).
    int _StoreAddressText(const SKtProcFunParam* param, EKtReplyLengthRule rule, unsigned int length,
                          unsigned int textBytes);

    IKtCommandPort& m_commands;
    IKtReplyRecord& m_replies;
};

#endif
