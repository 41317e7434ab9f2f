// Device creation, opening and initialisation, command execution with its one reconnect
// and resend, the reply record, reply dispatch and work status forwarding.
#include <future>
#include <thread>

#include "KtDeviceEnumrator.h"
#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// Drives creation, opening and commands against a simulated sensor that records the frames it
// receives. The tests check both ends: the code or value a call gives back, and the frames and
// connections the sensor saw. The fixture opens the device where opening is not the subject;
// elsewhere it is created by hand. Scripts and handlers, keyed by group, item and action, make
// single commands fail, stay silent or drop the connection.
class DeviceCoreTest : public DeviceTest
{
};

TEST_F(DeviceCoreTest, RefusesOtherDeviceTypesForCreationAndReset)
{
    CTestLogCapture log(KtLogUtils::eLogError);
    StartSensor("127.41.1.1");
    SKtNLTavixDeviceInfoEx info = MakeInfo("127.41.1.1");
    info.deviceType = 2;
    // A non-null junk value, never dereferenced: the null found afterwards can only have been
    // written by the refusing function.
    IKtDevice* device = reinterpret_cast<IKtDevice*>(this);
    EXPECT_FALSE(KtCreateTavixDevice(info, m_surfacePool, m_memPool, &device));
    EXPECT_EQ(nullptr, device);
    EXPECT_TRUE(log.HasText("KtCreateTavixDevice: device type 2 of 127.41.1.1 is not 1")) << "the refusal says why";
    IKtTavixDevice* typed = reinterpret_cast<IKtTavixDevice*>(this);
    EXPECT_FALSE(KtCreateTavixDevice(info, m_surfacePool, m_memPool, &typed));
    EXPECT_EQ(nullptr, typed);
    EXPECT_EQ(-1, KtResetTavixDevice(info, m_surfacePool, m_memPool));
    EXPECT_EQ(0u, m_sensor->ConnectionCount());
}

TEST_F(DeviceCoreTest, CreationFunctionsSayWhyTheyFail)
{
    CTestLogCapture log(KtLogUtils::eLogError);
    // The creation calls run while this array is initialised, so the log capture has to exist
    // before it.
    const struct
    {
        const char* name;
        bool created;
    } cases[] = {
        {"KtCreateTavixDevice", KtCreateTavixDevice(MakeInfo("127.41.1.9"), m_surfacePool, m_memPool,
                                                    static_cast<IKtDevice**>(nullptr))},
        {"KtCreateTavixEnumrator", KtCreateTavixEnumrator(nullptr)},
        {"KtCreateMemBlockPool", KtCreateMemBlockPool(nullptr)},
        {"KtCreateSurfacePool", KtCreateSurfacePool(nullptr)},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(c.created) << c.name;
        EXPECT_TRUE(log.Contains(std::string(c.name) + ": the out pointer is null\n")) << c.name;
    }
}

TEST_F(DeviceCoreTest, ResetSendsTheResetCommandWithoutInitialising)
{
    StartSensor("127.41.1.2");
    EXPECT_EQ(0, KtResetTavixDevice(MakeInfo("127.41.1.2"), m_surfacePool, m_memPool));
    std::vector<SSimFrame> frames = m_sensor->Frames();
    // An opened device would have sent six initialisation frames; a single frame shows that the
    // reset skips them.
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(3u, frames[0].command.group);
    EXPECT_EQ(10u, frames[0].command.item);
    EXPECT_EQ(1u, frames[0].command.action);
    // No sensor listens at this address, so the connection error comes back instead of a command
    // status.
    EXPECT_EQ(KT_E_TCP_CONNECT, KtResetTavixDevice(MakeInfo("127.41.1.3"), m_surfacePool, m_memPool));
}

