/*
 * Turns a fixed-size record and the image bytes behind it into one object's position and length,
 * with the shared decoder filling a local copy of the record from which the values are then picked
 * by byte offset.
 */
#include "results/KtDetectAsparagusResult.h"

#include "results/KtFixedRecordImage.h"
#include "results/KtMatrixUtils.h"

namespace
{
// The two coordinates differ on the wire: y is a double and loses its fraction, while x is already
// an integer and is taken as it is.
const unsigned int kPosYOffset = 0;   // double, truncated
const unsigned int kLengthOffset = 8; // double
const unsigned int kPosXOffset = 16;  // signed 32-bit
}

CKtDetectAsparagusResult::CKtDetectAsparagusResult()
    : CKtSingleImageResult("Asparagus"), m_objectPosX(0), m_objectPosY(0), m_objectLength(0.0)
{
}

CKtDetectAsparagusResult::~CKtDetectAsparagusResult() {}

int CKtDetectAsparagusResult::SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool)
{
    unsigned char record[KtFixedRecordImage::kRecordBytes];
    const int result = KtFixedRecordImage::Decode(data, length, pool, record, &m_surface);
    // Leaves before any member value is assigned, so after a failure the position and length are
    // still those of the previous fill.
    if (result != KT_OK)
        return result;
    m_objectPosY = KtMatrixUtils::TruncToInt(KtFixedRecordImage::FieldAt<double>(record, kPosYOffset));
    m_objectLength = KtFixedRecordImage::FieldAt<double>(record, kLengthOffset);
    m_objectPosX = KtFixedRecordImage::FieldAt<int>(record, kPosXOffset);
    return KT_OK;
}

void CKtDetectAsparagusResult::ClearResource()
{
    KtSafeRelease(&m_surface);
}

void CKtDetectAsparagusResult::GetObjectPos(int& x, int& y)
{
    x = m_objectPosX;
    y = m_objectPosY;
}

double CKtDetectAsparagusResult::GetObjectLength() { return m_objectLength; }
