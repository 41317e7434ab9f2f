// Lists of records in a result block cut by its end: every list reader hands out and counts
// only the records the block holds whole, with their true values, never a cut one with its
// missing fields as zeros.
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "KtResultCodes.h"
#include "LaserPayload.h"
#include "ResultElements.h"
#include "results/KtDetectCircleResult.h"
#include "results/KtDetectCowNippleResult.h"
#include "results/KtDetectInfraredMarkResult.h"
#include "results/KtDetectLineResult.h"
#include "results/KtDetectRectResult.h"
#include "results/KtDetectWorkPieceSlotResult.h"

namespace
{
// Every double of record i is 100 i + j + 1 for its place j: no field of a record is zero,
// and the last one tells whether the record was read to its end.
double Field(size_t record, size_t place)
{
    return 100.0 * record + place + 1;
}

void PutDoubles(CPayload& payload, size_t record, size_t count, size_t firstPlace = 0)
{
    for (size_t j = 0; j < count; ++j)
        payload.Put(Field(record, firstPlace + j));
}

// One list reader: how a block of records is made, where its records start and how long each
// is, and what the reader hands out: the last field of each record, in order.
struct SReader
{
    const char* name;
    size_t listStart;
    size_t recordBytes;
    std::function<CPayload(int announced, size_t records)> make;
    std::function<std::vector<double>(std::vector<unsigned char>& block, IKtSurfacePool* pool)> read;
    // The last field of record i as handed out.
    std::function<double(size_t record)> last;
};

// Decodes block into a fresh element of TClass, then gives last() of every record that
// get(result, count) hands out.
template <typename TClass, typename TInterface, typename TDecode, typename TGet, typename TLast>
std::vector<double> Lasts(TDecode decode, TGet get, TLast last)
{
    TClass* result = MakeElement<TClass, TInterface>();
    decode(result);
    int count = 0;
    auto* records = get(result, count);
    std::vector<double> lasts;
    for (int i = 0; i < count; ++i)
        lasts.push_back(last(records[i]));
    result->Release();
    return lasts;
}

// The decode of the results whose SetResultData takes the block and a pool only.
struct SPlainDecode
{
    std::vector<unsigned char>& block;
    IKtSurfacePool* pool;
    template <typename TClass>
    void operator()(TClass* result) const
    {
        result->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool);
    }
};

// A block of a count word (what count() makes of the announced count) and records, each
// written by put.
template <typename TCount, typename TPut>
std::function<CPayload(int, size_t)> Block(const std::vector<unsigned int>& prefix, TCount count, TPut put)
{
    return [prefix, count, put](int announced, size_t records) {
        CPayload payload;
        for (unsigned int word : prefix)
            payload.Put(word);
        count(payload, announced);
        for (size_t i = 0; i < records; ++i)
            put(payload, i);
        return payload;
    };
}

template <typename TClass, typename TInterface, size_t TDoubles>
SReader ShapeList(const char* name)
{
    return {name, 4, TDoubles * sizeof(double),
            Block({}, [](CPayload& p, int announced) { p.Put(announced); },
                  [](CPayload& p, size_t i) { PutDoubles(p, i, TDoubles); }),
            [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                return Lasts<TClass, TInterface>(
                    SPlainDecode{block, pool}, [](TClass* r, int& count) { return r->Get3DResult(count); },
                    // The edges follow the 13-double vertex blocks; the last one ends the record.
                    [](auto& record) { return KtAlgoShapeRecords::EdgeValues(record)[TDoubles % 13 - 1]; });
            },
            [](size_t record) { return Field(record, TDoubles - 1); }};
}

