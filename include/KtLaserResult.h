// Laser line results: the post-processing parameters, the laser result block handed to
// data callbacks, and the pooled laser, laser object and peak/valley results.
#ifndef KT_LASER_RESULT_H
#define KT_LASER_RESULT_H

#include <cmath>
#include <cstring>

#include "KtDetectResult.h"
#include "KtMemory.h"
#include "KtPoints.h"
#include "KtUnknown.h"

struct SKtCoalBlockData;

// The frame of a reference laser line.
struct SKtReferenceLaserLine
{
    double matrix[9]; // row-major 3 x 3 rotation into the reference frame
    double refX;      // x of the reference line; centre of the off-line filter
    double refZ;      // distance of the reference plane
    double zScale;    // factor applied to the height above the reference plane
};

// Range filter bits of SKtLaserResultAfterProcParam::filterFlags. Each axis has an outside
// bit (drop points outside the range) and an inside bit (drop points inside it); the inside
// bit wins when both are set.
enum EKtLaserFilterFlag
{
    eFilterYOutside = 0x001,
    eFilterYInside = 0x002,
    eFilterZOutside = 0x010,
    eFilterZInside = 0x020,
    eFilterXOutside = 0x100,
    eFilterXInside = 0x200
};

// Post-processing that a host asks of a laser result or laser block: rotation into a
// reference frame with an off-line filter, range filters, an x offset and a y mirror.
struct SKtLaserResultAfterProcParam
{
    SKtLaserResultAfterProcParam() { Reset(); }
    SKtLaserResultAfterProcParam(const SKtLaserResultAfterProcParam& other) { *this = other; }
    // Not virtual: operator== is the record's only virtual slot.
    ~SKtLaserResultAfterProcParam() {}

    // Gives every field its default: everything off, option1 1, option5 true.
    void Reset()
    {
        calibEnable = false;
        memset(&refLine, 0, sizeof(refLine));
        offLineTolerance = 0;
        filterFlags = 0;
        zMin = zMax = yMin = yMax = xMin = xMax = 0;
        auxOffset = 0;
        xOffset = 0;
        mirrorY = 0;
        option1 = 1;
        option2 = false;
        option3 = 0;
        option4 = 0;
        option5 = true;
    }

    // True when other asks for the same processing, so decoded points stay valid: only the
    // range pair selected by the flags is compared, doubles within 1e-8, option5 not at all.
    virtual bool operator==(const SKtLaserResultAfterProcParam& other) const
    {
        if (calibEnable != other.calibEnable ||
            memcmp(refLine.matrix, other.refLine.matrix, sizeof(refLine.matrix)) != 0)
            return false;
        if (!Near(refLine.refX, other.refLine.refX) || !Near(refLine.refZ, other.refLine.refZ) ||
            !Near(refLine.zScale, other.refLine.zScale) || !Near(offLineTolerance, other.offLineTolerance))
            return false;
        if (filterFlags != other.filterFlags)
            return false;
        if (filterFlags & (eFilterYOutside | eFilterYInside))
        {
            if (!Near(yMin, other.yMin) || !Near(yMax, other.yMax))
                return false;
        }
        else if (filterFlags & (eFilterZOutside | eFilterZInside))
        {
            if (!Near(zMin, other.zMin) || !Near(zMax, other.zMax))
                return false;
        }
        else if (filterFlags & (eFilterXOutside | eFilterXInside))
        {
            if (!Near(xMin, other.xMin) || !Near(xMax, other.xMax))
                return false;
        }
        if (!Near(auxOffset, other.auxOffset) || !Near(xOffset, other.xOffset))
            return false;
        return mirrorY == other.mirrorY && option1 == other.option1 && option2 == other.option2 &&
               option3 == other.option3 && option4 == other.option4;
    }

    // Copies every field.
    SKtLaserResultAfterProcParam& operator=(const SKtLaserResultAfterProcParam& other)
    {
        calibEnable = other.calibEnable;
        refLine = other.refLine;
        offLineTolerance = other.offLineTolerance;
        filterFlags = other.filterFlags;
        zMin = other.zMin;
        zMax = other.zMax;
        yMin = other.yMin;
        yMax = other.yMax;
        xMin = other.xMin;
        xMax = other.xMax;
        auxOffset = other.auxOffset;
        xOffset = other.xOffset;
        mirrorY = other.mirrorY;
        option1 = other.option1;
        option2 = other.option2;
        option3 = other.option3;
        option4 = other.option4;
        option5 = other.option5;
        return *this;
    }

