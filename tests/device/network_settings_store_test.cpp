// The network settings behind a fake command port: the address changes go out reversed,
// with the dotted text last and unwaited, never without a connection; each reply handler
// stores the form its getter reads back; Wi-Fi texts with separators are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KtResultCodes.h"
#include "device/KtNetworkSettings.h"
#include "support/TestBytes.h"
#include "tests/device/FakeDevicePorts.h"

namespace
{
typedef devicetest::CFakeSession CFakeDevice;

using devicetest::Handle;

Bytes Text(const std::string& text, size_t width)
{
    Bytes field(width, 0);
    memcpy(field.data(), text.data(), std::min(width, text.size()));
    return field;
}

TEST(NetworkSettingsStore, AddressChangesGoOutReversedWithTheTextLastAndNeverWithoutAConnection)
{
    CFakeDevice device;
    CKtNetworkSettings settings(device, device);
    const unsigned char ip[4] = {192, 168, 1, 20};
    const unsigned char mask[6] = {255, 255, 255, 0, 0, 0};
    const unsigned char gateway[4] = {192, 168, 1, 1};
    device.m_channel = false;
    EXPECT_EQ(KT_E_BROKEN, settings.ConfigEyeNetWork(ip, mask, gateway));
    EXPECT_EQ(KT_E_ARGUMENT, settings.ConfigEyeNetWork(ip, nullptr, gateway));
    EXPECT_TRUE(device.m_sent.empty());
    device.m_channel = true;
    ASSERT_EQ(0, settings.ConfigEyeNetWork(ip, mask, gateway));
    ASSERT_EQ(4u, device.m_sent.size());
    EXPECT_EQ(eCmdSetEyeAddress, device.m_sent[0].cmd);
    EXPECT_EQ((Bytes{20, 1, 168, 192}), device.m_sent[0].payload);
    EXPECT_EQ(Bytes(mask, mask + 6), device.m_sent[1].payload);
    EXPECT_EQ((Bytes{1, 1, 168, 192}), device.m_sent[2].payload);
    EXPECT_EQ(eCmdSetEyeAddress2Text, device.m_sent[3].cmd);
    EXPECT_EQ(Text("192.168.1.1", 16), device.m_sent[3].payload);
    EXPECT_EQ(0u, device.m_sent[3].timeout) << "the text's answer is not waited for";
}

TEST(NetworkSettingsStore, EachReplyIsStoredInTheFormItsGetterReads)
{
    CFakeDevice device;
    CKtNetworkSettings settings(device, device);
    // The sensor sends A, C, B, D, E, F; the record keeps A, B, C, D, E, F, of which the
    // getter reads A (address), B (mask) and E (gateway).
    const Bytes wordA = {10, 0, 0, 7}, wordC = {1, 2, 3, 4}, fieldB = {255, 255, 0, 0, 0, 0},
                fieldD = {9, 9, 9, 9, 9, 9}, wordE = {10, 0, 0, 1}, fieldF = {8, 8, 8, 8, 8, 8};
    ASSERT_EQ(0, Handle(settings, &CKtNetworkSettings::OnNetworkInfo,
                        Concat({wordA, wordC, fieldB, fieldD, wordE, fieldF})));
    EXPECT_EQ(Concat({wordA, fieldB, wordC, fieldD, wordE, fieldF}), Bytes(device.m_record, device.m_record + 30));
    unsigned char address[4] = {}, mask[6] = {}, gateway[4] = {};
    ASSERT_EQ(0, settings.GetConfigEyeNetWork(address, mask, gateway));
    EXPECT_EQ(wordA, Bytes(address, address + 4));
    EXPECT_EQ(fieldB, Bytes(mask, mask + 6));
    EXPECT_EQ(wordE, Bytes(gateway, gateway + 4));
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(settings, &CKtNetworkSettings::OnNetworkInfo, Bytes(29, 1)));

    // Dotted texts become 4 address bytes; a text that is no address is refused.
    ASSERT_EQ(0, Handle(settings, &CKtNetworkSettings::OnThirdServerAddress, Text("172.16.0.9", 20)));
    unsigned char ip[4] = {};
    unsigned int port = 0;
    bool transImage = true;
    ASSERT_EQ(0, Handle(settings, &CKtNetworkSettings::OnSecondAdapter, Text("10.1.2.3", 64)));
    ASSERT_EQ(0, settings.GetNetWorkAdapter(0, ip));
    EXPECT_EQ((Bytes{10, 1, 2, 3}), Bytes(ip, ip + 4));
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(settings, &CKtNetworkSettings::OnSecondAdapter, Text("not an address", 64)));
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(settings, &CKtNetworkSettings::OnSecondAdapter, Text("10.1.2.3", 63)));
    ASSERT_EQ(0, Handle(settings, &CKtNetworkSettings::OnThirdTransImage, {0}));
    ASSERT_EQ(0, settings.GetConfigThridNetWorkInfo(ip, port, transImage));
    EXPECT_FALSE(transImage);

    // The Wi-Fi text fills the four slots that the getter copies out.
    const std::string wifi = "home\tsecret\t00:11:22:33:44:55\tx\t";
    ASSERT_EQ(0, Handle(settings, &CKtNetworkSettings::OnWifiInfo, Bytes(wifi.begin(), wifi.end())));
    char ssid[32] = {}, password[32] = {}, extra[32] = {};
    unsigned char mac[6] = {};
    ASSERT_EQ(0, settings.GetConfigWifiInfo(ssid, password, mac, extra));
    EXPECT_STREQ("home", ssid);
    EXPECT_STREQ("secret", password);
    EXPECT_STREQ("x", extra);
    EXPECT_EQ((Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}), Bytes(mac, mac + 6));
}

TEST(NetworkSettingsStore, WifiTextsWithSeparatorsAreRefused)
{
    CFakeDevice device;
    CKtNetworkSettings settings(device, device);
    const unsigned char* mac = reinterpret_cast<const unsigned char*>("00:11:22:33:44:55");
    EXPECT_EQ(KT_E_ARGUMENT, settings.ConfigWifiInfo("a\tb", "p", mac, "x"));
    EXPECT_EQ(KT_E_ARGUMENT, settings.ConfigWifiInfo("a", "p\n", mac, "x"));
    EXPECT_EQ(KT_E_ARGUMENT, settings.ConfigWifiInfo("a", "p", mac, nullptr));
    EXPECT_TRUE(device.m_sent.empty());
    ASSERT_EQ(0, settings.ConfigWifiInfo("a", "p", mac, "x"));
    const std::string text = "a\tp\t00:11:22:33:44:55\tx\t";
    EXPECT_EQ(Bytes(text.begin(), text.end()), device.m_sent.back().payload);
}
}