std::vector<SReader> Readers()
{
    typedef CKtDetectWorkPieceSlotResult CSlot;
    typedef IKtDetectWorkPieceSlotResult ISlot;
    const auto putCount = [](CPayload& p, int announced) { p.Put(static_cast<unsigned int>(announced)); };
    std::vector<SReader> readers;
    readers.push_back(ShapeList<CKtDetectLineResult, IKtDetectLineResult, 2 * 13 + 1>("lines"));
    readers.push_back(ShapeList<CKtDetectRectResult, IKtDetectRectResult, 4 * 13 + 4>("rectangles"));

    // Slot lines (12 doubles, the last one the second image end point's y), then no corners.
    readers.push_back({"slot lines", 8, 96,
                       [putCount](int announced, size_t records) {
                           CPayload payload = Block({0u}, putCount,
                                                    [](CPayload& p, size_t i) { PutDoubles(p, i, 12); })(announced, records);
                           return payload.Put(0u);
                       },
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           return Lasts<CSlot, ISlot>(
                               SPlainDecode{block, pool}, [](CSlot* r, int& count) { return r->Get2DLineResult(count); },
                               [](const SKtNL2DLineResult& line) { return 1.0 * line.leftPoints[1].y; });
                       },
                       [](size_t record) { return Field(record, 11); }});

    // Slot corners after no lines: image x, y, then x, y, z.
    readers.push_back({"slot corners", 12, 40, Block({0u, 0u}, putCount, [](CPayload& p, size_t i) { PutDoubles(p, i, 5); }),
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           return Lasts<CSlot, ISlot>(
                               SPlainDecode{block, pool},
                               [](CSlot* r, int& count) { return r->Get3DConnerPointResult(count); },
                               [](const SKtNL3DPosition& corner) { return corner.point.z; });
                       },
                       [](size_t record) { return Field(record, 4); }});

    // Cow nipple entries: index, unread word, 15 doubles (3D z the ninth); capacity = count.
    readers.push_back({"cow nipple entries", 8, 128,
                       Block({}, [](CPayload& p, int announced) { p.Put(announced).Put(announced); },
                             [](CPayload& p, size_t i) {
                                 p.Put(static_cast<unsigned int>(i + 1)).Put(0u);
                                 PutDoubles(p, i, 15);
                             }),
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           return Lasts<CKtDetectCowNippleResult, IKtDetectCowNippleResult>(
                               SPlainDecode{block, pool},
                               [](CKtDetectCowNippleResult* r, int& count) { return r->Get3DResult(count); },
                               [](const SKtNL3DPosition& position) { return position.point.z; });
                       },
                       [](size_t record) { return Field(record, 8); }});

    // Infrared marks: 22 doubles; the count word holds five times the count.
    readers.push_back({"infrared marks", 4, 176,
                       Block({}, [](CPayload& p, int announced) { p.Put(announced * 5); },
                             [](CPayload& p, size_t i) { PutDoubles(p, i, 22); }),
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           const SKtNLROIRect roi = {0, 0, 0, 0};
                           return Lasts<CKtDetectInfraredMarkResult, IKtDetectInfraredMarkResult>(
                               [&](CKtDetectInfraredMarkResult* r) {
                                   r->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool, roi,
                                                    roi, 0, 0);
                               },
                               [](CKtDetectInfraredMarkResult* r, int& count) { return r->GetMarkPos(count); },
                               [](const SKtCircleMarkPosInfo& mark) {
                                   double last = 0;
                                   memcpy(&last, mark.trailing + sizeof(mark.trailing) - sizeof(double), sizeof(last));
                                   return last;
                               });
                       },
                       [](size_t record) { return Field(record, 21); }});

    // Circle objects of one circle with two points each: type, two rectangles, circle count
    // (40 bytes), the circle (44 bytes), two point pairs (48 bytes); the last field is the
    // second point's aux z.
    readers.push_back({"circle objects", 4, 132,
                       Block({}, [](CPayload& p, int announced) { p.Put(announced); },
                             [](CPayload& p, size_t i) {
                                 const int base = static_cast<int>(100 * i);
                                 const SKtNLROIRect rect = {base + 1, base + 2, base + 3, base + 4};
                                 p.Put(1u).Put(rect).Put(rect).Put(1);
                                 const float f = static_cast<float>(100 * i);
                                 const SKtNL3DPointF point = {f + 1, f + 2, f + 3};
                                 p.Put(f + 1).Put(point).Put(point).Put(point).Put(2u);
                                 const SKtNL3DPointF aux = {f + 4, f + 5, f + 6};
                                 p.Put(point).Put(aux).Put(point).Put(aux);
                             }),
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           const SKtNLROIRect roi = {0, 0, 0, 0};
                           return Lasts<CKtDetectCircleResult, IKtDetectCircleResult>(
                               [&](CKtDetectCircleResult* r) {
                                   r->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool, roi,
                                                    roi, 0, 0, nullptr);
                               },
                               [](CKtDetectCircleResult* r, int& count) { return r->GetCircle3DResult(count); },
                               [](const SKtNL3DCircleObjectResult& object) {
                                   const bool whole =
                                       object.circleCount == 1 && object.circles && object.circles[0].pointCount == 2;
                                   return whole ? 1.0 * object.circles[0].auxPoints[1].z : 0.0;
                               });
                       },
                       [](size_t record) { return 100.0 * record + 6; }});
    return readers;
}

class CutRecords : public CResultFixture
{
};

TEST_F(CutRecords, OnlyWholeRecordsAreHandedOutAndCounted)
{
    // Three records are made; the block ends bytesInto bytes into record cutRecord (record 3:
    // after the last one).
    struct SCut
    {
        const char* name;
        int announced;
        size_t cutRecord;
        long bytesInto; // from the record's start, or from its end when negative
        size_t handedOut;
    };
    const SCut cuts[] = {
        {"all whole", 3, 3, 0, 3},
        {"count beyond the three records the block holds", 5, 3, 0, 3},
        {"cut in the first record's first field", 3, 0, 4, 0},
        {"cut at a field boundary of the first record", 3, 0, 16, 0},
        {"cut one byte before the second record's end", 3, 1, -1, 1},
        {"cut one field before the third record's end", 3, 2, -8, 2},
    };
    for (const SReader& reader : Readers())
    {
        for (const SCut& cut : cuts)
        {
            SCOPED_TRACE(std::string(reader.name) + ": " + cut.name);
            std::vector<unsigned char> block = reader.make(cut.announced, 3).Bytes();
            const size_t into = static_cast<size_t>(cut.bytesInto < 0 ? static_cast<long>(reader.recordBytes) + cut.bytesInto
                                                                      : cut.bytesInto);
            const size_t end = reader.listStart + cut.cutRecord * reader.recordBytes + into;
            ASSERT_LE(end, block.size());
            if (cut.cutRecord < 3)
                block.resize(end);
            const std::vector<double> lasts = reader.read(block, m_surfacePool);
            EXPECT_EQ(cut.handedOut, lasts.size());
            for (size_t i = 0; i < lasts.size(); ++i)
                EXPECT_EQ(reader.last(i), lasts[i]) << "record " << i;
        }
    }
}
}
