// The parameter family: what each setter puts on the wire, the busy retry, the operations
// refused while a stream runs, the flag getters and the answers that send nothing.
#include <functional>

#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// Exercises the parameter setters and getters in both directions: requests are checked by their
// group, item and action triple and payload, and replies are scripted or injected to see what the
// device stores and returns. Replies land in a record that the device keeps between requests,
// which is why several tests look for old bytes surviving a bad reply. Scripts and handlers stay
// attached to a triple until replaced, so each test installs them before the call they affect. The
// last test covers the streaming state, in which many of the same operations are refused without a
// frame.
class ParametersTest : public DeviceTest
{
protected:
    // The payload of the last request with the triple.
    Bytes LastPayload(unsigned int group, unsigned int item, unsigned int action)
    {
        std::vector<SSimFrame> frames = FramesOf(group, item, action);
        EXPECT_FALSE(frames.empty()) << group << "/" << item << "/" << action;
        // The expectation above does not end the test, so an empty list has to be handled here;
        // calling back() on it would be undefined.
        return frames.empty() ? Bytes() : frames.back().payload;
    }
};

// The requests are looked up by triple instead of taking the last frame, because a setter may send
// more than its own command: SetDetectROI also reads the regions back.
TEST_F(ParametersTest, SettersPutTheirValueOnTheWire)
{
    OpenDevice("127.41.3.1");
    const SKtNLROIRect left = {1, 2, 3, 4};
    const SKtNLROIRect right = {5, 6, 7, 8};
    Bytes rois = ToBytes(left);
    Bytes rightBytes = ToBytes(right);
    rois.insert(rois.end(), rightBytes.begin(), rightBytes.end());
    Bytes expose = Le32(3);
    Bytes exposeValue = Le32(900);
    expose.insert(expose.end(), exposeValue.begin(), exposeValue.end());
    // The threshold is signed: -2 goes out as FE FF FF FF, followed by 06 00 00 00.
    Bytes thresholds = Le32(static_cast<uint32_t>(-2));
    Bytes second = Le32(6);
    thresholds.insert(thresholds.end(), second.begin(), second.end());

    struct SCase
    {
        const char* name;
        std::function<int(CKtTavixDevice*)> call;
        unsigned int group, item, action;
        Bytes payload;
    };
    // The arguments are chosen to expose conversions. EnableTransPicMode turns 5 into 1, while
    // EnableAWB passes 3 on as it is. EnableAcc and EnableDynamicROI send a single byte where the
    // other flags send four. SetCameraGain leaves its first argument, 9, out of the payload and
    // widens 0xFFFF to FF FF 00 00. The trigger mode 0x01020304 has four different bytes, so a
    // wrong byte order could not pass.
    const SCase cases[] = {
        {"SetFrameRate", [](CKtTavixDevice* d) { return d->SetFrameRate(30); }, 6, 17, 1, {0x1E, 0, 0, 0}},
        {"EnableAcc", [](CKtTavixDevice* d) { return d->EnableAcc(1); }, 6, 19, 1, {1}},
        {"EnableDynamicROI", [](CKtTavixDevice* d) { return d->EnableDynamicROI(7); }, 6, 18, 1, {7}},
        {"EnableDenoise", [](CKtTavixDevice* d) { return d->EnableDenoise(1); }, 4, 15, 1, Le32(1)},
        {"EnableTransPicMode", [](CKtTavixDevice* d) { return d->EnableTransPicMode(5); }, 1, 11, 3, Le32(1)},
        {"EnableEdgeImage", [](CKtTavixDevice* d) { return d->EnableEdgeImage(true); }, 4, 17, 1, Le32(1)},
        {"EnableEyeROI", [](CKtTavixDevice* d) { return d->EnableEyeROI(false); }, 7, 19, 1, Le32(0)},
        {"EnableAWB", [](CKtTavixDevice* d) { return d->EnableAWB(3); }, 4, 13, 1, Le32(3)},
        {"SetExpose", [](CKtTavixDevice* d) { return d->SetExpose(static_cast<EKtNLExposeMode>(3), 900); }, 4, 16, 1,
         expose},
        {"SetDetectThres", [](CKtTavixDevice* d) { return d->SetDetectThres(-2, 6); }, 2, 2, 1, thresholds},
        {"SetCameraGain", [](CKtTavixDevice* d) { return d->SetCameraGain(9, 0xFFFF); }, 3, 15, 1, Le32(0xFFFF)},
        {"SetTriggerMode", [](CKtTavixDevice* d) { return d->SetTriggerMode(0x01020304); }, 6, 36, 1,
         Le32(0x01020304)},
        {"SetLaserDetectMode", [](CKtTavixDevice* d) { return d->SetLaserDetectMode(0xFE); }, 6, 33, 3, Le32(0xFE)},
        {"SetDebugCode", [](CKtTavixDevice* d) { return d->SetDebugCode(-1.25); }, 8, 8, 1, ToBytes(-1.25)},
        {"SetDetectROI", [left, right](CKtTavixDevice* d) { return d->SetDetectROI(left, right); }, 2, 3, 1, rois},
        {"SetGap", [](CKtTavixDevice* d) { return d->SetGap(12); }, 3, 14, 1, Le32(12)},
        {"EnableLowLevelLaserDetect", [](CKtTavixDevice* d) { return d->EnableLowLevelLaserDetect(2); }, 6, 23, 1,
         Le32(2)},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(0, c.call(m_device)) << c.name;
        EXPECT_EQ(c.payload, LastPayload(c.group, c.item, c.action)) << c.name;
    }
}

