// The pooled cow nipple result: the nipple positions in 3D and in both images.
#ifndef KT_DETECT_COW_NIPPLE_RESULT_H
#define KT_DETECT_COW_NIPPLE_RESULT_H

#include <vector>

#include "KtShapeResult.h"
#include "results/KtPool.h"
#include "results/KtSingleImageResult.h"

// Decodes eagerly in SetResultData, without clearing first. Thread safety: as every result.
class CKtDetectCowNippleResult : public CKtSingleImageResult<IKtDetectCowNippleResult>
{
public:
    CKtDetectCowNippleResult();

    // Decodes length bytes at data: capacity C, count N, C entry records of which the first
    // N are used, then an image of every byte after the C entries (needs pool; without image
    // bytes the image held stays). Returns 0, or -1 (nothing changed) for null data, fewer
    // than 16 bytes or N above C. Only the entries the block holds whole are made.
    int SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool);

    // Empties both views; the image, time stamp and validity stay.
    void ClearResource() override;
    SKtNL3DPosition* Get3DResult(int& count) override;
    SKtNL2DPosition* Get2DResult(int& count) override;

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectCowNippleResult() override;

private:

    std::vector<SKtNL2DPosition> m_positions2D;
    std::vector<SKtNL3DPosition> m_positions3D;
};

typedef CKtElementAlloc<CKtDetectCowNippleResult> CKtCowNippleResultAlloc;

#endif
