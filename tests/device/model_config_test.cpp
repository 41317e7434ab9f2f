// 3D model configuration through the device: the detect-parameter payloads, the values
// that send nothing when unchanged, the model layout and the refusals before anything is
// built.
#include <climits>

#include "tests/device/StoresTestSupport.h"

using namespace devicetest;

namespace
{
// Drives the four 3D model setters against an emulated sensor and checks both the frames it
// received and the values its stores kept. The setters share the command triple 6/1/3, and the
// first word of the payload tells them apart: 0 distance, 1 model data, 2 thresholds, 3 minimum
// side. SModel builds an object description and, in Expected, the bytes it must become, so a test
// compares the device's layout with one written out here. Recorded frames pile up until
// ClearFrames, so a count is relative to the last clear.
class ModelConfigTest : public StoresTest
{
protected:
    // Requests of the detect-parameter triple.
    std::vector<SSimFrame> ParamFrames() { return FramesOf(6, 1, 3); }
};

// One description: points, auxiliary points and lines of the given counts, panels of
// indicesPerPanel indices; the arrays live in the object.
struct SModel
{
    // The vectors get their final sizes here and are not resized later, so the data() pointers
    // stored in panelData and desc stay valid as long as the object lives.
    SModel(int type, int points, int auxPoints, int lines, int panels, int indicesPerPanel)
        : pointData(points), auxData(auxPoints), lineData(lines), panelData(panels),
          indexData(panels, std::vector<unsigned int>(indicesPerPanel))
    {
        // Coordinates depend on the position, so swapped or repeated points show up in the
        // payload: with type 5, point 3 is (3, 6, 5).
        for (int i = 0; i < points; ++i)
            pointData[i] = {i * 1.0, i * 2.0, type * 1.0};
        for (int i = 0; i < auxPoints; ++i)
            auxData[i] = {-1.0 * i, 0.5, 0.25};
        for (int i = 0; i < lines; ++i)
            memset(&lineData[i], 0x30 + i, sizeof(SKtNL3DObjectLine));
        for (int p = 0; p < panels; ++p)
        {
            for (int i = 0; i < indicesPerPanel; ++i)
                indexData[p][i] = static_cast<unsigned int>(p * 10 + i);
            panelData[p].indexCount = indicesPerPanel;
            panelData[p].indices = indexData[p].data();
        }
        desc = {type,        pointData.data(), points,           auxData.data(), auxPoints,
                lineData.data(), lines,        panelData.data(), panels};
    }
    // A copied desc would still point into the vectors of the object it came from.
    SModel(const SModel&) = delete;

    // The bytes the description contributes to the model payload, laid out field by field.
    Bytes Expected() const
    {
        // The size word counts from the object type to the last line: 16 bytes for the type and
        // three counts, then the points and lines. Four points, no auxiliary points and six lines
        // give 16 + 96 + 48 = 160. The size word itself and the panels are left out.
        Bytes out = Concat({Le32(16 + 24 * desc.pointCount + 24 * desc.auxPointCount + 8 * desc.lineCount),
                            Le32(desc.objectType), Le32(desc.pointCount)});
        for (const SKtNL3DPoint& point : pointData)
            out = Concat({out, ToBytes(point)});
        out = Concat({out, Le32(desc.auxPointCount)});
        for (const SKtNL3DPoint& point : auxData)
            out = Concat({out, ToBytes(point)});
        out = Concat({out, Le32(desc.lineCount)});
        for (const SKtNL3DObjectLine& line : lineData)
            out = Concat({out, ToBytes(line)});
        // The panels follow the counted part: two panels of three indices add 4 + 2 * (4 + 12) =
        // 36 bytes.
        out = Concat({out, Le32(desc.panelCount)});
        for (const std::vector<unsigned int>& indices : indexData)
        {
            out = Concat({out, Le32(static_cast<uint32_t>(indices.size()))});
            for (unsigned int index : indices)
                out = Concat({out, Le32(index)});
        }
        return out;
    }

