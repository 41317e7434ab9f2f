/*
 * Decodes a nested list of objects, circles and point pairs into flat vectors, keeping a 3D and a
 * 2D record at the same index for each object and circle. Reading and linking are separate passes:
 * while the block is parsed the records carry only counts, and _LinkArrays turns these into
 * pointers afterwards, because appending can move a vector's storage. The matrix has to be in
 * place before parsing, since points are projected as they are read. The images come last, from
 * the bytes the parameter section leaves. The linked pointers lead into the result's own vectors
 * and do not outlast the next fill or ClearResource.
 */
#include "results/KtDetectCircleResult.h"

#include <cstring>

#include "KtResultCodes.h"
#include "results/KtDataParseUtils.h"
#include "results/KtMatrixUtils.h"
#include "results/KtResultDataHeader.h"
#include "results/KtResultImages.h"
#include "results/KtResultVectors.h"

namespace
{
// Fewest bytes an object (type, two rectangles, circle count) and a circle (scalar, three
// triples, point count) take on the wire, and the bytes of one point pair.
const unsigned int kObjectBytes = 4 + 16 + 16 + 4;
const unsigned int kCircleBytes = 4 + 3 * 12 + 4;
const unsigned int kPointPairBytes = 12 + 12;

// Gives null for a count of 0, so an empty record never points at a neighbour's elements;
// otherwise first + count must lie within storage.
template <typename T>
T* ArrayAt(std::vector<T>& storage, size_t first, size_t count)
{
    return count ? storage.data() + first : nullptr;
}
}

CKtDetectCircleResult::CKtDetectCircleResult()
    : m_leftSurface(nullptr), m_rightSurface(nullptr), m_timeStamp(0), m_frameIndex(0), m_valid(true), m_qMatrix()
{
}

CKtDetectCircleResult::~CKtDetectCircleResult()
{
    ClearResource();
}

int CKtDetectCircleResult::SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool,
                                         const SKtNLROIRect& leftROI, const SKtNLROIRect& rightROI,
                                         unsigned long long timeStamp, unsigned long long frameIndex,
                                         const double* qMatrix)
{
    if (!data || length == 0)
        return KT_E_RESULT_DATA_UNREADABLE;
    // Has to precede the matrix copy, which it would otherwise wipe. It also empties the flat
    // vectors, to which _ReadCircle only appends.
    ClearResource();
    // Without a matrix the zeros set by ClearResource stay, and the projection runs with those.
    if (qMatrix)
        memcpy(m_qMatrix, qMatrix, sizeof(m_qMatrix));
    CKtByteReader reader(data, length);
    KtResultDataHeader::SkipOrEnd(reader);
    _ParseDetectParam(reader);
    // Safe to take addresses from here on: no vector grows again during this fill.
    _LinkArrays();
    if (reader.Remaining() > 0)
        KtResultImages::DecodePair(reader, pool, leftROI, rightROI, &m_leftSurface, &m_rightSurface);
    m_timeStamp = timeStamp;
    m_frameIndex = frameIndex;
    return KT_OK;
}

void CKtDetectCircleResult::_ParseDetectParam(CKtByteReader& reader)
{
    int objectCount = 0;
    KtDataParseUtils::ReadOrZero(reader, objectCount);
    // The cap uses the 40-byte minimum of an object: a count of 1000 with 400 bytes left gives 10
    // objects at most.
    const size_t objects = KtDataParseUtils::HeldCount(reader, objectCount, kObjectBytes);
    // The vectors are empty at this point, so every record is newly made from the zeroed value and
    // keeps nothing of an earlier fill.
    m_objects3D.resize(objects, SKtNL3DCircleObjectResult());
    m_objects2D.resize(objects, SKtNL2DCircleObjectResult());
    for (size_t i = 0; i < objects; ++i)
    {
        SKtNL3DCircleObjectResult& object3D = m_objects3D[i];
        KtDataParseUtils::ReadOrZero(reader, object3D.circleType);
        KtDataParseUtils::ReadOrZero(reader, object3D.leftROI);
        KtDataParseUtils::ReadOrZero(reader, object3D.rightROI);
        int circleCount = 0;
        KtDataParseUtils::ReadOrZero(reader, circleCount);
        const size_t circles = KtDataParseUtils::HeldCount(reader, circleCount, kCircleBytes);
        // Stores the capped count, not the one sent. _LinkArrays steps through m_circles3D by it,
        // so it must equal the number of circles appended below.
        object3D.circleCount = static_cast<int>(circles);
        SKtNL2DCircleObjectResult& object2D = m_objects2D[i];
        object2D.circleType = object3D.circleType;
        object2D.leftROI = object3D.leftROI;
        object2D.rightROI = object3D.rightROI;
        object2D.circleCount = object3D.circleCount;
        for (size_t j = 0; j < circles; ++j)
            _ReadCircle(reader);
    }
}

