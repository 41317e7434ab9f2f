/*
 * Reads one fixed-size record of measurements, an area value, three sizes and a box, plus an image
 * from the bytes behind it. SetResultData decodes at once and the getters return the stored
 * copies.
 */
#include "results/KtDetectRedDatesResult.h"

#include "results/KtFixedRecordImage.h"

namespace
{
const unsigned int kAcreageOffset = 0;
// The sizes lie at 16, 24 and 32 and end at 40, where the box starts. Bytes 8 to 15 are not read.
const unsigned int kSizeOffset = 16; // three doubles
const unsigned int kBoxOffset = 40;
}

CKtDetectRedDatesResult::CKtDetectRedDatesResult()
    : CKtSingleImageResult("RedDates"), m_acreage(0.0), m_dateSize(), m_objBox()
{
}

CKtDetectRedDatesResult::~CKtDetectRedDatesResult() {}

int CKtDetectRedDatesResult::SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool)
{
    // The record goes to a local buffer first, so a refused payload leaves the earlier values in
    // place.
    unsigned char record[KtFixedRecordImage::kRecordBytes];
    const int result = KtFixedRecordImage::Decode(data, length, pool, record, &m_surface);
    if (result != KT_OK)
        return result;
    m_acreage = KtFixedRecordImage::FieldAt<double>(record, kAcreageOffset);
    for (unsigned int i = 0; i < 3; ++i)
        m_dateSize[i] = KtFixedRecordImage::FieldAt<double>(record, kSizeOffset + 8 * i);
    m_objBox = KtFixedRecordImage::FieldAt<SKtNLROIRect>(record, kBoxOffset);
    return KT_OK;
}

void CKtDetectRedDatesResult::ClearResource()
{
    KtSafeRelease(&m_surface);
}

double CKtDetectRedDatesResult::GetRedDatesAcreage() { return m_acreage; }

void CKtDetectRedDatesResult::GetRedDateSize(double& size1, double& size2, double& size3)
{
    size1 = m_dateSize[0];
    size2 = m_dateSize[1];
    size3 = m_dateSize[2];
}

void CKtDetectRedDatesResult::GetRedDateObjBox(SKtNLROIRect& box) { box = m_objBox; }
