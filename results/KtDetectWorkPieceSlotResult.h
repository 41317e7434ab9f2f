// The pooled workpiece slot result: the slot's edge lines and corner points.
#ifndef KT_DETECT_WORK_PIECE_SLOT_RESULT_H
#define KT_DETECT_WORK_PIECE_SLOT_RESULT_H

#include <vector>

#include "KtShapeResult.h"
#include "results/KtPool.h"
#include "results/KtSingleImageResult.h"

// Decodes eagerly in SetResultData. Thread safety: as every result.
class CKtDetectWorkPieceSlotResult : public CKtSingleImageResult<IKtDetectWorkPieceSlotResult>
{
public:
    CKtDetectWorkPieceSlotResult();

    // Clears the result (even for a refused block), then decodes length bytes at data: the
    // lines, the corners and an image of every byte left (needs pool). Returns 0, or -1 for
    // null data or a length of 0. Only the records the block holds whole are kept and
    // counted; after a cut record nothing is read.
    int SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool);

    // Empties the four views and releases the image; the time stamp and validity stay.
    void ClearResource() override;
    SKtNL3DLineResult* Get3DLineResult(int& count) override;
    SKtNL2DLineResult* Get2DLineResult(int& count) override;
    SKtNL3DPosition* Get3DConnerPointResult(int& count) override;
    SKtNL2DPosition* Get2DConnerPointResult(int& count) override;

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectWorkPieceSlotResult() override;

private:

    std::vector<SKtNL3DLineResult> m_lines3D;
    std::vector<SKtNL2DLineResult> m_lines2D;   // leftPoints only; rightPoints stay zero
    std::vector<SKtNL3DPosition> m_corners3D;
    std::vector<SKtNL2DPosition> m_corners2D;   // left only; right stays zero
};

typedef CKtElementAlloc<CKtDetectWorkPieceSlotResult> CKtWpSlotResultAlloc;

#endif