// The type is sent on both calls, so its count goes from 1 to 2, while the value command appears
// with the second call alone. The 500 given with type 1 is dropped without an error.
TEST_F(ParametersTest, ExposureThresholdValueIsSentOnlyForItsType)
{
    OpenDevice("127.41.3.2");
    EXPECT_EQ(0, m_device->SetExposeThres(static_cast<EKtExposeThresType>(1), 500));
    EXPECT_EQ(1u, FramesOf(7, 21, 1).size());
    EXPECT_EQ(0u, FramesOf(7, 23, 1).size());
    EXPECT_EQ(0, m_device->SetExposeThres(eExposeThresTypeWithValue, 500));
    EXPECT_EQ(2u, FramesOf(7, 21, 1).size());
    EXPECT_EQ(Le32(500), LastPayload(7, 23, 1));
}

// A setter that retries makes at most three attempts in total. Two busy answers therefore still
// end in success, while three or more return KT_E_SENSOR_BUSY.
TEST_F(ParametersTest, BusySensorIsAskedUpToThreeTimes)
{
    CTestLogCapture log;
    OpenDevice("127.41.3.3");
    char line[128];
    struct SCase
    {
        unsigned int busyAnswers;
        int expected;
        size_t attempts;
    };
    const SCase cases[] = {{2, 0, 3}, {3, KT_E_SENSOR_BUSY, 3}, {5, KT_E_SENSOR_BUSY, 3}, {0, 0, 1}};
    // Frames are not cleared between the cases, so the expected total is a running sum: 3, 6, 9
    // and then 10.
    size_t sent = 0;
    for (const SCase& c : cases)
    {
        log.Clear();
        SSimScript busy;
        busy.busyAnswers = c.busyAnswers;
        m_sensor->SetScript(4, 16, 1, busy);
        EXPECT_EQ(c.expected, m_device->SetExpose(static_cast<EKtNLExposeMode>(1), 10)) << c.busyAnswers;
        sent += c.attempts;
        EXPECT_EQ(sent, FramesOf(4, 16, 1).size()) << c.busyAnswers;
        // The log gives the number of failed attempts, one less than the attempts made: two busy
        // answers give "Failed Times 2". The line appears only when a retry ended in success;
        // giving up logs "Execute Failed" instead, and a first-time success logs neither. The
        // device pointer in the text ties the line to this device.
        snprintf(line, sizeof(line), "Device %p: Failed Times %d", static_cast<void*>(m_device),
                 static_cast<int>(c.attempts - 1));
        EXPECT_EQ(c.expected == 0 && c.attempts > 1 ? 1u : 0u, log.Count(line)) << c.busyAnswers;
        snprintf(line, sizeof(line), "Device %p: Execute Failed: %d", static_cast<void*>(m_device), KT_E_SENSOR_BUSY);
        EXPECT_EQ(c.expected != 0 ? 1u : 0u, log.Count(line)) << c.busyAnswers;
    }
    // Only the exposure and the detect regions retry; other setters pass the code through.
    SSimScript busy;
    // One busy answer is enough to tell the two kinds apart: a retrying setter would succeed on
    // its second request, but here the code comes back after a single one.
    busy.busyAnswers = 1;
    m_sensor->SetScript(6, 17, 1, busy);
    EXPECT_EQ(KT_E_SENSOR_BUSY, m_device->SetFrameRate(25));
    EXPECT_EQ(1u, FramesOf(6, 17, 1).size());
}

