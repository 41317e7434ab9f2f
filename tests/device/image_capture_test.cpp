// Image pairs from the sensor: one on request and the capture stream, decoded from real
// JPEG into surfaces at the detect regions' origins; packets whose lengths lie; the kept
// image packet's lifetime.
#include "DeviceTestSupport.h"

#include <cstdlib>

#include "tools/sim/lib/SimCapture.h"
#include "tools/sim/lib/SimEmulator.h"

using namespace devicetest;

namespace
{
// Requests image pairs from an emulated sensor, singly and as a capture stream, and checks the
// decoded surfaces and the life of the packet behind them. A pair is built as two grey JPEGs,
// packed into one payload and sent either as the answer to a request or injected straight into the
// device. The tests then compare size, origin and mean grey of what the device hands out. Where
// the packet's lifetime matters, the test keeps its own reference to the memory block and reads
// the count to see whether the device still holds one.
constexpr unsigned int kShortWaitMs = 100;

// Regions whose origins (field1, field3) differ between the two images.
const SKtNLROIRect c_leftROI = {16, 80, 32, 64};
const SKtNLROIRect c_rightROI = {48, 112, 8, 40};

SSimDeviceConfig RegionConfig()
{
    SSimDeviceConfig config;
    config.leftROI = c_leftROI;
    config.rightROI = c_rightROI;
    return config;
}

// The two images and the payload of one image packet.
struct SImagePair
{
    Bytes left;
    Bytes right;
};

// Each image follows its own 32-bit length: a left image of 700 bytes and a right one of 500 give
// 4 + 700 + 4 + 500 = 1208 bytes.
Bytes ImagePayload(const SImagePair& pair)
{
    return Concat({Le32(static_cast<uint32_t>(pair.left.size())), pair.left,
                   Le32(static_cast<uint32_t>(pair.right.size())), pair.right});
}

// The mean grey value of a surface's pixels.
double MeanGrey(IKtSurface* surface)
{
    double sum = 0;
    // Rows start a stride apart, which can be more than the width, so the inner loop stops at the
    // width and leaves padding out of the mean.
    for (unsigned int y = 0; y < surface->GetHeight(); ++y)
        for (unsigned int x = 0; x < surface->GetWidth(); ++x)
            sum += surface->GetData()[y * surface->GetStride() + x];
    return sum / (surface->GetWidth() * surface->GetHeight());
}

// Release returns the count that is left, so taking a reference and giving it back reads the count
// without changing it. A result of 1 on a block the test holds means that the device has let go.
unsigned int References(IKtUnknown* object)
{
    object->AddRef();
    return object->Release();
}

class ImageCaptureTest : public DeviceTest
{
protected:
    void TearDown() override
    {
        // The capture was built on *m_sensor and on the line source, so it has to go before the
        // base fixture is torn down.
        m_capture.reset();
        DeviceTest::TearDown();
    }

    // A flat grey JPEG of the given size.
    Bytes Jpeg(unsigned int width, unsigned int height, unsigned char grey)
    {
        IKtSurface* surface = nullptr;
        // An ASSERT_ macro needs a function returning void, so a failure is only recorded here and
        // an empty image is returned.
        EXPECT_TRUE(m_surfacePool->GetSurface(width, height, eSurfaceGray8, &surface));
        if (!surface)
            return Bytes();
        memset(surface->GetData(), grey, surface->GetStride() * height);
        Bytes out = EncodeJpegBytes(surface, 90);
        KtSafeRelease(&surface);
        return out;
    }

    // The right JPEG is smaller than its 64 x 32 region, and the two greys lie far apart, so
    // swapped images, or sizes taken from the regions, would show up in ExpectPair.
    SImagePair Pair() { return {Jpeg(64, 32, 60), Jpeg(48, 24, 200)}; }

    // Answers the image request (1, 10, 3) with one image packet (1, 10, 4) carrying payload.
    void ServeImagePacket(const Bytes& payload)
    {
        // The payload is captured by value because the handler stays installed after this call
        // returns.
        m_sensor->SetHandler(1, 10, 3, [payload](CSimSensor& sensor, const SSimFrame& request) {
            // Starts from the script set for this command, so a status code given through
            // SetScript still applies and the image packet is merely added to it.
            SSimScript script = sensor.TakeScript(request);
            script.dataPackets.push_back(SSimPacket(1, 10, 4, payload));
            sensor.Answer(request, script);
        });
    }

