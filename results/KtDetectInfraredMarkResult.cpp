/*
 * Reads a list of fixed-size mark records, sorts them by three of their doubles so that their
 * order does not depend on the order sent, and then decodes two images. The images are held until
 * cleared but not handed out, as GetSurface reports none. Several interface methods are
 * deliberately empty or return a constant here.
 */
#include "results/KtDetectInfraredMarkResult.h"

#include <algorithm>
#include <cmath>

#include "KtResultCodes.h"
#include "results/KtDataParseUtils.h"
#include "results/KtResultDataHeader.h"
#include "results/KtResultImages.h"
#include "results/KtResultVectors.h"

namespace
{
// The count word holds five times the number of marks.
const int kCountFactor = 5;

// The records are filled directly from the block's bytes, and this size also decides how many
// whole records fit.
static_assert(sizeof(SKtCircleMarkPosInfo) == 176, "mark record is 176 bytes");

// -1, 0 or 1 as a orders before, with or after b on one key. A NaN orders after every number
// and with another NaN, so that the order stays a strict weak order for the sort.
int CompareKey(double a, double b)
{
    // Plain comparisons with a NaN are all false, which would make it seem equal to every number
    // and break the ordering std::sort requires. Here (NaN, 3) gives 1, (3, NaN) gives -1 and two
    // NaNs give 0.
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// By the double at byte 24, then at byte 16, then at byte 32.
bool MarkBefore(const SKtCircleMarkPosInfo& a, const SKtCircleMarkPosInfo& b)
{
    int order = CompareKey(a.firstKey, b.firstKey);
    if (order == 0)
        order = CompareKey(a.secondKey, b.secondKey);
    if (order == 0)
        order = CompareKey(a.thirdKey, b.thirdKey);
    // Marks equal in all three keys compare false both ways, and std::sort may leave them in
    // either order.
    return order < 0;
}
}

CKtDetectInfraredMarkResult::CKtDetectInfraredMarkResult()
    : m_timeStamp(0), m_frameIndex(0), m_leftSurface(nullptr), m_rightSurface(nullptr)
{
}

CKtDetectInfraredMarkResult::~CKtDetectInfraredMarkResult()
{
    ClearResource();
}

int CKtDetectInfraredMarkResult::SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool,
                                               const SKtNLROIRect& leftROI, const SKtNLROIRect& rightROI,
                                               unsigned long long timeStamp, unsigned long long frameIndex)
{
    if (!data || length == 0)
        return KT_E_DATA_MISSING;
    CKtByteReader reader(data, length);
    KtResultDataHeader::SkipOrEnd(reader);
    int announced = 0;
    KtDataParseUtils::ReadOrZero(reader, announced);
    // The division drops a remainder: 15 and 17 both announce 3 marks. Records left from an
    // earlier fill are overwritten by the loop below.
    m_marks.resize(KtDataParseUtils::WholeCount(reader, announced / kCountFactor, sizeof(SKtCircleMarkPosInfo)));
    for (SKtCircleMarkPosInfo& mark : m_marks)
        reader.Read(mark);
    // Uses the same divided count as the resize, so a list shorter than announced ends the reader
    // and no images are decoded from its remains.
    KtDataParseUtils::EndIfCut(reader, announced / kCountFactor, m_marks.size());
    std::sort(m_marks.begin(), m_marks.end(), MarkBefore);
    if (reader.Remaining() > 0)
        KtResultImages::DecodePair(reader, pool, leftROI, rightROI, &m_leftSurface, &m_rightSurface);
    m_timeStamp = timeStamp;
    m_frameIndex = frameIndex;
    return KT_OK;
}

void CKtDetectInfraredMarkResult::ClearResource()
{
    KtSafeRelease(&m_leftSurface);
    KtSafeRelease(&m_rightSurface);
    m_marks.clear();
    m_timeStamp = 0;
}

bool CKtDetectInfraredMarkResult::GetSurface(IKtSurface**, IKtSurface**) { return false; }
unsigned long long CKtDetectInfraredMarkResult::GetTimeStamp() { return m_timeStamp; }
unsigned long long CKtDetectInfraredMarkResult::GetFrameIndex() { return m_frameIndex; }
void CKtDetectInfraredMarkResult::GetDesc(char*) {}
SKtCircleMarkPosInfo* CKtDetectInfraredMarkResult::GetMarkPos(int& count) { return KtFirstRecord(m_marks, count); }
void CKtDetectInfraredMarkResult::SaveFile(const char*) {}
void CKtDetectInfraredMarkResult::ValidResult(bool) {}
bool CKtDetectInfraredMarkResult::IsValidResult() { return true; }
