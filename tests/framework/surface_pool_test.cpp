// Surface objects are recycled like memory blocks: a released surface comes back reset,
// one still referenced does not, surfaces outlive their pool, a burst gets distinct
// surfaces, and decoding a camera JPEG into a surface and releasing it allocates nothing
// from operator new once warm (libjpeg's own malloc calls are not counted).
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "KtMemory.h"
#include "framework/PoolHandOff.h"
#include "support/HeapAllocationCounter.h"
#include "support/TestJpeg.h"

namespace
{
// A camera-like grey frame: dark textured background and a bright, slightly wavy laser line.
std::vector<unsigned char> LaserLineJpeg(IKtSurfacePool* pool, unsigned int width, unsigned int height)
{
    IKtSurface* frame = nullptr;
    EXPECT_TRUE(pool->GetSurface(width, height, eSurfaceGray8, &frame));
    if (!frame)
        return std::vector<unsigned char>();
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x)
        {
            const unsigned int lineY = height / 2 + (x / 16) % 24;
            const unsigned int distance = y > lineY ? y - lineY : lineY - y;
            frame->GetData()[y * frame->GetStride() + x] =
                static_cast<unsigned char>(distance < 3 ? 240 - 30 * distance : 16 + (x * 7 + y * 13) % 11);
        }
    std::vector<unsigned char> bytes = EncodeJpegBytes(frame, 90);
    KtSafeRelease(&frame);
    return bytes;
}

class SurfacePoolTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(KtCreateSurfacePool(&m_pool)); }
    void TearDown() override { KtSafeRelease(&m_pool); }

    IKtSurface* Get(unsigned int width, unsigned int height, EKtSurfaceFormat format)
    {
        IKtSurface* surface = nullptr;
        EXPECT_TRUE(m_pool->GetSurface(width, height, format, &surface)) << width << "x" << height;
        return surface;
    }

    IKtSurfacePool* m_pool = nullptr;
};
}

TEST_F(SurfacePoolTest, ReleasedSurfaceComesBackResetForAnyShape)
{
    IKtSurface* first = Get(64, 48, eSurfaceRGB24);
    first->SetOrigin(SKtNL2DPoint{-5, 7});
    IKtSurface* object = first;
    KtSafeRelease(&first);

    // A different size and format: the object is reused, nothing of its last use shows.
    IKtSurface* second = Get(100, 30, eSurfaceGray8);
    EXPECT_EQ(object, second);
    EXPECT_EQ(100u, second->GetWidth());
    EXPECT_EQ(30u, second->GetHeight());
    EXPECT_EQ(100u, second->GetStride());
    EXPECT_EQ(eSurfaceGray8, second->GetFormat());
    EXPECT_EQ(0, second->GetOrigin().x);
    EXPECT_EQ(0, second->GetOrigin().y);
    memset(second->GetData(), 3, 100 * 30);

    // A surface with a reference left is neither recycled nor handed out again.
    second->AddRef();
    EXPECT_EQ(1u, second->Release());
    IKtSurface* third = Get(100, 30, eSurfaceGray8);
    EXPECT_NE(second, third);
    EXPECT_NE(second->GetData(), third->GetData());
    EXPECT_EQ(3, second->GetData()[100 * 30 - 1]) << "pixels of a live surface were handed out";
    KtSafeRelease(&third);
    KtSafeRelease(&second);
}

TEST_F(SurfacePoolTest, SurfacesInUseAndRecycledOnesOutliveThePool)
{
    IKtSurface* kept = Get(32, 32, eSurfaceRGB24);
    IKtSurface* recycled = Get(16, 16, eSurfaceGray8);
    KtSafeRelease(&recycled);
    KtSafeRelease(&m_pool);
    memset(kept->GetData(), 9, static_cast<size_t>(kept->GetStride()) * 32);
    EXPECT_EQ(9, kept->GetData()[32 * 32 * 3 - 1]);
    // The last surface frees the cache and the free surface in it (the leak checker sees
    // a leak or a double free otherwise).
    KtSafeRelease(&kept);
}

