// The pooled asparagus result: one object's position and length.
#ifndef KT_DETECT_ASPARAGUS_RESULT_H
#define KT_DETECT_ASPARAGUS_RESULT_H

#include "KtShapeResult.h"
#include "results/KtPool.h"
#include "results/KtSingleImageResult.h"

// Thread safety: as every result.
class CKtDetectAsparagusResult : public CKtSingleImageResult<IKtDetectAsparagusResult>
{
public:
    CKtDetectAsparagusResult();

    // Decodes the 104-byte record at data and an image of the bytes after it (needs pool).
    // Returns 0, or -1 (nothing changed) for null data or fewer than 104 bytes.
    int SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool);

    // Releases the image; the values stay.
    void ClearResource() override;
    void GetObjectPos(int& x, int& y) override;
    double GetObjectLength() override;

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectAsparagusResult() override;

private:

    int m_objectPosX;
    int m_objectPosY;
    double m_objectLength;
};

typedef CKtElementAlloc<CKtDetectAsparagusResult> CKtAspargusResultAlloc;

#endif
