// A recording played back: 1,000 frames of 2048 points recorded from the emulator through
// the frame tap, played by the replaying emulator to a second device, reach that host as
// the same results (points byte for byte, time stamps and frame indexes equal).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "KtStreamStats.h"
#include "KtTavix.h"
#include "support/TestFiles.h"
#include "support/TestAddress.h"
#include "tools/host/record/RecordWriter.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimReplay.h"

namespace
{
constexpr unsigned int kFrames = 1000;
constexpr unsigned int kPoints = 2048;
constexpr unsigned int kWaitMs = 5000;


// What a host keeps of one result.
struct SResultCopy
{
    unsigned long long timeStamp = 0;
    unsigned long long frameIndex = 0;
    std::vector<unsigned char> points;
    // The comparison has no tolerance: the points are held as raw bytes, so one changed bit or a
    // different point count makes two results unequal.
    bool operator==(const SResultCopy& other) const
    {
        return timeStamp == other.timeStamp && frameIndex == other.frameIndex && points == other.points;
    }
};

// Queues every result packet the device receives for the writer.
class CResultTap : public IKtFrameTap
{
public:
    explicit CResultTap(CRecordWriter& writer) : m_writer(writer) {}
    void OnFrame(const unsigned char* frame, unsigned int length, unsigned long long hostTime) override
    {
        uint32_t word = 0;
        // The command word lies at byte 8 of the frame. It is copied out because the byte pointer
        // need not be aligned for a 32-bit read. A frame passed in must have at least 12 bytes.
        memcpy(&word, frame + 8, sizeof word);
        // The word packs group 5, action 4 and item 6 into 0x05040006. Other packets, such as
        // answers to commands, stay out of the file, so the writer's count can be compared with
        // the number of results.
        if (word == ((5u << 24) | (4u << 16) | 6u))
            m_accepted += m_writer.Append(frame, length, hostTime) ? 1 : 0;
    }
    std::atomic<unsigned int> m_accepted{0};

private:
    CRecordWriter& m_writer; // not owned
};

SKtNLTavixDeviceInfoEx Describe(const std::string& address)
{
    SKtNLTavixDeviceInfoEx info;
    // Clearing comes first, so that fields not set below are zero; size has to be filled in
    // afterwards or it would be wiped again.
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.deviceType = 1;
    info.protocolVersion = 3;
    info.hardwareFlags = 0x111; // 1280 x 960, fixed, 20 ns ticks
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    _ktstrcpy(info.ip, sizeof info.ip, address.c_str());
    _ktstrcpy(info.name, sizeof info.name, "recorded");
    return info;
}

class RecordReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KtCreateMemBlockPool(&m_memPool));
        ASSERT_TRUE(KtCreateSurfacePool(&m_surfacePool));
    }
    void TearDown() override
    {
        KtSafeRelease(&m_surfacePool);
        KtSafeRelease(&m_memPool);
    }

    // Opens a device on address, streams kFrames results and keeps them; tap (when set)
    // sees the frames while it runs.
    std::vector<SResultCopy> Stream(const std::string& address, IKtFrameTap* tap)
    {
        std::vector<SResultCopy> results;
        IKtDevice* created = nullptr;
        // The checks in this function are EXPECT, because gtest's ASSERT macros cannot be used in
        // a function that returns a value. A device that was not created gives an empty vector,
        // which the size checks in the test then report.
        EXPECT_TRUE(KtCreateTavixDevice(Describe(address), m_surfacePool, m_memPool, &created));
        IKtTavixDevice* device = static_cast<IKtTavixDevice*>(created);
        if (!device)
            return results;
        SKtTavixOpenParam param = {1280, 960, 0, 7};
        EXPECT_EQ(0, device->Open(&param));
        // The tap goes on before StartDetect. Set later, it could miss the first frames and the
        // recording would hold fewer than kFrames.
        if (tap)
            KtSetFrameTap(device, tap);
        // A replay as fast as it can goes runs ahead of this host: the queue keeps every frame.
        EXPECT_EQ(0, KtSetResultQueueByteLimit(device, 1ull << 30));
        EXPECT_EQ(0, device->SwitchDetectType(eDetectLaser, nullptr, 0));
        EXPECT_EQ(0, device->StartDetect(0));
        int failures = 0;
        // An empty queue after a wait of kWaitMs is tried again and does not count as a failure.
        // Other error codes add up over the whole run, and the third ends the loop, so the vector
        // may come back shorter than kFrames.
        while (results.size() < kFrames && failures < 3)
        {
            IKtDetectResult* result = nullptr;
            const int code = device->GetAutoDetectResult(&result, kWaitMs);
            if (code != KT_OK)
            {
                failures += code == KT_E_RESULT_QUEUE_EMPTY ? 0 : 1;
                continue;
            }
            SResultCopy copy;
            copy.timeStamp = result->GetTimeStamp();
            copy.frameIndex = result->GetFrameIndex();
            int count = 0;
            // The cast relies on eDetectLaser having been selected above.
            const SKtNL3DPosition* points = static_cast<IKtDetectLaserResult*>(result)->Get3DResult(eData3DPosition, count);
            // The end pointer is computed in points before the cast, so the range covers count *
            // sizeof(SKtNL3DPosition) bytes. They are copied before the result is released below.
            if (points && count > 0)
                copy.points.assign(reinterpret_cast<const unsigned char*>(points),
                                   reinterpret_cast<const unsigned char*>(points + count));
            results.push_back(copy);
            KtSafeRelease(&result);
        }
        EXPECT_EQ(0, device->StopDetect());
        // The tap belongs to the caller and is detached before this function returns, so the
        // caller may then close the writer and destroy the tap.
        KtSetFrameTap(device, nullptr);
        device->Close();
        KtSafeRelease(&device);
        return results;
    }

    IKtRandomMemBlockPool* m_memPool = nullptr;
    IKtSurfacePool* m_surfacePool = nullptr;
};
} // namespace