void CKtDetectCircleResult::_ReadCircle(CKtByteReader& reader)
{
    SKtNL3DCircleResult circle3D = SKtNL3DCircleResult();
    SKtNL2DCircleResult circle2D = SKtNL2DCircleResult();
    KtDataParseUtils::ReadOrZero(reader, circle3D.scalar);
    KtDataParseUtils::ReadOrZero(reader, circle3D.point);
    KtDataParseUtils::ReadOrZero(reader, circle3D.auxPoint1);
    KtDataParseUtils::ReadOrZero(reader, circle3D.auxPoint2);
    circle2D.scalar = circle3D.scalar;
    // Only this point is projected into the two images; the two auxiliary points exist in the 3D
    // record alone.
    KtMatrixUtils::Calc2DFrom3D(m_qMatrix, circle3D.point, circle2D.leftPoint, circle2D.rightPoint, 0);
    unsigned int pointCount = 0;
    KtDataParseUtils::ReadOrZero(reader, pointCount);
    const size_t points = KtDataParseUtils::HeldCount(reader, pointCount, kPointPairBytes);
    // One count serves all four point arrays, two in the 3D record and two in the 2D one.
    circle3D.pointCount = circle2D.pointCount = static_cast<unsigned int>(points);
    for (size_t k = 0; k < points; ++k)
    {
        SKtNL3DPointF point = SKtNL3DPointF();
        SKtNL3DPointF auxPoint = SKtNL3DPointF();
        KtDataParseUtils::ReadOrZero(reader, point);
        KtDataParseUtils::ReadOrZero(reader, auxPoint);
        SKtNL2DPoint left = {0, 0};
        SKtNL2DPoint right = {0, 0};
        KtMatrixUtils::Calc2DFrom3D(m_qMatrix, point, left, right, 0);
        // The four appends must stay together: _LinkArrays uses one offset for all these vectors,
        // so element n has to belong to the same pair in each.
        m_points.push_back(point);
        m_auxPoints.push_back(auxPoint);
        m_leftPoints.push_back(left);
        m_rightPoints.push_back(right);
    }
    m_circles3D.push_back(circle3D);
    m_circles2D.push_back(circle2D);
}

// Rebuilds each record's start by summing the counts before it. Take two objects with 2 and 1
// circles, whose circles have 3, 0 and 4 points: the objects' circles start at 0 and 2, the first
// circle's points at 0, the second gets null, and the third starts at 3.
void CKtDetectCircleResult::_LinkArrays()
{
    size_t circle = 0;
    size_t point = 0;
    for (size_t i = 0; i < m_objects3D.size(); ++i)
    {
        const size_t circles = static_cast<size_t>(m_objects3D[i].circleCount);
        m_objects3D[i].circles = ArrayAt(m_circles3D, circle, circles);
        m_objects2D[i].circles = ArrayAt(m_circles2D, circle, circles);
        for (size_t j = circle; j < circle + circles; ++j)
        {
            const size_t points = m_circles3D[j].pointCount;
            m_circles3D[j].points = ArrayAt(m_points, point, points);
            m_circles3D[j].auxPoints = ArrayAt(m_auxPoints, point, points);
            m_circles2D[j].leftPoints = ArrayAt(m_leftPoints, point, points);
            m_circles2D[j].rightPoints = ArrayAt(m_rightPoints, point, points);
            point += points;
        }
        circle += circles;
    }
}

void CKtDetectCircleResult::ClearResource()
{
    KtSafeRelease(&m_leftSurface);
    KtSafeRelease(&m_rightSurface);
    m_timeStamp = 0;
    m_frameIndex = 0;
    m_valid = true;
    m_objects3D.clear();
    m_objects2D.clear();
    m_circles3D.clear();
    m_circles2D.clear();
    m_points.clear();
    m_auxPoints.clear();
    m_leftPoints.clear();
    m_rightPoints.clear();
    memset(m_qMatrix, 0, sizeof(m_qMatrix));
}

bool CKtDetectCircleResult::GetSurface(IKtSurface** left, IKtSurface** right)
{
    if (!left)
        return false;
    *left = m_leftSurface;
    // The caller receives a reference of its own and has to release it; the one held by the result
    // is untouched.
    KtSafeAddRef(*left);
    if (right)
    {
        *right = m_rightSurface;
        KtSafeAddRef(*right);
    }
    // Tells only about the left image; the right one can be null even when this is true.
    return m_leftSurface != nullptr;
}

unsigned long long CKtDetectCircleResult::GetTimeStamp() { return m_timeStamp; }
unsigned long long CKtDetectCircleResult::GetFrameIndex() { return m_frameIndex; }
void CKtDetectCircleResult::GetDesc(char*) {}
int CKtDetectCircleResult::GetCircleResultCnt() { return static_cast<int>(m_objects3D.size()); }

SKtNL3DCircleObjectResult* CKtDetectCircleResult::GetCircle3DResult(int& count)
{
    return KtFirstRecord(m_objects3D, count);
}

SKtNL2DCircleObjectResult* CKtDetectCircleResult::GetCircle2DResult(int& count)
{
    return KtFirstRecord(m_objects2D, count);
}

void CKtDetectCircleResult::SetTimeStamp(unsigned int timeStamp) { m_timeStamp = timeStamp; }
void CKtDetectCircleResult::ValidResult(bool valid) { m_valid = valid; }
bool CKtDetectCircleResult::IsValidResult() { return m_valid; }