TEST_F(DeviceCoreTest, OperationsWithoutAConnectionSendNothing)
{
    StartSensor("127.41.1.4");
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.1.4")));
    SKtTavixNotifyData reply;
    // The pattern makes a write visible: a failed call must leave the caller's record as it was.
    // The rate of 9 below serves the same purpose.
    memset(&reply, 0xAB, sizeof(reply));
    unsigned short rate = 9;
    SKtNLVersionInfo version;
    EXPECT_EQ(KT_E_BROKEN, m_device->ExecuteCmd(eCmdGetSysStatus, nullptr, 0, true, 1000));
    EXPECT_EQ(KT_E_BROKEN, m_device->RequestData(eCmdGetFrameRate, nullptr, 0, reply));
    EXPECT_EQ(0xAB, reply.data[0]);
    EXPECT_EQ(KT_E_BROKEN, m_device->GetFrameRate(rate));
    EXPECT_EQ(9, rate);
    EXPECT_EQ(KT_E_BROKEN, m_device->GetVersion(version));
    EXPECT_EQ(KT_E_BROKEN, m_device->Reconnect());
    EXPECT_EQ(KT_E_BROKEN, m_device->StartDetect(0));
    EXPECT_FALSE(m_device->IsAutoDetecting());
    EXPECT_FALSE(m_device->CheckOnline());
    EXPECT_FALSE(m_device->IsOpen());
    // Open without a parameter is refused and changes nothing.
    EXPECT_EQ(KT_E_ARGUMENT, m_device->Open(nullptr));
    EXPECT_FALSE(m_device->IsOpen());
    EXPECT_EQ(0u, m_sensor->ConnectionCount());
}

TEST_F(DeviceCoreTest, OpenFailsWhenTheSensorRefusesTheConnection)
{
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.1.5")));
    SKtTavixOpenParam param = {640, 480, 0, 0};
    EXPECT_EQ(KT_E_TCP_CONNECT, m_device->Open(&param));
    EXPECT_FALSE(m_device->IsOpen());
}

TEST_F(DeviceCoreTest, InitialisesOnceAcrossReopening)
{
    OpenDevice("127.41.1.6");
    EXPECT_TRUE(m_device->IsOpen());
    SKtTavixOpenParam param = {640, 480, 0, 7};
    // Opening an open device succeeds without a second connection, which the count of 1 confirms.
    EXPECT_EQ(0, m_device->Open(&param));
    EXPECT_EQ(1u, m_sensor->ConnectionCount());
    m_device->Close();
    EXPECT_FALSE(m_device->IsOpen());
    // After Close the device connects anew, giving two connections, but the init command is not
    // repeated: having been initialised belongs to the device object, not to the connection.
    EXPECT_EQ(0, m_device->Open(&param));
    EXPECT_TRUE(m_device->IsOpen());
    EXPECT_TRUE(m_device->CheckOnline());
    EXPECT_EQ(2u, m_sensor->ConnectionCount());
    EXPECT_EQ(1u, FramesOf(1, 1, 1).size());
}

TEST_F(DeviceCoreTest, InitialisationSequenceAndResolution)
{
    struct SCase
    {
        unsigned int hardwareFlags;
        uint32_t width, height;
    };
    // The two flag words differ only in bit 0x100, and the resolution follows from it. The 640 by
    // 480 asked for in the open parameter elsewhere does not enter here.
    const SCase cases[] = {{0x010, 640, 480}, {0x110, 1280, 960}};
    int index = 0;
    for (const SCase& c : cases)
    {
        const std::string address = "127.41.2." + std::to_string(++index);
        OpenDevice(address, SSimDeviceConfig(), c.hardwareFlags);
        std::vector<SSimFrame> frames = m_sensor->Frames();
        // Command 1, system status, ROIs, Q matrix, version, fixed disparity.
        const unsigned int expected[][3] = {{1, 1, 1}, {1, 12, 2}, {2, 7, 3}, {8, 3, 2}, {7, 11, 2}, {3, 16, 2}};
        ASSERT_EQ(6u, frames.size()) << address;
        for (size_t i = 0; i < frames.size(); ++i)
        {
            EXPECT_EQ(expected[i][0], frames[i].command.group) << i;
            EXPECT_EQ(expected[i][1], frames[i].command.item) << i;
            EXPECT_EQ(expected[i][2], frames[i].command.action) << i;
        }
        // The init payload is twelve bytes, three little-endian words: width, height and the open
        // parameter's 7. For 1280 by 960 the first two words are 00 05 00 00 and C0 03 00 00.
        Bytes init = Le32(c.width);
        Bytes height = Le32(c.height);
        Bytes param = Le32(7);
        init.insert(init.end(), height.begin(), height.end());
        init.insert(init.end(), param.begin(), param.end());
        EXPECT_EQ(init, frames[0].payload) << address;
        SKtVideoResolution resolution = {0, 0};
        m_device->GetResolution(resolution);
        EXPECT_EQ(c.width, resolution.width);
        EXPECT_EQ(c.height, resolution.height);
        // Each case needs a fresh sensor and device, so the fixture is cycled by hand. SetUp comes
        // last because the framework runs TearDown once more after the test.
        TearDown();
        SetUp();
    }
}

