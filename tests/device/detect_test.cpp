// One-shot detections, the detect type, the images of a failed detection, and the rebar
// counting payload decoder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
// Checks one-shot detections against the simulated sensor, then decodes rebar payloads without any
// device. In the first part the detect type decides whether Detect hands out a result, and each
// result or block is a reference the caller must release. In the second, CRebarPayload builds the
// bytes and KtParseRebarResult turns them into a record, so the tests control every length and
// field.
class DetectTest : public DeviceTest
{
};

TEST_F(DetectTest, SwitchDetectTypeSendsTheSensorsCode)
{
    OpenDevice("127.41.6.1");
    const uint32_t word = 0x00001234;
    unsigned char data[4];
    memcpy(data, &word, sizeof(data));
    struct SCase
    {
        unsigned int type;
        bool sent;
        uint32_t code;
    };
    // Type 0 sends all ones, 17 and 20 send the fixed codes 0 and 3, and 18 and 19 forward the
    // caller's word. Types 5 and 12 have no code for the sensor: the switch succeeds without a
    // frame.
    const SCase cases[] = {{0, true, 0xFFFFFFFFu}, {17, true, 0}, {18, true, 0x1234},
                           {19, true, 0x1234},     {20, true, 3}, {5, false, 0}, {12, false, 0}};
    size_t sent = 0;
    for (const SCase& c : cases)
    {
        EXPECT_EQ(0, m_device->SwitchDetectType(c.type, data, 0)) << c.type;
        // Adds 1 only for types that send, so the frame count must stand still on the others.
        sent += c.sent;
        std::vector<SSimFrame> frames = FramesOf(6, 16, 1);
        ASSERT_EQ(sent, frames.size()) << c.type;
        if (c.sent)
        {
            EXPECT_EQ(Le32(c.code), frames.back().payload) << c.type;
        }
    }
    // Types that send the caller's word need it.
    EXPECT_EQ(KT_E_ARGUMENT, m_device->SwitchDetectType(18, nullptr, 4));
    EXPECT_EQ(sent, FramesOf(6, 16, 1).size());
}

TEST_F(DetectTest, DetectTypeWithoutResultsGivesANullResult)
{
    OpenDevice("127.41.6.2");
    ASSERT_EQ(0, m_device->SwitchDetectType(5, nullptr, 0));
    // Junk on purpose: Detect has to overwrite it with null, not merely leave it alone.
    IKtDetectResult* result = reinterpret_cast<IKtDetectResult*>(this);
    EXPECT_EQ(0, m_device->Detect(nullptr, 0, &result));
    EXPECT_EQ(nullptr, result);
    // A refused switch keeps the previous type.
    SSimScript failing;
    failing.statusCode = 2;
    m_sensor->SetScript(6, 16, 1, failing);
    // Had the refused laser type been taken over, the next Detect would return a result; null
    // shows that type 5 is still in force.
    EXPECT_EQ(2, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    EXPECT_EQ(0, m_device->Detect(nullptr, 0, &result));
    EXPECT_EQ(nullptr, result);
}

TEST_F(DetectTest, DetectSendsTheRequestAfterEndingAnyStream)
{
    OpenDevice("127.41.6.3");
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser17, nullptr, 0));
    // Drops the frames of opening and of the type switch, so that indices 0 and 1 below belong to
    // Detect.
    m_sensor->ClearFrames();
    const Bytes request = {9, 8, 7};
    IKtDetectResult* first = nullptr;
    ASSERT_EQ(0, m_device->Detect(const_cast<unsigned char*>(request.data()), 3, &first));
    std::vector<SSimFrame> frames = m_sensor->Frames();
    ASSERT_EQ(2u, frames.size());
    // The stop command 1/3/3 goes out first even though no stream is running; the detection 1/7/3
    // follows with the caller's bytes as its payload.
    EXPECT_EQ(1u, frames[0].command.group);
    EXPECT_EQ(3u, frames[0].command.item);
    EXPECT_EQ(3u, frames[0].command.action);
    EXPECT_EQ(1u, frames[1].command.group);
    EXPECT_EQ(7u, frames[1].command.item);
    EXPECT_EQ(3u, frames[1].command.action);
    EXPECT_EQ(request, frames[1].payload);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0u, first->GetTimeStamp());
    // The device keeps its own reference: the caller's result outlives the next detection.
    IKtDetectResult* second = nullptr;
    ASSERT_EQ(0, m_device->Detect(nullptr, 0, &second));
    ASSERT_NE(nullptr, second);
    IKtDetectLaserResult* laser = dynamic_cast<IKtDetectLaserResult*>(first);
    ASSERT_NE(nullptr, laser);
    int count = 0;
    // Read only after the second detection, when the device has moved on to another result; the 64
    // points are still there through the caller's reference.
    ASSERT_NE(nullptr, laser->Get3DResult(eData3DPosition, count));
    EXPECT_EQ(64, count);
    KtSafeRelease(&first);
    KtSafeRelease(&second);
}

