#include "device/KtImageStore.h"

#include <cstdint>

#include "framework/KtByteReader.h"
#include "protocol/KtPackageParser.h"

CKtImageStore::CKtImageStore(IKtCommandPort& commands, IKtRegionSource& regions, CKtPackageParser* parser,
                             IKtSurfacePool* surfacePool)
    : m_commands(commands), m_regions(regions), m_parser(parser), m_surfacePool(surfacePool), m_event(nullptr),
      m_block(nullptr)
{
    KtSafeAddRef(m_parser);
    KtSafeAddRef(m_surfacePool);
    if (!KtKernel::KtCreateEvent(true, false, &m_event))
        m_event = nullptr;
}

CKtImageStore::~CKtImageStore()
{
    KtSafeRelease(&m_block);
    KtSafeRelease(&m_event);
    KtSafeRelease(&m_surfacePool);
    KtSafeRelease(&m_parser);
}

void CKtImageStore::_Keep(IKtMemBlock* block, bool signal)
{
    KtSafeAddRef(block);
    IKtMemBlock* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        previous = m_block;
        m_block = block;
        if (signal)
            m_event->Set();
    }
    KtSafeRelease(&previous);
}

IKtMemBlock* CKtImageStore::_Take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    IKtMemBlock* block = m_block;
    m_block = nullptr;
    m_event->Reset();
    return block;
}

void CKtImageStore::Drop()
{
    IKtMemBlock* block = _Take();
    KtSafeRelease(&block);
}

int CKtImageStore::RequestImage(uint32_t quality, IKtSurface** left, IKtSurface** right, unsigned int timeout)
{
    // A pair left from an earlier request that timed out is not this request's answer.
    Drop();
    const int result =
        m_commands.Execute(eCmdGetImage, reinterpret_cast<unsigned char*>(&quality), sizeof(quality), timeout);
    if (result != 0)
        return result;
    IKtMemBlock* block = _Take();
    const int decoded = _Decode(block, left, right);
    KtSafeRelease(&block);
    return decoded;
}

int CKtImageStore::_Decode(IKtMemBlock* block, IKtSurface** left, IKtSurface** right)
{
    if (!block || !left || !right)
        return KT_E_DATA_MISSING;
    void* payload = nullptr;
    int payloadLength = 0;
    if (!m_parser->ParseData(block, nullptr, &payload, &payloadLength))
        return KT_E_KEPT_PACKET_UNREADABLE;

    // Both lengths come from the sensor: each image must lie inside the payload.
    CKtByteReader reader(payload, static_cast<size_t>(payloadLength));
    uint32_t leftLength = 0;
    uint32_t rightLength = 0;
    const unsigned char* leftImage = nullptr;
    const unsigned char* rightImage = nullptr;
    if (!reader.Read(leftLength) || !reader.View(leftLength, leftImage) || !reader.Read(rightLength) ||
        !reader.View(rightLength, rightImage))
        return KT_E_KEPT_PACKET_UNREADABLE;

    SKtNLROIRect leftROI;
    SKtNLROIRect rightROI;
    m_regions.GetROIs(leftROI, rightROI);
    SKtNL2DPoint leftOrigin = {leftROI.field1, leftROI.field3};
    SKtNL2DPoint rightOrigin = {rightROI.field1, rightROI.field3};
    // The decoder only reads the bytes; the block stays referenced while it runs.
    IKtSurface* leftSurface = nullptr;
    IKtSurface* rightSurface = nullptr;
    const bool decoded =
        KtImageUtils::CompressData2Surface(const_cast<unsigned char*>(leftImage), leftLength, leftOrigin,
                                           m_surfacePool, &leftSurface) &&
        KtImageUtils::CompressData2Surface(const_cast<unsigned char*>(rightImage), rightLength, rightOrigin,
                                           m_surfacePool, &rightSurface);
    if (!decoded)
    {
        KtSafeRelease(&leftSurface);
        KtSafeRelease(&rightSurface);
        return KT_E_KEPT_PACKET_UNREADABLE;
    }
    *left = leftSurface;
    *right = rightSurface;
    return 0;
}

int CKtImageStore::OnImageResult(const SKtProcFunParam* param)
{
    if (!param)
        return KT_E_REPLY_MISSING;
    _Keep(param->block, false);
    return 0;
}

int CKtImageStore::OnTransImage(const SKtProcFunParam* param)
{
    if (!param)
        return KT_E_REPLY_MISSING;
    _Keep(param->block, true);
    return 0;
}
