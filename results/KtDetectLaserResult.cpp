/*
 * Turns the stored frame into point records when a getter asks for them. SetResultData and
 * ProcessResult store their input without decoding; Get3DResult goes through _ParseData, which
 * hands _Decode to m_frame, and Get2DResult adds a second pass through _Project. Both passes share
 * the same vectors and choose their path with PathOf, so the second relies on the sizes and kept
 * count left by the first. m_pointCount, not a vector's size, says how many records are valid.
 */
#include "results/KtDetectLaserResult.h"

#include <cstdint>
#include <cstring>

#include "KtResultCodes.h"
#include "results/KtLaserPointDecoder.h"

namespace
{
// Points of one full laser line of the sensor.
const size_t kLinePoints = 2048;

// The processed layout 1: float records with their left and right points in separate arrays,
// and the same kept points handed out widened as position records numbered by kept slot.
struct SKtWidenedPointOutput
{
    typedef SKtNL3DPointF Point;
    SKtNL2DPoint& Left(unsigned int slot) const { return leftPoints[slot]; }
    SKtNL2DPoint& Right(unsigned int slot) const { return rightPoints[slot]; }
    // The 2D record's index holds the source point's number until Finish2D overwrites it with the
    // slot, so Source must be read before that.
    void SetSource(unsigned int slot, unsigned int source) const { positions2D[slot].index = source; }
    unsigned int Source(unsigned int slot) const { return positions2D[slot].index; }
    void Write(unsigned int slot, const unsigned char*, const Point& point) const
    {
        points3DF[slot] = point;
        SKtNL3DPosition& position = positions3D[slot];
        position.index = slot;
        position.point.x = point.x;
        position.point.y = point.y;
        position.point.z = point.z;
    }
    void Finish2D(unsigned int slot) const
    {
        SKtNL2DPosition& image = positions2D[slot];
        image.index = slot;
        image.left = leftPoints[slot];
        image.right = rightPoints[slot];
    }
    SKtNL3DPointF* points3DF;     // not owned
    SKtNL2DPoint* leftPoints;     // not owned
    SKtNL2DPoint* rightPoints;    // not owned
    SKtNL3DPosition* positions3D; // not owned
    SKtNL2DPosition* positions2D; // not owned
};

// Which decode a frame gets: its processing parameters and the layout asked for.
enum EKtResultPath
{
    ePlainCopy,
    eProcessedPositions,
    eWidenedPoints,
};

// The plain path wins whatever layout is asked for: eData3DPoint with all three settings off still
// gives ePlainCopy. xOffset is not tested because the plain path applies it itself through
// SKtShiftOnly.
EKtResultPath PathOf(const SKtLaserResultAfterProcParam& param, unsigned int type)
{
    if (!param.calibEnable && param.filterFlags == 0 && param.mirrorY == 0)
        return ePlainCopy;
    return type == eData3DPosition ? eProcessedPositions : eWidenedPoints;
}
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
    // Only the size goes back to 0: the capacity stays, which is what the check at the top finds
    // when the element is used again.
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
    return m_frame.Decode(type, _ShortBodyError(),
                          [this, type](const SKtLaserBody& body) { return _Decode(type, body); });
}

int CKtDetectLaserResult::_ParseData2D(unsigned int type)
{
    // A failed decode ends here, since the projection needs the slots a decode has filled.
    const int result = _ParseData(type);
    if (result != KT_OK)
        return result;
    return m_frame.Project(_ShortBodyError(), [this, type](const SKtLaserBody& body) { return _Project(type, body); });
}

int CKtDetectLaserResult::_ShortBodyError() const
{
    // Either layout would do as the argument, because whether the path is plain depends on the
    // parameters alone.
    return PathOf(m_frame.Processing(), eData3DPosition) == ePlainCopy ? KT_E_RESULT_DATA_SHORT
                                                                        : KT_E_LASER_BODY_SHORT;
}