    // Checks a decoded pair: sizes of the JPEGs, origins of the regions, the grey values.
    void ExpectPair(IKtSurface* left, IKtSurface* right, unsigned int leftWidth, unsigned int rightWidth)
    {
        // An ASSERT_ leaves only this helper; the calling test runs on after a null surface.
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left->GetWidth(), leftWidth);
        EXPECT_EQ(right->GetWidth(), rightWidth);
        EXPECT_EQ(left->GetOrigin().x, c_leftROI.field1);
        EXPECT_EQ(left->GetOrigin().y, c_leftROI.field3);
        EXPECT_EQ(right->GetOrigin().x, c_rightROI.field1);
        EXPECT_EQ(right->GetOrigin().y, c_rightROI.field3);
        // JPEG is lossy, so the mean may be off by up to 4 grey levels.
        EXPECT_NEAR(MeanGrey(left), 60, 4);
        EXPECT_NEAR(MeanGrey(right), 200, 4);
    }

    // A block holding one packet, kept by the test (one reference) after the device saw it.
    IKtMemBlock* InjectKept(const SKtCommand& command, const Bytes& payload)
    {
        // Starts at a failure value, so a result that was never written cannot pass for success.
        int result = -1;
        IKtMemBlock* block = InjectInBlock(command, payload, result);
        EXPECT_EQ(0, result);
        return block;
    }

    // Declared before m_capture, which holds a raw pointer to it: members are destroyed in reverse
    // order, so the source outlives the capture.
    std::unique_ptr<CSimLineSource> m_source;
    std::unique_ptr<CSimCapture> m_capture;
};

TEST_F(ImageCaptureTest, GetImageDecodesTheRequestedPairAtTheRegionOrigins)
{
    OpenDevice("127.45.1.1", RegionConfig());
    const SImagePair pair = Pair();
    ServeImagePacket(ImagePayload(pair));
    // Sends nothing by itself that the test looks for; the value 3 is expected as the payload of
    // the image request below.
    m_device->SetTransImageQuality(static_cast<EKtNLImageCompress>(3));

    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    ASSERT_EQ(0, m_device->GetImage(&left, &right, kWaitMs));
    ExpectPair(left, right, 64, 48);
    EXPECT_EQ(left->GetHeight(), 32u);
    EXPECT_EQ(right->GetHeight(), 24u);
    // Each surface carries the caller's reference only.
    EXPECT_EQ(References(left), 1u);
    KtSafeRelease(&left);
    KtSafeRelease(&right);

    const std::vector<SSimFrame> requests = FramesOf(1, 10, 3);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].payload, Le32(3));

    // A null out-pointer: the request still goes out, nothing is decoded.
    ASSERT_EQ(KT_E_DATA_MISSING, m_device->GetImage(nullptr, &right, kWaitMs));
    EXPECT_EQ(right, nullptr);
    EXPECT_EQ(FramesOf(1, 10, 3).size(), 2u);
}

