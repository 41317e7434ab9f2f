// The pooled circle result: the detected circle objects in 3D and projected into both
// camera images with the device's Q matrix.
#ifndef KT_DETECT_CIRCLE_RESULT_H
#define KT_DETECT_CIRCLE_RESULT_H

#include <vector>

#include "KtShapeResult.h"
#include "framework/KtByteReader.h"
#include "results/KtPool.h"

// Decodes eagerly in SetResultData. The arrays that the records point to live in flat
// vectors of the result, kept with their capacity, so a recycled result fills without
// allocating. Thread safety: as every result.
class CKtDetectCircleResult : public IKtDetectCircleResult
{
public:
    CKtDetectCircleResult();

    // Clears the result, keeps the 16 doubles at qMatrix, then decodes length bytes at data:
    // the result data header is skipped, the objects the block holds whole read (an object
    // cut anywhere, in one of its circles included, is left out with all after it) and
    // projected, then the two length-prefixed images made (placed at the ROIs' first and third fields). Returns 0, or -59998
    // (nothing changed) for null data or a length of 0.
    int SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool, const SKtNLROIRect& leftROI,
                      const SKtNLROIRect& rightROI, unsigned long long timeStamp, unsigned long long frameIndex,
                      const double* qMatrix);

    // Releases both images, zeroes the time values and the matrix, empties both views.
    void ClearResource() override;
    // When left is given: the two images with a reference added each (null when absent);
    // true when there is a left image. right must not be null then.
    bool GetSurface(IKtSurface** left, IKtSurface** right) override;
    unsigned long long GetTimeStamp() override;
    unsigned long long GetFrameIndex() override;
    // Writes nothing.
    void GetDesc(char* text) override;
    int GetCircleResultCnt() override;
    SKtNL3DCircleObjectResult* GetCircle3DResult(int& count) override;
    SKtNL2DCircleObjectResult* GetCircle2DResult(int& count) override;

    // Sets the time stamp to the 32-bit value.
    virtual void SetTimeStamp(unsigned int timeStamp);
    // Stores the validity flag.
    virtual void ValidResult(bool valid);
    // The stored validity flag.
    virtual bool IsValidResult();

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetectCircleResult() override;

private:
    // Reads the parameter section, keeping the objects the block holds whole; the reader ends
    // after it (at the end of the block when an object was cut).
    void _ParseDetectParam(CKtByteReader& reader);
    // Reads object index with its circles; false, with nothing of it kept, when it is cut.
    bool _ReadObject(CKtByteReader& reader, size_t index);
    // Appends one circle and its points; false, with nothing appended, when it is cut.
    bool _ReadCircle(CKtByteReader& reader);
    // Points the records at their arrays once every vector has its final size.
    void _LinkArrays();

    IKtSurface* m_leftSurface;  // one reference held, or null
    IKtSurface* m_rightSurface; // one reference held, or null
    unsigned long long m_timeStamp;
    unsigned long long m_frameIndex;
    bool m_valid;
    std::vector<SKtNL3DCircleObjectResult> m_objects3D;
    std::vector<SKtNL2DCircleObjectResult> m_objects2D; // same objects, same order
    double m_qMatrix[16];
    // Storage of the arrays, in object, circle and point order.
    std::vector<SKtNL3DCircleResult> m_circles3D;
    std::vector<SKtNL2DCircleResult> m_circles2D;
    std::vector<SKtNL3DPointF> m_points;
    std::vector<SKtNL3DPointF> m_auxPoints;
    std::vector<SKtNL2DPoint> m_leftPoints;
    std::vector<SKtNL2DPoint> m_rightPoints;
};

typedef CKtElementAlloc<CKtDetectCircleResult> CKtCircleResultAlloc;

#endif
