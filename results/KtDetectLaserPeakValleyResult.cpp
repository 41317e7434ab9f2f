/*
 * Turns the payload of one laser line into four lists: peaks and valleys, each as 3D records and
 * as left/right image records. SetResultData has the library reader build a temporary list,
 * ConvertPoints copies its fixed-size records into the vectors, and the getters hand out pointers
 * into those vectors. The image and time stamp come in separately through SetSurface and
 * SetTimeStamp, before or after the payload, since decoding leaves both alone. ClearResource drops
 * all of it before the element is used again.
 */
#include "results/KtDetectLaserPeakValleyResult.h"

#include <cstring>

#include "KtResultCodes.h"
#include "results/KtMatrixUtils.h"
#include "results/KtReplaceReference.h"
#include "results/objPeakAndValley.h"

namespace
{
// Offsets within a 104-byte point record.
const unsigned int kIndexOffset = 0;
// Coordinates are doubles, so x and y lie 8 bytes apart. Bytes 24 to 31 and 48 to 55, between the
// groups, are not read, nor is anything from byte 80 on.
const unsigned int kLeftXOffset = 8;
const unsigned int kLeftYOffset = 16;
const unsigned int kRightXOffset = 32;
const unsigned int kRightYOffset = 40;
const unsigned int kPointXOffset = 56;
const unsigned int kPointYOffset = 64;
const unsigned int kPointZOffset = 72;

template <typename T>
T FieldAt(const KtPeakValleyPointRecord& record, unsigned int offset)
{
    // Copying the bytes keeps the read valid whatever the alignment of the record, which a cast to
    // T* would not.
    T value;
    memcpy(&value, record.record + offset, sizeof(T));
    return value;
}

int ImageCoordinate(const KtPeakValleyPointRecord& record, unsigned int offset)
{
    return KtMatrixUtils::TruncToInt(FieldAt<double>(record, offset));
}

void ConvertPoints(const KtPeakValleyPointRecord* records, int count, std::vector<SKtNL3DPosition>& points3D,
                   std::vector<SKtNL2DPosition>& points2D)
{
    // The count must not be negative: the cast would turn -1 into a huge size. SetResultData calls
    // this only for counts of at least 1.
    points3D.resize(static_cast<size_t>(count));
    points2D.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const KtPeakValleyPointRecord& record = records[i];
        const unsigned int index = FieldAt<unsigned int>(record, kIndexOffset);
        points3D[i].index = index;
        points3D[i].point.x = FieldAt<double>(record, kPointXOffset);
        points3D[i].point.y = FieldAt<double>(record, kPointYOffset);
        points3D[i].point.z = FieldAt<double>(record, kPointZOffset);
        // The 2D and 3D lists have the same length and order, and entry i of both carries the same
        // index from the record, so callers can pair them.
        points2D[i].index = index;
        points2D[i].left.x = ImageCoordinate(record, kLeftXOffset);
        points2D[i].left.y = ImageCoordinate(record, kLeftYOffset);
        points2D[i].right.x = ImageCoordinate(record, kRightXOffset);
        points2D[i].right.y = ImageCoordinate(record, kRightYOffset);
    }
}

template <typename T>
T* FirstOf(std::vector<T>& points, int& count)
{
    // The count is written in both cases, so an empty list gives null with 0. The pointer holds
    // until the next SetResultData or ClearResource.
    count = static_cast<int>(points.size());
    return points.empty() ? nullptr : points.data();
}
}

CKtDetectLaserPeakValleyResult::CKtDetectLaserPeakValleyResult() : m_surface(nullptr), m_timeStamp(0), m_valid(true) {}

CKtDetectLaserPeakValleyResult::~CKtDetectLaserPeakValleyResult()
{
    KtSafeRelease(&m_surface);
}

int CKtDetectLaserPeakValleyResult::SetResultData(unsigned char* data, unsigned int length)
{
    if (!data || length == 0)
        return KT_E_RESULT_DATA_UNREADABLE;
    // The surface and time stamp set for this frame stay.
    _ClearPoints();
    KtPeakValleyPoint* list = nullptr;
    // The reader takes a signed length; larger payloads are cut to what it can address.
    const int readable = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(length);
    // From here on a failure leaves the four lists empty, because the old points are already gone;
    // a null or zero-length payload, refused above, leaves them untouched.
    if (ObjDetectPeakAndValley_MemBlockToObjInfoList(readable, reinterpret_cast<char*>(data), &list) != 0)
        return KT_E_RESULT_DATA_SHORT;
    if (!list)
        return KT_E_RESULT_DATA_MISSING;
    if (list->peakCount > 0)
        ConvertPoints(list->peaks, list->peakCount, m_peaks3D, m_peaks2D);
    if (list->valleyCount >= 1)
        ConvertPoints(list->valleys, list->valleyCount, m_valleys3D, m_valleys2D);
    // The list belongs to the reader's library and goes back through its own release call, which
    // must come after both conversions since they read from it.
    ObjDetectPeakAndValley_DetectedObjInfoList_Release(&list);
    return KT_OK;
}

void CKtDetectLaserPeakValleyResult::_ClearPoints()
{
    m_peaks2D.clear();
    m_peaks3D.clear();
    m_valleys2D.clear();
    m_valleys3D.clear();
}

void CKtDetectLaserPeakValleyResult::ClearResource()
{
    _ClearPoints();
    // A recycled result must not show the surface or time of the frame before.
    KtSafeRelease(&m_surface);
    m_timeStamp = 0;
}

bool CKtDetectLaserPeakValleyResult::GetSurface(IKtSurface** surface, IKtSurface**)
{
    if (surface)
    {
        *surface = m_surface;
        // The caller gets a reference of its own and has to release it. The return value tells
        // whether an image is held, even when no output pointer was given.
        KtSafeAddRef(*surface);
    }
    return m_surface != nullptr;
}

unsigned long long CKtDetectLaserPeakValleyResult::GetTimeStamp() { return m_timeStamp; }
unsigned long long CKtDetectLaserPeakValleyResult::GetFrameIndex() { return 0; }

void CKtDetectLaserPeakValleyResult::GetDesc(char* text)
{
    if (text)
        _ktstrcpy(text, 256, "Laser");
}

SKtNL3DPosition* CKtDetectLaserPeakValleyResult::Get3DPeakResult(int& count) { return FirstOf(m_peaks3D, count); }
SKtNL3DPosition* CKtDetectLaserPeakValleyResult::Get3DValleyResult(int& count) { return FirstOf(m_valleys3D, count); }
SKtNL2DPosition* CKtDetectLaserPeakValleyResult::Get2DPeakResult(int& count) { return FirstOf(m_peaks2D, count); }
SKtNL2DPosition* CKtDetectLaserPeakValleyResult::Get2DValleyResult(int& count) { return FirstOf(m_valleys2D, count); }

void CKtDetectLaserPeakValleyResult::SetSurface(IKtSurface* surface)
{
    KtReplaceReference(m_surface, surface);
}

void CKtDetectLaserPeakValleyResult::SetTimeStamp(unsigned int timeStamp) { m_timeStamp = timeStamp; }
void CKtDetectLaserPeakValleyResult::ValidResult(bool valid) { m_valid = valid; }
bool CKtDetectLaserPeakValleyResult::IsValidResult() { return m_valid; }