TEST_F(DeviceCoreTest, FailedVersionReadKeepsTheDiscoveredIdAndInitialisationSucceeds)
{
    CTestLogCapture log;
    StartSensor("127.41.1.7");
    SSimScript failing;
    failing.statusCode = 5;
    // Only the version read fails. Initialisation logs that and goes on, so Open still returns 0,
    // and the id from MakeInfo is not overwritten.
    m_sensor->SetScript(7, 11, 2, failing);
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.1.7")));
    SKtTavixOpenParam param = {640, 480, 0, 0};
    EXPECT_EQ(0, m_device->Open(&param));
    EXPECT_STREQ("FROM-DISCOVERY", m_device->GetDeviceInfo()->deviceId);
    EXPECT_EQ(0u, log.CountPrefix("App Ver:"));
    EXPECT_EQ(0u, log.CountPrefix("DevID :"));
    EXPECT_EQ(1u, log.Count("Get Version Failed"));
}

TEST_F(DeviceCoreTest, InitialisationLogsEachVersionEntryTheReplyCarried)
{
    CTestLogCapture log;
    SSimDeviceConfig config;
    // Entries are taken by position: application, camera, algorithm. The list ends there, so the
    // firmware and device id lines must be absent rather than logged empty, and the discovered id
    // stays.
    config.versionEntries = {"a1", "c2", "al3"};
    OpenDevice("127.41.1.8", config);
    EXPECT_EQ(1u, log.Count("App Ver:a1"));
    EXPECT_EQ(1u, log.Count("Camera Ver:c2"));
    EXPECT_EQ(1u, log.Count("Algo Ver:al3"));
    EXPECT_EQ(0u, log.CountPrefix("DevID :"));
    EXPECT_EQ(0u, log.CountPrefix("FW Ver:"));
    EXPECT_STREQ("FROM-DISCOVERY", m_device->GetDeviceInfo()->deviceId);
}

TEST_F(DeviceCoreTest, FailedInitialisationLeavesTheChannelOpen)
{
    CTestLogCapture log;
    StartSensor("127.41.1.9");
    SSimScript failing;
    failing.statusCode = 3;
    // The very first init command fails with 3, and Open hands that status to the caller.
    m_sensor->SetScript(1, 1, 1, failing);
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.1.9")));
    SKtTavixOpenParam param = {640, 480, 0, 0};
    EXPECT_EQ(3, m_device->Open(&param));
    EXPECT_EQ(1u, log.Count("Init Device Failed"));
    EXPECT_TRUE(m_device->IsOpen());
    // The channel is still open, so this call returns 0 without sending the init command again;
    // its count stays at 1.
    EXPECT_EQ(0, m_device->Open(&param));
    EXPECT_EQ(1u, FramesOf(1, 1, 1).size());
}

TEST_F(DeviceCoreTest, BrokenConnectionIsRepairedAndTheDetectionResentAsItsRepeat)
{
    OpenDevice("127.41.1.10");
    SSimScript drop;
    drop.dropAfterBytes = 0;
    // This handler drops the connection on every 1/7/3. The command can therefore succeed only if
    // the resend goes out under another triple, 5/17/2, which the sensor answers normally. Resent
    // as itself, it would be dropped again.
    m_sensor->SetHandler(1, 7, 3, [drop](CSimSensor& sensor, const SSimFrame& request) { sensor.Answer(request, drop); });
    EXPECT_EQ(0, m_device->ExecuteCmd(eCmdDetect, nullptr, 0, true, kWaitMs));
    EXPECT_EQ(1u, FramesOf(1, 7, 3).size());
    EXPECT_EQ(1u, FramesOf(5, 17, 2).size());
    EXPECT_EQ(2u, m_sensor->ConnectionCount());
    EXPECT_TRUE(m_device->IsOpen());

    // Other commands are resent as themselves.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    // The resend reaches this same handler, so only the first call drops and the second gets a
    // normal answer. The counter is shared because the handler is stored beyond this statement and
    // may be copied.
    m_sensor->SetHandler(3, 14, 1, [drop, calls](CSimSensor& sensor, const SSimFrame& request) {
        sensor.Answer(request, (*calls)++ == 0 ? drop : SSimScript());
    });
    EXPECT_EQ(0, m_device->SetGap(5));
    EXPECT_EQ(2u, FramesOf(3, 14, 1).size());
    // One connection from opening, one from each of the two repairs.
    EXPECT_EQ(3u, m_sensor->ConnectionCount());
}