TEST_F(ParametersTest, UnchangedDetectRegionsAreNotSent)
{
    // The regions the sensor starts with have to be known here, because the first call passes
    // exactly those and must send nothing.
    SSimDeviceConfig config;
    OpenDevice("127.41.3.4", config);
    EXPECT_EQ(0, m_device->SetDetectROI(config.leftROI, config.rightROI));
    EXPECT_EQ(0u, FramesOf(2, 3, 1).size());
    SKtNLROIRect moved = config.leftROI;
    // A change in one field of one region is enough to have both sent again.
    moved.field3 += 1;
    EXPECT_EQ(0, m_device->SetDetectROI(moved, config.rightROI));
    EXPECT_EQ(1u, FramesOf(2, 3, 1).size());
    // The regions were read back after the change: setting them again sends nothing.
    EXPECT_EQ(0, m_device->SetDetectROI(moved, config.rightROI));
    EXPECT_EQ(1u, FramesOf(2, 3, 1).size());
}

// The denoise flag and the image quality are answered without asking the sensor, so the frame
// count must not move during the first group of calls.
TEST_F(ParametersTest, GettersThatSendNothingOrTheSameRequest)
{
    OpenDevice("127.41.3.5");
    const size_t before = m_sensor->Frames().size();
    EXPECT_EQ(0, m_device->IsEnableDenoise());
    EXPECT_EQ(KT_E_NOT_SUPPORTED, m_device->EnableFlashLight(1));
    m_device->SetTransImageQuality(static_cast<EKtNLImageCompress>(5));
    EXPECT_EQ(5u, static_cast<unsigned int>(m_device->GetTransImageQuality()));
    EXPECT_EQ(before, m_sensor->Frames().size());

    ASSERT_EQ(0, m_device->SetCameraGain(0, 44));
    unsigned short gainA = 0;
    unsigned short gainB = 0;
    // The first argument differs, 7 and 0, yet both calls return the same gain and send identical
    // payloads, so it does not select anything on the wire.
    EXPECT_EQ(0, m_device->GetCameraGain(7, gainA));
    EXPECT_EQ(0, m_device->GetCameraGain(0, gainB));
    EXPECT_EQ(44, gainA);
    EXPECT_EQ(44, gainB);
    std::vector<SSimFrame> requests = FramesOf(3, 15, 2);
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(requests[0].payload, requests[1].payload);

    ASSERT_EQ(0, m_device->SetGap(31));
    // GetGap returns the value itself and takes the error code through an optional pointer, so
    // null is accepted.
    EXPECT_EQ(31, m_device->GetGap(nullptr));
}

// These getters use their return value for the flag or the gap, so a failed request yields 0 and
// the reason goes through the pointer. A caller that passes null cannot tell a failure from a real
// 0.
TEST_F(ParametersTest, FlagGettersReportTheirCodeThroughThePointer)
{
    OpenDevice("127.41.3.6");
    SSimScript failing;
    failing.statusCode = 21;
    m_sensor->SetScript(6, 22, 2, failing);
    m_sensor->SetScript(6, 23, 2, failing);
    m_sensor->SetScript(3, 14, 2, failing);
    m_sensor->SetScript(1, 11, 2, failing);
    int code = 0;
    EXPECT_EQ(0, m_device->IsEnableEnhancedDetection(&code));
    EXPECT_EQ(21, code);
    // Cleared before each call, so a 21 left over from the previous getter cannot satisfy the next
    // check.
    code = 0;
    EXPECT_EQ(0, m_device->IsEnableLowLevelLaserDetect(&code));
    EXPECT_EQ(21, code);
    code = 0;
    EXPECT_EQ(0, m_device->GetGap(&code));
    EXPECT_EQ(21, code);
    code = 0;
    EXPECT_EQ(0, m_device->IsEnableTransPicMode(&code));
    EXPECT_EQ(21, code);
    EXPECT_EQ(0, m_device->IsEnableEnhancedDetection(nullptr));
}

