// Drives the SDK as an application would: only the umbrella header, only the shared
// libraries.
#include "KtTavix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Releases the held reference when the scope ends.
template <typename T>
class Ref
{
public:
    // Starts empty; a creating call fills the pointer through Out, and the destructor gives the
    // reference back on each way out of the scope, including the early return of a failed ASSERT.
    Ref() : m_p(0) {}
    ~Ref() { KtSafeRelease(&m_p); }
    // Hands out the address without releasing what is held, so a Ref is meant to be filled once; a
    // second fill would overwrite the first pointer.
    T** Out() { return &m_p; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }

private:
    // Private and without a body: a copy would hold the same pointer and release one reference
    // twice.
    Ref(const Ref&);
    Ref& operator=(const Ref&);
    T* m_p; // one reference held
};

const unsigned int kWidth = 48;
const unsigned int kHeight = 32;

// A smooth colour gradient, which JPEG reproduces closely.
unsigned char Channel(unsigned int x, unsigned int y, unsigned int c)
{
    switch (c)
    {
    // Integer scaling over the full range: x = 0 gives 0, x = 1 gives 255 / 47 = 5 and x = 47
    // gives 255.
    case 0: return static_cast<unsigned char>(x * 255 / (kWidth - 1));
    case 1: return static_cast<unsigned char>(y * 255 / (kHeight - 1));
    default: return static_cast<unsigned char>(128);
    }
}

TEST(HostSdk, MemoryBlockPoolHandsOutWritableBlocksOfTheAskedSize)
{
    Ref<IKtRandomMemBlockPool> pool;
    ASSERT_TRUE(KtCreateMemBlockPool(pool.Out()));
    ASSERT_TRUE(pool.Get() != 0);
    // Runs through 0, 1, 4, 16 and so on to 4096. Zero needs its own step, because 0 * 4 would
    // stay 0 forever.
    for (unsigned int size = 0; size <= 4096; size = size ? size * 4 : 1)
    {
        // Scoped to one turn, so the block is released before the next request and before the
        // pool.
        Ref<IKtMemBlock> block;
        ASSERT_TRUE(pool->GetMemBlock(size, block.Out())) << size;
        IKtMemBlock::SKtLockMemory memory;
        ASSERT_TRUE(block->LockMemory(memory));
        EXPECT_EQ(size, memory.size);
        // An empty block has no last byte, and size - 1 would wrap around to a huge index.
        if (size)
        {
            memset(memory.data, 0x5A, size);
            EXPECT_EQ(0x5A, memory.data[size - 1]);
        }
        block->UnLockMemory();
    }
}

TEST(HostSdk, JpegEncodedImageDecodesIntoASurfaceWithNearlyTheSamePixels)
{
    Ref<IKtSurfacePool> pool;
    ASSERT_TRUE(KtCreateSurfacePool(pool.Out()));
    Ref<IKtSurface> source;
    ASSERT_TRUE(pool->GetSurface(kWidth, kHeight, eSurfaceRGB24, source.Out()));
    // Rows are found through the stride and not through width * 3, since a surface may pad its
    // rows.
    for (unsigned int y = 0; y < kHeight; ++y)
        for (unsigned int x = 0; x < kWidth; ++x)
            for (unsigned int c = 0; c < 3; ++c)
                source->GetData()[y * source->GetStride() + x * 3 + c] = Channel(x, y, c);

    unsigned char* jpeg = 0;
    unsigned long jpegLength = 0;
    ASSERT_TRUE(KtImageUtils::EncodeJpeg(source.Get(), 95, &jpeg, &jpegLength));
    ASSERT_TRUE(jpeg != 0);
    // Makes sure the two marker bytes read next exist.
    ASSERT_GT(jpegLength, 4u);
    EXPECT_EQ(0xFF, jpeg[0]);
    EXPECT_EQ(0xD8, jpeg[1]);

    SKtNL2DPoint origin;
    // Two different nonzero values, so a swapped or dropped coordinate shows up in the decoded
    // surface.
    origin.x = 5;
    origin.y = 7;
    Ref<IKtSurface> decoded;
    const bool ok = KtImageUtils::CompressData2Surface(jpeg, static_cast<unsigned int>(jpegLength), origin,
                                                       pool.Get(), decoded.Out());
    // Freed before ok is asserted, because a failed ASSERT leaves the test and would leak the
    // encoder's buffer.
    KtImageUtils::FreeEncoded(jpeg);
    ASSERT_TRUE(ok);
    ASSERT_EQ(kWidth, decoded->GetWidth());
    ASSERT_EQ(kHeight, decoded->GetHeight());
    ASSERT_EQ(eSurfaceRGB24, decoded->GetFormat());
    EXPECT_EQ(5, decoded->GetOrigin().x);
    EXPECT_EQ(7, decoded->GetOrigin().y);

    long totalError = 0;
    int worst = 0;
    for (unsigned int y = 0; y < kHeight; ++y)
        for (unsigned int x = 0; x < kWidth; ++x)
            for (unsigned int c = 0; c < 3; ++c)
            {
                const int error = std::abs(decoded->GetData()[y * decoded->GetStride() + x * 3 + c] -
                                           static_cast<int>(Channel(x, y, c)));
                totalError += error;
                worst = error > worst ? error : worst;
            }
    // There are 48 * 32 * 3 = 4608 samples. The division truncates, so the limit of 4 holds as
    // long as the total stays below 18432.
    EXPECT_LT(totalError / static_cast<long>(kWidth * kHeight * 3), 4);
    // Bounds the single worst sample too, which a good average could hide.
    EXPECT_LT(worst, 48);
}