TEST_F(DeviceCoreTest, FailedReconnectionIsReturnedAndNothingResent)
{
    OpenDevice("127.41.1.11");
    SSimScript silent;
    silent.silent = true;
    m_sensor->SetScript(3, 14, 1, silent);
    // SetGap blocks until it has an answer or an error, so it needs its own thread while the test
    // stops the sensor.
    std::future<int> sent = std::async(std::launch::async, [this] { return m_device->SetGap(5); });
    // Six initialisation frames plus the gap command make seven. Stopping the sensor earlier could
    // break the connection before the command was sent, which is a different case.
    ASSERT_TRUE(m_sensor->WaitForFrames(7, kWaitMs));
    m_sensor->Stop();
    EXPECT_EQ(KT_E_TCP_CONNECT, sent.get());
    EXPECT_EQ(1u, FramesOf(3, 14, 1).size());
    EXPECT_FALSE(m_device->IsOpen());
}

TEST_F(DeviceCoreTest, RequestDataCopiesTheReplyRecordOnlyOnSuccess)
{
    OpenDevice("127.41.1.12");
    Bytes matrix(128);
    for (size_t i = 0; i < matrix.size(); ++i)
        matrix[i] = static_cast<unsigned char>(i);
    Bytes payload = matrix;
    // payload is captured by reference, so assigning to it later changes what the sensor sends
    // without a new handler.
    m_sensor->SetHandler(2, 6, 3, [&payload](CSimSensor& sensor, const SSimFrame& request) {
        SSimScript script = sensor.TakeScript(request);
        script.dataPackets.push_back(SSimPacket(2, 6, 4, payload));
        sensor.Answer(request, script);
    });
    SKtTavixNotifyData reply;
    memset(&reply, 0, sizeof(reply));
    ASSERT_EQ(0, m_device->RequestData(eCmdGetQMatrixEx, nullptr, 0, reply));
    EXPECT_EQ(0, memcmp(matrix.data(), reply.data, matrix.size()));

    // A reply of the wrong length fails the command and stores nothing; the caller's
    // record stays as it was, the device's keeps the earlier matrix.
    payload = Bytes(64, 0xEE);
    SKtTavixNotifyData again;
    memset(&again, 0xAB, sizeof(again));
    ASSERT_EQ(KT_E_REPLY_LENGTH, m_device->RequestData(eCmdGetQMatrixEx, nullptr, 0, again));
    EXPECT_EQ(Bytes(sizeof(again.data), 0xAB), Bytes(again.data, again.data + sizeof(again.data)));
    payload = Bytes(4, 0xEE);
    m_sensor->SetScript(2, 6, 3, SSimScript());
    m_sensor->SetHandler(2, 6, 3, [](CSimSensor& sensor, const SSimFrame& request) { sensor.Answer(request, SSimScript()); });
    // The sensor now answers with a status but no data packet. The command succeeds and the copy
    // comes from the record the device kept, so finding the first matrix shows that the refused 64
    // bytes never got into it.
    ASSERT_EQ(0, m_device->RequestData(eCmdGetQMatrixEx, nullptr, 0, again));
    EXPECT_EQ(0, memcmp(matrix.data(), again.data, matrix.size()));

    // This matrix never reaches the device's own.
    double q[16];
    // The matrix read during opening is held apart from the reply record, so it still has the
    // simulator's default values.
    ASSERT_EQ(0, m_device->GetQMatrix(q));
    SSimDeviceConfig defaults;
    EXPECT_EQ(0, memcmp(defaults.qMatrix, q, sizeof(q)));

    SSimScript failing;
    failing.statusCode = 9;
    m_sensor->SetScript(6, 17, 2, failing);
    SKtTavixNotifyData untouched;
    memset(&untouched, 0x5A, sizeof(untouched));
    // The sensor's status is returned unchanged, and a failed status copies nothing even though
    // the device holds older reply data.
    EXPECT_EQ(9, m_device->RequestData(eCmdGetFrameRate, nullptr, 0, untouched));
    for (unsigned char byte : untouched.data)
        ASSERT_EQ(0x5A, byte);
}