TEST_F(ParametersTest, GettersKeepTheirOutputsWhenTheRequestFails)
{
    OpenDevice("127.41.3.7");
    SSimScript failing;
    failing.statusCode = 4;
    m_sensor->SetScript(6, 17, 2, failing);
    m_sensor->SetScript(7, 22, 2, failing);
    unsigned short rate = 77;
    EXPECT_EQ(4, m_device->GetFrameRate(rate));
    EXPECT_EQ(77, rate);
    // The type must be the one that carries a value; the getter then goes on to a second request,
    // 7/22/2, which is the one scripted to fail.
    ASSERT_EQ(0, m_device->SetExposeThres(eExposeThresTypeWithValue, 8));
    EKtExposeThresType type = static_cast<EKtExposeThresType>(99);
    unsigned int value = 55;
    // The type is read, then the value's request fails.
    EXPECT_EQ(4, m_device->GetExposeThres(type, value));
    // The outputs are written one by one, so a failure halfway leaves a new type beside the old
    // value. The caller has to check the code before using the pair.
    EXPECT_EQ(eExposeThresTypeWithValue, type);
    EXPECT_EQ(55u, value);
}

TEST_F(ParametersTest, ReplyOfTheWrongLengthLeavesThePreviousValue)
{
    CTestLogCapture log;
    OpenDevice("127.41.3.8");
    ASSERT_EQ(0, m_device->SetTriggerMode(6));
    unsigned int mode = 0;
    ASSERT_EQ(0, m_device->GetTriggerMode(mode));
    EXPECT_EQ(6u, mode);
    // The reply has three bytes where four are required, all of them 9, so any part of it that was
    // stored would be easy to recognise.
    m_sensor->SetHandler(6, 37, 2, [](CSimSensor& sensor, const SSimFrame& request) {
        SSimScript script;
        script.dataPackets.push_back(SSimPacket(6, 37, 4, Bytes(3, 9)));
        sensor.Answer(request, script);
    });
    mode = 77;
    EXPECT_EQ(KT_E_REPLY_LENGTH, m_device->GetTriggerMode(mode));
    EXPECT_EQ(77u, mode);
    EXPECT_EQ(1u, log.Count("ParseData Length Error"));
    // The reply record kept the earlier value.
    SKtTavixNotifyData record;
    // This handler accepts the request but sends no data packet. What RequestData then copies out
    // is whatever the record already held, which makes the earlier value visible.
    m_sensor->SetHandler(6, 37, 2, [](CSimSensor& sensor, const SSimFrame& request) { sensor.Answer(request, SSimScript()); });
    ASSERT_EQ(0, m_device->RequestData(eCmdGetTriggerMode, nullptr, 0, record));
    EXPECT_EQ(Le32(6), Bytes(record.data, record.data + 4));
}

