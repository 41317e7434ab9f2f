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

template <typename TClass, typename TInterface, size_t TDoubles>
SReader ShapeList(const char* name)
{
    SReader reader;
    reader.name = name;
    reader.listStart = 4;
    reader.recordBytes = TDoubles * sizeof(double);
    reader.make = [](int announced, size_t records) {
        CPayload payload;
        payload.Put(announced);
        for (size_t i = 0; i < records; ++i)
            PutDoubles(payload, i, TDoubles);
        return payload;
    };
    reader.read = [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
        TClass* result = MakeElement<TClass, TInterface>();
        result->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool);
        int count = 0;
        auto* records = result->Get3DResult(count);
        std::vector<double> lasts;
        for (int i = 0; i < count; ++i)
        {
            const double* edges = KtAlgoShapeRecords::EdgeValues(records[i]);
            lasts.push_back(edges[TDoubles % 13 - 1]); // the edges follow the 13-double vertex blocks
        }
        result->Release();
        return lasts;
    };
    reader.last = [](size_t record) { return Field(record, TDoubles - 1); };
    return reader;
}

std::vector<SReader> Readers()
{
    std::vector<SReader> readers;
    readers.push_back(ShapeList<CKtDetectLineResult, IKtDetectLineResult, 2 * 13 + 1>("lines"));
    readers.push_back(ShapeList<CKtDetectRectResult, IKtDetectRectResult, 4 * 13 + 4>("rectangles"));

    // Slot lines: 12 doubles, the last one the second image end point's y.
    readers.push_back({"slot lines", 8, 96,
                       [](int announced, size_t records) {
                           CPayload payload;
                           payload.Put(0u).Put(static_cast<unsigned int>(announced));
                           for (size_t i = 0; i < records; ++i)
                               PutDoubles(payload, i, 12);
                           return payload.Put(0u); // no corners
                       },
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           auto* result = MakeElement<CKtDetectWorkPieceSlotResult, IKtDetectWorkPieceSlotResult>();
                           result->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool);
                           int count = 0;
                           const SKtNL2DLineResult* lines = result->Get2DLineResult(count);
                           std::vector<double> lasts;
                           for (int i = 0; i < count; ++i)
                               lasts.push_back(lines[i].leftPoints[1].y);
                           result->Release();
                           return lasts;
                       },
                       [](size_t record) { return Field(record, 11); }});

    // Slot corners after no lines: image x, y, then x, y, z.
    readers.push_back({"slot corners", 12, 40,
                       [](int announced, size_t records) {
                           CPayload payload;
                           payload.Put(0u).Put(0u).Put(static_cast<unsigned int>(announced));
                           for (size_t i = 0; i < records; ++i)
                               PutDoubles(payload, i, 5);
                           return payload;
                       },
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           auto* result = MakeElement<CKtDetectWorkPieceSlotResult, IKtDetectWorkPieceSlotResult>();
                           result->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool);
                           int count = 0;
                           const SKtNL3DPosition* corners = result->Get3DConnerPointResult(count);
                           std::vector<double> lasts;
                           for (int i = 0; i < count; ++i)
                               lasts.push_back(corners[i].point.z);
                           result->Release();
                           return lasts;
                       },
                       [](size_t record) { return Field(record, 4); }});

    // Cow nipple entries: index, unread word, 15 doubles (3D z the 11th); capacity = count.
    readers.push_back({"cow nipple entries", 8, 128,
                       [](int announced, size_t records) {
                           CPayload payload;
                           payload.Put(announced).Put(announced);
                           for (size_t i = 0; i < records; ++i)
                           {
                               payload.Put(static_cast<unsigned int>(i + 1)).Put(0u);
                               PutDoubles(payload, i, 15);
                           }
                           return payload;
                       },
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           auto* result = MakeElement<CKtDetectCowNippleResult, IKtDetectCowNippleResult>();
                           result->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool);
                           int count = 0;
                           const SKtNL3DPosition* positions = result->Get3DResult(count);
                           std::vector<double> lasts;
                           for (int i = 0; i < count; ++i)
                               lasts.push_back(positions[i].point.z);
                           result->Release();
                           return lasts;
                       },
                       [](size_t record) { return Field(record, 8); }});

    // Infrared marks: 22 doubles; the count word holds five times the count.
    readers.push_back({"infrared marks", 4, 176,
                       [](int announced, size_t records) {
                           CPayload payload;
                           payload.Put(announced * 5);
                           for (size_t i = 0; i < records; ++i)
                               PutDoubles(payload, i, 22);
                           return payload;
                       },
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           auto* result = MakeElement<CKtDetectInfraredMarkResult, IKtDetectInfraredMarkResult>();
                           const SKtNLROIRect roi = {0, 0, 0, 0};
                           result->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool, roi, roi,
                                                 0, 0);
                           int count = 0;
                           const SKtCircleMarkPosInfo* marks = result->GetMarkPos(count);
                           std::vector<double> lasts;
                           for (int i = 0; i < count; ++i)
                           {
                               double last = 0;
                               memcpy(&last, marks[i].trailing + sizeof(marks[i].trailing) - sizeof(double), sizeof(last));
                               lasts.push_back(last);
                           }
                           result->Release();
                           return lasts;
                       },
                       [](size_t record) { return Field(record, 21); }});

    // Circle objects of one circle with two points each: type, two rectangles, circle count
    // (40 bytes), the circle (44 bytes), two point pairs (48 bytes); the last field is the
    // second point's aux z.
    readers.push_back({"circle objects", 4, 132,
                       [](int announced, size_t records) {
                           CPayload payload;
                           payload.Put(announced);
                           for (size_t i = 0; i < records; ++i)
                           {
                               const int base = static_cast<int>(100 * i);
                               const SKtNLROIRect rect = {base + 1, base + 2, base + 3, base + 4};
                               payload.Put(1u).Put(rect).Put(rect).Put(1);
                               const float f = static_cast<float>(100 * i);
                               const SKtNL3DPointF point = {f + 1, f + 2, f + 3};
                               payload.Put(f + 1).Put(point).Put(point).Put(point).Put(2u);
                               const SKtNL3DPointF aux = {f + 4, f + 5, f + 6};
                               payload.Put(point).Put(aux).Put(point).Put(aux);
                           }
                           return payload;
                       },
                       [](std::vector<unsigned char>& block, IKtSurfacePool* pool) {
                           auto* result = MakeElement<CKtDetectCircleResult, IKtDetectCircleResult>();
                           const SKtNLROIRect roi = {0, 0, 0, 0};
                           result->SetResultData(block.data(), static_cast<unsigned int>(block.size()), pool, roi, roi,
                                                 0, 0, nullptr);
                           int count = 0;
                           const SKtNL3DCircleObjectResult* objects = result->GetCircle3DResult(count);
                           std::vector<double> lasts;
                           for (int i = 0; i < count; ++i)
                           {
                               const bool whole = objects[i].circleCount == 1 && objects[i].circles &&
                                                  objects[i].circles[0].pointCount == 2;
                               lasts.push_back(whole ? objects[i].circles[0].auxPoints[1].z : 0.0);
                           }
                           result->Release();
                           return lasts;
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
