// The facade's detection and stream operations: the state check, then the stream engine.
#include "KtResultCodes.h"
#include "device/KtSelfReference.h"
#include "device/KtTavixDeviceFacade.h"

bool CKtTavixDevice::IsAutoDetecting()
{
    return m_state.IsStreaming();
}

int CKtTavixDevice::PreAutoDetect()
{
    return 0;
}

int CKtTavixDevice::GetAutoDetectBlock(IKtLaserEyeResultBlock** out, unsigned int timeout)
{
    (void)timeout;
    // Cleared so that the caller does not go on with an old pointer after the error.
    if (out)
        *out = nullptr;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::Detect(unsigned char* data, int length, IKtDetectResult** out)
{
    if (const int refused = _CheckCommand(false))
        return refused;
    return m_stream->Detect(data, length, out, m_deviceInfo.resolution);
}

int CKtTavixDevice::DetectLaser(IKtLaserEyeResultBlock** out)
{
    if (const int refused = _CheckCommand(false))
        return refused;
    return m_stream->DetectLaser(out);
}

int CKtTavixDevice::SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length)
{
    return m_stream->SwitchDetectType(type, data, length);
}

int CKtTavixDevice::StartDetect(unsigned int unused)
{
    (void)unused;
    if (const int refused = _CheckCommand(true))
        return refused;
    return m_stream->StartDetect();
}

int CKtTavixDevice::StopDetect()
{
    return m_stream->StopDetect();
}

int CKtTavixDevice::BeginGetAutoDetect(IKtEyeDeviceDataCallBack* callBack, IKtSignal** signal)
{
    (void)signal;
    m_stream->BeginGetAutoDetect(callBack);
    return StartDetect(0);
}

int CKtTavixDevice::EndGetAutoDetect()
{
    return m_stream->EndGetAutoDetect();
}

int CKtTavixDevice::GetAutoDetectResult(IKtDetectResult** out, unsigned int timeout)
{
    if (!out)
        return KT_E_DATA_MISSING;
    // Held while this thread is inside: a host may close and release the device meanwhile.
    CKtSelfReference alive(this);
    return m_stream->GetAutoDetectResult(out, timeout);
}

void CKtTavixDevice::GetRebarResult(SKtRebarResult& out)
{
    m_stream->GetRebarResult(out);
}

int CKtTavixDevice::OnReturnDetectResult(SKtProcFunParam* param)
{
    return m_stream->OnOneShotResult(param);
}

int CKtTavixDevice::OnCmdRecvAutoDetectResult(SKtProcFunParam* param)
{
    return m_stream->OnStreamResult(param);
}

int CKtTavixDevice::OnCmdReturnResultCount(SKtProcFunParam* param)
{
    return m_stream->OnRebarResult(param);
}

int CKtTavixDevice::OnCmdObjectCome(SKtProcFunParam* param)
{
    return m_stream->OnObjectReport(param, eDeviceDataObjectCome, eDeviceObjectArrived);
}

int CKtTavixDevice::OnCmdObjectLeave(SKtProcFunParam* param)
{
    return m_stream->OnObjectReport(param, eDeviceDataObjectLeave, eDeviceObjectLeft);
}