// For each case the record is filled with a background, one reply is injected, and the record is
// read back through a request that leaves it alone. Comparing all 128 bytes shows both what was
// stored and that nothing was written beyond it.
TEST_F(ParametersTest, ReplyHandlersStoreTheirFormAtTheStartOfTheRecord)
{
    OpenDevice("127.41.3.10");
    const Bytes sequence = [] {
        Bytes bytes(128);
        // The bytes run from 1 to 128, so none is zero and none equals the background 0xEE; every
        // stored byte can be told from an untouched one.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i + 1);
        return bytes;
    }();
    const auto first = [&sequence](size_t count) { return Bytes(sequence.begin(), sequence.begin() + count); };
    struct SCase
    {
        unsigned int group, item, action;
        Bytes payload;
        Bytes stored; // the record's leading bytes afterwards; the rest keeps the background
        int expected;
    };
    // The flag rows put the non-zero byte in varying positions, often the last, so a handler that
    // looked at the first byte alone would fail them. The white balance rows are the reverse: {0,
    // 1, 1, 1} must give 0. An empty third list means the record stays as it was, whether the
    // reply was accepted or refused.
    const SCase cases[] = {
        // Whole payloads of an exact length.
        {4, 18, 4, first(8), first(8), 0},     {2, 2, 4, first(8), first(8), 0},
        {7, 20, 2, first(4), first(4), 0},     {7, 22, 2, first(4), first(4), 0},
        {2, 5, 4, first(4), first(4), 0},      {3, 14, 4, first(4), first(4), 0},
        {6, 37, 4, first(4), first(4), 0},     {6, 17, 4, first(4), first(4), 0},
        {3, 15, 4, first(4), first(4), 0},     {6, 34, 4, first(4), first(4), 0},
        {6, 24, 4, first(12), first(12), 0},   {7, 33, 4, first(24), first(24), 0},
        {6, 32, 4, first(128), first(128), 0}, {2, 7, 4, first(32), first(32), 0},
        {8, 3, 4, first(128), first(128), 0},  {2, 6, 4, first(128), first(128), 0},
        // One flag byte from the whole first word...
        {1, 11, 4, {0, 0, 0, 2}, {1}, 0},      {4, 17, 4, {0, 0, 3, 0}, {1}, 0},
        {4, 15, 4, {0, 4, 0, 0}, {1}, 0},      {7, 18, 2, {0, 0, 0, 9}, {1}, 0},
        {6, 22, 4, {0, 0, 5, 0}, {1}, 0},      {6, 23, 4, {0, 6, 0, 0}, {1}, 0},
        {6, 11, 4, {0, 0, 0, 7}, {1}, 0},      {6, 35, 4, {0, 0, 8, 0}, {1}, 0},
        {4, 17, 4, {0, 0, 0, 0}, {0}, 0},
        // ...or, for the white balance, from the first byte alone.
        {4, 13, 4, {0, 1, 1, 1}, {0}, 0},      {4, 13, 4, {2, 0, 0, 0}, {1}, 0},
        // Detect parameters: stored only at exactly 8 bytes; any other length is accepted.
        {6, 1, 4, first(8), first(8), 0},      {6, 1, 4, first(5), {}, 0},
        {6, 25, 4, first(12), {}, 0},
        // Lengths that break the rule store nothing.
        {4, 18, 4, first(4), {}, KT_E_REPLY_LENGTH},  {4, 13, 4, first(8), {}, KT_E_REPLY_LENGTH},
        {1, 11, 4, first(3), {}, KT_E_REPLY_LENGTH},  {6, 24, 4, first(8), {}, KT_E_REPLY_LENGTH},
        {7, 33, 4, first(25), {}, KT_E_REPLY_LENGTH}, {2, 7, 4, first(16), {}, KT_E_REPLY_LENGTH},
        {8, 3, 4, first(127), {}, KT_E_REPLY_LENGTH}, {6, 25, 4, {}, {}, KT_E_REPLY_LENGTH},
    };
    const Bytes background(128, 0xEE);
    for (const SCase& c : cases)
    {
        // The 6/32 reply stores all of its 128 bytes, which makes it a way to overwrite the start
        // of the record before each case.
        ASSERT_EQ(0, Inject(SKtCommand(6, 32, 4), background));
        EXPECT_EQ(c.expected, Inject(SKtCommand(c.group, c.item, c.action), c.payload))
            << c.group << "/" << c.item << "/" << c.action << " with " << c.payload.size();
        // The status request's reply goes elsewhere: the copy shows what the packet left.
        SKtTavixNotifyData reply;
        ASSERT_EQ(0, m_device->RequestData(eCmdGetSysStatus, nullptr, 0, reply));
        Bytes expected = c.stored;
        // Pads the expected bytes with the background: a flag row becomes 01 followed by 127 bytes
        // of EE.
        expected.resize(background.size(), 0xEE);
        EXPECT_EQ(expected, Bytes(reply.data, reply.data + background.size()))
            << c.group << "/" << c.item << "/" << c.action << " with " << c.payload.size();
    }
}

