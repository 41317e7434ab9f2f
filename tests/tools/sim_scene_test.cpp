// The emulator's scene: objects pass the laser line, and the frame it sends decodes, with
// the library's own decoder and projection, into points whose image positions lie on the
// bright line of the JPEG images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "KtDetectResult.h"
#include "KtLaserResult.h"
#include "KtMemory.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimScene.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
// An object on the belt has a smaller z than the belt itself, so the margin is subtracted from
// kBeltDistance. It keeps points at belt level from counting as raised.
constexpr double kRaised = 1.0; // millimetres above the belt that count as an object

class SimSceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KtCreateSurfacePool(&m_surfaces));
        ASSERT_TRUE(KtCreateMemBlockPool(&m_blocks));
        ASSERT_TRUE(KtCreateDetectFactory(&m_factory));
    }
    void TearDown() override
    {
        // Released in the reverse of their creation order, the factory before the pools. gtest
        // calls TearDown even when an ASSERT in SetUp failed, which is why the members start as
        // null.
        KtSafeRelease(&m_factory);
        KtSafeRelease(&m_blocks);
        KtSafeRelease(&m_surfaces);
    }

    // The result payload the emulator streams for frame number frame of the scene.
    static std::vector<unsigned char> Payload(CSimScene& scene, uint64_t frame)
    {
        CSimSensor sensor("127.0.0.1");
        SSimDeviceConfig config;
        CSimDevice device(sensor, config, &scene);
        std::vector<unsigned char> payload;
        EXPECT_TRUE(device.BuildResultPayload(frame, payload));
        return payload;
    }

    // Decodes a result payload the way the device does for a streamed frame.
    IKtDetectLaserResult* Decode(const CSimScene& scene, const std::vector<unsigned char>& body)
    {
        IKtMemBlock* block = nullptr;
        // gtest's ASSERT macros need a function that returns void, so this helper records failures
        // with EXPECT and gives up by returning null, which the caller checks.
        EXPECT_TRUE(m_blocks->GetMemBlock(static_cast<unsigned int>(body.size()), &block));
        if (!block)
            return nullptr;
        IKtMemBlock::SKtLockMemory lock{};
        EXPECT_TRUE(block->LockMemory(lock));
        std::memcpy(lock.data, body.data(), body.size());
        block->UnLockMemory();
        IKtTavixResultDataMemBlock* data = nullptr;
        EXPECT_TRUE(KtCreateTavixDataMemBlock(block, 0, static_cast<unsigned int>(body.size()), &data));
        // The local reference goes as soon as the data block has been made from it, so from here
        // the data has to keep the bytes alive itself. The same handover follows for data once the
        // result exists.
        KtSafeRelease(&block);
        IKtDetectFactory::SKtCreateDetectResultParam param;
        std::memset(&param, 0, sizeof param);
        std::memcpy(param.qMatrix, scene.GetQMatrix(), sizeof param.qMatrix);
        param.leftROI = scene.GetLeftROI();
        param.rightROI = scene.GetRightROI();
        param.fixDisparity = scene.GetFixDisparity();
        IKtDetectResult* result = nullptr;
        EXPECT_TRUE(m_factory->CreateDetectResult(eDetectLaser, data, m_surfaces, param, &result));
        KtSafeRelease(&data);
        // The cast relies on eDetectLaser having been asked for above. A null result stays null
        // through it; otherwise the caller owns one reference and must release it.
        return static_cast<IKtDetectLaserResult*>(result);
    }

    IKtSurfacePool* m_surfaces = nullptr;
    IKtRandomMemBlockPool* m_blocks = nullptr;
    IKtDetectFactory* m_factory = nullptr;
};

// Gives -1 outside the image, a value that fails the tests' lower bounds and that the dark-pixel
// count leaves out. Column and row are relative to the image, so callers first subtract its
// origin.
int Brightness(IKtSurface* image, int column, int row)
{
    if (column < 0 || row < 0 || column >= static_cast<int>(image->GetWidth()) ||
        row >= static_cast<int>(image->GetHeight()))
        return -1;
    return image->GetData()[row * image->GetStride() + column];
}
} // namespace

