// The pooled infrared mark result: the measured marks in a fixed, sorted order.
#ifndef KT_DETECT_INFRARED_MARK_RESULT_H
#define KT_DETECT_INFRARED_MARK_RESULT_H

#include <vector>

#include "KtShapeResult.h"
#include "results/KtPool.h"

// Decodes eagerly in SetResultData, without clearing first. Thread safety: as every result.
class CKtDetectInfraredMarkResult : public IKtDetectInfraredMarkResult
{
public:
    CKtDetectInfraredMarkResult();

    // Skips the result data header, reads V and V / 5 mark records (only those the block holds
    // whole; after a cut record nothing is read), sorts them, then
    // reads the two length-prefixed images (placed at the ROIs' first and third fields; held,
    // never handed out). Returns 0, or -79993 (nothing changed) for null data or a length of 0.
    int SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool, const SKtNLROIRect& leftROI,
                      const SKtNLROIRect& rightROI, unsigned long long timeStamp, unsigned long long frameIndex);

    // Releases both images, empties the marks and zeroes the time stamp; the frame index stays.
    void ClearResource() override;
    // False; writes nothing.
    bool GetSurface(IKtSurface** left, IKtSurface** right) override;
    unsigned long long GetTimeStamp() override;
    unsigned long long GetFrameIndex() override;
    // Writes nothing.
    void GetDesc(char* text) override;
    SKtCircleMarkPosInfo* GetMarkPos(int& count) override;
    void SaveFile(const char* path) override;

    // Does nothing.
    virtual void ValidResult(bool valid);
    // Always true.
    virtual bool IsValidResult();

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectInfraredMarkResult() override;

private:

    std::vector<SKtCircleMarkPosInfo> m_marks;
    unsigned long long m_timeStamp;
    unsigned long long m_frameIndex;
    IKtSurface* m_leftSurface;  // one reference held, or null
    IKtSurface* m_rightSurface; // one reference held, or null
};

typedef CKtElementAlloc<CKtDetectInfraredMarkResult> CKtInfraredMarkResultAlloc;

#endif