    std::vector<SKtNL3DPoint> pointData;
    std::vector<SKtNL3DPoint> auxData;
    std::vector<SKtNL3DObjectLine> lineData;
    std::vector<SKtNL3DObjectPanel> panelData;
    std::vector<std::vector<unsigned int>> indexData;
    SKtNL3DObjectDesc desc;
};

// A range whose ends are equal is refused before a frame goes out. An accepted one costs two
// frames, and repeating it costs none, not even the stop command.
TEST_F(ModelConfigTest, DistanceStopsTheStreamFirstAndAnUnchangedRangeSendsNothing)
{
    OpenWithStores("127.52.3.1");
    m_sensor->ClearFrames();
    EXPECT_EQ(KT_E_DATA_MISSING, m_device->Set3DModelDetectDistance(300, 300));
    EXPECT_TRUE(m_sensor->Frames().empty());

    ASSERT_EQ(0, m_device->Set3DModelDetectDistance(200, 800));
    const std::vector<SSimFrame> frames = m_sensor->Frames();
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(1u, frames[0].command.group) << "the stop command comes first";
    EXPECT_EQ(3u, frames[0].command.item);
    EXPECT_EQ(Concat({Le32(0), Le32(200), Le32(800)}), frames[1].payload);
    EXPECT_EQ(200, m_stores->Model().nearDistance);
    EXPECT_EQ(800, m_stores->Model().farDistance);

    ASSERT_EQ(0, m_device->Set3DModelDetectDistance(200, 800));
    EXPECT_EQ(2u, m_sensor->Frames().size());

    // A refused range is not remembered: the same range is sent again.
    SSimScript refused;
    refused.statusCode = -3;
    m_sensor->SetScript(6, 1, 3, refused);
    EXPECT_EQ(-3, m_device->Set3DModelDetectDistance(100, 900));
    m_sensor->SetScript(6, 1, 3, SSimScript());
    // Taken after the refused attempt, whose frame is already counted, so the one extra frame
    // below is the resend alone.
    const size_t before = ParamFrames().size();
    ASSERT_EQ(0, m_device->Set3DModelDetectDistance(100, 900));
    EXPECT_EQ(before + 1, ParamFrames().size());
    EXPECT_EQ(900, m_stores->Model().farDistance);
}

TEST_F(ModelConfigTest, ThresholdsAndMinimumSideHaveTheirExactPayloads)
{
    OpenWithStores("127.52.3.2");
    ASSERT_EQ(0, m_device->Set3DModelMinSide(15));
    EXPECT_EQ((Bytes{3, 0, 0, 0, 0x0F, 0, 0, 0}), ParamFrames().back().payload);
    EXPECT_EQ(15, m_stores->Model().minSide);

    // These values have exact binary forms, so comparing the stored double for equality is sound.
    ASSERT_EQ(0, m_device->Set3DModelThres(0.5, -1.25, 3.0));
    EXPECT_EQ(Concat({Le32(2), ToBytes(0.5), ToBytes(-1.25), ToBytes(3.0)}), ParamFrames().back().payload);
    EXPECT_EQ(-1.25, m_stores->Model().thresholds[1]);
}

TEST_F(ModelConfigTest, ModelDescriptionsFollowEachOtherWithTheirOwnSizes)
{
    OpenWithStores("127.52.3.3");
    const SModel one(5, 4, 0, 6, 2, 3);
    SKtNL3DObjectDesc descs[1] = {one.desc};
    ASSERT_EQ(0, m_device->Set3DModelData(descs, 1));
    const Bytes sent = ParamFrames().back().payload;
    // Two header words, then 4 + 160 + 36 bytes for the one description, make 208.
    ASSERT_EQ(208u, sent.size());
    EXPECT_EQ(Concat({Le32(1), Le32(1), one.Expected()}), sent);
    EXPECT_EQ(Le32(160), Bytes(sent.begin() + 8, sent.begin() + 12));
    EXPECT_EQ(1, m_stores->Model().objectCount);

    const SModel second(9, 1, 2, 0, 1, 4);
    SKtNL3DObjectDesc two[2] = {one.desc, second.desc};
    ASSERT_EQ(0, m_device->Set3DModelData(two, 2));
    EXPECT_EQ(Concat({Le32(1), Le32(2), one.Expected(), second.Expected()}), ParamFrames().back().payload);
    EXPECT_EQ(2, m_stores->Model().objectCount);
}

// Each case spoils one thing in a description that is otherwise complete, so the refusal can be
// put down to that one thing.
TEST_F(ModelConfigTest, DescriptionsThatCannotBeSentAreRefusedBeforeAnythingIsBuilt)
{
    OpenWithStores("127.52.3.4");
    SModel model(1, 2, 0, 0, 1, 2);
    SKtNL3DPoint onePoint = {0, 0, 0};
    struct SCase
    {
        const char* what;
        std::function<void(SKtNL3DObjectDesc&)> spoil;
    };
    // INT_MAX points of 24 bytes come to 51,539,607,528 bytes, more than 32 bits hold. The panel
    // case changes the model itself, which the copies of desc still point to, so it has to stay
    // last: any case after it would be refused for the missing indices instead.
    const SCase cases[] = {
        {"negative point count", [](SKtNL3DObjectDesc& d) { d.pointCount = -1; }},
        {"points missing", [](SKtNL3DObjectDesc& d) { d.points = nullptr; }},
        {"lines missing", [](SKtNL3DObjectDesc& d) { d.lineCount = 1; }},
        // A count whose bytes pass the frame bound; the array is never read.
        {"points past the frame bound", [&](SKtNL3DObjectDesc& d) { d.points = &onePoint, d.pointCount = INT_MAX; }},
        {"panel indices missing", [&](SKtNL3DObjectDesc&) { model.panelData[0].indices = nullptr; }},
    };
    m_sensor->ClearFrames();
    EXPECT_EQ(KT_E_DATA_MISSING, m_device->Set3DModelData(nullptr, 1));
    EXPECT_EQ(KT_E_DATA_MISSING, m_device->Set3DModelData(&model.desc, 0));
    for (const SCase& c : cases)
    {
        // A fresh shallow copy per case keeps a spoiled count or pointer from reaching the next
        // one.
        SKtNL3DObjectDesc desc = model.desc;
        c.spoil(desc);
        EXPECT_EQ(KT_E_DATA_MISSING, m_device->Set3DModelData(&desc, 1)) << c.what;
    }
    EXPECT_TRUE(m_sensor->Frames().empty());
}

TEST_F(ModelConfigTest, AllFourSettersAreRefusedWhileStreaming)
{
    OpenWithStores("127.52.3.5");
    StartStream();
    m_sensor->ClearFrames();
    // The arguments are valid in themselves, so the streaming state is what the refusals report.
    const SModel model(1, 1, 0, 0, 0, 0);
    SKtNL3DObjectDesc desc = model.desc;
    EXPECT_EQ(KT_E_STREAMING, m_device->Set3DModelDetectDistance(1, 2));
    EXPECT_EQ(KT_E_STREAMING, m_device->Set3DModelThres(1, 2, 3));
    EXPECT_EQ(KT_E_STREAMING, m_device->Set3DModelMinSide(4));
    EXPECT_EQ(KT_E_STREAMING, m_device->Set3DModelData(&desc, 1));
    EXPECT_TRUE(ParamFrames().empty());
    EXPECT_EQ(0, m_device->StopDetect());
}
}