// Five replies are injected and two reach the host: the first arrives before a callback is set,
// the fourth is empty and is refused, and the last arrives after the callback was removed. A reply
// with no callback is still accepted with 0. The payload is passed on at any length above zero,
// even one that stores nothing in the record.
TEST_F(ParametersTest, DetectParameterRepliesReachTheHostCallback)
{
    OpenDevice("127.41.3.11");
    CDataRecorder data;
    EXPECT_EQ(0, Inject(SKtCommand(6, 1, 4), Bytes{1, 2, 3}));
    m_device->SetCallBack(&data);
    EXPECT_EQ(0, Inject(SKtCommand(6, 1, 4), Bytes{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(0, Inject(SKtCommand(6, 25, 4), Bytes{12, 13}));
    EXPECT_EQ(KT_E_REPLY_LENGTH, Inject(SKtCommand(6, 1, 4), Bytes()));
    // The recorder is local to this test while the device belongs to the fixture, so the device
    // must let go of the pointer before the recorder is destroyed.
    m_device->SetCallBack(nullptr);
    EXPECT_EQ(0, Inject(SKtCommand(6, 25, 4), Bytes{14}));
    std::vector<CDataRecorder::SCall> calls = data.Calls();
    ASSERT_EQ(2u, calls.size());
    // The host sees a type number in place of the triple: 131 for 6/1 and 135 for 6/25.
    EXPECT_EQ(131u, calls[0].type);
    EXPECT_EQ((Bytes{4, 5, 6, 7, 8, 9, 10, 11}), calls[0].data);
    EXPECT_EQ(135u, calls[1].type);
    EXPECT_EQ((Bytes{12, 13}), calls[1].data);
}

TEST_F(ParametersTest, StreamingRefusesTheGuardedOperations)
{
    OpenDevice("127.41.3.9");
    ASSERT_EQ(0, m_device->StartDetect(0));
    // Counted after StartDetect, so its own requests are included and any later growth would come
    // from a guarded call.
    const size_t before = m_sensor->Frames().size();
    unsigned short rate = 0;
    unsigned char on = 0;
    unsigned int mode = 0;
    unsigned short gain = 0;
    double calib[16] = {};
    SKtNLVersionInfo version;
    EKtNLExposeMode exposeMode = static_cast<EKtNLExposeMode>(0);
    unsigned int value = 0;
    const SKtNLROIRect roi = {9, 9, 9, 9};
    // Getters are guarded as well as setters, and so is a second StartDetect. The lambdas capture
    // by reference because the getters need variables to write to.
    const std::vector<std::pair<const char*, std::function<int()>>> guarded = {
        {"SetExpose", [&] { return m_device->SetExpose(exposeMode, 1); }},
        {"GetExpose", [&] { return m_device->GetExpose(exposeMode, value); }},
        {"EnableAWB", [&] { return m_device->EnableAWB(1); }},
        {"IsEnableAWB", [&] { return m_device->IsEnableAWB(on); }},
        {"SetFrameRate", [&] { return m_device->SetFrameRate(1); }},
        {"GetFrameRate", [&] { return m_device->GetFrameRate(rate); }},
        {"EnableAcc", [&] { return m_device->EnableAcc(1); }},
        {"EnableDenoise", [&] { return m_device->EnableDenoise(1); }},
        {"EnableTransPicMode", [&] { return m_device->EnableTransPicMode(1); }},
        {"EnableDynamicROI", [&] { return m_device->EnableDynamicROI(1); }},
        {"SetTriggerMode", [&] { return m_device->SetTriggerMode(1); }},
        {"GetTriggerMode", [&] { return m_device->GetTriggerMode(mode); }},
        {"SetRobotCalibParam", [&] { return m_device->SetRobotCalibParam(calib); }},
        {"GetRobotCalibParam", [&] { return m_device->GetRobotCalibParam(calib); }},
        {"SetLaserDetectMode", [&] { return m_device->SetLaserDetectMode(1); }},
        {"SetDetectObjectCount", [&] { return m_device->SetDetectObjectCount(1); }},
        {"SetCameraGain", [&] { return m_device->SetCameraGain(0, 1); }},
        {"SetDebugCode", [&] { return m_device->SetDebugCode(1.0); }},
        {"SetLogType", [&] { return m_device->SetLogType(1); }},
        {"SetDetectROI", [&] { return m_device->SetDetectROI(roi, roi); }},
        {"GetVersion", [&] { return m_device->GetVersion(version); }},
        {"StartDetect", [&] { return m_device->StartDetect(0); }},
    };
    for (const auto& call : guarded)
        EXPECT_EQ(KT_E_STREAMING, call.second()) << call.first;
    // IsEnableTransPicMode has no code to return, so while streaming it answers 0 and leaves the
    // pointer's target alone. The odd start value proves that nothing was written.
    int code = 12345;
    EXPECT_EQ(0, m_device->IsEnableTransPicMode(&code));
    EXPECT_EQ(12345, code);
    // Has to come before the unguarded calls below, which do send requests.
    EXPECT_EQ(before, m_sensor->Frames().size());
    // The unguarded members still talk to the sensor.
    EXPECT_EQ(0, m_device->GetCameraGain(0, gain));
    // SetGap works during a stream, and so does GetCameraGain, although SetCameraGain is refused.
    EXPECT_EQ(0, m_device->SetGap(2));
    EXPECT_EQ(0, m_device->StopDetect());
}
}