TEST_F(RecordReplayTest, AReplayedRecordingGivesTheHostIdenticalResults)
{
    const std::string path = TempPath("replay.ktrec");
    std::vector<SResultCopy> original;
    {
        CSimSensor sensor(LoopbackAddress("62.1"));
        ASSERT_TRUE(sensor.Start());
        CSimLineSource source(kPoints, false);
        SSimDeviceConfig config;
        config.clockVariant = 1;
        config.framesPerSecond = 2000;
        config.ticksPerFrame = 25000; // 0.5 ms of 20 ns ticks
        // The sensor stops after exactly the frames that Stream collects. Without the limit,
        // frames sent between the last result and StopDetect would be recorded too, and the
        // written count would exceed kFrames.
        config.streamFrameLimit = kFrames;
        CSimDevice device(sensor, config, &source);
        device.Install();

        SRecordHeader header;
        header.description = Describe(LoopbackAddress("62.1"));
        memcpy(header.qMatrix, config.qMatrix, sizeof header.qMatrix);
        header.leftROI = config.leftROI;
        header.rightROI = config.rightROI;
        CRecordWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, header, error)) << error;
        CResultTap tap(writer);
        original = Stream(LoopbackAddress("62.1"), &tap);
        // Close comes before the counters are read, since appended frames may still be queued
        // until then. A dropped frame shows up here and not as a puzzling mismatch in the replay.
        ASSERT_TRUE(writer.Close(error)) << error;
        EXPECT_EQ(kFrames, writer.GetWritten());
        EXPECT_EQ(0u, writer.GetDropped());
        sensor.Stop();
    }
    ASSERT_EQ(kFrames, original.size());
    // Two empty results would compare equal, so this makes sure that real points were recorded.
    ASSERT_EQ(kPoints * sizeof(SKtNL3DPosition), original[0].points.size());

    SSimReplayConfig config;
    config.path = path;
    config.address = LoopbackAddress("62.2");
    config.discovery = false;
    config.asFastAsPossible = true;
    CSimReplay replay(config);
    std::string error;
    ASSERT_TRUE(replay.Start([](const std::string&) {}, error)) << error;
    const std::vector<SResultCopy> replayed = Stream(LoopbackAddress("62.2"), nullptr);
    replay.Stop();
    ASSERT_EQ(kFrames, replayed.size());
    // Results are paired by position, so a lost, repeated or swapped frame fails as well as a
    // changed one. The loop stops at the first mismatch and prints the time stamps instead of
    // thousands of point bytes.
    for (unsigned int i = 0; i < kFrames; ++i)
        ASSERT_TRUE(original[i] == replayed[i]) << "frame " << i << ": time stamps " << original[i].timeStamp << " and "
                                                << replayed[i].timeStamp;
}
