// The parameter store behind fake ports: each setter's payload form and its refusal while
// a stream runs come from the table, a reply handler's stored form is what its getter
// reads back, the busy sensor is asked again only for the exposure, and detect parameter
// replies reach the host's data callback.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "KtResultCodes.h"
#include "device/KtParameterStore.h"
#include "support/TestBytes.h"
#include "tests/device/FakeDevicePorts.h"

namespace
{
// The session and the gate of a device, and its host's data callback.
class CFakeDevice : public devicetest::CFakeSession, public devicetest::CFakeGate, public IKtHostPort
{
public:
    void Notify(EKtDeviceWorkStatus) override {}
    bool DeliverNotify(EKtDeviceWorkStatus) override { return true; }
    bool HasNotify() override { return false; }
    // Null until a test sets m_callBack, so the tests that leave it alone run the store with no
    // host callback.
    IKtTavixDeviceCallBack* CallBack() override { return m_callBack; }
    int Reinitialise() override { return 0; }

    // Borrowed, not owned: the test that sets it must keep the callback alive for as long as the
    // fixture uses it.
    IKtTavixDeviceCallBack* m_callBack = nullptr;
};

struct SStoreFixture
{
    // Must stay declared before the store: members are built in this order and destroyed in
    // reverse, so the device is there before the store receives it and outlives it.
    CFakeDevice device;
    // One object stands in for all five constructor arguments, so a flag set on the device and the
    // commands it records belong to the same store.
    CKtParameterStore store{device, device, device, device, &device};
};

using devicetest::Handle;

TEST(ParameterStore, SettersSendTheirTableFormAndTheGuardedOnesAreRefusedWhileStreaming)
{
    // Each row runs twice on one fixture, first idle and then with a stream running.
    struct SCase
    {
        const char* name;
        std::function<int(CKtParameterStore&)> set;
        EKtTavixDeviceCmd cmd;
        Bytes payload;
        // True expects KT_E_STREAMING and no second command; false expects the setter to send
        // again during the stream.
        bool refusedWhileStreaming;
    };
    // The arguments are chosen to show the conversion: picture mode takes 9 but sends 1, while
    // debug mode sends its 5 unchanged under the same command and is not refused during a stream.
    // A threshold of -1 goes out as the word 0xFFFFFFFF.
    const SCase cases[] = {
        {"frame rate", [](CKtParameterStore& s) { return s.SetFrameRate(0x1234); }, eCmdSetFrameRate, Le32(0x1234), true},
        {"acc (byte)", [](CKtParameterStore& s) { return s.EnableAcc(0x7F); }, eCmdEnableAcc, {0x7F}, true},
        {"dynamic ROI (byte)", [](CKtParameterStore& s) { return s.EnableDynamicROI(2); }, eCmdEnableDynamicROI, {2}, true},
        {"picture mode (bool)", [](CKtParameterStore& s) { return s.EnableTransPicMode(9); }, eCmdEnableTransPicMode,
         Le32(1), true},
        {"white balance", [](CKtParameterStore& s) { return s.EnableAWB(3); }, eCmdEnableAWB, Le32(3), true},
        {"eye ROI (bool)", [](CKtParameterStore& s) { return s.EnableEyeROI(true); }, eCmdEnableEyeROI, Le32(1), false},
        {"edge image (bool)", [](CKtParameterStore& s) { return s.EnableEdgeImage(false); }, eCmdEnableEdgeImage,
         Le32(0), false},
        {"gap", [](CKtParameterStore& s) { return s.SetGap(77); }, eCmdSetGap, Le32(77), false},
        {"camera gain", [](CKtParameterStore& s) { return s.SetCameraGain(300); }, eCmdSetCameraGain, Le32(300), true},
        {"detect thresholds", [](CKtParameterStore& s) { return s.SetDetectThres(-1, 2); }, eCmdSetDetectThres,
         Concat({Le32(0xFFFFFFFFu), Le32(2)}), false},
        {"debug code", [](CKtParameterStore& s) { return s.SetDebugCode(1.5); }, eCmdSetDebugCode, ToBytes(1.5), true},
        {"debug mode (word)", [](CKtParameterStore& s) { return s.SwitchDebugMode(5); }, eCmdEnableTransPicMode,
         Le32(5), false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row starts with no sent commands and no stream, which the
        // counts below rely on.
        SStoreFixture fixture;
        ASSERT_EQ(0, c.set(fixture.store));
        ASSERT_EQ(1u, fixture.device.m_sent.size());
        EXPECT_EQ(c.cmd, fixture.device.m_sent[0].cmd);
        EXPECT_EQ(c.payload, fixture.device.m_sent[0].payload);
        fixture.device.m_streaming = true;
        EXPECT_EQ(c.refusedWhileStreaming ? KT_E_STREAMING : 0, c.set(fixture.store));
        // The idle call left one command. A refused call keeps the count at 1, so the refusal
        // comes before anything is sent; an accepted one makes it 2.
        EXPECT_EQ(c.refusedWhileStreaming ? 1u : 2u, fixture.device.m_sent.size());
    }
}

TEST(ParameterStore, WhatAHandlerStoresIsWhatItsGetterReads)
{
    SStoreFixture fixture;
    CKtParameterStore& store = fixture.store;
    ASSERT_EQ(0, Handle(store, &CKtParameterStore::OnExpose, Concat({Le32(2), Le32(900)})));
    // The outputs start at values other than the expected ones, so a getter that wrote nothing
    // would fail.
    EKtNLExposeMode mode = static_cast<EKtNLExposeMode>(0);
    unsigned int value = 0;
    ASSERT_EQ(0, store.GetExpose(mode, value));
    EXPECT_EQ(2u, static_cast<unsigned int>(mode));
    EXPECT_EQ(900u, value);

    // The white balance keeps a flag of its first byte, the eye ROI one of its whole word.
    unsigned char awb = 9;
    // Only the first byte is 0, so a flag taken from the whole word would read 1 here.
    ASSERT_EQ(0, Handle(store, &CKtParameterStore::OnWhiteBalance, {0, 1, 1, 1}));
    ASSERT_EQ(0, store.IsEnableAWB(awb));
    EXPECT_EQ(0, awb);
    bool eyeROI = false;
    // The reverse case: only the last byte is set, so a flag taken from the first byte would read
    // false.
    ASSERT_EQ(0, Handle(store, &CKtParameterStore::OnEyeROI, {0, 0, 0, 4}));
    ASSERT_EQ(0, store.IsEnableEyeROI(eyeROI));
    EXPECT_TRUE(eyeROI);

    // A reply of the wrong length leaves the value before it.
    ASSERT_EQ(0, Handle(store, &CKtParameterStore::OnFrameRate, Le32(0x10019)));
    // Had these two bytes been stored, the rate read below would no longer be 0x19.
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(store, &CKtParameterStore::OnFrameRate, Bytes(2, 7)));
    EXPECT_EQ(KT_E_REPLY_MISSING, store.OnFrameRate(nullptr));
    unsigned short rate = 0;
    ASSERT_EQ(0, store.GetFrameRate(rate));
    EXPECT_EQ(0x19u, rate) << "the rate is the low half of the word";

    // A flag getter hands out the byte and reports its code through the pointer.
    ASSERT_EQ(0, Handle(store, &CKtParameterStore::OnEnhancedDetection, Le32(0x100)));
    // Starts at -1 so that the 0 checked below must have been written by the getter. The return
    // value is the flag itself: 0x100 has a zero low byte and still reads as 1.
    int code = -1;
    EXPECT_EQ(1, store.IsEnableEnhancedDetection(&code));
    EXPECT_EQ(0, code);
    fixture.device.m_streaming = true;
    EXPECT_EQ(0, store.IsEnableTransPicMode(&code)) << "not asked while a stream runs";
    EXPECT_EQ(0, code);
}

TEST(ParameterStore, OnlyTheExposureAsksABusySensorAgain)
{
    struct SCase
    {
        unsigned int busyAnswers;
        int expected;
        size_t attempts;
    };
    // Three attempts are the limit: two busy answers leave the third to succeed, three use them
    // all up, and seven still stop after three.
    const SCase cases[] = {{0, 0, 1}, {2, 0, 3}, {3, KT_E_SENSOR_BUSY, 3}, {7, KT_E_SENSOR_BUSY, 3}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.busyAnswers);
        SStoreFixture fixture;
        fixture.device.m_busyAnswers = c.busyAnswers;
        EXPECT_EQ(c.expected, fixture.store.SetExpose(static_cast<EKtNLExposeMode>(1), 10));
        EXPECT_EQ(c.attempts, fixture.device.m_sent.size());
        // The last attempt must still carry the full mode and value.
        EXPECT_EQ(Concat({Le32(1), Le32(10)}), fixture.device.m_sent.back().payload);
    }
    SStoreFixture fixture;
    // One busy answer is few enough for a retry to get past, so a busy result after a single
    // command shows that the frame rate is not retried.
    fixture.device.m_busyAnswers = 1;
    EXPECT_EQ(KT_E_SENSOR_BUSY, fixture.store.SetFrameRate(25));
    EXPECT_EQ(1u, fixture.device.m_sent.size());
}

