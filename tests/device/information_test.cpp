// What the device keeps of the sensor: version texts with their presence bits, system
// status, Q matrix (read once), fixed disparity, and the description the host reads.
#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
class InformationTest : public DeviceTest
{
protected:
    // Makes the sensor answer version requests with count entries "entry<n>" (100 bytes each)
    // plus extra bytes.
    void AnswerVersionWith(size_t count, size_t extra = 0)
    {
        // The zero fill ends each text, as the copy below leaves out the terminator. Extra bytes
        // make the length no multiple of 100: one entry and 50 more give 150.
        Bytes payload(count * 100 + extra, 0);
        for (size_t i = 0; i < count; ++i)
        {
            const std::string text = "entry" + std::to_string(i + 1);
            memcpy(payload.data() + i * 100, text.c_str(), text.size());
            // Bytes past the 64-byte text are not read.
            memset(payload.data() + i * 100 + 64, 'x', 36);
        }
        AnswerVersionWithPayload(payload);
    }

    // Makes the sensor answer version requests with one version packet carrying payload.
    void AnswerVersionWithPayload(const Bytes& payload)
    {
        // This handler builds its own script and ignores one set with SetScript, so each version
        // request gets the same packet with a default status.
        m_sensor->SetHandler(7, 11, 2, [payload](CSimSensor& sensor, const SSimFrame& request) {
            SSimScript script;
            script.dataPackets.push_back(SSimPacket(7, 11, 4, payload));
            sensor.Answer(request, script);
        });
    }
};

TEST_F(InformationTest, VersionReplyFillsTheEntriesItCarries)
{
    struct SCase
    {
        size_t entries;
        size_t extra;
        int expected;
        // Bit n stands for entry n up to 7 and bit 8 for entry 9: 0x1FE is bits 1 to 8. Entry 8
        // has no bit, and entry 10 has none because it goes elsewhere.
        unsigned long long mask;
    };
    const SCase cases[] = {
        {10, 0, 0, 0x1FE},  // entries 1 to 7 and 9; the tenth goes to the description
        {3, 0, 0, 0xE},     // bits 1 to 3
        {0, 0, 0, 0},       // accepted, nothing changes
        {1, 50, KT_E_REPLY_LENGTH, 0}, // 150 bytes: refused, the command fails, nothing written
        {12, 0, 0, 0x1FE},  // entries after the tenth are ignored
    };
    int index = 0;
    for (const SCase& c : cases)
    {
        const std::string address = "127.41.4." + std::to_string(++index);
        SSimDeviceConfig config;
        config.versionEntries.clear();
        StartSensor(address, config);
        // Set before the device exists, so that no version request can be answered in another way.
        AnswerVersionWith(c.entries, c.extra);
        ASSERT_TRUE(CreateDevice(MakeInfo(address)));
        SKtTavixOpenParam param = {640, 480, 0, 0};
        // Succeeds in every row, even for the 150-byte reply: a bad version reply does not fail
        // the opening, only the later GetVersion.
        ASSERT_EQ(0, m_device->Open(&param));
        SKtNLVersionInfo version;
        // The filling shows two things: after a failure it must be intact byte for byte, and after
        // success no field may still hold it, even one for which no entry came.
        memset(&version, 0x11, sizeof(version));
        EXPECT_EQ(c.expected, m_device->GetVersion(version)) << c.entries;
        if (c.expected != 0)
        {
            SKtNLVersionInfo untouched;
            memset(&untouched, 0x11, sizeof(untouched));
            EXPECT_EQ(0, memcmp(&untouched, &version, sizeof(version)));
            // The early continue skips the end of the loop, so the fixture has to be renewed here
            // too.
            TearDown();
            SetUp();
            continue;
        }
        EXPECT_EQ(c.mask, version.mask) << c.entries;
        // Listed in the order of the reply, so that fields[i] belongs to entry i + 1. The order
        // must not be changed without changing the expected texts.
        char (SKtNLVersionInfo::*fields[])[64] = {
            &SKtNLVersionInfo::appVersion, &SKtNLVersionInfo::cameraVersion, &SKtNLVersionInfo::algoVersion,
            &SKtNLVersionInfo::apkVersion, &SKtNLVersionInfo::deviceId,      &SKtNLVersionInfo::wifiVersion,
            &SKtNLVersionInfo::hdmiVersion};
        for (size_t i = 0; i < 7; ++i)
        {
            const std::string expected = i < c.entries && c.extra == 0 ? "entry" + std::to_string(i + 1) : "";
            EXPECT_EQ(expected, std::string(version.*fields[i])) << c.entries << " field " << i;
        }
        EXPECT_EQ(c.entries >= 9 ? "entry9" : "", std::string(version.productVersion)) << c.entries;
        EXPECT_EQ("", std::string(version.firmwareVersion));
        EXPECT_EQ("", std::string(version.reserved));
        const SKtNLTavixDeviceInfoEx* info = m_device->GetDeviceInfo();
        EXPECT_EQ(c.entries >= 10 ? "entry10" : "", std::string(info->version)) << c.entries;
        // The fifth entry replaces the device id that came with the discovery data. With three
        // entries or none the earlier id has to survive.
        EXPECT_EQ(c.entries >= 5 && c.extra == 0 ? "entry5" : "FROM-DISCOVERY", std::string(info->deviceId));
        TearDown();
        SetUp();
    }
}