    bool calibEnable;                // rotate into refLine's frame and drop off-line points
    SKtReferenceLaserLine refLine;
    double offLineTolerance;         // largest accepted |x - refLine.refX|
    unsigned int filterFlags;        // EKtLaserFilterFlag bits
    double zMin, zMax;
    double yMin, yMax;
    double xMin, xMax;
    double auxOffset;                // stored and reported back, not applied to points
    double xOffset;                  // added to every point's x
    unsigned int mirrorY;            // 1: negate y of every kept point
    unsigned int option1;            // not used in processing
    bool option2;                    // not used in processing
    unsigned int option3;            // not used in processing
    unsigned int option4;            // not used in processing
    bool option5;                    // not used in processing; not compared

private:
    static bool Near(double a, double b) { return std::fabs(a - b) <= 1e-8; }
};

// Progress of a debug save, implemented by the host. This library never calls it.
class IKtDebugSaveProgress
{
public:
    // Reports done of total units saved.
    virtual void OnSaveProgress(unsigned int done, unsigned int total) = 0;

protected:
    ~IKtDebugSaveProgress() {}
};

// Debug saving of a result's raw data. The defaults save nothing.
class IKtDetectResultDebug
{
public:
    // Bytes that SaveData would write; 0.
    virtual unsigned int QuerySaveDataTotleSize() { return 0; }
    // Saves nothing; progress is never called.
    virtual void SaveData(const char* path, double scale, IKtDebugSaveProgress* progress)
    {
        (void)path;
        (void)scale;
        (void)progress;
    }

protected:
    ~IKtDetectResultDebug() {}
};

// A block of data handed to a data callback. Thread safety: AddRef/Release from any
// thread; the operations of derived blocks from one thread at a time.
class IKtDataBlock : public IKtUnknown
{
};

// A frame's data with its images and time values. Thread safety: one thread at a time.
class IKtBaseDataBlock : public IKtDataBlock
{
public:
    // Hands out the frame's two images, each with a reference added for the caller (null
    // when absent). Returns true.
    virtual bool QuerySurface(IKtSurface** left, IKtSurface** right) = 0;
    // No colour image: returns false, *out untouched.
    virtual bool QueryColorSurface(IKtSurface** out) = 0;
    // The frame's running index.
    virtual unsigned long long GetFrameIndex() = 0;
    // The frame's time stamp (microseconds).
    virtual unsigned long long GetTimeStamp() = 0;
};

// One laser line frame, decoded lazily into the point layout a caller asks for.
// Not pooled: its last Release destroys it.
// Thread safety: none; one thread at a time (a decode replaces earlier outputs).
class IKtLaserEyeResultBlock : public IKtBaseDataBlock
{
public:
    // New post-processing parameters; points are decoded again at the next request only
    // when they differ from the current ones. Returns 0.
    virtual int ProcessData(const SKtLaserResultAfterProcParam& param) = 0;
    // Same as GetTimeStamp.
    virtual unsigned long long GetOriTimeStamp() = 0;
    // Same as GetFrameIndex.
    virtual unsigned long long GetOriFrameIndex() = 0;
    // Encoder number; 0.
    virtual unsigned int GetEncodeNo() = 0;
    // Swing angle; sets valid to false and returns 0.
    virtual double GetSwingAngle(bool& valid) = 0;
    // Does nothing.
    virtual void SetEndOnceScan(unsigned char end) = 0;
    // False.
    virtual bool IsEndOnceScan() = 0;
    // False.
    virtual bool IsEndAngle() = 0;
    // offset = the x offset applied to points, aux = the auxiliary offset. Returns 0.
    virtual int GetXOffset(double& offset, double& aux) = 0;
    // Decodes (if needed) in the given layout and returns the first 3D record (of the layout's
    // type), count = points kept. The block owns the records; they stay valid until the next
    // decode, ClearResource or destruction. Null with count 0 when nothing was decoded.
    virtual void* Get3DResult(EKtResultDataType type, int& count) = 0;
    // As Get3DResult, for the 2D records (SKtNL2DPosition in layout 0, else SKtNL2DLRPoint).
    virtual void* Get2DResult(EKtResultDataType type, int& count) = 0;
    // Not supported: returns -1, outputs untouched.
    virtual int GetResult(EKtResultDataType type, void* points3D, void* points2D, int& count) = 0;
    // True.
    virtual bool IsValidFrameIndex() = 0;
    // 0.
    virtual unsigned int QuerySaveDataTotleSize() = 0;
    // Saves nothing; progress is never called.
    virtual void SaveData(const char* path, double scale, IKtDebugSaveProgress* progress) = 0;
    // Points kept by the last decode.
    virtual unsigned int GetOriPointCount() = 0;
    // Does nothing.
    virtual void GetVolume(SKtCoalBlockData* data, float* volume) = 0;
    // 0.
    virtual unsigned int GetBlockID() = 0;
    // False.
    virtual bool IsLastLine() = 0;
    // Does nothing.
    virtual void SetAdditionData(IKtUnknown* data) { (void)data; }
    // No additional data: false, *out untouched.
    virtual bool QueryAdditionData(IKtUnknown** out)
    {
        (void)out;
        return false;
    }
    // Does nothing.
    virtual void Dump(const char* path) { (void)path; }
};