TEST_F(DeviceCoreTest, DispatchIgnoresUnknownPacketsAndEnforcesReplyLengths)
{
    CTestLogCapture log;
    OpenDevice("127.41.1.13");
    // A packet without a handler is not an error: dispatch returns 0, both for an unknown group
    // and for a known group and item with action 5 instead of 4.
    EXPECT_EQ(0, Inject(SKtCommand(9, 77, 4), Le32(1)));
    EXPECT_EQ(0, Inject(SKtCommand(1, 12, 5), Le32(1)));
    // Triples wider than the wire's command word do not reach the handler of their low bits
    // (1, 12, 4 would refuse two bytes).
    for (const SKtCommand& wide : {SKtCommand(1, 0x1000C, 4), SKtCommand(0x101, 12, 4), SKtCommand(1, 12, 0x104)})
        EXPECT_EQ(0, Inject(wide, Bytes(2, 1))) << wide.group << "/" << wide.item << "/" << wide.action;
    struct SCase
    {
        unsigned int group, item, action;
        size_t length;
        int expected;
    };
    // Lengths are checked per packet kind. 2/6/4 takes 128 bytes but not 64, while 7/11/4 accepts
    // an empty payload yet refuses 150 bytes. Kinds whose length does not matter return 0. Seven
    // of the twelve cases are refused.
    const SCase cases[] = {
        {2, 6, 4, 64, KT_E_REPLY_LENGTH},  {2, 6, 4, 128, 0},          {1, 12, 4, 2, KT_E_REPLY_LENGTH},
        {7, 11, 4, 150, KT_E_REPLY_LENGTH}, {7, 11, 4, 0, 0},          {3, 16, 4, 5, KT_E_REPLY_LENGTH},
        {6, 1, 4, 0, KT_E_REPLY_LENGTH},   {5, 7, 4, 0, KT_E_REPLY_LENGTH}, {1, 1, 4, 3, 0},
        {125, 125, 4, 1, 0},               {1, 129, 4, 0, 0},          {6, 32, 4, 127, KT_E_REPLY_LENGTH},
    };
    size_t refused = 0;
    for (const SCase& c : cases)
    {
        EXPECT_EQ(c.expected, Inject(SKtCommand(c.group, c.item, c.action), Bytes(c.length, 1)))
            << c.group << "/" << c.item << "/" << c.action << " with " << c.length;
        refused += c.expected == KT_E_REPLY_LENGTH;
    }
    // Each refusal logs exactly one line, and neither the ignored packets above nor the accepted
    // cases add any.
    EXPECT_EQ(refused, log.Count("ParseData Length Error"));
}

TEST_F(DeviceCoreTest, NotifyHoldsOneReferenceAndReceivesWorkStatus)
{
    OpenDevice("127.41.1.14");
    CNotifyRecorder* notify = new CNotifyRecorder();
    m_device->SetNotify(notify);
    m_device->SetNotify(notify);
    // One reference is the test's own and one the device's. Setting the same object twice must not
    // raise this to 3, or the recorder would outlive its last release.
    EXPECT_EQ(2u, notify->References());
    ASSERT_TRUE(m_sensor->SendStateReport(1, 0, 2));
    EXPECT_TRUE(notify->WaitFor(eDeviceReconnecting));
    m_device->SetNotify(nullptr);
    // The receive thread holds its own reference while it calls the host; it gives it back
    // right after the call that WaitFor saw.
    for (int i = 0; i < 2000 && notify->References() != 1u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1u, notify->References());
    KtSafeRelease(&notify);
}

TEST_F(DeviceCoreTest, HostLockIsRecursive)
{
    StartSensor("127.41.1.15");
    ASSERT_TRUE(CreateDevice(MakeInfo("127.41.1.15")));
    m_device->LockDevice();
    m_device->LockDevice();
    // std::launch::async gives a real second thread; a deferred call would run on this one, where
    // the recursive lock is no obstacle.
    std::future<bool> other = std::async(std::launch::async, [this] {
        m_device->LockDevice();
        m_device->UnLockDevice();
        return true;
    });
    m_device->UnLockDevice();
    m_device->UnLockDevice();
    // The other thread gets the lock only when both levels have been released. If one unlock were
    // lost, this would wait forever.
    EXPECT_TRUE(other.get());
    // The values from here on need no connection: the device has been created but never opened.
    EXPECT_EQ(13, m_device->GetDeviceCap());
    EXPECT_EQ(1, m_device->GetDeviceType());
    EXPECT_FALSE(m_device->IsReady());
    EXPECT_EQ(0, m_device->GetCoreEye());
    EXPECT_EQ(KT_E_NOT_SUPPORTED, m_device->SetQMatrix(nullptr));
}
}