TEST_F(InformationTest, TenthVersionEntryIsTerminatedInTheDescription)
{
    SSimDeviceConfig config;
    // Texts of 80 characters exceed the 64 bytes an entry has for its text. The description may
    // keep 63 of them, followed by the terminator.
    config.versionEntries.assign(10, std::string(80, 'v'));
    OpenDevice("127.41.4.10", config);
    const SKtNLTavixDeviceInfoEx* info = m_device->GetDeviceInfo();
    EXPECT_EQ(std::string(63, 'v'), std::string(info->version));
    EXPECT_EQ(std::string(63, 'v'), std::string(info->deviceId));
}

TEST_F(InformationTest, FullWidthVersionTextsAreTerminatedWhereTheyLeaveTheRecord)
{
    StartSensor("127.41.4.14");
    Bytes payload(10 * 100, 'x');
    for (size_t i = 0; i < 10; ++i)
        memset(payload.data() + i * 100, 'a' + static_cast<int>(i), 64);
    AnswerVersionWithPayload(payload);
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.4.14")));
    SKtTavixOpenParam param = {640, 480, 0, 0};
    ASSERT_EQ(0, m_device->Open(&param));
    // The version record keeps all 64 bytes of an entry; the description's two texts end
    // within their fields.
    SKtNLVersionInfo version;
    ASSERT_EQ(0, m_device->GetVersion(version));
    // The length is given because the text fills the field completely. Without a terminator,
    // reading it as a C string would run on past the field.
    EXPECT_EQ(std::string(64, 'a'), std::string(version.appVersion, 64));
    EXPECT_EQ(std::string(64, 'i'), std::string(version.productVersion, 64));
    const SKtNLTavixDeviceInfoEx* info = m_device->GetDeviceInfo();
    EXPECT_EQ(std::string(63, 'j'), std::string(info->version));
    EXPECT_EQ(std::string(63, 'e'), std::string(info->deviceId));
}

TEST_F(InformationTest, SystemStatusKeepsTheLastValidReport)
{
    SSimDeviceConfig config;
    config.systemStatus = 0x55;
    OpenDevice("127.41.4.11", config);
    EXPECT_EQ(0x55u, static_cast<unsigned int>(m_device->GetSystemStatus()));
    // A report of two bytes is too short for the 32-bit status. It is refused as a whole, so the
    // 0x55 from the opening stays.
    EXPECT_EQ(KT_E_REPLY_LENGTH, Inject(SKtCommand(1, 12, 4), Bytes{1, 2}));
    EXPECT_EQ(0x55u, static_cast<unsigned int>(m_device->GetSystemStatus()));
    EXPECT_EQ(0, Inject(SKtCommand(1, 12, 4), Le32(0x66)));
    EXPECT_EQ(0x66u, static_cast<unsigned int>(m_device->GetSystemStatus()));
}

