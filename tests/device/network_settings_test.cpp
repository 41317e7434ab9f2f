// Network, Wi-Fi and name settings through the device: the exact payloads, the round trips
// through the emulated sensor, the refusals and the replies that do not hold an address.
#include "device/KtWifiText.h"
#include "tests/device/StoresTestSupport.h"

using namespace devicetest;

namespace
{
// Checks the address, adapter, server, Wi-Fi and name settings by sending them through the device,
// looking at the raw request payloads and reading the values back from the emulated sensor. The
// encodings differ by command: some addresses travel as reversed bytes, some as plain bytes and
// some as zero-padded text, so the tests pin each one down. Two tests leave the round trip: one
// calls the Wi-Fi text parser directly, the other injects replies to reach length and content
// checks that a well-behaved sensor would not trigger.
class NetworkSettingsTest : public StoresTest
{
};

Bytes TextField(const std::string& text, size_t width)
{
    Bytes field(width, 0);
    memcpy(field.data(), text.data(), text.size());
    return field;
}

TEST_F(NetworkSettingsTest, NewAddressesGoOutReversedAndTheSensorMovesThere)
{
    OpenWithStores("127.52.2.1");
    const unsigned char address[4] = {127, 52, 2, 9};
    const unsigned char mac[6] = {2, 0, 0, 0, 0x52, 9};
    const unsigned char address2[4] = {192, 168, 1, 1};
    ASSERT_EQ(0, m_device->ConfigEyeNetWork(address, mac, address2));
    EXPECT_EQ((Bytes{9, 2, 52, 127}), FramesOf(3, 3, 1).back().payload);
    EXPECT_EQ(Bytes(mac, mac + 6), FramesOf(3, 4, 1).back().payload);
    EXPECT_EQ((Bytes{1, 1, 168, 192}), FramesOf(3, 5, 1).back().payload);

    unsigned char readAddress[4] = {};
    unsigned char readMac[6] = {};
    unsigned char readAddress2[4] = {};
    ASSERT_EQ(0, m_device->GetConfigEyeNetWork(readAddress, readMac, readAddress2));
    EXPECT_EQ(Bytes(address, address + 4), Bytes(readAddress, readAddress + 4));
    EXPECT_EQ(Bytes(mac, mac + 6), Bytes(readMac, readMac + 6));
    EXPECT_EQ(Bytes(address2, address2 + 4), Bytes(readAddress2, readAddress2 + 4));
    // The text form, sent without waiting, arrived before the request that followed it.
    ASSERT_EQ(1u, FramesOf(7, 2, 3).size());
    EXPECT_EQ(TextField("192.168.1.1", 16), FramesOf(7, 2, 3).back().payload);

    // New connections find the sensor at its new address only.
    IKtDevice* moved = nullptr;
    ASSERT_TRUE(KtCreateTavixDevice(MakeInfo("127.52.2.9"), m_surfacePool, m_memPool, &moved));
    SKtTavixOpenParam param = {640, 480, 0, 7};
    EXPECT_EQ(0, moved->Open(&param));
    KtSafeRelease(&moved);
    // A failed Open still leaves a created device behind, so it is released like the other one.
    IKtDevice* old = nullptr;
    ASSERT_TRUE(KtCreateTavixDevice(MakeInfo("127.52.2.1"), m_surfacePool, m_memPool, &old));
    EXPECT_NE(0, old->Open(&param));
    KtSafeRelease(&old);
}

// The results of the two interrupted setters are not checked; the number of requests that reached
// the sensor is the evidence, one for the address and two for the frame rate.
TEST_F(NetworkSettingsTest, AnAddressChangeIsNeverResentAfterABrokenConnection)
{
    OpenWithStores("127.52.2.2");
    SSimScript drop;
    drop.dropAfterBytes = 0;
    m_sensor->SetScript(3, 3, 1, drop);
    // This is the address the sensor already has, so Reconnect below finds it whether or not the
    // change took effect.
    const unsigned char address[4] = {127, 52, 2, 2};
    const unsigned char mac[6] = {2, 0, 0, 0, 0x52, 2};
    m_device->ConfigEyeNetWork(address, mac, address);
    EXPECT_EQ(1u, FramesOf(3, 3, 1).size());

    // An ordinary setter is repaired and sent again.
    ASSERT_EQ(0, m_device->Reconnect());
    m_sensor->SetScript(6, 17, 1, drop);
    m_device->SetFrameRate(20);
    EXPECT_EQ(2u, FramesOf(6, 17, 1).size());
}

// The server address goes out as four bytes in their natural order, unlike the reversed form of
// 3/3/1. Setting it takes three commands, for the address, the port and the image flag, and the
// getter has to bring all three back.
TEST_F(NetworkSettingsTest, SecondAdapterAndThirdServerRoundTrip)
{
    OpenWithStores("127.52.2.3");
    const unsigned char adapter[4] = {10, 0, 0, 77};
    ASSERT_EQ(0, m_device->SetNetWorkAdapter(1, adapter));
    EXPECT_EQ(TextField("10.0.0.77", 16), FramesOf(7, 32, 1).back().payload);
    unsigned char readAdapter[4] = {};
    ASSERT_EQ(0, m_device->GetNetWorkAdapter(1, readAdapter));
    EXPECT_EQ(Bytes(adapter, adapter + 4), Bytes(readAdapter, readAdapter + 4));

    unsigned char server[4] = {192, 168, 5, 20};
    ASSERT_EQ(0, m_device->ConfigThridNetWorkInfo(server, 9000, true));
    EXPECT_EQ(Bytes(server, server + 4), FramesOf(7, 1, 3).back().payload);
    EXPECT_EQ(Le32(9000), FramesOf(7, 10, 3).back().payload);
    EXPECT_EQ(Le32(1), FramesOf(7, 3, 1).back().payload);
    unsigned char readServer[4] = {};
    unsigned int port = 0;
    bool sendImages = false;
    ASSERT_EQ(0, m_device->GetConfigThridNetWorkInfo(readServer, port, sendImages));
    EXPECT_EQ(Bytes(server, server + 4), Bytes(readServer, readServer + 4));
    EXPECT_EQ(9000u, port);
    EXPECT_TRUE(sendImages);
}

// The three server commands do not depend on each other: a refused port does not stop the flag
// from being sent, nor the other two values from being read.
TEST_F(NetworkSettingsTest, ThirdServerReportsRefusalsAndWritesOnlyWhatWasRead)
{
    OpenWithStores("127.52.2.4");
    unsigned char server[4] = {192, 168, 5, 21};
    // The sensor refuses a port above 65535; the host hears of it.
    EXPECT_EQ(KT_E_ARGUMENT, m_device->ConfigThridNetWorkInfo(server, 70000, false));
    EXPECT_EQ(1u, FramesOf(7, 3, 1).size()) << "the remaining command is still sent";

    SSimScript refused;
    refused.statusCode = -7;
    m_sensor->SetScript(7, 10, 2, refused);
    unsigned char readServer[4] = {};
    // The start values differ from what the sensor holds, so they show which outputs were written.
    // The port request is refused and 4242 stays, while the flag turns false as sent above. The
    // getter still returns 0, so its result does not tell the caller that the port is missing.
    unsigned int port = 4242;
    bool sendImages = true;
    EXPECT_EQ(0, m_device->GetConfigThridNetWorkInfo(readServer, port, sendImages));
    EXPECT_EQ(4242u, port);
    EXPECT_FALSE(sendImages);
    EXPECT_EQ(Bytes(server, server + 4), Bytes(readServer, readServer + 4));
}

TEST_F(NetworkSettingsTest, WifiSettingsRoundTripThroughTheSensorsText)
{
    OpenWithStores("127.52.2.5");
    const unsigned char macText[] = "02:11:22:33:44:55";
    ASSERT_EQ(0, m_device->ConfigWifiInfo("plant-net", "s3cret pass", macText, "wpa2"));
    // Each of the four fields ends with a tab, the last one included; the parser relies on that
    // closing tab.
    const std::string sent = "plant-net\ts3cret pass\t02:11:22:33:44:55\twpa2\t";
    EXPECT_EQ(Bytes(sent.begin(), sent.end()), FramesOf(7, 5, 3).back().payload);
    EXPECT_NE(std::string::npos, m_stores->WifiText().find('\n')) << "the sensor's own entry comes first";

    char ssid[32] = {};
    char password[32] = {};
    unsigned char mac[6] = {};
    char extra[32] = {};
    ASSERT_EQ(0, m_device->GetConfigWifiInfo(ssid, password, mac, extra));
    EXPECT_STREQ("plant-net", ssid);
    EXPECT_STREQ("s3cret pass", password);
    // The hardware address travels as text and comes back as six bytes, "11" becoming 0x11.
    EXPECT_EQ((Bytes{2, 0x11, 0x22, 0x33, 0x44, 0x55}), Bytes(mac, mac + 6));
    EXPECT_STREQ("wpa2", extra);

    // A separator inside a text would make another entry: refused, nothing sent.
    m_sensor->ClearFrames();
    EXPECT_EQ(KT_E_ARGUMENT, m_device->ConfigWifiInfo("a\tb", "p", macText, ""));
    EXPECT_EQ(KT_E_ARGUMENT, m_device->ConfigWifiInfo("a", "p\nq", macText, ""));
    EXPECT_EQ(KT_E_ARGUMENT, m_device->ConfigWifiInfo("a", nullptr, macText, ""));
    EXPECT_TRUE(m_sensor->Frames().empty());
}

TEST(WifiText, TheFirstEntryNotNamingTheSensorsOwnWins)
{
    struct SCase
    {
        const char* what;
        std::string text;
        bool found;
        std::string ssid, extra;
    };
    // An entry counts when it has a name and at least four fields closed by tabs; shorter lines
    // are skipped. The sensor's own entry is a fallback, returned when no other network is found.
    // In the NUL case the length 10 takes in the literal's own terminator, so the text ends after
    // "e" and the tab behind it is not seen.
    const SCase cases[] = {
        {"own entry, then a network", "dzkvzkhkwfk\tp\tm\te\t\nplant\tpw\tmac\tx\t", true, "plant", "x"},
        {"only the own entry", "dzkvzkhkwfk\tp\tm\te\t", true, "dzkvzkhkwfk", "e"},
        {"first of two networks", "one\ta\tb\tc\t\ntwo\ta\tb\tc\t", true, "one", "c"},
        {"four fields without a trailing tab", "plant\tpw\tmac\tx", false, "", ""},
        {"short line passed over", "plant\tpw\n\nnet\tp\tm\te\t", true, "net", "e"},
        {"empty name", "\tpw\tmac\tx\t", false, "", ""},
        {"empty extra fields kept", "net\t\t\t\t\t\t", true, "net", ""},
        {"text ends at a NUL", std::string("net\tp\tm\te", 10) + std::string(1, '\0') + "\t", false, "", ""},
        {"nothing", "", false, "", ""},
    };
    for (const SCase& c : cases)
    {
        SKtWifiEntry entry;
        // A marker that must survive a failed parse: the entry is written only when something was
        // found.
        entry.ssid = "untouched";
        EXPECT_EQ(c.found, KtParseWifiText(c.text.data(), c.text.size(), entry)) << c.what;
        EXPECT_EQ(c.found ? c.ssid : "untouched", entry.ssid) << c.what;
        if (c.found)
        {
            EXPECT_EQ(c.extra, entry.extra) << c.what;
        }
    }
}

TEST_F(NetworkSettingsTest, ReplyHandlersRefuseRecordsThatAreNotAddresses)
{
    OpenWithStores("127.52.2.6");
    struct SCase
    {
        const char* what;
        unsigned int group, item;
        Bytes payload;
        int expected;
    };
    // The adapter reply needs 64 bytes although the request that sets it carries 16. The server
    // reply needs 16 and may be longer, as the 20-byte case shows. A sufficient length is not
    // enough: the text must also read as an address.
    const SCase cases[] = {
        {"adapter text of 63 bytes", 7, 32, TextField("10.0.0.1", 63), KT_E_REPLY_LENGTH},
        {"adapter text of 64 bytes", 7, 32, TextField("10.0.0.1", 64), 0},
        {"adapter text that is no address", 7, 32, TextField("ten.0.0.1", 64), KT_E_REPLY_LENGTH},
        {"server text of 15 bytes", 7, 1, TextField("10.0.0.1", 15), KT_E_REPLY_LENGTH},
        {"server text that is no address", 7, 1, TextField("10.0.0.x", 16), KT_E_REPLY_LENGTH},
        {"server text with more after its field", 7, 1, Concat({TextField("10.0.0.1", 16), Bytes(4, 'x')}), 0},
        {"network record of 29 bytes", 1, 124, Bytes(29, 1), KT_E_REPLY_LENGTH},
        {"empty Wi-Fi text", 7, 5, Bytes(), KT_E_REPLY_LENGTH},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.expected, Inject(SKtCommand(c.group, c.item, 4, 0), c.payload)) << c.what;
}

TEST_F(NetworkSettingsTest, RenameSendsTheNameWithItsTerminator)
{
    OpenWithStores("127.52.2.7");
    char name[] = "line-7";
    ASSERT_EQ(0, m_device->RenameDeviceName(name));
    // Six characters and the terminating zero make seven bytes; the stored name is compared
    // without the zero.
    EXPECT_EQ((Bytes{'l', 'i', 'n', 'e', '-', '7', 0}), FramesOf(1, 128, 1).back().payload);
    EXPECT_EQ("line-7", m_stores->Name());

    m_sensor->ClearFrames();
    unsigned char bytes[8] = {};
    char text[8] = {};
    // These three writes are answered by the device itself, so the frame list stays empty.
    EXPECT_EQ(KT_E_NOT_SUPPORTED, m_device->WriteSerialNum(bytes));
    EXPECT_EQ(KT_E_NOT_SUPPORTED, m_device->WriteDeviceID(text));
    EXPECT_EQ(KT_E_NOT_SUPPORTED, m_device->WriteMACAddress(bytes));
    EXPECT_TRUE(m_sensor->Frames().empty());
}
}
