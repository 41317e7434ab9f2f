// The facade's image operations: the state check, then the image store; a capture stream
// is marked and ended by the stream engine.
#include "KtResultCodes.h"
#include "device/KtSelfReference.h"
#include "device/KtTavixDeviceFacade.h"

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

int CKtTavixDevice::GetImage(IKtSurface** left, IKtSurface** right, unsigned int timeout)
{
    ClearSurfaces(left, right);
    if (const int refused = _CheckCommand(true))
        return refused;
    return m_images->RequestImage(static_cast<uint32_t>(m_params->GetTransImageQuality()), left, right, timeout);
}

int CKtTavixDevice::StartCapture()
{
    if (const int refused = _CheckCommand(false))
        return refused;
    if (IsAutoDetecting())
        return 0;
    // An image left from an earlier capture stream must not answer the first wait of this one.
    m_images->Drop();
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
    return m_images->WaitImage(left, right, timeout, [this] { return m_waits.IsShut(); });
}

int CKtTavixDevice::StopCapture()
{
    const int result = _ExecuteCmd(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    m_images->Drop();
    if (result != 0)
        return result;
    m_stream->EndStream();
    return 0;
}