TEST(ParameterStore, DetectParameterRepliesReachTheHostCallback)
{
    struct CCallBack : IKtTavixDeviceCallBack
    {
        void OnDeviceData(unsigned int type, unsigned char* data, unsigned int length) override
        {
            types.push_back(type);
            // Copied because the comparison comes after the handlers have returned, when the reply
            // buffers may be gone.
            payloads.emplace_back(data, data + length);
        }
        std::vector<unsigned int> types;
        std::vector<Bytes> payloads;
    } callBack;
    // Declared after callBack so that it is destroyed first and its pointer to the callback never
    // dangles.
    SStoreFixture fixture;
    fixture.device.m_callBack = &callBack;
    const Bytes eight = Concat({Le32(11), Le32(22)});
    ASSERT_EQ(0, Handle(fixture.store, &CKtParameterStore::OnDetectParam, eight));
    EXPECT_EQ(eight, Bytes(fixture.device.m_record, fixture.device.m_record + 8)) << "kept at exactly 8 bytes";
    // Three bytes are accepted and passed to the host, but they do not replace the eight kept in
    // the record, as the check further down shows.
    ASSERT_EQ(0, Handle(fixture.store, &CKtParameterStore::OnDetectParam, {1, 2, 3}));
    ASSERT_EQ(0, Handle(fixture.store, &CKtParameterStore::OnCircleThirdDetectParam, {4, 5}));
    // An empty reply is refused and must not reach the host, so four handler calls leave three
    // deliveries.
    EXPECT_EQ(KT_E_REPLY_LENGTH, Handle(fixture.store, &CKtParameterStore::OnCircleThirdDetectParam, {}));
    EXPECT_EQ(eight, Bytes(fixture.device.m_record, fixture.device.m_record + 8));
    const std::vector<unsigned int> types = {eDeviceDataDetectParam, eDeviceDataDetectParam,
                                             eDeviceDataCircleThirdDetectParam};
    EXPECT_EQ(types, callBack.types);
    // The host receives each payload at its own length, in order of arrival, whether or not it was
    // kept in the record.
    EXPECT_EQ((std::vector<Bytes>{eight, {1, 2, 3}, {4, 5}}), callBack.payloads);
}
}
