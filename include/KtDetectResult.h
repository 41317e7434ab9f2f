// Result infrastructure: the view of a result packet's payload, the pooled result
// element and the common result interface, and the factory that turns result data
// into result objects.
#ifndef KT_DETECT_RESULT_H
#define KT_DETECT_RESULT_H

#include "KtCommon.h"
#include "KtExport.h"
#include "KtMemory.h"
#include "KtUnknown.h"

class IKtDevice;
class IKtDetect;
class IKtLaserEyeResultBlock;

// A window [offset, offset + length) into a framework block that holds a whole packet:
// exposes only the packet's payload, without copying it. Holds one reference on the block.
// Thread safety: no lock of its own; locking is delegated to the framework block, which
// several holders may lock in turn.
class IKtTavixResultDataMemBlock : public IKtUnknown
{
public:
    // Locks the underlying block; on true lock.data points at the window's first byte and
    // lock.size is the window's length. On false the record is not to be used.
    // Pair every successful call with one UnLockMemory.
    virtual bool LockMemory(IKtMemBlock::SKtLockMemory& lock) = 0;
    // Ends one lock of the underlying block.
    virtual void UnLockMemory() = 0;
};

// Wraps [offset, offset + length) of block (a reference is added on it); the caller
// guarantees that the window lies inside the block. True with *out holding one reference
// owned by the caller; false with *out null for a null block.
KT_EXTERN_C bool KtCreateTavixDataMemBlock(IKtMemBlock* block, unsigned int offset, unsigned int length,
                                           IKtTavixResultDataMemBlock** out);

class IKtPoolElement;

// A pool as its elements see it. Thread safety: any thread.
class IKtPoolUnknown : public IKtUnknown
{
public:
    // Takes a handed-out element back into the free list after clearing it; called only by
    // IKtPoolElement::Release when the last outside reference goes. False for null.
    virtual bool RecoveryResource(IKtPoolElement* element) = 0;
};

// An object that lives in a pool. While handed out the pool holds one reference and the
// holders the others; when the holders' last reference goes the element clears itself
// and returns to its pool. While handed out it keeps its pool alive; it is deleted with its pool.
// Thread safety: AddRef and Release from any thread; the rest from one thread at a time.
class IKtPoolElement : public IKtUnknown
{
public:
    IKtPoolElement() : m_parent(0) {}

    // Gives back one reference and returns the new count. When the count falls from 2 to 1
    // while the element belongs to a pool, the element goes back to that pool (cleared);
    // at 0 it is destroyed.
    virtual unsigned int Release()
    {
        unsigned int before = m_refCount.fetch_sub(1);
        if (before == 2 && m_parent)
            m_parent->RecoveryResource(this);
        else if (before == 1)
            delete this;
        return before - 1;
    }

    // Drops what the last use left (images, data blocks, decoded records), keeping
    // capacity so that the next use allocates nothing.
    virtual void ClearResource() = 0;

    // Stores the owning pool, or null when the element is not handed out.
    virtual void SetParent(IKtPoolUnknown* parent) { m_parent = parent; }

protected:
    IKtPoolUnknown* m_parent; // not owned; null unless handed out by a live pool
};

// Detect type ids: what the device asks the factory for, and what GetType() reports.
enum EKtDetectType
{
    eDetectLaser = 0,           // laser line (also 1, 17, 20, 21)
    eDetectLaser1 = 1,
    eDetectLaserObject = 2,
    eDetectLaserPeakValley = 3,
    eDetectLine = 4,
    eDetectRect = 5,
    eDetectTriangle = 6,
    eDetectWorkPieceSlot = 7,
    eDetectCowNipple = 8,
    eDetectRedDates = 9,
    eDetectAsparagus = 10,
    eDetect3DObject = 11,
    eDetectCircle = 12,
    eDetectLaser17 = 17,
    eDetectInfraredMark = 18,   // also 19
    eDetectInfraredMark19 = 19,
    eDetectLaser20 = 20,
    eDetectLaser21 = 21
};

