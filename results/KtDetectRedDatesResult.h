// The pooled red dates result: an area value, three size values and a bounding box.
#ifndef KT_DETECT_RED_DATES_RESULT_H
#define KT_DETECT_RED_DATES_RESULT_H

#include "KtShapeResult.h"
#include "results/KtPool.h"
#include "results/KtSingleImageResult.h"

// Thread safety: as every result.
class CKtDetectRedDatesResult : public CKtSingleImageResult<IKtDetectRedResult>
{
public:
    CKtDetectRedDatesResult();

    // Decodes the 104-byte record at data and an image of the bytes after it (needs pool).
    // Returns 0, or -1 (nothing changed) for null data or fewer than 104 bytes.
    int SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool);

    // Releases the image; the values stay.
    void ClearResource() override;
    double GetRedDatesAcreage() override;
    void GetRedDateSize(double& size1, double& size2, double& size3) override;
    void GetRedDateObjBox(SKtNLROIRect& box) override;

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectRedDatesResult() override;

private:

    double m_acreage;
    double m_dateSize[3];
    SKtNLROIRect m_objBox;
};

typedef CKtElementAlloc<CKtDetectRedDatesResult> CKtRedDatesResultAlloc;

#endif
