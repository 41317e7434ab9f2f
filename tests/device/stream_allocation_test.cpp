// Heap allocations of a steady detection stream, taken with GetAutoDetectResult or handed to
// a data callback: after warm-up, receiving, building, reading and releasing results or
// laser blocks allocates nothing, also while the host keeps some for a while, and kept ones
// outlive their device.
#include "support/HeapAllocationCounter.h"
#include "tests/device/DeviceTestSupport.h"

using namespace devicetest;

namespace
{
constexpr unsigned int kPoints = 512;
constexpr uint64_t kWarmUpFrames = 100;
constexpr uint64_t kMeasuredFrames = 400;
constexpr uint64_t kKeptMax = 16;

// Sends each frame only once the host is done with the one before (taken, read and the
// oldest kept results released): every frame then meets the same free windows, blocks and
// pool elements, so the pools stop growing within the warm-up.
class CLockstep
{
public:
    // On the stream thread, before frame is sent. Gives up after kWaitMs, or at once when
    // released, so a failing test never stalls the stream.
    void BeforeSend(uint64_t frame)
    {
        KtTestHeap::ThreadUncounted() = true;
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return m_released || frame <= m_done; });
    }
    // The host is done with one more frame.
    void Done()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_done;
        }
        m_changed.notify_all();
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock; // guards m_done and m_released
    std::condition_variable m_changed;
    uint64_t m_done = 0;
    bool m_released = false;
};

struct SKeepCase
{
    const char* name;
    uint64_t kept; // results the host holds before it releases the oldest
};

class StreamAllocationTest : public DeviceTest, public ::testing::WithParamInterface<SKeepCase>
{
protected:
    void TearDown() override
    {
        m_lockstep.Release();
        ReleaseOldest(0);
        DeviceTest::TearDown();
    }

    // Opens a laser device on a sensor that sends each frame once the host is done with the
    // one before, as many as the warm-up and the measure take, as fast as that allows.
    void OpenInLockstep(const std::string& address)
    {
        SSimDeviceConfig config;
        config.framesPerSecond = 0;
        config.streamFrameLimit = kWarmUpFrames + kMeasuredFrames;
        OpenDevice(address, config, 0x110, &m_source);
        m_simDevice->SetFrameSentHook([this](uint64_t frame) { m_lockstep.BeforeSend(frame); });
        ASSERT_EQ(0, m_device->SwitchDetectType(eDetectLaser, nullptr, 0));
    }

    // Takes one result, reads its points and keeps it; false when none came or its points
    // are not all there.
    bool TakeAndRead()
    {
        IKtDetectResult* result = nullptr;
        const int code = m_device->GetAutoDetectResult(&result, kWaitMs);
        if (code != 0 || !result)
            return false;
        IKtDetectLaserResult* laser = static_cast<IKtDetectLaserResult*>(result);
        int count3D = 0;
        int count2D = 0;
        const bool read = laser->Get3DResult(eData3DPosition, count3D) != nullptr &&
                          laser->Get2DResult(eData3DPosition, count2D) != nullptr;
        m_kept[(m_keptHead + m_keptCount) % kKeptSlots] = result;
        ++m_keptCount;
        return read && count3D == static_cast<int>(kPoints) && count2D == static_cast<int>(kPoints);
    }
    // Takes and reads the next frame, keeps at most kept results and lets the next frame come.
    bool NextFrame(uint64_t kept)
    {
        const bool good = TakeAndRead();
        ReleaseOldest(kept);
        m_lockstep.Done();
        return good;
    }
    // Releases the oldest kept results until at most kept remain.
    void ReleaseOldest(uint64_t kept)
    {
        while (m_keptCount > kept)
        {
            KtSafeRelease(&m_kept[m_keptHead]);
            m_keptHead = (m_keptHead + 1) % kKeptSlots;
            --m_keptCount;
        }
    }

    static constexpr size_t kKeptSlots = kKeptMax + 1;
    CSimLineSource m_source{kPoints, false};
    CLockstep m_lockstep;
    IKtDetectResult* m_kept[kKeptSlots] = {}; // a ring, oldest at m_keptHead; each entry owns one reference
    size_t m_keptHead = 0;
    size_t m_keptCount = 0;
};

TEST_P(StreamAllocationTest, SteadyQueuedStreamAllocatesNothingPerFrame)
{
    const SKeepCase& c = GetParam();
    OpenInLockstep(std::string("127.88.0.") + std::to_string(c.kept + 1));
    ASSERT_EQ(0, m_device->StartDetect(0));

    for (uint64_t i = 0; i < kWarmUpFrames; ++i)
        ASSERT_TRUE(NextFrame(c.kept)) << "warm-up frame " << i;
    // Nothing below may allocate until the count is taken, not even a passing check.
    const long before = KtTestHeap::Allocations().load();
    uint64_t good = 0;
    while (good < kMeasuredFrames && NextFrame(c.kept))
        ++good;
    const long allocations = KtTestHeap::Allocations().load() - before;
    EXPECT_EQ(kMeasuredFrames, good);
    EXPECT_EQ(0, allocations) << "over " << good << " frames";

    // Results kept past the device stay readable, and releasing them afterwards is safe.
    m_lockstep.Release();
    m_device->StopDetect();
    KtSafeRelease(&m_device);
    for (size_t i = 0; i < m_keptCount; ++i)
    {
        IKtDetectLaserResult* laser = static_cast<IKtDetectLaserResult*>(m_kept[(m_keptHead + i) % kKeptSlots]);
        int count = 0;
        EXPECT_NE(nullptr, laser->Get3DResult(eData3DPosition, count));
        EXPECT_EQ(static_cast<int>(kPoints), count);
    }
    ReleaseOldest(0);
}

