// The unpooled laser result block of one laser line frame, decoded lazily into any of the
// seven point layouts.
#ifndef KT_TAVIX_DETECT_LASER_BLOCK_H
#define KT_TAVIX_DETECT_LASER_BLOCK_H

#include "KtDetectResult.h"
#include "KtLaserResult.h"
#include "results/KtLaserFrameData.h"

class CKtLaserBlockPool;

// Decodes the frame's points into an output block from the memory pool the first time a
// layout is asked for, and again only for another layout or new parameters; the 2D records
// are projected into the same block only when asked for, once per decode. A block from a
// CKtLaserBlockPool goes back there, cleared, when its last reference goes.
// Thread safety: AddRef/Release from any thread; the rest from one thread at a time.
class CKtTavixDetectLaserBlock : public IKtLaserEyeResultBlock
{
public:
    CKtTavixDetectLaserBlock();

    // Holds memPool, data and surfacePool (references added; earlier ones released) and
    // copies the rest. Decodes nothing. Returns 0.
    int SetResultData(IKtRandomMemBlockPool* memPool, IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                      const IKtDetectFactory::SKtCreateDetectResultParam& param);

    // At the last reference: back to the home pool, cleared, or destroyed without one.
    unsigned int Release() override;
    // The pool the block goes back to (one reference held from here until it is back).
    void SetHome(CKtLaserBlockPool* home) { m_home = home; }
    // Destroys a block with no references and no home: the pool's end.
    void Destroy() { delete this; }

    bool QuerySurface(IKtSurface** left, IKtSurface** right) override;
    bool QueryColorSurface(IKtSurface** out) override;
    unsigned long long GetFrameIndex() override;
    unsigned long long GetTimeStamp() override;
    int ProcessData(const SKtLaserResultAfterProcParam& param) override;
    unsigned long long GetOriTimeStamp() override;
    unsigned long long GetOriFrameIndex() override;
    unsigned int GetEncodeNo() override;
    double GetSwingAngle(bool& valid) override;
    void SetEndOnceScan(unsigned char end) override;
    bool IsEndOnceScan() override;
    bool IsEndAngle() override;
    int GetXOffset(double& offset, double& aux) override;
    void* Get3DResult(EKtResultDataType type, int& count) override;
    void* Get2DResult(EKtResultDataType type, int& count) override;
    int GetResult(EKtResultDataType type, void* points3D, void* points2D, int& count) override;
    bool IsValidFrameIndex() override;
    unsigned int QuerySaveDataTotleSize() override;
    void SaveData(const char* path, double scale, IKtDebugSaveProgress* progress) override;
    unsigned int GetOriPointCount() override;
    void GetVolume(SKtCoalBlockData* data, float* volume) override;
    unsigned int GetBlockID() override;
    bool IsLastLine() override;

    // Writes "Laser".
    virtual void GetDesc(char* text);
    // Releases the images, the surface pool and the data block and resets the frame values;
    // the memory pool and the output block stay for the next frame.
    virtual void ClearResource();
    // Does nothing.
    virtual void ValidResult(bool valid);
    // True.
    virtual bool IsValidResult();
    // Not supported: -1, value untouched.
    virtual int GetDValue(unsigned int& value);
    // -1.
    virtual int GetFrameIdx();
    // Does nothing.
    virtual void ClearSourceData();

    // Decodes in layout type unless that layout's output is current. Returns 0, -59998 (no
    // usable data), -79982 (body shorter than its count) or -79950 (no output block).
    int _ParseData(unsigned int type);

private:
    ~CKtTavixDetectLaserBlock() override;
    // _ParseData, then the 2D records of that decode unless they are current.
    int _ParseData2D(unsigned int type);
    int _DecodePoints(unsigned int type, const SKtLaserBody& body);
    // Locks an output block of at least bytes, reusing the current one when large enough.
    bool _LockOutputBlock(unsigned long long bytes, IKtMemBlock::SKtLockMemory& output);

    void* m_points3D;                    // first 3D record of the last decode, inside m_outputBlock
    void* m_points2D;                    // first 2D record of the last decode, inside m_outputBlock
    IKtRandomMemBlockPool* m_memPool;    // one reference held; supplies m_outputBlock
    IKtMemBlock* m_outputBlock;          // one reference held; reused across decodes
    CKtLaserFrameData m_frame;           // the payload, images and frame values
    unsigned int m_pointCount;           // points kept by the last decode
    CKtLaserBlockPool* m_home;           // one reference held while handed out, else null
};

#endif
