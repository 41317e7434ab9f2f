#include "results/KtTavixDetectLaserBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KtResultCodes.h"
#include "framework/KtByteReader.h"
#include "results/KtResultImages.h"
#include "results/KtLaserBlockPool.h"
#include "results/KtLaserPointDecoder.h"
#include "results/KtReplaceReference.h"
#include "results/KtResultDataHeader.h"
#include "results/KtScopedMemoryLock.h"

namespace
{
// The output block has room for at least this many points; larger frames size it from
// their own count.
const uint64_t kMinBlockPoints = 2048;

typedef int (*LayoutDecoder)(const SKtLaserResultAfterProcParam& param, const unsigned char* input, void* out3D,
                             void* out2D, int count);
typedef void (*LayoutProjector)(bool shiftsOnly, const double* q, unsigned int fixDisparity,
                                const unsigned char* input, void* out2D, int count, int kept);

int DecodePositions(const SKtLaserResultAfterProcParam& param, const unsigned char* input, void* out3D, void* out2D,
                    int count)
{
    return KtLaserPointDecoder::ParsePositionData(param, input, static_cast<SKtNL3DPosition*>(out3D),
                                                  static_cast<SKtNL2DPosition*>(out2D), count);
}

void ProjectPositions(bool shiftsOnly, const double* q, unsigned int fixDisparity, const unsigned char* input,
                      void* out2D, int count, int kept)
{
    KtLaserPointDecoder::ProjectPositionData(shiftsOnly, q, fixDisparity, input,
                                             static_cast<SKtNL2DPosition*>(out2D), count, kept);
}

template <typename T, typename C>
int DecodePoints(const SKtLaserResultAfterProcParam& param, const unsigned char* input, void* out3D, void* out2D,
                 int count)
{
    return KtLaserPointDecoder::ParsePointData<T, C>(param, input, static_cast<T*>(out3D),
                                                     static_cast<SKtNL2DLRPoint*>(out2D), count);
}

template <typename T>
void ProjectPoints(bool shiftsOnly, const double* q, unsigned int fixDisparity, const unsigned char* input,
                   void* out2D, int count, int kept)
{
    KtLaserPointDecoder::ProjectPointData<T>(shiftsOnly, q, fixDisparity, input,
                                             static_cast<SKtNL2DLRPoint*>(out2D), count, kept);
}

// One row per EKtResultDataType value.
struct SKtLayoutRow
{
    unsigned int record3DBytes;
    unsigned int record2DBytes;
    LayoutDecoder decode;
    LayoutProjector project;
};

const SKtLayoutRow kLayouts[] = {
    {sizeof(SKtNL3DPosition), sizeof(SKtNL2DPosition), DecodePositions, ProjectPositions},
    {sizeof(SKtNL3DPointF), sizeof(SKtNL2DLRPoint), DecodePoints<SKtNL3DPointF, float>, ProjectPoints<SKtNL3DPointF>},
    {sizeof(SKtNLPointXYZ), sizeof(SKtNL2DLRPoint), DecodePoints<SKtNLPointXYZ, float>, ProjectPoints<SKtNLPointXYZ>},
    {sizeof(SKtNLPointXYZRGBA), sizeof(SKtNL2DLRPoint), DecodePoints<SKtNLPointXYZRGBA, float>,
     ProjectPoints<SKtNLPointXYZRGBA>},
    {sizeof(SKtNLPointXYZGray), sizeof(SKtNL2DLRPoint), DecodePoints<SKtNLPointXYZGray, float>,
     ProjectPoints<SKtNLPointXYZGray>},
    {sizeof(SKtNLPointXYZI), sizeof(SKtNL2DLRPoint), DecodePoints<SKtNLPointXYZI, float>,
     ProjectPoints<SKtNLPointXYZI>},
    {sizeof(SKtNLPointRGBA_D), sizeof(SKtNL2DLRPoint), DecodePoints<SKtNLPointRGBA_D, double>,
     ProjectPoints<SKtNLPointRGBA_D>},
};
const unsigned int kLayoutCount = sizeof(kLayouts) / sizeof(kLayouts[0]);
}

CKtTavixDetectLaserBlock::CKtTavixDetectLaserBlock()
    : m_points3D(nullptr), m_points2D(nullptr), m_memPool(nullptr), m_outputBlock(nullptr), m_pointCount(0),
      m_home(nullptr)
{
}

unsigned int CKtTavixDetectLaserBlock::Release()
{
    const unsigned int before = m_refCount.fetch_sub(1);
    if (before != 1)
        return before - 1;
    CKtLaserBlockPool* home = m_home;
    if (!home)
    {
        delete this;
        return 0;
    }
    // The next holder starts from nothing but the output block and the memory pool.
    ClearResource();
    m_points3D = nullptr;
    m_points2D = nullptr;
    m_home = nullptr;
    m_refCount.store(1);
    home->Recycle(this);
    return 0;
}