// A data callback that reads each block's points, keeps the newest blocks (a reference
// each) and releases older ones, counting the heap allocations of the measured frames.
class CKeepingCallBack : public IKtEyeDeviceDataCallBack
{
public:
    CKeepingCallBack(CLockstep& lockstep, uint64_t kept) : m_lockstep(lockstep), m_keep(kept) {}
    ~CKeepingCallBack() { ReleaseOldest(0); }

    void OnAutoDetectBlock(IKtLaserEyeResultBlock* block) override
    {
        if (m_frames == kWarmUpFrames)
            m_before = KtTestHeap::Allocations().load();
        int count3D = 0;
        int count2D = 0;
        const bool read = block->Get3DResult(eData3DPosition, count3D) != nullptr &&
                          block->Get2DResult(eData3DPosition, count2D) != nullptr;
        if (read && count3D == static_cast<int>(kPoints) && count2D == static_cast<int>(kPoints))
            ++m_good;
        block->AddRef();
        m_kept[(m_keptHead + m_keptCount) % kKeptSlots] = block;
        ++m_keptCount;
        ReleaseOldest(m_keep);
        if (++m_frames == kWarmUpFrames + kMeasuredFrames)
        {
            m_allocations = KtTestHeap::Allocations().load() - m_before;
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
            m_changed.notify_all();
        }
        m_lockstep.Done();
    }
    // Waits for every frame; false when they did not come in time.
    bool WaitForAll()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(10 * kWaitMs), [&] { return m_done; });
    }
    void ReleaseOldest(uint64_t kept)
    {
        while (m_keptCount > kept)
        {
            KtSafeRelease(&m_kept[m_keptHead]);
            m_keptHead = (m_keptHead + 1) % kKeptSlots;
            --m_keptCount;
        }
    }
    uint64_t Good() const { return m_good; }
    long Allocations() const { return m_allocations; }
    size_t KeptCount() const { return m_keptCount; }
    IKtLaserEyeResultBlock* Kept(size_t i) const { return m_kept[(m_keptHead + i) % kKeptSlots]; }

private:
    static constexpr size_t kKeptSlots = kKeptMax + 1;
    CLockstep& m_lockstep;
    const uint64_t m_keep;
    // Receive thread only until WaitForAll returned.
    uint64_t m_frames = 0;
    uint64_t m_good = 0;
    long m_before = 0;
    long m_allocations = -1;
    IKtLaserEyeResultBlock* m_kept[kKeptSlots] = {}; // a ring, oldest at m_keptHead; each entry owns one reference
    size_t m_keptHead = 0;
    size_t m_keptCount = 0;
    std::mutex m_lock; // guards m_done
    std::condition_variable m_changed;
    bool m_done = false;
};

TEST_P(StreamAllocationTest, SteadyCallbackStreamAllocatesNothingPerFrame)
{
    const SKeepCase& c = GetParam();
    OpenInLockstep(std::string("127.88.1.") + std::to_string(c.kept + 1));
    CKeepingCallBack callBack(m_lockstep, c.kept);
    ASSERT_EQ(0, m_device->BeginGetAutoDetect(&callBack, nullptr));
    const bool all = callBack.WaitForAll();
    m_lockstep.Release();
    ASSERT_EQ(0, m_device->EndGetAutoDetect());
    ASSERT_TRUE(all);
    EXPECT_EQ(kWarmUpFrames + kMeasuredFrames, callBack.Good());
    EXPECT_EQ(0, callBack.Allocations()) << "over " << kMeasuredFrames << " frames";

    // Blocks kept past the device stay readable, and releasing them afterwards is safe.
    KtSafeRelease(&m_device);
    for (size_t i = 0; i < callBack.KeptCount(); ++i)
    {
        int count = 0;
        EXPECT_NE(nullptr, callBack.Kept(i)->Get3DResult(eData3DPosition, count));
        EXPECT_EQ(static_cast<int>(kPoints), count);
    }
}

INSTANTIATE_TEST_SUITE_P(HostKeeps, StreamAllocationTest,
                         ::testing::Values(SKeepCase{"NoResult", 0}, SKeepCase{"ManyResults", kKeptMax}),
                         [](const ::testing::TestParamInfo<SKeepCase>& info) { return std::string(info.param.name); });
}