TEST_F(ImageCaptureTest, PacketsThatDoNotHoldTwoImagesGiveNoSurface)
{
    OpenDevice("127.45.2.1", RegionConfig());
    const SImagePair pair = Pair();
    const uint32_t leftLength = static_cast<uint32_t>(pair.left.size());
    const uint32_t rightLength = static_cast<uint32_t>(pair.right.size());
    Bytes corrupt = pair.left;
    // Keeps the two-byte JPEG start marker and overwrites the rest, so the data begins like an
    // image but cannot be decoded.
    std::fill(corrupt.begin() + 2, corrupt.end(), 0x5A);
    // Each row breaks the length, image, length, image layout at a different place. In the row
    // with the largest L1, adding the four length bytes in 32 bits would wrap 0xFFFFFFFF to 3, so
    // a bounds check done that way would let the packet through.
    const struct
    {
        const char* name;
        Bytes payload;
        int expected;
    } cases[] = {
        {"empty payload", Bytes(), KT_E_KEPT_PACKET_UNREADABLE},
        {"L1 cut short", Bytes{0x10, 0x00}, KT_E_KEPT_PACKET_UNREADABLE},
        {"L1 past the end", Concat({Le32(leftLength + 1), pair.left}), KT_E_KEPT_PACKET_UNREADABLE},
        {"L1 at the largest value", Concat({Le32(0xFFFFFFFFu), pair.left, Le32(rightLength), pair.right}),
         KT_E_KEPT_PACKET_UNREADABLE},
        {"missing L2", Concat({Le32(leftLength), pair.left}), KT_E_KEPT_PACKET_UNREADABLE},
        {"L2 cut short", Concat({Le32(leftLength), pair.left, Bytes{0x01, 0x02}}), KT_E_KEPT_PACKET_UNREADABLE},
        {"L2 past the end", Concat({Le32(leftLength), pair.left, Le32(rightLength + 1), pair.right}),
         KT_E_KEPT_PACKET_UNREADABLE},
        {"left image not JPEG", Concat({Le32(leftLength), corrupt, Le32(rightLength), pair.right}),
         KT_E_KEPT_PACKET_UNREADABLE},
        {"empty right image", Concat({Le32(leftLength), pair.left, Le32(0)}), KT_E_KEPT_PACKET_UNREADABLE},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        ServeImagePacket(row.payload);
        // Both pointers start non-null and are never followed, so finding them null afterwards
        // proves that GetImage cleared them on failure.
        IKtSurface* left = reinterpret_cast<IKtSurface*>(&corrupt);
        IKtSurface* right = reinterpret_cast<IKtSurface*>(&corrupt);
        EXPECT_EQ(row.expected, m_device->GetImage(&left, &right, kWaitMs));
        EXPECT_EQ(left, nullptr);
        EXPECT_EQ(right, nullptr);
    }

    // A reply that brings no image packet at all, after a refused request that brought one.
    SSimScript refused;
    // ServeImagePacket picks this script up through TakeScript, so the answer carries both code 7
    // and a valid pair.
    refused.statusCode = 7;
    m_sensor->SetScript(1, 10, 3, refused);
    ServeImagePacket(ImagePayload(pair));
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    ASSERT_EQ(7, m_device->GetImage(&left, &right, kWaitMs));
    m_sensor->SetScript(1, 10, 3, SSimScript());
    m_sensor->SetHandler(1, 10, 3, [](CSimSensor& sensor, const SSimFrame& request) {
        sensor.Answer(request, sensor.TakeScript(request));
    });
    // Missing data here also shows that the pair sent with the refused request was not kept and
    // handed out late.
    EXPECT_EQ(KT_E_DATA_MISSING, m_device->GetImage(&left, &right, kWaitMs));
    EXPECT_EQ(left, nullptr);
}

TEST_F(ImageCaptureTest, GetImageFailsWithTheCommandsCode)
{
    OpenDevice("127.45.3.1", RegionConfig());
    const struct
    {
        const char* name;
        SSimScript script;
        int expected;
    } cases[] = {
        {"sensor refuses", [] { SSimScript s; s.statusCode = 7; return s; }(), 7},
        {"no answer within the time-out", [] { SSimScript s; s.silent = true; return s; }(), KT_E_TIMEOUT},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Copies made for the handler, which stays installed beyond this pass of the loop.
        const SSimScript script = row.script;
        const Bytes payload = ImagePayload(Pair());
        m_sensor->SetHandler(1, 10, 3, [script, payload](CSimSensor& sensor, const SSimFrame& request) {
            SSimScript answer = script;
            // A valid pair is added in both rows, so the expected error has to come from the
            // command's outcome and not from a bad payload.
            answer.dataPackets.push_back(SSimPacket(1, 10, 4, payload));
            sensor.Answer(request, answer);
        });
        IKtSurface* left = nullptr;
        IKtSurface* right = nullptr;
        EXPECT_EQ(row.expected, m_device->GetImage(&left, &right, kShortWaitMs));
        EXPECT_EQ(left, nullptr);
        EXPECT_EQ(right, nullptr);
    }

    // Without a connection nothing is sent.
    m_device->Close();
    // The device was closed, so the call fails at once with the broken-connection code rather than
    // waiting for its time-out.
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    EXPECT_EQ(KT_E_BROKEN, m_device->GetImage(&left, &right, kShortWaitMs));
}

