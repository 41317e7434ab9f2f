// Image capture and transfer. Not available on this build of the device yet: the
// operations report KT_E_NOT_SUPPORTED and the image packets are accepted and dropped.
#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"

int CKtTavixDevice::GetImage(IKtSurface** left, IKtSurface** right, unsigned int timeout)
{
    (void)left;
    (void)right;
    (void)timeout;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::StartCapture()
{
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::GetCaptureImage(IKtSurface** left, IKtSurface** right, unsigned int timeout)
{
    (void)left;
    (void)right;
    (void)timeout;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::StopCapture()
{
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::OnCmdRecvImageResult(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdTransImage(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}
