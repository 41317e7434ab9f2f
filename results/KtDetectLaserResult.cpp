#include "results/KtDetectLaserResult.h"

#include <cstdint>
#include <cstring>

#include "KtResultCodes.h"
#include "results/KtResultImages.h"
#include "results/KtLaserPointDecoder.h"
#include "results/KtMatrixUtils.h"
#include "results/KtReplaceReference.h"
#include "results/KtResultDataHeader.h"
#include "results/KtScopedMemoryLock.h"
#include "results/objinfomanager.h"

namespace
{
// Points of one full laser line of the sensor.
const size_t kLinePoints = 2048;
}

CKtDetectLaserResult::CKtDetectLaserResult() : m_pointCount(0) {}

CKtDetectLaserResult::~CKtDetectLaserResult() {}

int CKtDetectLaserResult::SetResultData(IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                                        const IKtDetectFactory::SKtCreateDetectResultParam& param)
{
    m_frame.Set(data, surfacePool, param);
    _PrepareRecords();
    return KT_OK;
}

void CKtDetectLaserResult::_PrepareRecords()
{
    if (m_positions3D.capacity() >= kLinePoints && m_positions2D.capacity() >= kLinePoints)
        return;
    // Written once, so the pages are in place before the host's first decode: when the pool
    // grows because the host fell behind, the new memory is paid for here, not by the host.
    m_positions3D.assign(kLinePoints, SKtNL3DPosition());
    m_positions2D.assign(kLinePoints, SKtNL2DPosition());
    m_positions3D.clear();
    m_positions2D.clear();
    m_pointCount = 0;
}

int CKtDetectLaserResult::_ParseData(unsigned int type)
{
    if (type != eData3DPosition && type != eData3DPoint)
    {
        m_frame.Refuse(type);
        return KT_E_ARGUMENT;
    }
    const SKtLaserResultAfterProcParam& param = m_frame.Processing();
    const bool plainCopy = !param.calibEnable && param.filterFlags == 0 && param.mirrorY == 0;
    return m_frame.Decode(type, plainCopy ? KT_E_RESULT_DATA_SHORT : KT_E_LASER_BODY_SHORT,
                          [this, type](const SKtLaserBody& body) { return _Decode(type, body); });
}

int CKtDetectLaserResult::_Decode(unsigned int type, const SKtLaserBody& body)
{
    const SKtLaserResultAfterProcParam& param = m_frame.Processing();
    if (!param.calibEnable && param.filterFlags == 0 && param.mirrorY == 0)
    {
        int consumed = 0;
        const size_t bodyBytes = static_cast<size_t>(body.reader->Current() - body.start);
        if (ObjDetect3DPonitDataForDouble(body.start, static_cast<unsigned int>(bodyBytes), m_positions3D, consumed) !=
            KT_OK)
            return KT_E_RESULT_DATA_SHORT;
        _CopyPoints();
    }
    else if (type == eData3DPosition)
        _ProcessPositions(body.points, body.count);
    else
        _ProcessPoints(body.points, body.count);
    m_frame.DecodeImages(*body.reader);
    return KT_OK;
}

void CKtDetectLaserResult::_CopyPoints()
{
    const size_t count = m_positions3D.size();
    m_pointCount = static_cast<unsigned int>(count);
    m_positions2D.resize(count);
    // Local copies: the record stores below cannot alias them, so nothing is reloaded per point.
    double q[16];
    memcpy(q, m_frame.Frame().qMatrix, sizeof(q));
    const unsigned int fixDisparity = m_frame.Frame().fixDisparity;
    const double xOffset = m_frame.Processing().xOffset;
    SKtNL3DPosition* points3D = m_positions3D.data();
    SKtNL2DPosition* points2D = m_positions2D.data();
    for (size_t i = 0; i < count; ++i)
    {
        KtMatrixUtils::Calc2DFrom3D(q, points3D[i].point, points2D[i].left, points2D[i].right, fixDisparity);
        // This path numbers nothing: the index reads 0, as in a freshly grown record.
        points2D[i].index = 0;
        points3D[i].point.x += xOffset;
    }
}

