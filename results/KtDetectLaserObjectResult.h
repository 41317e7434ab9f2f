// The pooled laser object result: consecutive laser lines of an object that passed under
// the laser line.
#ifndef KT_DETECT_LASER_OBJECT_RESULT_H
#define KT_DETECT_LASER_OBJECT_RESULT_H

#include <vector>

#include "KtLaserResult.h"
#include "results/KtPool.h"

// Collects the lines: ground lines replace each other until a line has a point above the
// ground height; then lines accumulate until the next ground line completes the object.
// Thread safety: one thread pushes and reads; AddRef/Release from any thread.
class CKtDetectLaserObjectResult : public IKtDetectLaserObjectResult
{
public:
    // Most lines kept beyond which further lines of a long object are dropped.
    static const size_t kMaxLines = 8000;

    CKtDetectLaserObjectResult();

    void ClearResource() override;
    bool GetSurface(IKtSurface** left, IKtSurface** right) override;
    unsigned long long GetTimeStamp() override;
    unsigned long long GetFrameIndex() override;
    void GetDesc(char* text) override;

    int PushLaserResult(IKtDetectLaserResult* line) override;
    SKtNL3DLaserLine* Get3DLaserLineResult(int& count) override;
    void setGroundHeight(double height) override;

    // Stores the time stamp that GetTimeStamp reports.
    virtual void SetTimeStamp(unsigned int timeStamp);
    // Stores the validity flag.
    virtual void ValidResult(bool valid);
    // The stored validity flag.
    virtual bool IsValidResult();

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectLaserObjectResult() override;

private:
    // 0 when line has a point with z above groundHeight, -1 otherwise or for null.
    static int _CheckLaserLine(IKtDetectLaserResult* line, double groundHeight);

    std::vector<IKtDetectLaserResult*> m_lines; // one reference held on each; oldest first
    std::vector<SKtNL3DLaserLine> m_lineInfos;  // filled by Get3DLaserLineResult
    unsigned int m_timeStamp;
    bool m_valid;
    bool m_inObject;                            // the last pushed line had a point above the ground
    double m_groundHeight;
};

typedef CKtElementAlloc<CKtDetectLaserObjectResult> CKtLaserObjectResultAlloc;

#endif
