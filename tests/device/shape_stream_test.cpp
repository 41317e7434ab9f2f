// Circle, infrared mark and 3D object results stream from the emulator's scene to the host
// and decode into what the scene shows; a fixed body answers for any other result type.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "KtShapeResult.h"
#include "tests/device/DeviceTestSupport.h"
#include "tools/sim/lib/SimScene.h"

using namespace devicetest;

namespace
{
// Three of the tests go through Stream, which builds a scene, opens a device on a sensor serving
// it, and passes each result to the test's check until the check returns true. The checks compare
// the decoded values with the constants and object tables of CSimScene, the class that also feeds
// the sensor. A frame may show no object, so the circle and box checks keep state across frames
// and ask for more until they have seen enough. The last test streams nothing and inspects
// payloads built by m_simDevice.
const int kMostFrames = 160; // the scene shows every object within its first 130 frames

class ShapeStreamTest : public DeviceTest
{
protected:
    // Streams results of detectType from the scene and hands each to check until check says
    // it has seen enough or kMostFrames went by; true when it had.
    // With images, a small view keeps the emulator's encoding light.
    bool Stream(const std::string& address, unsigned int detectType, bool images,
                const std::function<bool(IKtDetectResult*)>& check)
    {
        SSimSceneConfig sceneConfig;
        sceneConfig.pointsPerFrame = 64;
        sceneConfig.images = images;
        sceneConfig.resolution = {320, 240};
        sceneConfig.marks = true;
        // The fixture owns the scene because OpenDevice receives only a raw pointer, which must
        // stay valid after Stream returns.
        m_scene.reset(new CSimScene(sceneConfig, m_surfacePool));
        SSimDeviceConfig config;
        config.resultType = detectType;
        config.framesPerSecond = 500;
        // The sensor reports the scene's own matrix and regions, so that what the host computes
        // from them agrees with what the scene drew.
        memcpy(config.qMatrix, m_scene->GetQMatrix(), sizeof(config.qMatrix));
        config.leftROI = m_scene->GetLeftROI();
        config.rightROI = m_scene->GetRightROI();
        OpenDevice(address, config, 0x110, m_scene.get());
        // The four bytes of m_markCode go along with every result type, though only the infrared
        // mark test checks their arrival.
        EXPECT_EQ(0, m_device->SwitchDetectType(detectType, reinterpret_cast<unsigned char*>(&m_markCode), 4));
        EXPECT_EQ(0, m_device->StartDetect(0));
        bool done = false;
        for (int i = 0; i < kMostFrames && !done; ++i)
        {
            IKtDetectResult* result = nullptr;
            const int taken = m_device->GetAutoDetectResult(&result, kWaitMs);
            EXPECT_EQ(0, taken);
            // A failed take leaves done false, so Stream still stops the detection and then
            // returns false.
            if (taken != 0)
                break;
            // The result is released right after the check, which must neither release it nor keep
            // pointers into it.
            done = check(result);
            result->Release();
        }
        EXPECT_EQ(0, m_device->StopDetect());
        return done;
    }

