// Detect objects on an open device and an emulated sensor: the exact payloads of every
// kind, the distance rules that differ between kinds, attaching, what works unattached,
// sensor refusals, the workpiece slot's files, and what the emulator keeps and reads back.
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "KtDetectObject.h"
#include "detect/KtDetectWorkpieceSlot.h"
#include "tests/device/DeviceTestSupport.h"
#include "tools/sim/lib/SimDetectCommands.h"

using namespace devicetest;

namespace
{
// One command frame as the emulator saw it. The three numbers name the command and payload holds
// its exact bytes.
struct SSent
{
    unsigned int group, item, action;
    Bytes payload;
};

// Joins 32-bit values in memory order, four bytes each: Words({1, 0, 100, 500}) gives 16 bytes.
Bytes Words(std::initializer_list<int32_t> words)
{
    Bytes out;
    for (int32_t word : words)
        out = Concat({out, ToBytes(word)});
    return out;
}

// The closing zero is part of the payload; the emulator refuses slot text that comes without it.
Bytes Text(const std::string& text)
{
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// A file of its own in the test's temporary directory, removed at the end.
class CTempFile
{
public:
    // The process id keeps test runs that share a temporary directory apart. Within one process
    // the name must be unique, or two objects would write and remove the same file.
    CTempFile(const std::string& name, const Bytes& content)
        : m_path(testing::TempDir() + "detect_" + std::to_string(getpid()) + "_" + name)
    {
        // The stream is local to the constructor, so the file is flushed and closed before Path is
        // handed to anyone.
        std::ofstream file(m_path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    ~CTempFile() { std::remove(m_path.c_str()); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// Joins a detect factory to the device fixture. Tests call Open first, then Make for each object,
// and read the resulting traffic with Sent or ExpectSent, which also empties the record for the
// next step.
class DetectObjectsTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(KtCreateDetectFactory(&m_factory));
    }
    void TearDown() override
    {
        // Attached objects hold a reference to the device, so they go before the base fixture
        // takes the device down. m_commands is installed on the emulator and is therefore freed
        // last.
        for (IKtDetect*& detect : m_objects)
            KtSafeRelease(&detect);
        KtSafeRelease(&m_factory);
        DeviceTest::TearDown();
        m_commands.reset();
    }

    // Opens the device on an emulator that also answers the detect objects' commands.
    void Open(const std::string& address)
    {
        // The commands are built on m_sensor, so the device and its emulator must be there first.
        OpenDevice(address);
        m_commands.reset(new CSimDetectCommands(*m_sensor, 3));
        m_commands->Install();
    }

    // A new object of type, attached to the device unless attach is false; the frames
    // recorded so far are cleared. The fixture releases it.
    IKtDetect* Make(unsigned int type, bool attach = true)
    {
        IKtDetect* detect = nullptr;
        EXPECT_TRUE(m_factory->CreateDetectObj(type, nullptr, &detect));
        if (!detect)
            return nullptr;
        // Stored before attaching, so the object is released at the end even when attaching fails.
        m_objects.push_back(detect);
        if (attach)
        {
            EXPECT_EQ(0, KtAttachDetectDevice(detect, m_device));
        }
        // Attaching a workpiece slot sends a question of its own; clearing the record keeps that
        // frame out of the test's expectations. Tests that do not call Open have no emulator to
        // clear.
        if (m_sensor)
            m_sensor->ClearFrames();
        return detect;
    }

    // Every frame the emulator received since the last Make or Sent, in order.
    std::vector<SSent> Sent()
    {
        std::vector<SSent> sent;
        for (const SSimFrame& frame : m_sensor->Frames())
            sent.push_back({frame.command.group, frame.command.item, frame.command.action, frame.payload});
        // Emptying the record makes each call report only what was sent since the one before.
        m_sensor->ClearFrames();
        return sent;
    }

    void ExpectSent(const std::vector<SSent>& expected, const std::string& what)
    {
        const std::vector<SSent> sent = Sent();
        // Stops on a different count, because the loop below indexes both lists with the same i.
        ASSERT_EQ(expected.size(), sent.size()) << what;
        for (size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_EQ(expected[i].group, sent[i].group) << what << " frame " << i;
            EXPECT_EQ(expected[i].item, sent[i].item) << what << " frame " << i;
            EXPECT_EQ(expected[i].action, sent[i].action) << what << " frame " << i;
            EXPECT_EQ(expected[i].payload, sent[i].payload) << what << " frame " << i;
        }
    }

    IKtDetectFactory* m_factory = nullptr;
    std::unique_ptr<CSimDetectCommands> m_commands;
    std::vector<IKtDetect*> m_objects; // one reference each
};

// Runs one operation per row on a new attached object and compares every frame it sent, byte for
// byte. An empty list, as for the two target widths, means that the call must succeed without
// sending anything.
TEST_F(DetectObjectsTest, EachOperationSendsItsExactPayload)
{
    Open("127.94.14.1");
    const SKtNLSizeD sizes[] = {{10.5, 20.25}, {3, 4}};
    const SKtNLTriangleInfo triangle = {{1.5, 2.5, 3.5}};
    const Bytes standard = {'S', 0, 1, 2, 0xFF};
    // The row for this file expects all 3000 bytes in a single frame.
    const Bytes machine(3000, 0x5A);
    const CTempFile standardFile("standard", standard);
    const CTempFile machineFile("machine", machine);
    // The text SetDetectDistance(100, 500) must produce. The maximum comes first in it, so 500
    // stands before 100, and both are written as strings.
    const std::string slotText =
        "{\"configList\":[{\"id\":\"0\",\"itemList\":[{\"id\":\"0\",\"isOpen\":1,\"itemList\":[{\"id\":\"0300\","
        "\"name\":\"Max Distance\",\"value\":\"500\"},{\"id\":\"1\",\"name\":\"Min Distance\",\"value\":\"100\"}],"
        "\"name\":\"Detect Distance\",\"value\":\"0\"}],\"name\":\"Detect Distance\",\"value\":\"0\"}]}";

    struct SCase
    {
        const char* what;
        unsigned int type;
        // The lambdas capture the sizes, files and shape helper by reference, so those locals must
        // live until the loop has finished.
        std::function<int(IKtDetect*)> run;
        std::vector<SSent> sent;
    };
    const auto shape = [](IKtDetect* d) { return static_cast<IKtDetectShape*>(d); };
    const SCase cases[] = {
        {"line detect", eDetectLine, [](IKtDetect* d) { return d->Detect(); }, {{1, 7, 3, Words({1})}}},
        {"line distance", eDetectLine, [&](IKtDetect* d) { return shape(d)->SetDetectDistance(100, 500); },
         {{1, 3, 3, {}}, {6, 1, 3, Words({1, 0, 100, 500})}}},
        {"rectangle detect without sizes", eDetectRect, [](IKtDetect* d) { return d->Detect(); },
         {{1, 7, 3, Words({4, 1, 0})}}},
        {"rectangle detect with sizes", eDetectRect,
         [&](IKtDetect* d) {
             IKtDetectRect* rect = static_cast<IKtDetectRect*>(d);
             // Setting the sizes sends nothing: the row expects one frame for both calls. It comes
             // from Detect and carries 4, 1, the count 2 and then the raw sizes.
             EXPECT_EQ(0, rect->SetDetectRectParam(std::vector<SKtNLSizeD>(sizes, sizes + 2)));
             return rect->Detect();
         },
         {{1, 7, 3, Concat({Words({4, 1, 2}), ToBytes(sizes)})}}},
        {"rectangle distance", eDetectRect, [&](IKtDetect* d) { return shape(d)->SetDetectDistance(100, 500); },
         {{6, 1, 3, Words({4, 0, 100, 500})}}},
        {"triangle detect", eDetectTriangle,
         [&](IKtDetect* d) {
             IKtDetectTriangle* triangles = static_cast<IKtDetectTriangle*>(d);
             // As with the rectangle, the triangle is only stored here and travels with Detect,
             // after the words 3, 1 and a count of 1.
             EXPECT_EQ(0, triangles->SetDetectTriangleParam(std::vector<SKtNLTriangleInfo>(1, triangle)));
             return triangles->Detect();
         },
         {{1, 7, 3, Concat({Words({3, 1, 1}), ToBytes(triangle)})}}},
        {"triangle distance", eDetectTriangle, [&](IKtDetect* d) { return shape(d)->SetDetectDistance(100, 500); },
         {{6, 1, 3, Words({3, 0, 100, 500})}}},
        {"workpiece slot detect", eDetectWorkPieceSlot, [](IKtDetect* d) { return d->Detect(); }, {{1, 7, 3, {}}}},
        {"workpiece slot distance", eDetectWorkPieceSlot,
         [&](IKtDetect* d) { return shape(d)->SetDetectDistance(100, 500); }, {{6, 12, 1, Text(slotText)}}},
        {"workpiece slot catch direction", eDetectWorkPieceSlot,
         [](IKtDetect* d) { return static_cast<IKtDetectWorkPieceSlot*>(d)->SetCatchDirect(2); },
         {{7, 16, 1, Bytes{2}}}},
        {"workpiece slot files", eDetectWorkPieceSlot,
         [&](IKtDetect* d) {
             IKtDetectWorkPieceSlot* slot = static_cast<IKtDetectWorkPieceSlot*>(d);
             // The file calls have no result to check, so the lambda returns 0 itself and the two
             // frames carry the proof. Each file's bytes are the whole payload, with no length or
             // name added.
             slot->SendWorkpieceStandardFile(standardFile.Path());
             slot->SendMachineDataFile(machineFile.Path());
             return 0;
         },
         {{8, 17, 1, standard}, {7, 13, 1, machine}}},
        {"cow nipple detect", eDetectCowNipple, [](IKtDetect* d) { return d->Detect(); }, {{1, 7, 3, {}}}},
        {"cow nipple pair", eDetectCowNipple,
         [](IKtDetect* d) { return static_cast<IKtDetectCowNipple*>(d)->SetDetectCowNippleParam(5, 5); },
         {{6, 1, 3, Words({0, 5, 5})}}},
        {"red dates detect", eDetectRedDates, [](IKtDetect* d) { return d->Detect(); }, {{1, 7, 3, {}}}},
        {"red dates width", eDetectRedDates,
         [](IKtDetect* d) { return static_cast<IKtDetectRedDates*>(d)->SetTargetWidth(12.5); },
         {}},
        {"asparagus detect", eDetectAsparagus, [](IKtDetect* d) { return d->Detect(); }, {{1, 7, 3, {}}}},
        {"asparagus width", eDetectAsparagus,
         [](IKtDetect* d) { return static_cast<IKtDetectAsparagus*>(d)->SetTargetWidth(3.0); }, {}},
    };
    for (const SCase& c : cases)
    {
        // A new object per row starts from a stored range of 0 to 0, so a distance of 100 to 500
        // counts as a change and is sent.
        IKtDetect* detect = Make(c.type);
        ASSERT_NE(nullptr, detect) << c.what;
        EXPECT_EQ(0, c.run(detect)) << c.what;
        ExpectSent(c.sent, c.what);
    }
}

TEST_F(DetectObjectsTest, AttachingAWorkpieceSlotAsksForItsCatchDirection)
{
    Open("127.94.14.2");
    // Attached by hand, because Make would clear the very frame this test looks for.
    IKtDetect* slot = Make(eDetectWorkPieceSlot, false);
    ASSERT_EQ(0, KtAttachDetectDevice(slot, m_device));
    // Group 7, item 16 is also the command that sets the direction; action 2 with no payload asks
    // for it, action 1 sets it.
    ExpectSent({{7, 16, 2, {}}}, "attach");
    // The question is not asked of a sensor that cannot answer it; attaching still holds.
    KtDetachDetectDevice(slot);
    // The slot was detached first, since attaching an object that already has a device is refused.
    m_device->Close();
    EXPECT_EQ(0, KtAttachDetectDevice(slot, m_device));
    ExpectSent({}, "attach to a closed device");
}

// Runs a sequence of ranges on one object per kind, since the answer to a call depends on what the
// calls before it stored.
TEST_F(DetectObjectsTest, DistanceRulesDifferByKind)
{
    Open("127.94.14.3");
    struct SStep
    {
        int minDistance, maxDistance;
        int result;
        size_t frames; // frames sent by the call
    };
    struct SCase
    {
        const char* what;
        unsigned int type;
        std::vector<SStep> steps;
    };
    // The status the emulator answers with. It tells a refusal by the sensor, which costs a frame,
    // from KT_E_ARGUMENT, which is returned before anything is sent.
    const int refused = CSimDetectCommands::kRefusedStatus;
    const SCase cases[] = {
        // Refuses an empty range; a new range stops the sensor first; an unchanged one is done.
        {"line", eDetectLine, {{100, 100, KT_E_ARGUMENT, 0}, {100, 500, 0, 2}, {100, 500, 0, 0}, {200, 500, 0, 2}}},
        // Refuses an empty range and an unchanged one.
        {"rectangle", eDetectRect, {{500, 100, KT_E_ARGUMENT, 0}, {100, 500, 0, 1}, {100, 500, KT_E_ARGUMENT, 0}}},
        {"workpiece slot",
         eDetectWorkPieceSlot,
         {{100, 100, KT_E_ARGUMENT, 0}, {100, 500, 0, 1}, {100, 500, KT_E_ARGUMENT, 0}}},
        // Sends every range, unchanged or reversed; the sensor judges it.
        {"triangle", eDetectTriangle, {{500, 100, refused, 1}, {100, 500, 0, 1}, {100, 500, 0, 1}}},
    };
    for (const SCase& c : cases)
    {
        IKtDetectShape* shape = static_cast<IKtDetectShape*>(Make(c.type));
        ASSERT_NE(nullptr, shape) << c.what;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const SStep& step = c.steps[i];
            EXPECT_EQ(step.result, shape->SetDetectDistance(step.minDistance, step.maxDistance))
                << c.what << " step " << i;
            // Sent also empties the record, so each step is counted alone.
            EXPECT_EQ(step.frames, Sent().size()) << c.what << " step " << i;
        }
        // Every sequence ends with the range the object should hold. For the rectangle and the
        // slot that last call returns an error, yet the range matches because the step before it
        // stored the same one.
        int minDistance = 0;
        int maxDistance = 0;
        shape->GetDetectDistance(minDistance, maxDistance);
        EXPECT_EQ(c.steps.back().minDistance, minDistance) << c.what;
        EXPECT_EQ(c.steps.back().maxDistance, maxDistance) << c.what;
    }
}

TEST_F(DetectObjectsTest, CowNipplePairRules)
{
    Open("127.94.14.4");
    IKtDetectCowNipple* nipple = static_cast<IKtDetectCowNipple*>(Make(eDetectCowNipple));
    ASSERT_NE(nullptr, nipple);
    EXPECT_EQ(0, nipple->SetDetectCowNippleParam(0, 0)); // the stored pair: nothing to send
    // A pair is refused only when the first value is larger. An equal pair such as 5 and 5 is
    // accepted, unlike an empty distance range.
    EXPECT_EQ(KT_E_ARGUMENT, nipple->SetDetectCowNippleParam(6, 5));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(0, nipple->SetDetectCowNippleParam(5, 9));
    EXPECT_EQ(1u, Sent().size());
    // Repeating the stored pair counts as done and returns 0 without a frame, where a rectangle
    // would return KT_E_ARGUMENT for a repeated range.
    EXPECT_EQ(0, nipple->SetDetectCowNippleParam(5, 9));
    EXPECT_TRUE(Sent().empty());
    int low = 0;
    int high = 0;
    EXPECT_EQ(0, nipple->GetDetectCowNippleParam(low, high));
    EXPECT_EQ(5, low);
    EXPECT_EQ(9, high);
}

// A refused command reports the sensor's code, keeps the values the sensor has, and the
// same call sends again instead of being taken as unchanged.
TEST_F(DetectObjectsTest, RefusedSettersReportTheCodeAndSendAgain)
{
    Open("127.94.14.5");
    struct SCase
    {
        const char* what;
        unsigned int type;
        unsigned int group, item, action;
        // set makes the call under test; unchanged tells whether the object still holds the zeros
        // it started with.
        std::function<int(IKtDetect*)> set;
        std::function<bool(IKtDetect*)> unchanged;
    };
    const auto distance = [](IKtDetect* d) { return static_cast<IKtDetectShape*>(d)->SetDetectDistance(100, 500); };
    // The outputs start at -1, so a getter that writes nothing cannot pass for one that reports 0.
    const auto distanceUnchanged = [](IKtDetect* d) {
        int minDistance = -1;
        int maxDistance = -1;
        static_cast<IKtDetectShape*>(d)->GetDetectDistance(minDistance, maxDistance);
        return minDistance == 0 && maxDistance == 0;
    };
    // The triangle has no row, as it sends every range whether it changed or not.
    const SCase cases[] = {
        {"line", eDetectLine, 6, 1, 3, distance, distanceUnchanged},
        {"rectangle", eDetectRect, 6, 1, 3, distance, distanceUnchanged},
        {"workpiece slot", eDetectWorkPieceSlot, 6, 12, 1, distance, distanceUnchanged},
        {"cow nipple", eDetectCowNipple, 6, 1, 3,
         [](IKtDetect* d) { return static_cast<IKtDetectCowNipple*>(d)->SetDetectCowNippleParam(5, 9); },
         [](IKtDetect* d) {
             int low = -1;
             int high = -1;
             static_cast<IKtDetectCowNipple*>(d)->GetDetectCowNippleParam(low, high);
             return low == 0 && high == 0;
         }},
        {"catch direction", eDetectWorkPieceSlot, 7, 16, 1,
         [](IKtDetect* d) { return static_cast<IKtDetectWorkPieceSlot*>(d)->SetCatchDirect(3); },
         [](IKtDetect* d) { return static_cast<IKtDetectWorkPieceSlot*>(d)->GetCatchDirect() == 0; }},
    };
    for (const SCase& c : cases)
    {
        IKtDetect* detect = Make(c.type);
        ASSERT_NE(nullptr, detect) << c.what;
        // A status of 41 must reach the caller as it is, not turned into one of the library's own
        // codes.
        SSimScript refusing;
        refusing.statusCode = 41;
        // Only this one command is refused. The line's stop command, sent before its range, is
        // still accepted, so the 41 comes from the range itself.
        m_sensor->SetScript(c.group, c.item, c.action, refusing);
        EXPECT_EQ(41, c.set(detect)) << c.what;
        EXPECT_TRUE(c.unchanged(detect)) << c.what;
        m_sensor->SetScript(c.group, c.item, c.action, SSimScript());
        // Drops the frames of the refused attempt, so the last check sees only those of the second
        // call.
        Sent();
        // Had the refused range been stored, this identical call would find no change: the line
        // would return 0 without a frame and the rectangle would return KT_E_ARGUMENT.
        EXPECT_EQ(0, c.set(detect)) << c.what;
        EXPECT_FALSE(c.unchanged(detect)) << c.what;
        EXPECT_FALSE(Sent().empty()) << c.what;
    }
}

TEST_F(DetectObjectsTest, UnattachedObjectsSendNothingAndStillStoreLocalValues)
{
    // The device is opened although nothing is attached to it, because Sent needs an emulator to
    // ask.
    Open("127.94.14.6");
    // Objects are stored in the order of the enum, so m_objects[n] is the kind eDetectLine + n.
    // The casts below rely on that: 0 is the line, 1 the rectangle, 3 the workpiece slot.
    for (unsigned int type = eDetectLine; type <= eDetectAsparagus; ++type)
    {
        IKtDetect* detect = Make(type, false);
        ASSERT_NE(nullptr, detect) << type;
        EXPECT_EQ(KT_E_ARGUMENT, detect->Detect()) << type;
    }
    IKtDetectShape* line = static_cast<IKtDetectShape*>(m_objects[0]);
    EXPECT_EQ(KT_E_ARGUMENT, line->SetDetectDistance(100, 500));
    // The shape count is a local value and is kept without a device, as is the target width
    // further down.
    line->SetCheckShapeCount(7);
    EXPECT_EQ(7, line->GetCheckShapeCount());
    EXPECT_EQ(KT_E_ARGUMENT, static_cast<IKtDetectRect*>(m_objects[1])->SetDetectRectParam({{1, 2}}));
    EXPECT_EQ(KT_E_ARGUMENT,
              static_cast<IKtDetectTriangle*>(m_objects[2])->SetDetectTriangleParam({{{1, 2, 3}}}));
    IKtDetectWorkPieceSlot* slot = static_cast<IKtDetectWorkPieceSlot*>(m_objects[3]);
    EXPECT_EQ(KT_E_ARGUMENT, slot->SetCatchDirect(1));
    // A readable file with content, so the missing device is the only thing that can keep it from
    // being sent.
    const CTempFile file("unattached", Bytes{1, 2, 3});
    slot->SendWorkpieceStandardFile(file.Path());
    EXPECT_EQ(KT_E_ARGUMENT, static_cast<IKtDetectCowNipple*>(m_objects[4])->SetDetectCowNippleParam(1, 2));
    EXPECT_EQ(0, static_cast<IKtDetectRedDates*>(m_objects[5])->SetTargetWidth(1.0));
    EXPECT_TRUE(Sent().empty());
}

// Needs no device: these answers are the same for every kind and do not depend on being attached.
TEST_F(DetectObjectsTest, UnsupportedOperationsAreTheSameForEveryKind)
{
    for (unsigned int type = eDetectLine; type <= eDetectAsparagus; ++type)
    {
        IKtDetect* detect = Make(type, false);
        ASSERT_NE(nullptr, detect) << type;
        EXPECT_EQ(type, detect->GetDetectType());
        // Preset values show that GetResolution leaves the caller's structure as it was.
        SKtVideoResolution resolution = {11, 22};
        detect->GetResolution(resolution);
        EXPECT_EQ(11u, resolution.width);
        EXPECT_EQ(22u, resolution.height);
        EXPECT_EQ(KT_E_NOT_SUPPORTED, detect->EnableAutoDetect(true)) << type;
        EXPECT_FALSE(detect->IsAutoDetecting()) << type;
        // The fixture's address serves as a non-null marker and is not used as a result. These
        // calls must leave the output alone, whereas the factory's create calls set it to null on
        // failure.
        IKtDetectResult* result = reinterpret_cast<IKtDetectResult*>(this);
        EXPECT_EQ(KT_E_ARGUMENT, detect->GetDetectResult(&result)) << type;
        EXPECT_EQ(reinterpret_cast<IKtDetectResult*>(this), result) << type;
        IKtEyeAlgo* algo = reinterpret_cast<IKtEyeAlgo*>(this);
        EXPECT_EQ(KT_E_NOT_SUPPORTED_BY_OBJECT, detect->QueryAlgo(&algo)) << type;
        EXPECT_EQ(reinterpret_cast<IKtEyeAlgo*>(this), algo) << type;
        // Neither call returns anything; the check is that a null sink, and removing a sink, pass
        // without harm.
        detect->RegisterResultSink(nullptr);
        detect->UnRegisterResultSink();
    }
}

// A device that only has the base interface: it cannot execute commands.
class CPlainDevice : public IKtDevice
{
public:
    int GetDeviceType() override { return 0; }
    const SKtNLTavixDeviceInfoEx* GetDeviceInfo() override { return nullptr; }
    int Open(void*) override { return 0; }
    void Close() override {}
    // Reports itself open, so a refusal to attach cannot be put down to a closed device.
    bool IsOpen() override { return true; }
    void Uninstall() override {}
    void SetNotify(IKtDeviceNotify*) override {}
    void RegisterListener(IKtDeviceListener*) override {}
    int GetDeviceCap() override { return 0; }
    void GetResolution(SKtVideoResolution&) override {}
    void LockDevice() override {}
    void UnLockDevice() override {}
    int ReadData(EKtOpDataType, unsigned char*, unsigned int, unsigned int*) override { return 0; }
    int WriteData(EKtOpDataType, const unsigned char*, unsigned int) override { return 0; }
    int ReadCustomData(unsigned int, unsigned char*, unsigned int) override { return 0; }
    int WriteCustomData(unsigned int, const unsigned char*, unsigned int) override { return 0; }
    void QueryAlgoDataRange(unsigned int&, unsigned int&) override {}
};

TEST_F(DetectObjectsTest, AttachHoldsOneDeviceReferenceUntilDetached)
{
    Open("127.94.14.7");
    IKtDetect* line = Make(eDetectLine, false);
    ASSERT_NE(nullptr, line);
    // Release returns the count that is left, so adding and dropping one reference reads the count
    // without changing it.
    const auto references = [this] {
        m_device->AddRef();
        return m_device->Release();
    };
    const unsigned int before = references();

    CPlainDevice* plain = new CPlainDevice();
    EXPECT_EQ(KT_E_ARGUMENT, KtAttachDetectDevice(line, nullptr));
    // A device that is not null but cannot execute commands is refused in the same way as a null
    // one.
    EXPECT_EQ(KT_E_ARGUMENT, KtAttachDetectDevice(line, plain));
    EXPECT_EQ(KT_E_ARGUMENT, line->Detect()); // still unattached
    plain->Release();

    EXPECT_EQ(0, KtAttachDetectDevice(line, m_device));
    EXPECT_EQ(before + 1, references());
    // A second attach fails even for the same device, and the count below shows that it took no
    // extra reference.
    EXPECT_EQ(KT_E_ARGUMENT, KtAttachDetectDevice(line, m_device)); // attached already
    EXPECT_EQ(before + 1, references());
    KtDetachDetectDevice(line);
    // Detaching twice must give back one reference, not two, or the count would fall below its
    // starting value.
    KtDetachDetectDevice(line);
    EXPECT_EQ(before, references());
    EXPECT_EQ(0, KtAttachDetectDevice(line, m_device));
    // Releasing the object detaches it.
    m_objects.clear();
    line->Release();
    EXPECT_EQ(before, references());

    // Null objects are refused by attach and ignored by detach.
    EXPECT_EQ(KT_E_ARGUMENT, KtAttachDetectDevice(nullptr, m_device));
    KtDetachDetectDevice(nullptr);
}

// The file calls return nothing, so the only sign of a refused file is that no frame reaches the
// emulator.
TEST_F(DetectObjectsTest, FilesThatCannotBeReadOrAreEmptyAreNotSent)
{
    Open("127.94.14.8");
    IKtDetectWorkPieceSlot* slot = static_cast<IKtDetectWorkPieceSlot*>(Make(eDetectWorkPieceSlot));
    ASSERT_NE(nullptr, slot);
    const CTempFile empty("empty", Bytes());
    const std::string missing = testing::TempDir() + "detect_no_such_file";
    slot->SendWorkpieceStandardFile(empty.Path());
    slot->SendMachineDataFile(missing.c_str());
    slot->SendMachineDataFile(nullptr);
    // On Linux a directory can be opened for reading and only the read fails, so this is a
    // different case from the missing file.
    slot->SendWorkpieceStandardFile(testing::TempDir().c_str()); // a directory
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DetectObjectsTest, CatchDirectionUnchangedIsNotSentAndUpdateOnlyStores)
{
    Open("127.94.14.9");
    IKtDetect* detect = Make(eDetectWorkPieceSlot);
    ASSERT_NE(nullptr, detect);
    // UpdateCatchDirect is called on the concrete class, so the pointer is cast down in two steps,
    // through the slot interface.
    CKtDetectWorkpieceSlot* slot = static_cast<CKtDetectWorkpieceSlot*>(static_cast<IKtDetectWorkPieceSlot*>(detect));
    // A new slot holds direction 0, so setting 0 is no change and sends nothing.
    EXPECT_EQ(0, slot->SetCatchDirect(0));
    slot->UpdateCatchDirect(4);
    EXPECT_EQ(4, slot->GetCatchDirect());
    // Update has already stored 4, so this call finds no change. Had Update left the old value, a
    // frame would be sent and the last check would fail.
    EXPECT_EQ(0, slot->SetCatchDirect(4));
    EXPECT_TRUE(Sent().empty());
}

// The emulator keeps what it accepted, reads it back through the device, and refuses what
// a sensor cannot use.
TEST_F(DetectObjectsTest, EmulatorKeepsReadsBackAndRefuses)
{
    Open("127.94.14.10");
    // All three objects share one emulator. Making the next one clears the recorded frames, not
    // the values the emulator keeps.
    IKtDetectShape* line = static_cast<IKtDetectShape*>(Make(eDetectLine));
    IKtDetectWorkPieceSlot* slot = static_cast<IKtDetectWorkPieceSlot*>(Make(eDetectWorkPieceSlot));
    IKtDetectCowNipple* nipple = static_cast<IKtDetectCowNipple*>(Make(eDetectCowNipple));
    ASSERT_TRUE(line && slot && nipple);
    ASSERT_EQ(0, line->SetDetectDistance(100, 500));
    ASSERT_EQ(0, slot->SetDetectDistance(20, 80));
    ASSERT_EQ(0, slot->SetCatchDirect(3));
    ASSERT_EQ(0, nipple->SetDetectCowNippleParam(5, 9));

    int32_t first = 0;
    int32_t second = 0;
    // The argument is the first word of the range payload: 1 for the line and 0 for the cow nipple
    // pair. Both use the same command, so they must be kept apart by that word.
    ASSERT_TRUE(m_commands->DetectParam(1, first, second));
    EXPECT_EQ(100, first);
    EXPECT_EQ(500, second);
    ASSERT_TRUE(m_commands->DetectParam(0, first, second));
    EXPECT_EQ(5, first);
    EXPECT_EQ(9, second);
    // The slot's range arrived as text and is kept separately, so 20 and 80 must not disturb the
    // line's 100 and 500.
    ASSERT_TRUE(m_commands->WorkpieceDistance(first, second));
    EXPECT_EQ(20, first);
    EXPECT_EQ(80, second);
    EXPECT_EQ(3, m_commands->CatchDirection());

    // Read back through the device: the line's range comes as the detect-parameter reply.
    SKtTavixNotifyData reply;
    // Zeroed first, so bytes the reply does not fill cannot look like an answer.
    memset(&reply, 0, sizeof(reply));
    unsigned char kind[4];
    // The request names the kind whose range is wanted: 1, the line, as a 32-bit word.
    memcpy(kind, Words({1}).data(), sizeof(kind));
    ASSERT_EQ(0, m_device->RequestData(eCmdReserved99, kind, sizeof(kind), reply));
    const unsigned char* replyBytes = reinterpret_cast<const unsigned char*>(&reply);
    // The range stands at the very start of the reply as two 32-bit words, which is why eight
    // bytes are compared.
    EXPECT_EQ(Words({100, 500}), Bytes(replyBytes, replyBytes + 8));

    struct SRefusal
    {
        const char* what;
        EKtTavixDeviceCmd command;
        Bytes payload;
    };
    // Each row breaks one rule, for example 500 to 100 for a reversed range, or three words where
    // the range command carries four.
    const SRefusal refusals[] = {
        {"reversed range", eCmdSetLineDetectDistance, Words({1, 0, 500, 100})},
        {"short range", eCmdSetRectDetectDistance, Words({4, 0, 100})},
        {"reversed pair", eCmdSetCowNippleParam, Words({0, 9, 5})},
        {"text without its zero", eCmdSetWorkpieceSlotDetectDistance, Bytes{'{', '}'}},
        {"reversed text range", eCmdSetWorkpieceSlotDetectDistance,
         Text("{\"name\":\"Max Distance\",\"value\":\"10\"},{\"name\":\"Min Distance\",\"value\":\"90\"}")},
        {"long direction", eCmdSetCatchDirect, Bytes{1, 2}},
        {"empty file", eCmdSendMachineDataFile, Bytes()},
    };
    for (SRefusal refusal : refusals)
    {
        // Sent straight through the device, because a detect object would turn away some of these
        // values, such as the line's reversed range, before the sensor saw them. An empty payload
        // goes as null with size 0.
        EXPECT_EQ(CSimDetectCommands::kRefusedStatus,
                  m_device->ExecuteCmd(refusal.command, refusal.payload.empty() ? nullptr : refusal.payload.data(),
                                       static_cast<unsigned int>(refusal.payload.size()), true, g_nTavixWaitForever))
            << refusal.what;
    }
    // Refusals change nothing that was kept.
    ASSERT_TRUE(m_commands->DetectParam(1, first, second));
    EXPECT_EQ(500, second);
    // The two-byte direction {1, 2} was refused whole: its first byte was not taken as a new
    // direction, so 3 remains.
    EXPECT_EQ(3, m_commands->CatchDirection());
}
}