CKtTavixDetectLaserBlock::~CKtTavixDetectLaserBlock()
{
    // The block is given up while the pool that supplied it is still referenced.
    KtSafeRelease(&m_outputBlock);
    KtSafeRelease(&m_memPool);
}

int CKtTavixDetectLaserBlock::SetResultData(IKtRandomMemBlockPool* memPool, IKtTavixResultDataMemBlock* data,
                                            IKtSurfacePool* surfacePool,
                                            const IKtDetectFactory::SKtCreateDetectResultParam& param)
{
    // The output block is left alone here, so the next frame can reuse it even if it came from an
    // earlier pool.
    KtReplaceReference(m_memPool, memPool);
    m_frame.Set(data, surfacePool, param);
    return KT_OK;
}

int CKtTavixDetectLaserBlock::_ParseData(unsigned int type)
{
    const int result = m_frame.Decode(type, KT_E_LASER_BODY_SHORT, [this, type](const SKtLaserBody& body) {
        if (type >= kLayoutCount)
            return static_cast<int>(KT_E_NOT_SUPPORTED);
        // A frame without points needs no output block, and its images are not decoded either.
        if (body.count == 0)
        {
            m_pointCount = 0;
            return static_cast<int>(KT_OK);
        }
        const int decoded = _DecodePoints(type, body);
        // Reached only when the points succeeded, so a missing output block also leaves the images
        // undecoded.
        if (decoded == KT_OK)
            m_frame.DecodeImages(*body.reader);
        return decoded;
    });
    // A failure or an unknown layout leaves no points of another layout behind.
    if (result != KT_OK)
    {
        m_points3D = nullptr;
        m_points2D = nullptr;
        m_pointCount = 0;
    }
    return result;
}

int CKtTavixDetectLaserBlock::_DecodePoints(unsigned int type, const SKtLaserBody& body)
{
    const SKtLayoutRow& layout = kLayouts[type];
    const uint64_t blockBytes = std::max<uint64_t>(kMinBlockPoints, static_cast<uint64_t>(body.count)) *
                                (layout.record3DBytes + layout.record2DBytes);
    IKtMemBlock::SKtLockMemory output = {nullptr, 0};
    if (!_LockOutputBlock(blockBytes, output))
    {
        m_points3D = nullptr;
        m_points2D = nullptr;
        m_pointCount = 0;
        return KT_E_NO_FRAME_BLOCK;
    }
    m_points3D = output.data;
    m_points2D = output.data + static_cast<size_t>(body.count) * layout.record3DBytes;
    m_pointCount = static_cast<unsigned int>(
        layout.decode(m_frame.Processing(), body.points, m_points3D, m_points2D, body.count));
    m_outputBlock->UnLockMemory();
    return KT_OK;
}

int CKtTavixDetectLaserBlock::_ParseData2D(unsigned int type)
{
    const int result = _ParseData(type);
    if (result != KT_OK)
        return result;
    return m_frame.Project(KT_E_LASER_BODY_SHORT, [this, type](const SKtLaserBody& body) {
        // The decode's output block is still held; its 2D records follow the 3D ones.
        if (type >= kLayoutCount || m_pointCount == 0 || !m_points2D || !m_outputBlock)
            return static_cast<int>(KT_OK);
        IKtMemBlock::SKtLockMemory output = {nullptr, 0};
        if (!m_outputBlock->LockMemory(output))
            return static_cast<int>(KT_E_NO_FRAME_BLOCK);
        const IKtDetectFactory::SKtCreateDetectResultParam& frame = m_frame.Frame();
        kLayouts[type].project(KtLaserPointDecoder::ShiftsOnly(m_frame.Processing()), frame.qMatrix,
                               frame.fixDisparity, body.points, m_points2D, body.count,
                               static_cast<int>(m_pointCount));
        m_outputBlock->UnLockMemory();
        return static_cast<int>(KT_OK);
    });
}

bool CKtTavixDetectLaserBlock::_LockOutputBlock(unsigned long long bytes, IKtMemBlock::SKtLockMemory& output)
{
    // Keeps the current block when it is large enough, otherwise replaces it.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // A block already held is tried on the first pass, and a replacement is fetched on the
        // second. The pool takes a 32-bit size, so a larger request fails instead of being cut
        // down.
        if (!m_outputBlock && (!m_memPool || bytes > UINT32_MAX ||
                               !m_memPool->GetMemBlock(static_cast<unsigned int>(bytes), &m_outputBlock)))
        {
            m_outputBlock = nullptr;
            return false;
        }
        if (m_outputBlock->LockMemory(output))
        {
            // On success the block stays locked, and _DecodePoints unlocks it after writing.
            if (output.data && output.size >= bytes)
                return true;
            m_outputBlock->UnLockMemory();
        }
        // Drops a block that could not be locked or is too small, so that the next pass asks the
        // pool for another.
        KtSafeRelease(&m_outputBlock);
    }
    return false;
}

