// Image capture and transfer: one image pair on request, the capture stream, and the
// decoding of a kept image packet into two surfaces at the detect regions' origins.
#include <cstdint>

#include "KtResultCodes.h"
#include "device/KtSelfReference.h"
#include "device/KtTavixDeviceFacade.h"
#include "framework/KtByteReader.h"
#include "protocol/KtPackageParser.h"

namespace
{
// Clears the caller's surface pointers so that no failure leaves one undefined.
void ClearSurfaces(IKtSurface** left, IKtSurface** right)
{
    if (left)
        *left = nullptr;
    if (right)
        *right = nullptr;
}
}

void CKtTavixDevice::_KeepImageBlock(IKtMemBlock* block, bool signal)
{
    KtSafeAddRef(block);
    IKtMemBlock* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_imageLock);
        previous = m_imageBlock;
        m_imageBlock = block;
        // Set under the lock: a taker that resets the event always finds the block that set it.
        if (signal)
            m_imageEvent->Set();
    }
    KtSafeRelease(&previous);
}

IKtMemBlock* CKtTavixDevice::_TakeImageBlock()
{
    std::lock_guard<std::mutex> lock(m_imageLock);
    IKtMemBlock* block = m_imageBlock;
    m_imageBlock = nullptr;
    m_imageEvent->Reset();
    return block;
}

void CKtTavixDevice::_DropImageBlock()
{
    IKtMemBlock* block = _TakeImageBlock();
    KtSafeRelease(&block);
}

int CKtTavixDevice::GetImage(IKtSurface** left, IKtSurface** right, unsigned int timeout)
{
    ClearSurfaces(left, right);
    if (const int refused = _CheckCommand(true))
        return refused;
    // A pair left from an earlier request that timed out is not this request's answer.
    _DropImageBlock();
    uint32_t quality = static_cast<uint32_t>(GetTransImageQuality());
    const int result = _ExecuteCmd(eCmdGetImage, reinterpret_cast<unsigned char*>(&quality), sizeof(quality), timeout);
    if (result != 0)
        return result;
    IKtMemBlock* block = _TakeImageBlock();
    const int decoded = _QueryImageData(block, left, right);
    KtSafeRelease(&block);
    return decoded;
}

int CKtTavixDevice::StartCapture()
{
    if (const int refused = _CheckCommand(false))
        return refused;
    if (IsAutoDetecting())
        return 0;
    // An image left from an earlier capture stream must not answer the first wait of this one.
    _DropImageBlock();
    // Marked before the start command: its first images may come before the command ends.
    if (!m_stream->BeginCaptureStream())
        return m_state.IsStreaming() ? 0 : KT_E_BROKEN;
    const int result = _ExecuteCmd(eCmdStartCapture, nullptr, 0, g_nTavixWaitForever);
    if (result != 0)
        m_stream->EndStream();
    return result;
}

int CKtTavixDevice::GetCaptureImage(IKtSurface** left, IKtSurface** right, unsigned int timeout)
{
    ClearSurfaces(left, right);
    if (!m_state.IsStreaming())
        return KT_E_NO_CAPTURE_STREAM;
    // Held while this thread is inside: a host may close and release the device meanwhile.
    CKtSelfReference alive(this);
    CKtHostWait wait(m_waits);
    if (!wait.Entered())
        return KT_E_BROKEN;
    int result = KT_E_TIMEOUT;
    if (m_imageEvent->Wait(timeout))
    {
        IKtMemBlock* block = _TakeImageBlock();
        // Close wakes the wait without an image: the connection is gone.
        result = !block && m_waits.IsShut() ? KT_E_BROKEN : _QueryImageData(block, left, right);
        KtSafeRelease(&block);
    }
    return result;
}

int CKtTavixDevice::StopCapture()
{
    const int result = _ExecuteCmd(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    _DropImageBlock();
    if (result != 0)
        return result;
    m_stream->EndStream();
    return 0;
}

int CKtTavixDevice::_QueryImageData(IKtMemBlock* block, IKtSurface** left, IKtSurface** right)
{
    if (!block || !left || !right)
        return KT_E_DATA_MISSING;
    void* payload = nullptr;
    int payloadLength = 0;
    if (!m_packageParser->ParseData(block, nullptr, &payload, &payloadLength))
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
    m_info.GetROIs(leftROI, rightROI);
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

int CKtTavixDevice::OnCmdRecvImageResult(SKtProcFunParam* param)
{
    if (!param)
        return KT_E_REPLY_MISSING;
    _KeepImageBlock(param->block, false);
    return 0;
}

int CKtTavixDevice::OnCmdTransImage(SKtProcFunParam* param)
{
    if (!param)
        return KT_E_REPLY_MISSING;
    _KeepImageBlock(param->block, true);
    return 0;
}
