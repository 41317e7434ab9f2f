// The 3D model settings behind a fake command port: an accepted distance range is not sent
// again and a new one stops the stream first, a model goes out in its exact layout, and a
// model with a negative count, a missing array or more than one frame sends nothing.
#include <gtest/gtest.h>

#include <vector>

#include "KtResultCodes.h"
#include "device/KtModelSettings.h"
#include "support/TestBytes.h"
#include "tests/device/FakeDevicePorts.h"

namespace
{
typedef devicetest::CFakeSession CFakeCommands;

TEST(ModelSettingsStore, AnAcceptedRangeIsNotSentAgainAndANewOneStopsTheStreamFirst)
{
    CFakeCommands commands;
    CKtModelSettings model(commands);
    EXPECT_EQ(KT_E_DATA_MISSING, model.Set3DModelDetectDistance(5, 5));
    commands.m_result = -3;
    EXPECT_EQ(-3, model.Set3DModelDetectDistance(100, 900));
    commands.m_result = 0;
    ASSERT_EQ(0, model.Set3DModelDetectDistance(100, 900));
    ASSERT_EQ(0, model.Set3DModelDetectDistance(100, 900));
    const std::vector<EKtTavixDeviceCmd> sent = {eCmdStopStream, eCmdStopStream, eCmdSet3DModelDetectDistance};
    EXPECT_EQ(sent, commands.Commands()) << "a refused range is asked for again; an accepted one is not";
    EXPECT_EQ(Concat({Le32(0), Le32(100), Le32(900)}), commands.m_sent.back().payload);
}

TEST(ModelSettingsStore, AModelGoesOutInItsLayoutAndABadOneSendsNothing)
{
    CFakeCommands commands;
    CKtModelSettings model(commands);
    SKtNL3DPoint point = {1.0, 2.0, 3.0};
    SKtNL3DObjectLine line = {};
    unsigned int indices[2] = {7, 8};
    SKtNL3DObjectPanel panel = {2, indices};
    SKtNL3DObjectDesc desc = {4, &point, 1, nullptr, 0, &line, 1, &panel, 1};
    ASSERT_EQ(0, model.Set3DModelData(&desc, 1));
    const Bytes expected = Concat({Le32(1), Le32(1), Le32(16 + 24 + 8), Le32(4), Le32(1), ToBytes(point), Le32(0),
                                   Le32(1), ToBytes(line), Le32(1), Le32(2), Le32(7), Le32(8)});
    EXPECT_EQ(expected, commands.m_sent.back().payload);

    SKtNL3DObjectDesc negative = desc;
    negative.pointCount = -1;
    SKtNL3DObjectDesc missing = desc;
    missing.lines = nullptr;
    // Sized from the counts before anything is read: the one point is never touched.
    SKtNL3DObjectDesc large = desc;
    large.pointCount = 3000000;
    for (SKtNL3DObjectDesc* bad : {&negative, &missing, &large})
        EXPECT_EQ(KT_E_DATA_MISSING, model.Set3DModelData(bad, 1));
    EXPECT_EQ(KT_E_DATA_MISSING, model.Set3DModelData(&desc, 0));
    EXPECT_EQ(1u, commands.m_sent.size());

    ASSERT_EQ(0, model.Set3DModelMinSide(12));
    EXPECT_EQ(Concat({Le32(3), Le32(12)}), commands.m_sent.back().payload);
    ASSERT_EQ(0, model.Set3DModelThres(0.5, 1.5, 2.5));
    EXPECT_EQ(Concat({Le32(2), ToBytes(0.5), ToBytes(1.5), ToBytes(2.5)}), commands.m_sent.back().payload);
}
}
