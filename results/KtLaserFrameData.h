// What the laser result and the laser block hold of one laser frame, and the decode
// skeleton they share: lock the payload, skip its header, find the counted points, let the
// class decode them, then read the two camera images.
#ifndef KT_LASER_FRAME_DATA_H
#define KT_LASER_FRAME_DATA_H

#include "KtDetectResult.h"
#include "KtLaserResult.h"
#include "framework/KtByteReader.h"

// The counted points of a laser line body, found by the skeleton.
struct SKtLaserBody
{
    const unsigned char* points; // count wire points of 32 bytes
    int count;
    CKtByteReader* reader;       // positioned right after the points
};

// Thread safety: none; its owner's thread rules apply.
class CKtLaserFrameData
{
public:
    CKtLaserFrameData();
    ~CKtLaserFrameData();
    CKtLaserFrameData(const CKtLaserFrameData&) = delete;
    CKtLaserFrameData& operator=(const CKtLaserFrameData&) = delete;

    // Holds data and pool (references added, earlier ones released), copies the frame's
    // creation record and asks for a new decode.
    void Set(IKtTavixResultDataMemBlock* data, IKtSurfacePool* pool,
             const IKtDetectFactory::SKtCreateDetectResultParam& frame);
    // Releases the images, the pool and the data, zeroes the frame record and resets the
    // processing parameters.
    void Clear();
    // Keeps param; a change asks for a new decode.
    void SetProcessing(const SKtLaserResultAfterProcParam& param);

    const SKtLaserResultAfterProcParam& Processing() const { return m_param; }
    const IKtDetectFactory::SKtCreateDetectResultParam& Frame() const { return m_frame; }

    // Decodes layout type with decode(const SKtLaserBody&) -> int unless that layout's output
    // is current. Returns 0, or -59998 when the payload cannot be locked or holds at most 3
    // bytes, shortBodyError when the header, the count or the points are not all present
    // (or the count is negative), else what decode returns.
    template <typename TDecode>
    int Decode(unsigned int type, int shortBodyError, TDecode decode)
    {
        if (type == m_lastType && !m_dirty)
            return 0;
        const int result = _Decode(shortBodyError, &_Call<TDecode>, &decode);
        m_dirty = false;
        m_lastType = type;
        // A failed decode leaves no points to project.
        m_projected = result != 0;
        return result;
    }

    // Runs project(const SKtLaserBody&) -> int on the payload once after each successful
    // Decode: the 2D records of that decode, which only some hosts ask for. Returns 0 when
    // they are current or project returned 0, else what the payload lookup or project returns.
    template <typename TProject>
    int Project(int shortBodyError, TProject project)
    {
        if (m_projected)
            return 0;
        const int result = _Decode(shortBodyError, &_Call<TProject>, &project);
        m_projected = result == 0;
        return result;
    }

    // Records that layout type was asked for and refused without a decode: the output of the
    // layout before stays, and the next request for another layout decodes.
    void Refuse(unsigned int type)
    {
        m_lastType = type;
        m_dirty = false;
    }

    // Reads the two length-prefixed camera images that follow the points.
    void DecodeImages(CKtByteReader& reader);
    // Hands out the images, each with a reference added (null when absent) where an output
    // is given; true when there is a left image.
    bool GetSurfaces(IKtSurface** left, IKtSurface** right) const;

private:
    template <typename TFunction>
    static int _Call(void* context, const SKtLaserBody& body)
    {
        return (*static_cast<TFunction*>(context))(body);
    }
    int _Decode(int shortBodyError, int (*decode)(void* context, const SKtLaserBody& body), void* context);

    IKtTavixResultDataMemBlock* m_dataBlock; // one reference held; the frame's payload
    IKtSurfacePool* m_surfacePool;           // one reference held
    IKtSurface* m_leftSurface;               // one reference held, or null
    IKtSurface* m_rightSurface;              // one reference held, or null
    IKtDetectFactory::SKtCreateDetectResultParam m_frame;
    SKtLaserResultAfterProcParam m_param;
    unsigned int m_lastType;                 // layout of the last decode; 0xFFFFFFFF before the first
    bool m_dirty;                            // the next request must decode again
    bool m_projected;                        // the 2D records of the last decode are written (or there are none)
};

#endif