int CKtDetectLaserResult::_Decode(unsigned int type, const SKtLaserBody& body)
{
    using namespace KtLaserPointDecoder;
    const SKtLaserResultAfterProcParam& param = m_frame.Processing();
    const size_t count = static_cast<size_t>(body.count);
    // Sized for every point of the body, since the number kept is known only after the loop. With
    // 2048 points of which 1500 pass the filters, the vectors hold 2048 records and only the first
    // 1500 are valid.
    m_positions3D.resize(count);
    m_positions2D.resize(count);
    int kept = 0;
    switch (PathOf(param, type))
    {
    case ePlainCopy:
    {
        // The plain copy: every point, the sensor's index; this path numbers nothing in 2D.
        const SKtPositionOutput<false> output = {m_positions3D.data(), m_positions2D.data()};
        const SKtShiftOnly shift = {param.xOffset};
        kept = DecodePoints(body.points, body.count, shift, output);
        break;
    }
    case eProcessedPositions:
    {
        const SKtPositionOutput<true> output = {m_positions3D.data(), m_positions2D.data()};
        kept = DecodePoints(body.points, body.count, SKtProcessing<double>(param), output);
        break;
    }
    case eWidenedPoints:
    {
        m_points3DF.resize(count);
        m_leftPoints.resize(count);
        m_rightPoints.resize(count);
        // The pointers are taken after the last resize, because a resize can move a vector's
        // storage.
        const SKtWidenedPointOutput output = {m_points3DF.data(), m_leftPoints.data(), m_rightPoints.data(),
                                              m_positions3D.data(), m_positions2D.data()};
        kept = DecodePoints(body.points, body.count, SKtProcessing<float>(param), output);
        break;
    }
    }
    m_pointCount = static_cast<unsigned int>(kept);
    m_frame.DecodeImages(*body.reader);
    return KT_OK;
}

// Goes over the raw points again to fill the 2D records of the slots _Decode kept. The type must
// be the one just decoded: a processed eData3DPosition decode does not write the separate left and
// right arrays that the widened path uses here.
int CKtDetectLaserResult::_Project(unsigned int type, const SKtLaserBody& body)
{
    using namespace KtLaserPointDecoder;
    const SKtProjection projection(m_frame.Frame().qMatrix, m_frame.Frame().fixDisparity);
    const int kept = static_cast<int>(m_pointCount);
    switch (PathOf(m_frame.Processing(), type))
    {
    case ePlainCopy:
    {
        const SKtPositionOutput<false> output = {m_positions3D.data(), m_positions2D.data()};
        // The template argument comes from the same processing type _Decode used on this path, so
        // both passes agree on whether points can have been dropped.
        ProjectPoints<SKtShiftOnly::kKeepsAll>(body.points, body.count, kept, projection, output);
        break;
    }
    case eProcessedPositions:
    {
        const SKtPositionOutput<true> output = {m_positions3D.data(), m_positions2D.data()};
        ProjectPoints<SKtProcessing<double>::kKeepsAll>(body.points, body.count, kept, projection, output);
        break;
    }
    case eWidenedPoints:
    {
        const SKtWidenedPointOutput output = {m_points3DF.data(), m_leftPoints.data(), m_rightPoints.data(),
                                              m_positions3D.data(), m_positions2D.data()};
        ProjectPoints<SKtProcessing<float>::kKeepsAll>(body.points, body.count, kept, projection, output);
        break;
    }
    }
    return KT_OK;
}

void CKtDetectLaserResult::ClearResource()
{
    // The layout 1 arrays are left alone: no getter returns them, and the next decode that uses
    // them resizes them.
    m_positions2D.clear();
    m_positions3D.clear();
    m_frame.Clear();
    m_pointCount = 0;
}

bool CKtDetectLaserResult::GetSurface(IKtSurface** left, IKtSurface** right)
{
    // The images are decoded together with the points, so this request brings them in. Its code is
    // not looked at; GetSurfaces alone gives the answer.
    _ParseData(eData3DPosition);
    return m_frame.GetSurfaces(left, right);
}

unsigned long long CKtDetectLaserResult::GetTimeStamp() { return m_frame.Frame().timeStamp; }
unsigned long long CKtDetectLaserResult::GetFrameIndex() { return m_frame.Frame().frameIndex; }

void CKtDetectLaserResult::GetDesc(char* text)
{
    // A null text is ignored; any other must have room for 256 characters, the size passed to the
    // copy.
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
    // The error code is dropped, so callers see only the count and the pointer. m_positions3D
    // serves both layouts, as the widened path fills it too. When the filters drop all points,
    // count is 0 but the pointer is not null, because the vector still has the body's size.
    _ParseData(type);
    count = static_cast<int>(m_pointCount);
    return m_positions3D.empty() ? nullptr : m_positions3D.data();
}

SKtNL2DPosition* CKtDetectLaserResult::Get2DResult(EKtResultDataType type, int& count)
{
    _ParseData2D(type);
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
    // Tells the caller that the 0.0 below is not a measurement.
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
