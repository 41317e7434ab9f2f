// The pooled laser result of one laser line frame.
#ifndef KT_DETECT_LASER_RESULT_H
#define KT_DETECT_LASER_RESULT_H

#include "KtLaserResult.h"
#include "framework/KtByteReader.h"
#include "results/KtDefaultInitAllocator.h"
#include "results/KtLaserFrameData.h"
#include "results/KtPool.h"

// Decodes the frame lazily into vectors it owns (kept with their capacity across uses, and
// grown without zero-filling since every handed-out record is written): a plain copy when no
// post-processing is asked for, the full per-point sequence otherwise. The 2D records are
// projected only when asked for, once per decode.
// Thread safety: AddRef/Release from any thread; the rest from one thread at a time.
class CKtDetectLaserResult : public IKtDetectLaserResult
{
public:
    CKtDetectLaserResult();

    // Holds data and surfacePool (references added, earlier ones released) and copies the
    // frame values; the next request decodes. On a new element (the thread that builds results calls
    // this) it also puts in place the memory of one full laser line's records. Returns 0.
    int SetResultData(IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                      const IKtDetectFactory::SKtCreateDetectResultParam& param);

    void ClearResource() override;
    bool GetSurface(IKtSurface** left, IKtSurface** right) override;
    unsigned long long GetTimeStamp() override;
    unsigned long long GetFrameIndex() override;
    void GetDesc(char* text) override;

    int ProcessResult(const SKtLaserResultAfterProcParam& param) override;
    bool QueryColorSurface(IKtSurface** out) override;
    SKtNL3DPosition* Get3DResult(EKtResultDataType type, int& count) override;
    SKtNL2DPosition* Get2DResult(EKtResultDataType type, int& count) override;
    void GetOffsetValue(double& offset, double& aux) override;
    unsigned int GetEncodeNo() override;
    double GetSwingAngle(bool& valid) override;
    bool IsEndOnceScan() override;
    void ClearSourceData() override;
    void Dump(const char* path) override;

    // Does nothing.
    virtual void ValidResult(bool valid);
    // True.
    virtual bool IsValidResult();
    // Not supported: -1, value untouched.
    virtual int GetDValue(unsigned int& value);
    // -1.
    virtual int GetFrameIdx();
    // Does nothing.
    virtual void GetVolume(SKtCoalBlockData* data, float* volume);

    // Decodes in layout type (eData3DPosition or eData3DPoint) unless its output is current.
    // Returns 0, -59998 (no usable data), -59997 (plain copy could not read the body),
    // -79982 (body shorter than its count) or -1 (another layout).
    int _ParseData(unsigned int type);

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectLaserResult() override;

private:
    void _PrepareRecords();
    // _ParseData, then the 2D records of that decode unless they are current.
    int _ParseData2D(unsigned int type);
    // The code a body too short for its count gives: it differs between plain and processed.
    int _ShortBodyError() const;
    int _Decode(unsigned int type, const SKtLaserBody& body);
    int _Project(unsigned int type, const SKtLaserBody& body);

    CKtPointVector<SKtNL2DPosition> m_positions2D;  // 2D records handed out
    CKtPointVector<SKtNL3DPosition> m_positions3D;  // 3D records handed out
    CKtPointVector<SKtNL3DPointF> m_points3DF;      // layout 1 records of the processed path
    CKtPointVector<SKtNL2DPoint> m_leftPoints;      // layout 1 left-image points of the processed path
    CKtPointVector<SKtNL2DPoint> m_rightPoints;     // layout 1 right-image points of the processed path
    CKtLaserFrameData m_frame;                      // the payload, images and frame values
    unsigned int m_pointCount;                      // points of the last decode
};

typedef CKtElementAlloc<CKtDetectLaserResult> CKtLaserResultAlloc;

#endif
