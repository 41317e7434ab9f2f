/*
 * Decodes a table with a fixed number of entry slots, of which only the first few are used, into
 * matching 3D and 2D position lists, followed by an image. Both lists are resized together and
 * share index and order, so entry i describes the same position in each. The image is located from
 * the slot count, not from the entries used.
 */
#include "results/KtDetectCowNippleResult.h"

#include "KtResultCodes.h"
#include "results/KtDataParseUtils.h"
#include "results/KtMatrixUtils.h"
#include "results/KtResultImages.h"
#include "results/KtResultVectors.h"

namespace
{
const unsigned int kMinimumBytes = 16;
const unsigned int kEntriesOffset = 8;

// One entry: index, unread, left x, y, unread, right x, y, unread, 3D x, y, z, unread.
struct SKtWireNipple
{
    unsigned int index;
    unsigned int unread;
    double left[2];
    double unread2;
    double right[2];
    double unread3;
    double point[3];
    double trailing[6];
};
// Entries are read as raw bytes straight into this struct, so its layout must match the wire
// exactly; padding or a changed field would shift every later entry.
static_assert(sizeof(SKtWireNipple) == 128, "cow nipple entry is 128 bytes");
}

CKtDetectCowNippleResult::CKtDetectCowNippleResult() : CKtSingleImageResult("Cow Nipple") {}

CKtDetectCowNippleResult::~CKtDetectCowNippleResult() {}

int CKtDetectCowNippleResult::SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool)
{
    CKtByteReader reader(data, length);
    int capacity = 0;
    int count = 0;
    // The null and length tests come first, and nothing is stored in the result until all of them
    // pass.
    if (!data || length < kMinimumBytes || !reader.Read(capacity) || !reader.Read(count) || count > capacity)
        return KT_E_ARGUMENT;
    const size_t used = KtDataParseUtils::WholeCount(reader, count, sizeof(SKtWireNipple));
    m_positions3D.resize(used);
    m_positions2D.resize(used);
    for (size_t i = 0; i < used; ++i)
    {
        SKtWireNipple wire;
        if (!reader.Read(wire))
            break;
        m_positions3D[i].index = m_positions2D[i].index = wire.index;
        m_positions3D[i].point.x = wire.point[0];
        m_positions3D[i].point.y = wire.point[1];
        m_positions3D[i].point.z = wire.point[2];
        m_positions2D[i].left.x = KtMatrixUtils::TruncToInt(wire.left[0]);
        m_positions2D[i].left.y = KtMatrixUtils::TruncToInt(wire.left[1]);
        m_positions2D[i].right.x = KtMatrixUtils::TruncToInt(wire.right[0]);
        m_positions2D[i].right.y = KtMatrixUtils::TruncToInt(wire.right[1]);
    }
    // The image follows all C entries; a negative capacity holds none.
    const uint64_t imageOffset = kEntriesOffset + static_cast<uint64_t>(capacity > 0 ? capacity : 0) * sizeof(SKtWireNipple);
    // With C = 10 and N = 3 the first reader stops at byte 392, while the image starts at 8 + 10 *
    // 128 = 1288, hence the second reader. The offset is 64-bit because a large capacity times 128
    // would overflow 32 bits.
    if (imageOffset < length)
    {
        CKtByteReader image(data, length);
        image.Skip(imageOffset);
        KtResultImages::DecodeRest(image, pool, &m_surface);
    }
    return KT_OK;
}

void CKtDetectCowNippleResult::ClearResource()
{
    m_positions2D.clear();
    m_positions3D.clear();
}

SKtNL3DPosition* CKtDetectCowNippleResult::Get3DResult(int& count) { return KtFirstRecord(m_positions3D, count); }
SKtNL2DPosition* CKtDetectCowNippleResult::Get2DResult(int& count) { return KtFirstRecord(m_positions2D, count); }