TEST_F(SurfacePoolTest, BurstBeyondWhatTheCacheKeepsGivesDistinctSurfaces)
{
    // Far more surfaces than the cache keeps free, twice: every one is its own object
    // with its own pixels, and those beyond the cache's bound are freed (the leak checker
    // sees it otherwise).
    for (int round = 0; round < 2; ++round)
    {
        std::vector<IKtSurface*> burst;
        for (int i = 0; i < 1000; ++i)
        {
            IKtSurface* surface = Get(8, 8, eSurfaceGray8);
            ASSERT_NE(nullptr, surface);
            memset(surface->GetData(), i & 0xFF, 64);
            surface->SetOrigin(SKtNL2DPoint{i, round});
            burst.push_back(surface);
        }
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_EQ(i, burst[i]->GetOrigin().x) << "one object handed out twice";
            ASSERT_EQ(i & 0xFF, burst[i]->GetData()[63]) << "one pixel buffer handed out twice";
        }
        KtSafeRelease(burst);
    }
}

TEST_F(SurfacePoolTest, SteadyDecodeAndReleaseAllocateNothing)
{
    const std::vector<unsigned char> jpeg = LaserLineJpeg(m_pool, 1280, 960);
    ASSERT_FALSE(jpeg.empty());
    const SKtNL2DPoint origin = {0, 120};
    auto cycle = [&] {
        IKtSurface* image = nullptr;
        bool decoded = KtImageUtils::CompressData2Surface(const_cast<unsigned char*>(jpeg.data()),
                                                          static_cast<unsigned int>(jpeg.size()), origin, m_pool,
                                                          &image);
        bool placed = decoded && image->GetWidth() == 1280 && image->GetHeight() == 960 &&
                      image->GetOrigin().y == 120 && image->GetData()[480 * 1280 + 8] > 200;
        KtSafeRelease(&image);
        // Plain surfaces of other sizes share the cache with decoded images.
        IKtSurface* small = nullptr;
        m_pool->GetSurface(40, 30, eSurfaceRGB24, &small);
        KtSafeRelease(&small);
        return placed;
    };
    for (int warm = 0; warm < 2; ++warm)
        ASSERT_TRUE(cycle());
    long before = KtTestHeap::Allocations().load();
    int placed = 0;
    for (int frame = 0; frame < 100; ++frame)
        placed += cycle() ? 1 : 0;
    EXPECT_EQ(before, KtTestHeap::Allocations().load());
    EXPECT_EQ(100, placed) << "decoded frames lost their size, origin or laser line";
}

TEST_F(SurfacePoolTest, SurfacesDecodedOnOneThreadAndReleasedOnOthers)
{
    // A receive thread decodes frames and hands them to host threads, which check and
    // release them while taking surfaces of their own from the same pool.
    const std::vector<unsigned char> jpeg = LaserLineJpeg(m_pool, 320, 240);
    constexpr int kFrames = 300;
    std::atomic<int> intact(0);
    const int consumed = RunPoolHandOff<IKtSurface>(
        kFrames,
        [&](int i) {
            IKtSurface* image = nullptr;
            EXPECT_TRUE(KtImageUtils::CompressData2Surface(const_cast<unsigned char*>(jpeg.data()),
                                                           static_cast<unsigned int>(jpeg.size()), SKtNL2DPoint{i, 0},
                                                           m_pool, &image));
            return image;
        },
        [&](IKtSurface* image) {
            if (image->GetWidth() == 320 && image->GetHeight() == 240 && image->GetData()[120 * 320 + 4] > 200)
                ++intact;
            KtSafeRelease(&image);
        },
        [&] {
            IKtSurface* own = nullptr;
            if (m_pool->GetSurface(320, 240, eSurfaceGray8, &own))
            {
                memset(own->GetData(), 0, 320 * 240);
                KtSafeRelease(&own);
            }
        });
    EXPECT_EQ(kFrames, consumed);
    EXPECT_EQ(kFrames, intact.load()) << "a surface in use was overwritten by another holder";
}