TEST_F(ImageCaptureTest, CaptureStreamHandsOutSeveralPairsUntilStopped)
{
    OpenDevice("127.45.4.1", RegionConfig());
    m_source.reset(new CSimLineSource(16, true));
    m_capture.reset(new CSimCapture(*m_sensor, m_source.get(), 200.0));
    m_capture->Install();

    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    // Before any start the call is refused with a code of its own; a time-out is reported only
    // once a stream is marked as running.
    EXPECT_EQ(KT_E_NO_CAPTURE_STREAM, m_device->GetCaptureImage(&left, &right, kShortWaitMs));

    ASSERT_EQ(0, m_device->StartCapture());
    EXPECT_TRUE(m_device->IsAutoDetecting());
    // The emulated sensor starts its stream just after it answers the start command.
    EXPECT_TRUE(m_capture->WaitForImagesSent(1, kWaitMs));
    EXPECT_TRUE(m_capture->IsCapturing());
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(0, m_device->GetCaptureImage(&left, &right, kWaitMs));
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        // The size comes from the line source here, so it is only checked to be non-empty; the
        // origins still have to match the configured regions.
        EXPECT_GT(left->GetWidth(), 0u);
        EXPECT_EQ(left->GetOrigin().x, c_leftROI.field1);
        EXPECT_EQ(left->GetOrigin().y, c_leftROI.field3);
        EXPECT_EQ(right->GetOrigin().x, c_rightROI.field1);
        EXPECT_EQ(right->GetOrigin().y, c_rightROI.field3);
        KtSafeRelease(&left);
        KtSafeRelease(&right);
    }
    // A second start while the stream runs sends nothing; so does an image request.
    EXPECT_EQ(0, m_device->StartCapture());
    EXPECT_EQ(KT_E_STREAMING, m_device->GetImage(&left, &right, kShortWaitMs));
    EXPECT_EQ(FramesOf(1, 4, 3).size(), 1u);
    EXPECT_TRUE(FramesOf(1, 10, 3).empty());

    ASSERT_EQ(0, m_device->StopCapture());
    EXPECT_FALSE(m_device->IsAutoDetecting());
    EXPECT_FALSE(m_capture->IsCapturing());
    EXPECT_EQ(KT_E_NO_CAPTURE_STREAM, m_device->GetCaptureImage(&left, &right, kShortWaitMs));
}

TEST_F(ImageCaptureTest, EmulatedSensorStreamsThePairsOfItsSceneBetweenCaptureStartAndStop)
{
    SSimEmulatorConfig config;
    config.address = "127.45.8.1";
    config.discovery = false;
    config.framesPerSecond = 50;
    // The result stream without images: the capture stream still sends them.
    config.images = false;
    // Brings its own sensor, so the device is created from the emulator's address and flags and
    // not through OpenDevice.
    CSimEmulator emulator(config, m_surfacePool);
    std::string error;
    ASSERT_TRUE(emulator.Start([](const std::string&) {}, error)) << error;
    ASSERT_TRUE(CreateDevice(MakeInfo(config.address, emulator.HardwareFlags())));
    SKtTavixOpenParam param = {0, 0, 0, 0};
    ASSERT_EQ(0, m_device->Open(&param));
    SKtNLROIRect leftROI;
    SKtNLROIRect rightROI;
    // The regions are read back from the device, because the expected sizes follow from them:
    // width is field2 - field1 and height is field4 - field3.
    ASSERT_EQ(0, m_device->GetDetectROI(leftROI, rightROI));

    ASSERT_EQ(0, m_device->StartCapture());
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        IKtSurface* left = nullptr;
        IKtSurface* right = nullptr;
        ASSERT_EQ(0, m_device->GetCaptureImage(&left, &right, kWaitMs));
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left->GetWidth(), static_cast<unsigned int>(leftROI.field2 - leftROI.field1));
        EXPECT_EQ(left->GetHeight(), static_cast<unsigned int>(leftROI.field4 - leftROI.field3));
        EXPECT_EQ(left->GetOrigin().y, leftROI.field3);
        EXPECT_EQ(right->GetOrigin().y, rightROI.field3);
        KtSafeRelease(&left);
        KtSafeRelease(&right);
    }
    ASSERT_EQ(0, m_device->StopCapture());
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    EXPECT_EQ(KT_E_NO_CAPTURE_STREAM, m_device->GetCaptureImage(&left, &right, kShortWaitMs));
    // The emulator is a local and is gone before the fixture's TearDown, so the device is released
    // here, while its sensor still exists.
    KtSafeRelease(&m_device);
    emulator.Stop();
}

TEST_F(ImageCaptureTest, DetectionAndCaptureStreamsExcludeEachOther)
{
    OpenDevice("127.45.5.1", RegionConfig());
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    ASSERT_EQ(0, m_device->StartDetect(0));
    // Forgets the commands that opened the device and started the detection, so the frame counts
    // below cover only what follows.
    m_sensor->ClearFrames();

    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    EXPECT_EQ(KT_E_STREAMING, m_device->GetImage(&left, &right, kShortWaitMs));
    // Capture is not started while a detection streams, and no image comes.
    EXPECT_EQ(0, m_device->StartCapture());
    // The device counts as streaming, so this waits and times out instead of reporting that there
    // is no capture stream.
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetCaptureImage(&left, &right, kShortWaitMs));
    EXPECT_EQ(left, nullptr);
    ASSERT_EQ(0, m_device->StopDetect());
    EXPECT_TRUE(FramesOf(1, 10, 3).empty());
    EXPECT_TRUE(FramesOf(1, 4, 3).empty());

    // While capturing, a detection stream is refused.
    ASSERT_EQ(0, m_device->StartCapture());
    EXPECT_EQ(KT_E_STREAMING, m_device->StartDetect(0));
    ASSERT_EQ(0, m_device->StopCapture());
    // The only stream command since the detection started is its stop.
    EXPECT_EQ(FramesOf(8, 7, 3).size(), 1u);
}