// The common interface of every result object. Results come from the factory with one
// reference owned by the caller and go back to their pool on their last Release; they stay
// usable after the factory has gone.
// Thread safety: AddRef and Release from any thread; the getters from one thread at a time.
class IKtDetectResult : public IKtPoolElement
{
public:
    // The result type id (EKtDetectType).
    virtual unsigned int GetType() = 0;
    // Hands out the frame's left and right images, each with a reference added for the
    // caller (null when absent). False when there is no left image; results without
    // images return false and leave both untouched.
    virtual bool GetSurface(IKtSurface** left, IKtSurface** right) = 0;
    // The frame's time stamp (microseconds).
    virtual unsigned long long GetTimeStamp() = 0;
    // The frame's running index.
    virtual unsigned long long GetFrameIndex() = 0;
    // Writes the result's short name, NUL-terminated, into text (at least 256 bytes).
    virtual void GetDesc(char* text) = 0;
    // Always true: a result is complete when handed out.
    virtual bool IsFinish() { return true; }
    // No additional data: returns false, *out untouched.
    virtual bool QueryAdditionData(IKtUnknown** out)
    {
        (void)out;
        return false;
    }
};

// Turns result data into result objects, one pool per result kind.
// Thread safety: every operation may run on several threads at once.
class IKtDetectFactory : public IKtUnknown
{
public:
    // What the device knows about the frame; zero-filled, then filled in.
    struct SKtCreateDetectResultParam
    {
        double qMatrix[16];           // row-major 4 x 4 reprojection matrix
        unsigned long long timeStamp; // microseconds
        unsigned long long frameIndex;
        SKtNLROIRect leftROI;         // its first and third fields place the left image
        SKtNLROIRect rightROI;
        unsigned int fixDisparity;    // added to right-image x of projected points
    };

    // Creates a new detect object of the given type (lines to asparagus), not pooled, with
    // one reference owned by the caller. device is not used. False, *out null, for other
    // types or kinds not available.
    virtual bool CreateDetectObj(unsigned int type, IKtDevice* device, IKtDetect** out) = 0;
    // Takes a result of the given detect type from its pool and fills it from data. True
    // with *out holding one reference owned by the caller; false with *out null for null
    // data, a type without results, or no element. The result keeps references on data and
    // surfacePool where it decodes lazily.
    virtual bool CreateDetectResult(unsigned int type, IKtTavixResultDataMemBlock* data,
                                    IKtSurfacePool* surfacePool, const SKtCreateDetectResultParam& param,
                                    IKtDetectResult** out) = 0;
    // Makes a laser result block over data, reusing one whose last reference went; it keeps
    // references on data, memPool and surfacePool. A block back for reuse keeps only memPool
    // and its output memory, until it is used again or the factory and its blocks are gone.
    // True with *out holding one reference owned by the caller.
    virtual bool CreateDetectLaserBlock(IKtTavixResultDataMemBlock* data, IKtRandomMemBlockPool* memPool,
                                        IKtSurfacePool* surfacePool, const SKtCreateDetectResultParam& param,
                                        IKtLaserEyeResultBlock** out) = 0;
};

// Creates a detect factory with its result pools. True with *out holding one reference
// owned by the caller; false (and *out untouched) for a null out.
KT_EXTERN_C bool KtCreateDetectFactory(IKtDetectFactory** out);

// Decodes data as a result of the given type with a factory made by KtCreateDetectFactory,
// taking the result from the factory's pool: the types CreateDetectResult serves, with the
// same result, and also 3 (peak/valley), 4 (line), 5 (rectangle), 6 (triangle), 7 (workpiece
// slot), 8 (cow nipple), 9 (red dates) and 10 (asparagus), which fail when their decoder
// refuses the payload. True with *out holding one reference owned by the caller; false with
// *out null for another type, another factory, null data or no element.
KT_EXTERN_C bool KtDecodeDetectResult(IKtDetectFactory* factory, unsigned int type, IKtTavixResultDataMemBlock* data,
                                      IKtSurfacePool* surfacePool,
                                      const IKtDetectFactory::SKtCreateDetectResultParam& param,
                                      IKtDetectResult** out);

#endif