TEST(HostSdk, BytesThatAreNoImageLeaveTheOutputUntouched)
{
    Ref<IKtSurfacePool> pool;
    ASSERT_TRUE(KtCreateSurfacePool(pool.Out()));
    unsigned char garbage[64];
    // The cast keeps the low eight bits: i = 7 gives 260, stored as 4.
    for (unsigned int i = 0; i < sizeof(garbage); ++i)
        garbage[i] = static_cast<unsigned char>(i * 37 + 1);
    // A JPEG start marker followed by nonsense must fail as well.
    unsigned char truncated[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};
    SKtNL2DPoint origin;
    origin.x = 0;
    origin.y = 0;
    // Starts null and serves both failing calls, so a pointer written by either one is noticed.
    IKtSurface* out = 0;
    EXPECT_FALSE(KtImageUtils::CompressData2Surface(garbage, sizeof(garbage), origin, pool.Get(), &out));
    EXPECT_TRUE(out == 0);
    EXPECT_FALSE(KtImageUtils::CompressData2Surface(truncated, sizeof(truncated), origin, pool.Get(), &out));
    EXPECT_TRUE(out == 0);
}
} // namespace

namespace
{
TEST(HostSdk, DetectObjectsOfEveryKindAttachThroughTheExportedFunctions)
{
    // The pools are declared before the device and so are released after it, as locals are
    // destroyed in reverse order.
    Ref<IKtRandomMemBlockPool> memPool;
    Ref<IKtSurfacePool> surfacePool;
    ASSERT_TRUE(KtCreateMemBlockPool(memPool.Out()));
    ASSERT_TRUE(KtCreateSurfacePool(surfacePool.Out()));
    SKtNLTavixDeviceInfoEx info;
    memset(&info, 0, sizeof(info));
    // The record carries its own size in its first field; it is set after the memset, which would
    // clear it.
    info.size = sizeof(info);
    info.deviceType = 1;
    Ref<IKtDevice> device;
    ASSERT_TRUE(KtCreateTavixDevice(info, surfacePool.Get(), memPool.Get(), device.Out()));
    Ref<IKtDetectFactory> factory;
    ASSERT_TRUE(KtCreateDetectFactory(factory.Out()));
    // Walks the type numbers without a gap, so the factory has to create an object for each number
    // from eDetectLine to eDetectAsparagus.
    for (unsigned int type = eDetectLine; type <= eDetectAsparagus; ++type)
    {
        Ref<IKtDetect> detect;
        ASSERT_TRUE(factory->CreateDetectObj(type, 0, detect.Out()));
        EXPECT_EQ(type, detect->GetDetectType());
        // With no device attached the trigger is refused as a bad argument. The same code after
        // the detach shows that the object is back in this state.
        EXPECT_EQ(KT_E_ARGUMENT, detect->Detect());
        ASSERT_EQ(0, KtAttachDetectDevice(detect.Get(), device.Get()));
        // The device is not open: the trigger reaches it and it reports no connection.
        EXPECT_EQ(KT_E_BROKEN, detect->Detect());
        // Detaches while both objects are still held; the detect object is released at the end of
        // this turn.
        KtDetachDetectDevice(detect.Get());
        EXPECT_EQ(KT_E_ARGUMENT, detect->Detect());
    }
}
}
