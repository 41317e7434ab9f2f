// The pooled peak/valley result of one laser line.
#ifndef KT_DETECT_LASER_PEAK_VALLEY_RESULT_H
#define KT_DETECT_LASER_PEAK_VALLEY_RESULT_H

#include <vector>

#include "KtLaserResult.h"
#include "results/KtPool.h"

// Decodes its payload eagerly in SetResultData into position records.
// Thread safety: one thread at a time; AddRef/Release from any thread.
class CKtDetectLaserPeakValleyResult : public IKtDetectLaserPeakValleyResult
{
public:
    CKtDetectLaserPeakValleyResult();

    // Clears the result, then reads the peaks and valleys of length bytes at data. Returns 0,
    // -59998 (no data), -59997 (unreadable payload; the result stays empty) or -59996.
    int SetResultData(unsigned char* data, unsigned int length);

    void ClearResource() override;
    bool GetSurface(IKtSurface** surface, IKtSurface** second) override;
    unsigned long long GetTimeStamp() override;
    unsigned long long GetFrameIndex() override;
    void GetDesc(char* text) override;

    SKtNL3DPosition* Get3DPeakResult(int& count) override;
    SKtNL3DPosition* Get3DValleyResult(int& count) override;
    SKtNL2DPosition* Get2DPeakResult(int& count) override;
    SKtNL2DPosition* Get2DValleyResult(int& count) override;

    // Holds surface (reference added; null allowed) in place of the image held before.
    virtual void SetSurface(IKtSurface* surface);
    // Stores the time stamp that GetTimeStamp reports.
    virtual void SetTimeStamp(unsigned int timeStamp);
    // Stores the validity flag.
    virtual void ValidResult(bool valid);
    // The stored validity flag.
    virtual bool IsValidResult();

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectLaserPeakValleyResult() override;

private:
    // Empties the point lists only.
    void _ClearPoints();

    std::vector<SKtNL2DPosition> m_peaks2D;
    std::vector<SKtNL3DPosition> m_peaks3D;
    std::vector<SKtNL2DPosition> m_valleys2D;
    std::vector<SKtNL3DPosition> m_valleys3D;
    IKtSurface* m_surface; // one reference held, or null
    unsigned int m_timeStamp;
    bool m_valid;
};

typedef CKtElementAlloc<CKtDetectLaserPeakValleyResult> CKtLaserPeakValleyResultAlloc;

#endif