TEST_F(ImageCaptureTest, NewestStreamedPairReplacesAnOlderOneNotYetTaken)
{
    // No capture behaviour installed: the start command is answered and the test plays the
    // stream's packets.
    OpenDevice("127.45.6.1", RegionConfig());
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    // A stray pair that came before the stream is not handed out by it.
    IKtMemBlock* strayBlock = InjectKept(SKtCommand(6, 2, 4, 0), ImagePayload(Pair()));
    ASSERT_EQ(0, m_device->StartCapture());
    // One reference is the test's own: starting the capture made the device drop the pair it had
    // kept.
    EXPECT_EQ(References(strayBlock), 1u);
    KtSafeRelease(&strayBlock);
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetCaptureImage(&left, &right, kShortWaitMs));

    const SImagePair older = Pair();
    // Other sizes than the older pair, so the widths 32 and 24 checked below tell which of the two
    // was decoded.
    const SImagePair newer = {Jpeg(32, 16, 60), Jpeg(24, 8, 200)};
    IKtMemBlock* olderBlock = InjectKept(SKtCommand(6, 2, 4, 0), ImagePayload(older));
    IKtMemBlock* newerBlock = InjectKept(SKtCommand(6, 2, 4, 0), ImagePayload(newer));
    // The device keeps a single packet: the newer one replaced the older, whose only remaining
    // reference is the test's, while the newer has the test's and the device's.
    EXPECT_EQ(References(olderBlock), 1u);
    EXPECT_EQ(References(newerBlock), 2u);

    ASSERT_EQ(0, m_device->GetCaptureImage(&left, &right, kWaitMs));
    ExpectPair(left, right, 32, 24);
    // Both surfaces are still held here, so they do not depend on the block; the device gave up
    // its reference when the pair was taken.
    EXPECT_EQ(References(newerBlock), 1u);
    KtSafeRelease(&left);
    KtSafeRelease(&right);
    // Taken once: the next call waits for another pair.
    EXPECT_EQ(KT_E_TIMEOUT, m_device->GetCaptureImage(&left, &right, kShortWaitMs));
    KtSafeRelease(&olderBlock);
    KtSafeRelease(&newerBlock);
    ASSERT_EQ(0, m_device->StopCapture());
}

TEST_F(ImageCaptureTest, KeptImagePacketIsReleasedWhenTheDeviceLetsGo)
{
    // The ways in which the device must give up a kept packet. After each one the same check
    // follows: the count has to fall from 2 to 1.
    enum EWay
    {
        eClose,
        eStopCapture,
        eStopRefused,
        eDestroy
    };
    const struct
    {
        const char* name;
        EWay way;
        const char* address;
    } cases[] = {
        {"Close", eClose, "127.45.7.1"},
        {"StopCapture", eStopCapture, "127.45.7.2"},
        {"StopCapture refused", eStopRefused, "127.45.7.3"},
        {"destruction", eDestroy, "127.45.7.4"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        OpenDevice(row.address, RegionConfig());
        ASSERT_EQ(0, m_device->StartCapture());
        IKtMemBlock* block = InjectKept(SKtCommand(6, 2, 4, 0), ImagePayload(Pair()));
        EXPECT_EQ(References(block), 2u);
        switch (row.way)
        {
        case eClose:
            m_device->Close();
            // The stream state stays as it was.
            EXPECT_TRUE(m_device->IsAutoDetecting());
            break;
        case eStopCapture:
            EXPECT_EQ(0, m_device->StopCapture());
            EXPECT_FALSE(m_device->IsAutoDetecting());
            break;
        case eStopRefused:
        {
            // Code 9 is the sensor's answer to the stop command. The stream stays marked as
            // running, but the kept packet must be released all the same.
            SSimScript refused;
            refused.statusCode = 9;
            m_sensor->SetScript(1, 3, 3, refused);
            EXPECT_EQ(9, m_device->StopCapture());
            EXPECT_TRUE(m_device->IsAutoDetecting());
            break;
        }
        case eDestroy:
            KtSafeRelease(&m_device);
            break;
        }
        EXPECT_EQ(References(block), 1u);
        KtSafeRelease(&block);
        // Run by hand to give the next row a fresh fixture. After the last row, SetUp leaves a
        // valid one for the TearDown that the framework calls itself.
        TearDown();
        SetUp();
    }
}
}
