/*
 * Keeps one laser frame's payload and turns it into points and images on demand. Set and changed
 * processing parameters only mark the output stale; the header's Decode and Project templates
 * later run _Decode, which passes the located points to their callback. That callback can give its
 * reader to DecodeImages, filling the surfaces GetSurfaces hands out.
 */
#include "results/KtLaserFrameData.h"

#include <cstring>

#include "KtResultCodes.h"
#include "results/KtLaserPointDecoder.h"
#include "results/KtReplaceReference.h"
#include "results/KtResultDataHeader.h"
#include "results/KtResultImages.h"
#include "results/KtScopedMemoryLock.h"

namespace
{
const unsigned int kNoLayout = 0xFFFFFFFF;
}

CKtLaserFrameData::CKtLaserFrameData()
    : m_dataBlock(nullptr), m_surfacePool(nullptr), m_leftSurface(nullptr), m_rightSurface(nullptr), m_frame(),
      m_lastType(kNoLayout), m_dirty(true), m_projected(true)
{
}

CKtLaserFrameData::~CKtLaserFrameData()
{
    Clear();
}

void CKtLaserFrameData::Set(IKtTavixResultDataMemBlock* data, IKtSurfacePool* pool,
                            const IKtDetectFactory::SKtCreateDetectResultParam& frame)
{
    KtReplaceReference(m_surfacePool, pool);
    KtReplaceReference(m_dataBlock, data);
    m_frame = frame;
    m_dirty = true;
}

void CKtLaserFrameData::Clear()
{
    KtSafeRelease(&m_leftSurface);
    KtSafeRelease(&m_rightSurface);
    KtSafeRelease(&m_surfacePool);
    KtSafeRelease(&m_dataBlock);
    memset(&m_frame, 0, sizeof(m_frame));
    m_param.Reset();
    m_dirty = true;
}

void CKtLaserFrameData::SetProcessing(const SKtLaserResultAfterProcParam& param)
{
    // Setting equal parameters again leaves the current output valid, so no repeat decode follows.
    if (!(param == m_param))
    {
        m_param = param;
        m_dirty = true;
    }
}

int CKtLaserFrameData::_Decode(int shortBodyError, int (*decode)(void* context, const SKtLaserBody& body),
                               void* context)
{
    CKtScopedMemoryLock<IKtTavixResultDataMemBlock> lock(m_dataBlock);
    if (!lock.IsLocked() || lock.Size() <= 3)
        return KT_E_RESULT_DATA_UNREADABLE;
    CKtByteReader reader(lock.Data(), lock.Size());
    SKtLaserBody body = {nullptr, 0, &reader};
    if (!KtResultDataHeader::Skip(reader))
        return shortBodyError;
    // The sign test comes before the cast, which would turn -1 into a huge length. The 64-bit
    // product cannot wrap: 100 points need 3200 bytes, and 2147483647 need 68719476704.
    if (!reader.Read(body.count) || body.count < 0 ||
        !reader.View(static_cast<uint64_t>(body.count) * KtLaserPointDecoder::kWirePointBytes, body.points))
        return shortBodyError;
    // Runs while the lock is held; body.points and body.reader must not be kept after the callback
    // returns.
    return decode(context, body);
}

void CKtLaserFrameData::DecodeImages(CKtByteReader& reader)
{
    KtResultImages::DecodePair(reader, m_surfacePool, m_frame.leftROI, m_frame.rightROI, &m_leftSurface,
                               &m_rightSurface);
}

bool CKtLaserFrameData::GetSurfaces(IKtSurface** left, IKtSurface** right) const
{
    if (left)
    {
        *left = m_leftSurface;
        KtSafeAddRef(*left);
    }
    if (right)
    {
        *right = m_rightSurface;
        KtSafeAddRef(*right);
    }
    // A right image alone still gives false, though *right is then set and its reference must be
    // released.
    return m_leftSurface != nullptr;
}