// The pooled result of one laser line frame (types 0, 1, 17, 20, 21), decoded lazily into
// position records. Thread safety: AddRef/Release from any thread; the rest from one
// thread at a time.
class IKtDetectLaserResult : public IKtDetectResult, public IKtDetectResultDebug
{
public:
    virtual unsigned int GetType() { return eDetectLaser; }
    // New post-processing parameters; points are decoded again at the next request only
    // when they differ from the current ones. Returns 0.
    virtual int ProcessResult(const SKtLaserResultAfterProcParam& param) = 0;
    // No colour image: returns false, *out untouched.
    virtual bool QueryColorSurface(IKtSurface** out) = 0;
    // Decodes (if needed; layouts eData3DPosition and eData3DPoint) and returns the first
    // kept 3D position record, count = points kept. Both layouts give SKtNL3DPosition
    // records (eData3DPoint computes in float when post-processing runs). The result owns
    // the records; they stay valid until the next decode or the result's release.
    virtual SKtNL3DPosition* Get3DResult(EKtResultDataType type, int& count) = 0;
    // As Get3DResult, for the points' positions in the two images.
    virtual SKtNL2DPosition* Get2DResult(EKtResultDataType type, int& count) = 0;
    // offset = the x offset applied to points, aux = the auxiliary offset.
    virtual void GetOffsetValue(double& offset, double& aux) = 0;
    // Encoder number; 0.
    virtual unsigned int GetEncodeNo() = 0;
    // Swing angle; sets valid to false and returns 0.
    virtual double GetSwingAngle(bool& valid) = 0;
    // False.
    virtual bool IsEndOnceScan() = 0;
    // Does nothing.
    virtual void ClearSourceData() = 0;
    // Does nothing.
    virtual void Dump(const char* path) = 0;
};

// One line of a laser object.
struct SKtNL3DLaserLine
{
    SKtNL3DPosition* points;      // the line's records, owned by its laser result
    int pointCount;
    unsigned long long timeStamp; // the laser result's time stamp
};

// An object that passed under the laser line, assembled from consecutive laser results:
// lines with a point above the ground height belong to the object; a ground line after
// them completes it. Thread safety: one thread pushes and reads.
class IKtDetectLaserObjectResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectLaserObject; }
    // Feeds the next frame's laser result (a reference is kept while it belongs to the
    // object); null or a line without points empties the object. Returns 0.
    virtual int PushLaserResult(IKtDetectLaserResult* line) = 0;
    // The complete object: its lines (the ground line before, the object's lines, the
    // ground line after) in push order, count = lines. Null (count untouched) while the
    // object is still passing or has fewer than 5 lines. Valid until the next push that
    // starts a new object, the next call, or the result's release.
    virtual SKtNL3DLaserLine* Get3DLaserLineResult(int& count) = 0;
    // Points with z above height belong to the object.
    virtual void setGroundHeight(double height) = 0;
};

// The peaks and valleys the sensor found on a laser line. Thread safety: one thread.
class IKtDetectLaserPeakValleyResult : public IKtDetectResult
{
public:
    virtual unsigned int GetType() { return eDetectLaserPeakValley; }
    // First peak in 3D, count = peaks; owned by the result.
    virtual SKtNL3DPosition* Get3DPeakResult(int& count) = 0;
    // First valley in 3D, count = valleys; owned by the result.
    virtual SKtNL3DPosition* Get3DValleyResult(int& count) = 0;
    // First peak in the two images, count = peaks.
    virtual SKtNL2DPosition* Get2DPeakResult(int& count) = 0;
    // First valley in the two images, count = valleys.
    virtual SKtNL2DPosition* Get2DValleyResult(int& count) = 0;
};

// Takes an empty laser object result from the pool of a factory made by
// KtCreateDetectFactory (as its CreateLaserObjectResult). True with *out holding one
// reference owned by the caller; false, *out null, for another factory or no element, and
// false for a null out.
KT_EXTERN_C bool KtCreateLaserObjectResult(IKtDetectFactory* factory, IKtDetectLaserObjectResult** out);

#endif