TEST_F(DetectTest, DetectLaserReturnsTheFramesLaserBlock)
{
    OpenDevice("127.41.6.4");
    IKtLaserEyeResultBlock* block = nullptr;
    // No detect type has been chosen here: DetectLaser gives a laser block without a prior switch.
    ASSERT_EQ(0, m_device->DetectLaser(&block));
    ASSERT_NE(nullptr, block);
    int count = 0;
    const SKtNL3DPosition* points =
        static_cast<const SKtNL3DPosition*>(block->Get3DResult(eData3DPosition, count));
    ASSERT_EQ(64, count);
    // The last of the 64 points is compared, so a short or shifted conversion would show.
    EXPECT_DOUBLE_EQ(CSimLineSource::PointX(63), points[63].point.x);
    EXPECT_EQ(0u, FramesOf(1, 7, 3)[0].payload.size());
    // A following Detect forgets the block but the caller's reference keeps it.
    IKtDetectResult* result = nullptr;
    m_device->Detect(nullptr, 0, &result);
    KtSafeRelease(&result);
    EXPECT_EQ(64, static_cast<int>(block->GetOriPointCount()));
    KtSafeRelease(&block);
}

TEST_F(DetectTest, FailedDetectionSavesItsImagesWhenAsked)
{
    char directory[] = "/tmp/kt-device-detect-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    char previous[512];
    ASSERT_NE(nullptr, getcwd(previous, sizeof(previous)));
    // The images are written under fixed names into the current directory, so the test moves to a
    // new one to keep runs apart.
    ASSERT_EQ(0, chdir(directory));

    CSimLineSource source(16, true);
    OpenDevice("127.41.6.5", SSimDeviceConfig(), 0x110, &source);
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    SSimScript failing;
    failing.statusCode = 33;
    m_sensor->SetScript(1, 7, 3, failing);
    const std::string left = std::string(directory) + "/ErrLeftImage.png";
    const std::string right = std::string(directory) + "/ErrRightImage.png";
    struct stat info;

    // Not asked: nothing is written, the result still comes back.
    CTestLogCapture log;
    IKtDetectResult* result = nullptr;
    // The sensor's status 33 is returned together with a result, so callers have to release it on
    // failure too.
    EXPECT_EQ(33, m_device->Detect(nullptr, 0, &result));
    ASSERT_NE(nullptr, result);
    KtSafeRelease(&result);
    EXPECT_NE(0, stat(left.c_str(), &info));
    EXPECT_EQ(1u, log.Count("Detect Failed"));

    KtGlobalSetting::GetSetting()->SetSaveFailedImage(true);
    EXPECT_EQ(33, m_device->Detect(nullptr, 0, &result));
    // The setting is global to the process. It is put back before the next assertion, which could
    // leave the test early and make later tests write images.
    KtGlobalSetting::GetSetting()->SetSaveFailedImage(false);
    ASSERT_NE(nullptr, result);
    KtSafeRelease(&result);
    EXPECT_EQ(0, stat(left.c_str(), &info));
    EXPECT_GT(info.st_size, 0);
    EXPECT_EQ(0, stat(right.c_str(), &info));

    // rmdir removes only an empty directory, and the process should not be standing in it, hence
    // the unlinks and the chdir before it.
    unlink(left.c_str());
    unlink(right.c_str());
    ASSERT_EQ(0, chdir(previous));
    rmdir(directory);
}

TEST_F(DetectTest, FailedStopCommandIsIgnoredByDetectionsButEndsAStart)
{
    CTestLogCapture log;
    OpenDevice("127.41.6.6");
    ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    SSimScript failing;
    failing.statusCode = 13;
    m_sensor->SetScript(1, 3, 3, failing);
    IKtDetectResult* result = nullptr;
    // Ending a stream is only a precaution before a single detection, so its status 13 is dropped
    // and the detection's own 0 is returned.
    EXPECT_EQ(0, m_device->Detect(nullptr, 0, &result));
    EXPECT_NE(nullptr, result);
    KtSafeRelease(&result);
    IKtLaserEyeResultBlock* block = nullptr;
    EXPECT_EQ(0, m_device->DetectLaser(&block));
    EXPECT_NE(nullptr, block);
    KtSafeRelease(&block);
    EXPECT_EQ(0u, log.Count("Detect Failed"));

    // Here the same failure counts: a start returns the stop's status, logs it and sends no 8/7/3.
    EXPECT_EQ(13, m_device->StartDetect(0));
    EXPECT_EQ(1u, log.Count("Start Detect Failed"));
    EXPECT_FALSE(m_device->IsAutoDetecting());
    EXPECT_EQ(0u, FramesOf(8, 7, 3).size());
}