TEST_F(SimSceneTest, ObjectsEnterCrossAndLeaveTheLaserLine)
{
    SSimSceneConfig config;
    config.images = false;
    CSimScene scene(config, m_surfaces);
    std::vector<SKtNL3DPosition> profile;
    const int frames = static_cast<int>(CSimScene::kPeriod / CSimScene::kBeltStep);
    std::vector<int> raised(frames, 0);
    for (int frame = 0; frame < frames; ++frame)
    {
        scene.MakeProfile(frame, profile);
        ASSERT_EQ(profile.size(), config.pointsPerFrame);
        for (const SKtNL3DPosition& point : profile)
            if (point.point.z < CSimScene::kBeltDistance - kRaised)
                ++raised[frame];
    }
    EXPECT_EQ(raised.front(), 0) << "the scene starts with an empty belt";
    EXPECT_EQ(raised.back(), 0) << "every object has left before the scene repeats";
    const int busiest = *std::max_element(raised.begin(), raised.end());
    EXPECT_GT(busiest, static_cast<int>(config.pointsPerFrame) / 4);
    // Successive profiles differ while an object crosses the line.
    int changes = 0;
    // Each comparison adds 1 or 0. What is compared is the number of raised points, so a shape
    // that passes with a constant width adds nothing between its edges.
    for (int frame = 1; frame < frames; ++frame)
        changes += raised[frame] != raised[frame - 1];
    EXPECT_GT(changes, 20);

    // Each object shows its own height at its centre, and the scene repeats after its period.
    for (const SSimSceneObject& object : CSimScene::Objects())
    {
        // A lying cylinder peaks at twice its halfSize above the belt: a halfSize of 20 gives an
        // expected height of 40. The other kinds carry their height directly.
        const double expected = object.kind == SSimSceneObject::eLyingCylinder ? 2 * object.halfSize : object.height;
        EXPECT_NEAR(CSimScene::HeightAt(object.x, object.s), expected, 1e-9);
        EXPECT_NEAR(CSimScene::HeightAt(object.x, object.s + CSimScene::kPeriod), expected, 1e-9);
    }
}

TEST_F(SimSceneTest, DecodedPointsProjectOntoTheLaserLineOfBothImages)
{
    SSimSceneConfig config;
    CSimScene scene(config, m_surfaces);
    // A flat belt, boxes and the upright cylinder, the lying cylinder and the diamond.
    for (uint64_t frame : {5u, 60u, 160u})
    {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        std::vector<SKtNL3DPosition> expected;
        scene.MakeProfile(frame, expected);
        IKtDetectLaserResult* result = Decode(scene, Payload(scene, frame));
        ASSERT_NE(result, nullptr);

        int count = 0;
        const SKtNL3DPosition* points = result->Get3DResult(eData3DPosition, count);
        ASSERT_EQ(count, static_cast<int>(expected.size()));
        int count2D = 0;
        const SKtNL2DPosition* positions = result->Get2DResult(eData3DPosition, count2D);
        ASSERT_EQ(count2D, count);
        IKtSurface* left = nullptr;
        IKtSurface* right = nullptr;
        ASSERT_TRUE(result->GetSurface(&left, &right));
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left->GetOrigin().x, scene.GetLeftROI().field1);
        EXPECT_EQ(left->GetOrigin().y, scene.GetLeftROI().field3);
        EXPECT_EQ(right->GetOrigin().y, scene.GetRightROI().field3);

        int darkAbove = 0;
        for (int i = 0; i < count; ++i)
        {
            // The comparison is exact, so the coordinates must pass through encoding and decoding
            // without rounding. ASSERT stops at the first mismatch instead of reporting every
            // later point.
            ASSERT_EQ(points[i].point.z, expected[i].point.z) << i;
            ASSERT_EQ(points[i].point.x, expected[i].point.x) << i;
            const SKtNL2DPoint l = positions[i].left;
            const SKtNL2DPoint r = positions[i].right;
            const SKtNL2DPoint lo = left->GetOrigin();
            const SKtNL2DPoint ro = right->GetOrigin();
            // Positions count from the corner of the whole image, pixels of the surface from the
            // corner of its region. With an origin of 100, a position at column 130 is pixel 30.
            // The limit of 150 also catches positions outside the surface, which give -1.
            EXPECT_GE(Brightness(left, l.x - lo.x, l.y - lo.y), 150) << "left image, point " << i;
            EXPECT_GE(Brightness(right, r.x - ro.x, r.y - ro.y), 150) << "right image, point " << i;
            const int above = Brightness(left, l.x - lo.x, l.y - lo.y - 8);
            // A pixel 8 rows up that falls outside the image gives -1 and is not counted as dark,
            // so it works against the limit below.
            darkAbove += above >= 0 && above < 60;
        }
        // The line is thin: most pixels a few rows above it are background.
        EXPECT_GT(darkAbove, count * 3 / 4);
        KtSafeRelease(&left);
        KtSafeRelease(&right);
        result->Release();
    }
}

TEST_F(SimSceneTest, FrameWithoutImagesHoldsOnlyThePoints)
{
    SSimSceneConfig config;
    config.images = false;
    config.pointsPerFrame = 37;
    CSimScene scene(config, m_surfaces);
    SSimLaserFrame frame;
    ASSERT_TRUE(scene.MakeFrame(60, frame));
    EXPECT_EQ(frame.points.size(), 37u);
    EXPECT_TRUE(frame.leftImage.empty());
    EXPECT_TRUE(frame.rightImage.empty());
    // The time header of protocol 3, the count, the points and nothing after them.
    EXPECT_EQ(Payload(scene, 60).size(), 12u + 4u + 32u * 37u);
}

