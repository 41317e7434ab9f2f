/*
 * Turns one block of detected circles into parallel 3D and 2D records, projecting the points into
 * both images while it reads. Filling runs in a fixed order: clear, keep the matrix, parse objects
 * with their circles and points, link the arrays, then decode the images from what the reader has
 * left. Circles and points of all objects lie in shared flat vectors, and the records hold raw
 * pointers into them. Those pointers therefore last only until the next fill or clear.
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
// Fewest bytes an object (type, two rectangles, circle count) takes on the wire, and the
// bytes of one point pair.
const unsigned int kObjectBytes = 4 + 16 + 16 + 4;
const unsigned int kPointPairBytes = 12 + 12;

// Gives null for an empty run, so a record without circles or points never carries a pointer to a
// neighbour's data or one past the end.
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
    // Must come before the matrix is copied, because clearing zeroes it; with a null qMatrix the
    // projection then runs on zeros, not on the previous fill's matrix.
    ClearResource();
    if (qMatrix)
        memcpy(m_qMatrix, qMatrix, sizeof(m_qMatrix));
    CKtByteReader reader(data, length);
    KtResultDataHeader::SkipOrEnd(reader);
    _ParseDetectParam(reader);
    // Has to wait until parsing is over: push_back may move a vector's storage, which would leave
    // earlier pointers dangling.
    _LinkArrays();
    if (reader.Remaining() > 0)
        KtResultImages::DecodePair(reader, pool, leftROI, rightROI, &m_leftSurface, &m_rightSurface);
    // Set last because ClearResource above zeroed both time values.
    m_timeStamp = timeStamp;
    m_frameIndex = frameIndex;
    return KT_OK;
}

void CKtDetectCircleResult::_ParseDetectParam(CKtByteReader& reader)
{
    int objectCount = 0;
    KtDataParseUtils::ReadOrZero(reader, objectCount);
    // Room for every object that could start in the bytes present; only whole ones stay.
    const size_t room = KtDataParseUtils::WholeCount(reader, objectCount, kObjectBytes);
    m_objects3D.resize(room, SKtNL3DCircleObjectResult());
    m_objects2D.resize(room, SKtNL2DCircleObjectResult());
    // Counts finished objects and doubles as the index of the next one. If 5 have room and the
    // fourth (index 3) is cut, whole stays 3 and the resizes below drop the half-read record with
    // the unused ones.
    size_t whole = 0;
    while (whole < room && _ReadObject(reader, whole))
        ++whole;
    m_objects3D.resize(whole);
    m_objects2D.resize(whole);
    // After a cut the reader is moved to the end, so SetResultData does not take the rest of a
    // broken object for image data.
    KtDataParseUtils::EndIfCut(reader, objectCount, whole);
}

bool CKtDetectCircleResult::_ReadObject(CKtByteReader& reader, size_t index)
{
    SKtNL3DCircleObjectResult& object3D = m_objects3D[index];
    int circleCount = 0;
    if (!reader.Read(object3D.circleType) || !reader.Read(object3D.leftROI) || !reader.Read(object3D.rightROI) ||
        !reader.Read(circleCount))
        return false;
    // A negative count is taken as no circles. The cleaned value is what gets stored below, since
    // _LinkArrays casts it to size_t and a negative number would become a huge one.
    const size_t circles = circleCount > 0 ? static_cast<size_t>(circleCount) : 0;
    // A cut circle takes its whole object with it: back to what the objects before it made.
    const size_t circlesBefore = m_circles3D.size();
    // One size serves all four point vectors, which grow together by one entry per point pair.
    const size_t pointsBefore = m_points.size();
    for (size_t j = 0; j < circles; ++j)
    {
        if (!_ReadCircle(reader))
        {
            // _ReadCircle adds nothing when it fails, so this removes the object's earlier
            // circles. With 2 circles of 5 points read and the third cut, 2 circles and 10 points
            // go, and the next object's offsets would otherwise be wrong.
            m_circles3D.resize(circlesBefore);
            m_circles2D.resize(circlesBefore);
            m_points.resize(pointsBefore);
            m_auxPoints.resize(pointsBefore);
            m_leftPoints.resize(pointsBefore);
            m_rightPoints.resize(pointsBefore);
            return false;
        }
    }
    object3D.circleCount = static_cast<int>(circles);
    // The 2D record is filled only once every circle has been read; its circles pointer is set
    // later by _LinkArrays.
    SKtNL2DCircleObjectResult& object2D = m_objects2D[index];
    object2D.circleType = object3D.circleType;
    object2D.leftROI = object3D.leftROI;
    object2D.rightROI = object3D.rightROI;
    object2D.circleCount = object3D.circleCount;
    return true;
}

// Builds both circle records in locals and appends them at the end. Every check that can fail
// comes before the first push_back, which is why a false return leaves the vectors as they were.
bool CKtDetectCircleResult::_ReadCircle(CKtByteReader& reader)
{
    SKtNL3DCircleResult circle3D = SKtNL3DCircleResult();
    SKtNL2DCircleResult circle2D = SKtNL2DCircleResult();
    unsigned int pointCount = 0;
    // HasRecords tests the whole point run at once: 3 pairs need 72 bytes. The reads in the loop
    // below rely on it and are not checked one by one.
    if (!reader.Read(circle3D.scalar) || !reader.Read(circle3D.point) || !reader.Read(circle3D.auxPoint1) ||
        !reader.Read(circle3D.auxPoint2) || !reader.Read(pointCount) || !reader.HasRecords(pointCount, kPointPairBytes))
        return false;
    circle2D.scalar = circle3D.scalar;
    KtMatrixUtils::Calc2DFrom3D(m_qMatrix, circle3D.point, circle2D.leftPoint, circle2D.rightPoint, 0);
    circle3D.pointCount = circle2D.pointCount = pointCount;
    for (unsigned int k = 0; k < pointCount; ++k)
    {
        SKtNL3DPointF point = SKtNL3DPointF();
        SKtNL3DPointF auxPoint = SKtNL3DPointF();
        reader.Read(point);
        reader.Read(auxPoint);
        SKtNL2DPoint left = {0, 0};
        SKtNL2DPoint right = {0, 0};
        KtMatrixUtils::Calc2DFrom3D(m_qMatrix, point, left, right, 0);
        m_points.push_back(point);
        m_auxPoints.push_back(auxPoint);
        m_leftPoints.push_back(left);
        m_rightPoints.push_back(right);
    }
    m_circles3D.push_back(circle3D);
    m_circles2D.push_back(circle2D);
    return true;
}

// Hands out the flat vectors in the order they were filled, using two running offsets. Objects
// with 2, 0 and 1 circles get offset 0, null and offset 2; the point offset runs on across circles
// and objects alike.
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

// Clearing the vectors keeps their capacity for the next fill, but the records handed out earlier
// are no longer valid. The validity flag returns to true.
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
    // The caller gets a reference of its own and must release it; the result keeps the one it
    // holds.
    KtSafeAddRef(*left);
    if (right)
    {
        *right = m_rightSurface;
        KtSafeAddRef(*right);
    }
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

// Replaces the whole 64-bit stamp, so the upper half becomes zero.
void CKtDetectCircleResult::SetTimeStamp(unsigned int timeStamp) { m_timeStamp = timeStamp; }
void CKtDetectCircleResult::ValidResult(bool valid) { m_valid = valid; }
bool CKtDetectCircleResult::IsValidResult() { return m_valid; }
