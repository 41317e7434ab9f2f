/*
 * Decodes a workpiece slot block in one pass, in the order the bytes arrive: a skipped prefix, a
 * line count and its lines, a corner count and its corners, then an image from the rest. One
 * reader moves through all of it, so each step depends on the one before having consumed exactly
 * its own bytes. Each wire record is split into a 3D and a 2D record at the same position of two
 * parallel vectors, which the getters then hand out.
 */
#include "results/KtDetectWorkPieceSlotResult.h"

#include "KtResultCodes.h"
#include "results/KtDataParseUtils.h"
#include "results/KtMatrixUtils.h"
#include "results/KtResultImages.h"
#include "results/KtResultVectors.h"

namespace
{
const unsigned int kUnreadPrefixBytes = 4;

// One slot line: unread, value, first 3D end point, first image end point, second 3D end
// point, second image end point.
struct SKtWireSlotLine
{
    // Filled straight from the block's bytes, so the order and types of the fields are the format:
    // 12 doubles, 96 bytes a line.
    double unread;
    double value;
    double first3D[3];
    double firstImage[2];
    double second3D[3];
    double secondImage[2];
};

// One corner: image x, y, then 3D x, y, z.
struct SKtWireCorner
{
    double image[2];
    double point[3];
};

SKtNL2DPoint ImagePoint(const double* xy)
{
    const SKtNL2DPoint point = {KtMatrixUtils::TruncToInt(xy[0]), KtMatrixUtils::TruncToInt(xy[1])};
    return point;
}

SKtNL3DPoint SpacePoint(const double* xyz)
{
    const SKtNL3DPoint point = {xyz[0], xyz[1], xyz[2]};
    return point;
}
}

CKtDetectWorkPieceSlotResult::CKtDetectWorkPieceSlotResult() : CKtSingleImageResult("WorkPiece Slot") {}

CKtDetectWorkPieceSlotResult::~CKtDetectWorkPieceSlotResult()
{
    ClearResource();
}

int CKtDetectWorkPieceSlotResult::SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool)
{
    // Comes before the argument check, so a refused block does not leave the previous records on
    // show.
    ClearResource();
    if (!data || length == 0)
        return KT_E_ARGUMENT;
    CKtByteReader reader(data, length);
    reader.Skip(kUnreadPrefixBytes);
    unsigned int lineCount = 0;
    KtDataParseUtils::ReadOrZero(reader, lineCount);
    // The count in the block is limited to what the bytes can hold: a count of 5 with 200 bytes
    // left gives 2 lines of 96 bytes.
    const size_t lines = KtDataParseUtils::WholeCount(reader, lineCount, sizeof(SKtWireSlotLine));
    // The vectors are empty here, so every record starts from the zero value and fields not set
    // below stay zero.
    m_lines2D.resize(lines, SKtNL2DLineResult());
    m_lines3D.resize(lines, SKtNL3DLineResult());
    for (size_t i = 0; i < lines; ++i)
    {
        SKtWireSlotLine wire;
        if (!reader.Read(wire))
            break;
        m_lines2D[i].edgeValue = m_lines3D[i].edgeValue = wire.value;
        m_lines2D[i].leftPoints[0] = ImagePoint(wire.firstImage);
        m_lines2D[i].leftPoints[1] = ImagePoint(wire.secondImage);
        m_lines3D[i].points[0] = SpacePoint(wire.first3D);
        m_lines3D[i].points[1] = SpacePoint(wire.second3D);
    }
    // When lines were cut, the bytes left are part of a line; without this they would be read as
    // the corner count.
    KtDataParseUtils::EndIfCut(reader, lineCount, lines);
    unsigned int cornerCount = 0;
    KtDataParseUtils::ReadOrZero(reader, cornerCount);
    const size_t corners = KtDataParseUtils::WholeCount(reader, cornerCount, sizeof(SKtWireCorner));
    m_corners3D.resize(corners, SKtNL3DPosition());
    m_corners2D.resize(corners, SKtNL2DPosition());
    for (size_t j = 0; j < corners; ++j)
    {
        SKtWireCorner wire;
        if (!reader.Read(wire))
            break;
        // Both views number a corner by its place in the block, so equal indexes mean the same
        // corner.
        m_corners3D[j].index = static_cast<unsigned int>(j);
        m_corners3D[j].point = SpacePoint(wire.point);
        m_corners2D[j].index = static_cast<unsigned int>(j);
        m_corners2D[j].left = ImagePoint(wire.image);
    }
    KtDataParseUtils::EndIfCut(reader, cornerCount, corners);
    KtResultImages::DecodeRest(reader, pool, &m_surface);
    return KT_OK;
}

void CKtDetectWorkPieceSlotResult::ClearResource()
{
    m_lines3D.clear();
    m_lines2D.clear();
    m_corners3D.clear();
    m_corners2D.clear();
    KtSafeRelease(&m_surface);
}

// The pointer leads into the vector, so it holds only until the next SetResultData or
// ClearResource.
SKtNL3DLineResult* CKtDetectWorkPieceSlotResult::Get3DLineResult(int& count) { return KtFirstRecord(m_lines3D, count); }
SKtNL2DLineResult* CKtDetectWorkPieceSlotResult::Get2DLineResult(int& count) { return KtFirstRecord(m_lines2D, count); }

SKtNL3DPosition* CKtDetectWorkPieceSlotResult::Get3DConnerPointResult(int& count)
{
    return KtFirstRecord(m_corners3D, count);
}

SKtNL2DPosition* CKtDetectWorkPieceSlotResult::Get2DConnerPointResult(int& count)
{
    return KtFirstRecord(m_corners2D, count);
}