TEST_F(SimSceneTest, ImageBandFitsEveryResolution)
{
    for (unsigned int code : {0x10u, 0x20u, 0x30u, 0x40u, 0x50u})
    {
        SSimSceneConfig config;
        config.resolution = KtResolutionFromHardwareFlags(code);
        CSimScene scene(config, m_surfaces);
        const SKtNLROIRect& roi = scene.GetLeftROI();
        // The region must hold at least one row and lie within the image height: field3 is its
        // first row and field4 the row after its last.
        EXPECT_GE(roi.field3, 0) << code;
        EXPECT_GT(roi.field4, roi.field3) << code;
        EXPECT_LE(roi.field4, static_cast<int>(config.resolution.height)) << code;
        std::vector<SKtNL3DPosition> profile;
        scene.MakeProfile(60, profile);
        IKtSurface* image = scene.RenderImage(profile, true);
        ASSERT_NE(image, nullptr) << code;
        EXPECT_EQ(image->GetWidth(), config.resolution.width);
        KtSafeRelease(&image);
    }
}

TEST_F(SimSceneTest, MarksAreDrawnWhereTheHostProjectsThem)
{
    SSimSceneConfig config;
    config.pointsPerFrame = 16;
    std::vector<SKtNL3DPosition> points;
    for (bool marks : {false, true})
    {
        SCOPED_TRACE(marks);
        config.marks = marks;
        CSimScene scene(config, m_surfaces);
        scene.MakeProfile(0, points);
        const double* q = scene.GetQMatrix();
        for (bool right : {false, true})
        {
            IKtSurface* image = scene.RenderImage(points, right);
            ASSERT_NE(nullptr, image);
            for (const SKtNL3DPoint& mark : CSimScene::Marks())
            {
                // The projection of the result decoders (fixed disparity 0).
                const double disparity = q[11] / (q[14] * mark.z);
                // With the line above this comes to w = q[11] / z, so a left column is x * q[11] /
                // z - q[3]. For q[11] = 1000, z = 500 and x = 10, w is 2 and x * w is 20. The
                // disparity shifts the right image's column; the row has no such term.
                const double w = q[14] * disparity;
                const int column = static_cast<int>(mark.x * w - q[3] - (right ? disparity : 0.0)) - image->GetOrigin().x;
                const int row = static_cast<int>(mark.y * w - q[7]) - image->GetOrigin().y;
                // One check serves both runs: exactly 250 with marks on, anything else at the same
                // pixel with them off. The image is read as rendered, with no JPEG step between,
                // so an exact value can be expected.
                EXPECT_EQ(marks, Brightness(image, column, row) == 250) << column << "," << row;
            }
            image->Release();
        }
    }
}

TEST_F(SimSceneTest, ExposureGainAndRegionsChangeTheImages)
{
    SSimSceneConfig config;
    CSimScene scene(config, m_surfaces);
    std::vector<SKtNL3DPosition> profile;
    scene.MakeProfile(60, profile);
    // The mean brightness of the left image at the scene's current settings.
    auto mean = [&]() {
        IKtSurface* image = scene.RenderImage(profile, false);
        double sum = 0.0;
        for (unsigned int row = 0; row < image->GetHeight(); ++row)
            for (unsigned int column = 0; column < image->GetWidth(); ++column)
                sum += image->GetData()[row * image->GetStride() + column];
        const double value = sum / (image->GetWidth() * image->GetHeight());
        KtSafeRelease(&image);
        return value;
    };
    SSimSourceSettings settings;
    // Both regions are copied from the scene first, so the first ApplySettings changes the
    // brightness and leaves the place and size of the images alone.
    settings.leftROI = scene.GetLeftROI();
    settings.rightROI = scene.GetRightROI();
    const double normal = mean();
    settings.brightness = 0.5;
    scene.ApplySettings(settings);
    EXPECT_NEAR(mean(), normal / 2, 1.0) << "half the exposure, half the light";

    // A region that fits replaces the images' region; one that does not is ignored.
    const SKtNLROIRect small{100, 740, 0, 100};
    settings.leftROI = small;
    settings.rightROI = small;
    scene.ApplySettings(settings);
    IKtSurface* image = scene.RenderImage(profile, false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 640u);
    EXPECT_EQ(image->GetHeight(), 100u);
    EXPECT_EQ(image->GetOrigin().x, 100);
    KtSafeRelease(&image);
    settings.leftROI = SKtNLROIRect{0, 5000, 0, 100};
    scene.ApplySettings(settings);
    // 740 is the end of the region applied before, so the rejected one neither took effect nor
    // brought back the initial region.
    EXPECT_EQ(scene.GetLeftROI().field2, 740);
}