    uint32_t m_markCode = 7;
    std::unique_ptr<CSimScene> m_scene;
};

bool Inside(const SKtNL2DPoint& point, const SKtNLROIRect& box)
{
    // field1 and field2 bound x, field3 and field4 bound y, with one pixel of slack on each side:
    // an x range of 10 to 20 accepts 9 to 21.
    return point.x >= box.field1 - 1 && point.x <= box.field2 + 1 && point.y >= box.field3 - 1 &&
           point.y <= box.field4 + 1;
}

TEST_F(ShapeStreamTest, CirclesAreTheUprightCylinders)
{
    int seen = 0;
    EXPECT_TRUE(Stream("127.113.1.1", eDetectCircle, false, [&](IKtDetectResult* result) {
        EXPECT_EQ(12u, result->GetType());
        IKtDetectCircleResult* circles = static_cast<IKtDetectCircleResult*>(result);
        int count3D = 0, count2D = 0;
        const SKtNL3DCircleObjectResult* objects3D = circles->GetCircle3DResult(count3D);
        const SKtNL2DCircleObjectResult* objects2D = circles->GetCircle2DResult(count2D);
        EXPECT_EQ(count3D, count2D);
        for (int i = 0; i < count3D; ++i)
        {
            // Every circle reported is held against this one object; a frame without circles skips
            // the loop and leaves seen as it was.
            const SSimSceneObject& cylinder = CSimScene::Objects()[1];
            EXPECT_EQ(1, objects3D[i].circleCount);
            const SKtNL3DCircleResult& circle3D = objects3D[i].circles[0];
            const SKtNL2DCircleResult& circle2D = objects2D[i].circles[0];
            EXPECT_EQ(cylinder.halfSize, circle2D.scalar);
            // The circle is the cylinder's top, so its distance is the belt's less the cylinder's
            // height.
            EXPECT_FLOAT_EQ(static_cast<float>(CSimScene::kBeltDistance - cylinder.height), circle3D.point.z);
            EXPECT_EQ(16u, circle2D.pointCount);
            // The library's projection of the centre falls in the box the sensor drew round the rim.
            EXPECT_TRUE(Inside(circle2D.leftPoint, objects2D[i].leftROI));
            EXPECT_TRUE(Inside(circle2D.rightPoint, objects2D[i].rightROI));
            EXPECT_TRUE(Inside(circle2D.leftPoints[3], objects2D[i].leftROI));
            ++seen;
        }
        // Counts circles over all frames so far, not frames.
        return seen >= 3;
    }));
}

TEST_F(ShapeStreamTest, InfraredMarksArriveSortedWhateverTheSensorOrder)
{
    int frames = 0;
    EXPECT_TRUE(Stream("127.113.2.1", eDetectInfraredMark, false, [&](IKtDetectResult* result) {
        EXPECT_EQ(18u, result->GetType());
        int count = 0;
        const SKtCircleMarkPosInfo* marks = static_cast<IKtDetectInfraredMarkResult*>(result)->GetMarkPos(count);
        EXPECT_EQ(static_cast<int>(CSimScene::Marks().size()), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(i, marks[i].leading[0]); // the marks lie left to right on one image row
        return ++frames >= 5;
    }));
    // The switch carried the caller's code.
    const std::vector<SSimFrame> switches = FramesOf(6, 16, 1);
    // Checked first because back() on an empty vector is undefined.
    ASSERT_FALSE(switches.empty());
    EXPECT_EQ(ToBytes(m_markCode), switches.back().payload);
}

TEST_F(ShapeStreamTest, ThreeDObjectsAreTheBoxes)
{
    bool both = false;
    EXPECT_TRUE(Stream("127.113.3.1", eDetect3DObject, true, [&](IKtDetectResult* result) {
        EXPECT_EQ(11u, result->GetType());
        IKtDetect3DObjectResult* objects = static_cast<IKtDetect3DObjectResult*>(result);
        int lineCount = 0;
        const SKtNL3DLineResult* lines = objects->Get3DLineResult(lineCount);
        // There is one line per object, which lets lines[i] be compared with object i below.
        EXPECT_EQ(objects->Get3DObjectResultCnt(), lineCount);
        for (int i = 0; i < objects->Get3DObjectResultCnt(); ++i)
        {
            // The reported type serves as an index into the scene's objects. Index 1 is the
            // cylinder of the circle test, so it would fail the kind check.
            const SSimSceneObject& box = CSimScene::Objects()[objects->Get3DObjectType(i)];
            EXPECT_EQ(SSimSceneObject::eBox, box.kind);
            const SKt3DObject3DInfo* info3D = objects->Get3DObjectResult(i);
            EXPECT_EQ(CSimScene::kBeltDistance - box.height, info3D->grabPoint.z);
            // A box has 8 corners, 12 edges and 6 faces.
            EXPECT_EQ(8u, info3D->points.size());
            EXPECT_EQ(12u, info3D->lines.size());
            EXPECT_EQ(6u, info3D->panels.size());
            const SKt3DObject2DInfo* info2D = objects->Get2DObjectResult(i);
            EXPECT_EQ(8u, info2D->leftPoints.size());
            EXPECT_LT(info2D->box[0], info2D->box[2]);
            EXPECT_EQ(2.0 * box.halfSize, lines[i].edgeValue);
        }
        IKtSurface* image = nullptr;
        EXPECT_TRUE(objects->GetSurface(&image, nullptr));
        KtSafeRelease(&image);
        // Only a single frame with exactly two objects ends the stream; frames with one or none
        // let it run on, up to kMostFrames.
        both = both || objects->Get3DObjectResultCnt() == 2;
        return both;
    }));
}

TEST_F(ShapeStreamTest, AFixedBodyAnswersForAnyResultType)
{
    SSimDeviceConfig config;
    StartSensor("127.113.4.1", config);
    std::vector<unsigned char> body = {1, 0, 0, 0};
    body.resize(4 + 216, 0);
    m_simDevice->SetResultBody(body);
    std::vector<unsigned char> payload;
    ASSERT_TRUE(m_simDevice->BuildResultPayload(3, payload));
    // The body is 4 + 216 = 220 bytes and starts after the first 12 bytes of the payload, 232 in
    // all.
    ASSERT_EQ(12 + body.size(), payload.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), payload.begin() + 12));
    // An empty body withdraws the fixed one, so the payload grows to 12 + 4 + 2048 = 2064 bytes.
    m_simDevice->SetResultBody({});
    ASSERT_TRUE(m_simDevice->BuildResultPayload(3, payload));
    EXPECT_EQ(12 + 4 + 64 * 32u, payload.size()); // the default line again
}
}