TEST_F(InformationTest, QMatrixIsReadOnceAndZeroBeforehand)
{
    StartSensor("127.41.4.12");
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.4.12")));
    double q[16];
    // Bytes of 0xFF make each double not a number, which never equals 0.0. The zeros found below
    // must therefore have been written by GetQMatrix.
    memset(q, 0xFF, sizeof(q));
    ASSERT_EQ(0, m_device->GetQMatrix(q));
    for (double value : q)
        EXPECT_EQ(0.0, value);
    SKtTavixOpenParam param = {640, 480, 0, 0};
    ASSERT_EQ(0, m_device->Open(&param));
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    IKtDetectResult* result = nullptr;
    ASSERT_EQ(0, m_device->Detect(nullptr, 0, &result));
    KtSafeRelease(&result);
    ASSERT_EQ(0, m_device->StartDetect(0));
    ASSERT_EQ(0, m_device->StopDetect());
    // The opening, a single detection and a detection stream together cause one matrix request;
    // each later step uses the matrix already read.
    EXPECT_EQ(1u, FramesOf(8, 3, 2).size());
}

TEST_F(InformationTest, RefreshStopsAtTheFirstFailedStepWithItsLine)
{
    struct SCase
    {
        unsigned int group, item, action; // the refresh request that fails
        const char* line;
        // How many requests of the later steps go out. The order is status, regions, matrix, so a
        // refused status leaves 0 and 0, and refused regions leave 1 and 0.
        size_t roiRequests, matrixRequests;
    };
    const SCase cases[] = {
        {1, 12, 2, "Get System Status Failed!", 0, 0},
        {2, 7, 3, "Update ROI Failed!", 1, 0},
        {8, 3, 2, "Update QMatrix Failed!", 1, 1},
    };
    int index = 0;
    for (const SCase& c : cases)
    {
        // Created anew in each row, so that the counts cover the lines of that row alone.
        CTestLogCapture log;
        const std::string address = "127.41.4." + std::to_string(20 + ++index);
        StartSensor(address);
        SSimScript failing;
        // The index was already raised for the address, so the rows use 41, 42 and 43. Different
        // codes show that Open passes on the one from the step that failed.
        failing.statusCode = 40 + index;
        m_sensor->SetScript(c.group, c.item, c.action, failing);
        ASSERT_TRUE(CreateDevice(MakeInfo(address)));
        SKtTavixOpenParam param = {640, 480, 0, 0};
        EXPECT_EQ(40 + index, m_device->Open(&param)) << c.line;
        EXPECT_EQ(1u, log.Count(c.line));
        EXPECT_EQ(1u, log.Count("Update Device Info Failed")) << c.line;
        EXPECT_EQ(c.roiRequests, FramesOf(2, 7, 3).size()) << c.line;
        EXPECT_EQ(c.matrixRequests, FramesOf(8, 3, 2).size()) << c.line;
        // Initialisation ends there: no version or fixed disparity request follows.
        EXPECT_EQ(0u, FramesOf(7, 11, 2).size()) << c.line;
        EXPECT_EQ(0u, FramesOf(3, 16, 2).size()) << c.line;
        TearDown();
        SetUp();
    }
}

TEST_F(InformationTest, FailedQMatrixReadIsRetriedByTheNextDetection)
{
    CTestLogCapture log;
    StartSensor("127.41.4.13");
    SSimScript failing;
    failing.statusCode = 8;
    // A handler, so that each matrix request is refused, the one of the opening as well as the one
    // of the detection.
    m_sensor->SetHandler(8, 3, 2, [failing](CSimSensor& sensor, const SSimFrame& request) {
        sensor.Answer(request, failing);
    });
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.4.13")));
    SKtTavixOpenParam param = {640, 480, 0, 0};
    EXPECT_EQ(8, m_device->Open(&param));
    EXPECT_EQ(1u, log.Count("Update QMatrix Failed!"));
    EXPECT_EQ(1u, log.Count("Update Device Info Failed"));
    // A marker that is compared but never dereferenced. On this failure Detect leaves the
    // out-pointer as it was.
    IKtDetectResult* untouched = reinterpret_cast<IKtDetectResult*>(this);
    EXPECT_EQ(8, m_device->Detect(nullptr, 0, &untouched));
    EXPECT_EQ(reinterpret_cast<IKtDetectResult*>(this), untouched);
    // The line of the detection has no exclamation mark, unlike that of the opening. The count is
    // 1 and not 2, so Count does not take the opening's line for this one.
    EXPECT_EQ(1u, log.Count("Update QMatrix Failed"));
    // No detection command is sent without a matrix: the second matrix request fails first and its
    // code 8 is returned.
    EXPECT_EQ(0u, FramesOf(1, 7, 3).size());
    EXPECT_EQ(2u, FramesOf(8, 3, 2).size());
}
}