void CKtDetectLaserResult::_ProcessPositions(const unsigned char* points, int count)
{
    m_positions3D.resize(static_cast<size_t>(count));
    m_positions2D.resize(static_cast<size_t>(count));
    const IKtDetectFactory::SKtCreateDetectResultParam& frame = m_frame.Frame();
    m_pointCount = static_cast<unsigned int>(KtLaserPointDecoder::ParsePositionData(
        m_frame.Processing(), frame.qMatrix, points, frame.fixDisparity, m_positions3D.data(), m_positions2D.data(),
        count));
}

void CKtDetectLaserResult::_ProcessPoints(const unsigned char* points, int count)
{
    const size_t size = static_cast<size_t>(count);
    m_points3DF.resize(size);
    m_leftPoints.resize(size);
    m_rightPoints.resize(size);
    const KtLaserPointDecoder::SKtSplitSink sink = {m_leftPoints.data(), m_rightPoints.data()};
    const IKtDetectFactory::SKtCreateDetectResultParam& frame = m_frame.Frame();
    m_pointCount = static_cast<unsigned int>(KtLaserPointDecoder::ParseLaserPoints(
        m_frame.Processing(), frame.qMatrix, points, frame.fixDisparity, m_points3DF.data(), sink, count));
    // The getters hand out position records: the kept layout-1 points, widened.
    m_positions3D.resize(size);
    m_positions2D.resize(size);
    for (unsigned int i = 0; i < m_pointCount; ++i)
    {
        const SKtNL3DPointF& point = m_points3DF[i];
        m_positions3D[i].index = i;
        m_positions3D[i].point.x = point.x;
        m_positions3D[i].point.y = point.y;
        m_positions3D[i].point.z = point.z;
        m_positions2D[i].index = i;
        m_positions2D[i].left = m_leftPoints[i];
        m_positions2D[i].right = m_rightPoints[i];
    }
}

void CKtDetectLaserResult::ClearResource()
{
    m_positions2D.clear();
    m_positions3D.clear();
    m_frame.Clear();
    m_pointCount = 0;
}

bool CKtDetectLaserResult::GetSurface(IKtSurface** left, IKtSurface** right)
{
    _ParseData(eData3DPosition);
    return m_frame.GetSurfaces(left, right);
}

unsigned long long CKtDetectLaserResult::GetTimeStamp() { return m_frame.Frame().timeStamp; }
unsigned long long CKtDetectLaserResult::GetFrameIndex() { return m_frame.Frame().frameIndex; }

void CKtDetectLaserResult::GetDesc(char* text)
{
    if (text)
        _ktstrcpy(text, 256, "Laser");
}

int CKtDetectLaserResult::ProcessResult(const SKtLaserResultAfterProcParam& param)
{
    m_frame.SetProcessing(param);
    return KT_OK;
}

bool CKtDetectLaserResult::QueryColorSurface(IKtSurface**) { return false; }

SKtNL3DPosition* CKtDetectLaserResult::Get3DResult(EKtResultDataType type, int& count)
{
    _ParseData(type);
    count = static_cast<int>(m_pointCount);
    return m_positions3D.empty() ? nullptr : m_positions3D.data();
}

SKtNL2DPosition* CKtDetectLaserResult::Get2DResult(EKtResultDataType type, int& count)
{
    _ParseData(type);
    count = static_cast<int>(m_pointCount);
    return m_positions2D.empty() ? nullptr : m_positions2D.data();
}

void CKtDetectLaserResult::GetOffsetValue(double& offset, double& aux)
{
    offset = m_frame.Processing().xOffset;
    aux = m_frame.Processing().auxOffset;
}

unsigned int CKtDetectLaserResult::GetEncodeNo() { return 0; }

double CKtDetectLaserResult::GetSwingAngle(bool& valid)
{
    valid = false;
    return 0.0;
}

bool CKtDetectLaserResult::IsEndOnceScan() { return false; }
void CKtDetectLaserResult::ClearSourceData() {}
void CKtDetectLaserResult::Dump(const char*) {}
void CKtDetectLaserResult::ValidResult(bool) {}
bool CKtDetectLaserResult::IsValidResult() { return true; }
int CKtDetectLaserResult::GetDValue(unsigned int&) { return -1; }
int CKtDetectLaserResult::GetFrameIdx() { return -1; }
void CKtDetectLaserResult::GetVolume(SKtCoalBlockData*, float*) {}
