// The infrared mark result: mark count from the count word, the sort order, held images
// that are never handed out, and counts that run past the block.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "KtResultCodes.h"
#include "LaserPayload.h"
#include "ResultElements.h"
#include "results/KtDetectInfraredMarkResult.h"

namespace
{
struct SKeys
{
    double first, second, third;
    unsigned char tag; // byte 0, to follow a record through the sort
};

// The count word is written as given and not derived from marks, so a test can announce more or
// fewer records than follow, or a negative number. The header words go in front of it; without
// them the count word opens the body.
CPayload MarkBody(const std::vector<SKeys>& marks, int countWord, const std::vector<unsigned int>& header = {})
{
    CPayload payload;
    for (unsigned int word : header)
        payload.Put(word);
    payload.Put(countWord);
    for (const SKeys& keys : marks)
    {
        SKtCircleMarkPosInfo record;
        // Zeroing the whole record first gives each byte outside the tag and the three keys a
        // known value before the record is put into the payload.
        memset(&record, 0, sizeof(record));
        record.leading[0] = keys.tag;
        record.firstKey = keys.first;
        record.secondKey = keys.second;
        record.thirdKey = keys.third;
        payload.Put(record);
    }
    return payload;
}

class InfraredMark : public CElementFixture<CKtDetectInfraredMarkResult, IKtDetectInfraredMarkResult>
{
protected:
    // Decodes payload into the fixture's one result, replacing the marks of the previous call.
    // m_bytes keeps the block alive after the call; 5 and 6 are the time stamp and frame index the
    // tests read back.
    int Set(CPayload payload)
    {
        m_bytes = payload.Bytes();
        const SKtNLROIRect roi = {0, 0, 0, 0};
        return m_result->SetResultData(m_bytes.data(), static_cast<unsigned int>(m_bytes.size()), m_surfacePool, roi,
                                       roi, 5, 6);
    }
    // Reads the tags in the order GetMarkPos hands the marks out, so one comparison checks order
    // and count together.
    std::vector<unsigned char> Tags()
    {
        int count = 0;
        const SKtCircleMarkPosInfo* marks = m_result->GetMarkPos(count);
        std::vector<unsigned char> tags;
        for (int i = 0; i < count; ++i)
            tags.push_back(marks[i].leading[0]);
        return tags;
    }

    std::vector<unsigned char> m_bytes;
};

TEST_F(InfraredMark, SortsByTheThreeKeysWhateverTheSensorOrder)
{
    // NaN compares false with every number, so a plain less-than would take it as equal to all of
    // them and give the sort no consistent order.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        std::vector<SKeys> marks;
        std::vector<unsigned char> order;
    } cases[] = {
        {"second key decides", {{1, 3, 0, 'c'}, {1, 1, 0, 'a'}, {1, 2, 0, 'b'}}, {'a', 'b', 'c'}},
        {"first key wins", {{2, 0, 0, 'b'}, {1, 9, 9, 'a'}}, {'a', 'b'}},
        {"third key last", {{1, 1, 5, 'b'}, {1, 1, 4, 'a'}}, {'a', 'b'}},
        {"a NaN key orders after numbers", {{nan, 0, 0, 'c'}, {3, 0, 0, 'b'}, {-1, 0, 0, 'a'}}, {'a', 'b', 'c'}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(KT_OK, Set(MarkBody(c.marks, static_cast<int>(c.marks.size()) * 5)));
        EXPECT_EQ(c.order, Tags());
        // The same marks go in backwards, behind a three-word header, and must come out alike: c,
        // a, b turns into b, a, c, and both give a, b, c.
        std::vector<SKeys> reversed(c.marks.rbegin(), c.marks.rend());
        ASSERT_EQ(KT_OK, Set(MarkBody(reversed, static_cast<int>(c.marks.size()) * 5, {0x01000000, 1, 2})));
        EXPECT_EQ(c.order, Tags());
    }
    EXPECT_EQ(18u, m_result->GetType());
    EXPECT_EQ(5u, m_result->GetTimeStamp());
    EXPECT_EQ(6u, m_result->GetFrameIndex());
}

// The count word is divided by five, rounding down, and limited to the records present: 12 gives
// 2, 4 gives 0, and 5000000 announces a million marks but yields the three there are. A negative
// word gives none.
TEST_F(InfraredMark, CountWordHoldsFiveTimesTheMarks)
{
    const std::vector<SKeys> three = {{1, 0, 0, 'a'}, {2, 0, 0, 'b'}, {3, 0, 0, 'c'}};
    const struct
    {
        int countWord;
        size_t present;
        size_t marks;
    } cases[] = {{12, 3, 2}, {4, 3, 0}, {-10, 3, 0}, {5000000, 3, 3}, {15, 2, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.countWord);
        std::vector<SKeys> present(three.begin(), three.begin() + c.present);
        // A header word first: a negative count word alone would read as one.
        ASSERT_EQ(KT_OK, Set(MarkBody(present, c.countWord, {0x01000005})));
        EXPECT_EQ(c.marks, Tags().size());
    }
    // A record cut by the end is not made; the whole one before it is.
    CPayload cut = MarkBody({{1, 2, 3, 'a'}, {4, 5, 6, 'b'}}, 10);
    // Two records of 176 bytes and the count word make 356 bytes; 206 remain after the cut, 26 of
    // them in the second record.
    cut.Bytes().resize(cut.Size() - 150);
    ASSERT_EQ(KT_OK, Set(cut));
    int count = 0;
    const SKtCircleMarkPosInfo* marks = m_result->GetMarkPos(count);
    ASSERT_EQ(1, count);
    EXPECT_EQ('a', marks[0].leading[0]);
    EXPECT_EQ(3.0, marks[0].thirdKey);
}

TEST_F(InfraredMark, ImagesAreHeldButNeverHandedOut)
{
    const std::vector<unsigned char> jpeg = Jpeg(4, 4);
    ASSERT_EQ(KT_OK, Set(MarkBody({{1, 0, 0, 'a'}}, 5).PutImage(jpeg).PutImage(jpeg)));
    IKtSurface* left = nullptr;
    IKtSurface* right = nullptr;
    EXPECT_FALSE(m_result->GetSurface(&left, &right));
    EXPECT_EQ(nullptr, left);
    EXPECT_EQ("(untouched)", DescOf(m_result));
    m_result->ValidResult(false);
    EXPECT_TRUE(m_result->IsValidResult());

    // A refused call leaves the earlier decode in place, so the mark set above is still handed
    // out.
    EXPECT_EQ(KT_E_DATA_MISSING, m_result->SetResultData(nullptr, 4, m_surfacePool, SKtNLROIRect(), SKtNLROIRect(), 0, 0));
    EXPECT_EQ(1u, Tags().size());
    m_result->ClearResource();
    EXPECT_EQ(0u, m_result->GetTimeStamp());
    EXPECT_EQ(6u, m_result->GetFrameIndex()); // kept
    EXPECT_TRUE(Tags().empty());
}
}