bool CKtTavixDetectLaserBlock::QuerySurface(IKtSurface** left, IKtSurface** right)
{
    // The images are produced by a decode, so one is run first. Its outcome is not passed on: the
    // return value is true even when there are no images.
    _ParseData(eData3DPosition);
    m_frame.GetSurfaces(left, right);
    return true;
}

bool CKtTavixDetectLaserBlock::QueryColorSurface(IKtSurface**) { return false; }
unsigned long long CKtTavixDetectLaserBlock::GetFrameIndex() { return m_frame.Frame().frameIndex; }
unsigned long long CKtTavixDetectLaserBlock::GetTimeStamp() { return m_frame.Frame().timeStamp; }

int CKtTavixDetectLaserBlock::ProcessData(const SKtLaserResultAfterProcParam& param)
{
    // Nothing is recomputed here; new parameters take effect at the next query that decodes.
    m_frame.SetProcessing(param);
    return KT_OK;
}

// No separate original values are kept, so these two repeat GetTimeStamp and GetFrameIndex.
unsigned long long CKtTavixDetectLaserBlock::GetOriTimeStamp() { return m_frame.Frame().timeStamp; }
unsigned long long CKtTavixDetectLaserBlock::GetOriFrameIndex() { return m_frame.Frame().frameIndex; }
unsigned int CKtTavixDetectLaserBlock::GetEncodeNo() { return 0; }

double CKtTavixDetectLaserBlock::GetSwingAngle(bool& valid)
{
    valid = false;
    return 0.0;
}

void CKtTavixDetectLaserBlock::SetEndOnceScan(unsigned char) {}
bool CKtTavixDetectLaserBlock::IsEndOnceScan() { return false; }
bool CKtTavixDetectLaserBlock::IsEndAngle() { return false; }

int CKtTavixDetectLaserBlock::GetXOffset(double& offset, double& aux)
{
    // Hands back the offsets last given to ProcessData, without decoding.
    offset = m_frame.Processing().xOffset;
    aux = m_frame.Processing().auxOffset;
    return KT_OK;
}

void* CKtTavixDetectLaserBlock::Get3DResult(EKtResultDataType type, int& count)
{
    // The error code is dropped. A caller recognises failure by a null pointer with a count of 0,
    // which _ParseData sets for every result other than KT_OK.
    _ParseData(type);
    count = static_cast<int>(m_pointCount);
    return m_points3D;
}

void* CKtTavixDetectLaserBlock::Get2DResult(EKtResultDataType type, int& count)
{
    _ParseData2D(type);
    count = static_cast<int>(m_pointCount);
    return m_points2D;
}

// Copying into the caller's buffers is not offered; count is left untouched.
int CKtTavixDetectLaserBlock::GetResult(EKtResultDataType, void*, void*, int&) { return KT_E_ARGUMENT; }
bool CKtTavixDetectLaserBlock::IsValidFrameIndex() { return true; }
unsigned int CKtTavixDetectLaserBlock::QuerySaveDataTotleSize() { return 0; }
void CKtTavixDetectLaserBlock::SaveData(const char*, double, IKtDebugSaveProgress*) {}
// Reports the last decode's count without starting one, so it is 0 until a query has decoded
// points.
unsigned int CKtTavixDetectLaserBlock::GetOriPointCount() { return m_pointCount; }
void CKtTavixDetectLaserBlock::GetVolume(SKtCoalBlockData*, float*) {}
unsigned int CKtTavixDetectLaserBlock::GetBlockID() { return 0; }
bool CKtTavixDetectLaserBlock::IsLastLine() { return false; }

void CKtTavixDetectLaserBlock::GetDesc(char* text)
{
    if (text)
        _ktstrcpy(text, 256, "Laser");
}

void CKtTavixDetectLaserBlock::ClearResource()
{
    m_frame.Clear();
    // Keeps GetOriPointCount from reporting the cleared frame's points.
    m_pointCount = 0;
}

void CKtTavixDetectLaserBlock::ValidResult(bool) {}
bool CKtTavixDetectLaserBlock::IsValidResult() { return true; }
int CKtTavixDetectLaserBlock::GetDValue(unsigned int&) { return -1; }
int CKtTavixDetectLaserBlock::GetFrameIdx() { return -1; }
void CKtTavixDetectLaserBlock::ClearSourceData() {}