// Rebar payloads, built in the test.
class CRebarPayload
{
public:
    // The argument's type sets the width: 1u adds four bytes, 6.0 adds eight. A changed literal
    // suffix therefore shifts everything behind it.
    template <typename T>
    CRebarPayload& Put(const T& value)
    {
        Bytes bytes = ToBytes(value);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    CRebarPayload& Zeros(size_t count)
    {
        m_bytes.resize(m_bytes.size() + count, 0);
        return *this;
    }
    // The 104-byte position block.
    CRebarPayload& Position(uint32_t index, double lx, double ly, double rx, double ry, double x, double y, double z)
    {
        // Offsets: index at 0, left pair at 8, right pair at 32, point at 56 and ending at 80. The
        // gaps are zeros, and the last 24 bytes fill the block up to 104.
        Put(index).Zeros(4).Put(lx).Put(ly).Zeros(8).Put(rx).Put(ry).Zeros(8).Put(x).Put(y).Put(z);
        return Zeros(104 - 80);
    }
    Bytes& Bytes_() { return m_bytes; }

private:
    Bytes m_bytes;
};

TEST(RebarResultTest, DecodesBothItemFormsAndThePosition)
{
    SKtNLCounterItem longItem;
    // The item is compared with memcmp later, so any padding needs a known value as well.
    memset(&longItem, 0, sizeof(longItem));
    longItem.value0 = 11;
    longItem.value2 = 2.5f;
    longItem.value8 = 9.75;
    CRebarPayload longForm;
    // Protocol 4 starts with a form word, here 1 for long items, then the count 1 and the result
    // value 77.
    longForm.Put(1u).Put(1u).Put(77u).Put(longItem).Position(4, 10.9, -3.7, 20.2, 30.8, 1.5, 2.5, 3.5).Zeros(56);
    CRebarPayload shortForm;
    // Count 1 and result value 88, then one short item of 48 bytes: two words, eight bytes, two
    // words and three doubles.
    shortForm.Put(1u).Put(88u).Put(21u).Put(22u).Put(uint64_t(0x0807060504030201ull)).Put(23u).Put(24u);
    shortForm.Put(6.0).Put(7.0).Put(8.0).Position(5, -1.9, 0.0, 0.0, 0.0, 0, 0, 0).Zeros(56);

    SKtRebarResult out;
    ASSERT_EQ(1, KtParseRebarResult(4, longForm.Bytes_().data(), static_cast<unsigned int>(longForm.Bytes_().size()),
                                    nullptr, &out));
    EXPECT_EQ(77u, out.resultValue);
    ASSERT_EQ(1u, out.items.size());
    EXPECT_EQ(0, memcmp(&longItem, &out.items[0], sizeof(longItem)));
    ASSERT_EQ(1u, out.positions.size());
    EXPECT_EQ(4u, out.positions[0].index);
    // Pixel coordinates are cut toward zero, not rounded: 10.9 gives 10 and 30.8 gives 30, while
    // -3.7 gives -3 where rounding down would give -4.
    EXPECT_EQ(10, out.positions[0].left.x);
    EXPECT_EQ(-3, out.positions[0].left.y);
    EXPECT_EQ(20, out.positions[0].right.x);
    EXPECT_EQ(30, out.positions[0].right.y);
    EXPECT_EQ(3.5, out.positions[0].point.z);
    EXPECT_EQ(nullptr, out.image);

    // Protocol 3 has no form word: the first word is the count and the items are short.
    SKtRebarResult shortOut;
    ASSERT_EQ(1, KtParseRebarResult(3, shortForm.Bytes_().data(),
                                    static_cast<unsigned int>(shortForm.Bytes_().size()), nullptr, &shortOut));
    EXPECT_EQ(88u, shortOut.resultValue);
    ASSERT_EQ(1u, shortOut.items.size());
    const SKtNLCounterItem& item = shortOut.items[0];
    EXPECT_EQ(21u, item.value0);
    EXPECT_EQ(22u, item.value1);
    // The short form does not carry this field, so the decoder fills in -1.
    EXPECT_EQ(-1.0f, item.value2);
    // The bytes are kept in payload order; the constant 0x0807060504030201 is stored lowest byte
    // first and reads 1 to 8.
    EXPECT_EQ(1, item.value3[0]);
    EXPECT_EQ(8, item.value3[7]);
    EXPECT_EQ(23u, item.value4);
    EXPECT_EQ(24u, item.value5);
    EXPECT_EQ(6.0, item.value6);
    EXPECT_EQ(8.0, item.value8);
    EXPECT_EQ(-1, shortOut.positions[0].left.x);
}

TEST(RebarResultTest, RefusesEmptyAndShortPayloadsWithoutTouchingTheRecord)
{
    CRebarPayload full;
    // Two items: 8 + 2 * 48 + 104 + 56 = 264 bytes, the least this count needs.
    full.Put(2u).Put(5u).Zeros(2 * 48 + 104 + 56);
    const Bytes& bytes = full.Bytes_();
    SKtRebarResult out;
    out.resultValue = 1234;
    unsigned char data = 0;
    EXPECT_EQ(KT_E_DATA_MISSING, KtParseRebarResult(3, &data, 0, nullptr, &out));
    // Each length stops in another place: inside the header, right after it, after the first of
    // two items, and one byte before the end, at 263.
    const size_t lengths[] = {3, 8, 8 + 48, bytes.size() - 1};
    for (size_t length : lengths)
    {
        // A copy of exactly this length, so that a read past the end leaves the buffer and a
        // memory checker can notice it.
        Bytes copy(bytes.begin(), bytes.begin() + static_cast<long>(length));
        EXPECT_EQ(KT_E_RESULT_DATA_SHORT, KtParseRebarResult(3, copy.data(), static_cast<unsigned int>(length),
                                                             nullptr, &out))
            << length;
        EXPECT_EQ(1234u, out.resultValue);
        EXPECT_TRUE(out.items.empty());
    }
    // A count that cannot be present is refused before anything is allocated.
    CRebarPayload huge;
    // In 32 bits this count times 48 wraps to 4294967248, and adding the 168 bytes of header and
    // tail wraps again to 120. That is less than the 208 bytes present, so a size check must not
    // be done in 32 bits.
    huge.Put(0xFFFFFFFFu).Put(1u).Zeros(200);
    EXPECT_EQ(KT_E_RESULT_DATA_SHORT,
              KtParseRebarResult(3, huge.Bytes_().data(), static_cast<unsigned int>(huge.Bytes_().size()), nullptr, &out));
    // The same record is used again: the refusals left it fit for a complete payload.
    EXPECT_EQ(1, KtParseRebarResult(3, const_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()),
                                    nullptr, &out));
    EXPECT_EQ(2u, out.items.size());
}

TEST(RebarResultTest, DecodesTheTrailingImage)
{
    IKtSurfacePool* pool = nullptr;
    ASSERT_TRUE(KtCreateSurfacePool(&pool));
    IKtSurface* surface = nullptr;
    ASSERT_TRUE(pool->GetSurface(8, 6, eSurfaceGray8, &surface));
    // Only the 8 visible pixels of a row are set; rows are stepped by the stride, which may be
    // wider.
    for (unsigned int row = 0; row < 6; ++row)
        memset(surface->GetData() + row * surface->GetStride(), 100, 8);
    const Bytes jpeg = EncodeJpegBytes(surface, 90);
    ASSERT_FALSE(jpeg.empty());
    CRebarPayload payload;
    // With no items the fixed part is 8 + 104 + 56 = 168 bytes, and whatever follows is taken as
    // the image.
    payload.Put(0u).Put(3u).Position(0, 0, 0, 0, 0, 0, 0, 0).Zeros(56);
    payload.Bytes_().insert(payload.Bytes_().end(), jpeg.begin(), jpeg.end());
    SKtRebarResult out;
    ASSERT_EQ(1, KtParseRebarResult(3, payload.Bytes_().data(), static_cast<unsigned int>(payload.Bytes_().size()), pool,
                                    &out));
    ASSERT_NE(nullptr, out.image);
    EXPECT_EQ(8u, out.image->GetWidth());
    EXPECT_EQ(6u, out.image->GetHeight());
    // The record holds the image as a plain pointer with a reference, so the test has to release
    // it itself.
    KtSafeRelease(&out.image);
    KtSafeRelease(&surface);
    KtSafeRelease(&pool);
}
}
