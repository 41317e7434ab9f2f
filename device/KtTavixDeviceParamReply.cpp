// Reply handlers of the parameter family: the length each accepts and how it is stored
// in the reply record.
#include "device/KtTavixDeviceFacade.h"

// Accepts or rejects the sensor's answers to parameter requests and keeps them for the getters.
// Nearly all the handlers pass a fixed length and a storage form to _StoreReply; the lengths have
// to agree with what the getters read, such as two words at offsets 0 and 4 for a reply of 8
// bytes. The last two take replies of varying length and pass them on to the device callback.
int CKtTavixDevice::OnGetExpose(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 8, eStoreBytes);
}

int CKtTavixDevice::OnGetWhiteBalance(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreByteFlag);
}

// The flag getters look only at data[0], so the storage form matters here as much as the length.
int CKtTavixDevice::OnCmdIsEnableDebugMode(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreWordFlag);
}

int CKtTavixDevice::OnCmdIsEnableEdgeMode(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreWordFlag);
}

int CKtTavixDevice::OnCmdIsEnableDenoise(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreWordFlag);
}

// Eight bytes are the two threshold words that GetDetectThres reads.
int CKtTavixDevice::OnCmdGetDetectThres(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 8, eStoreBytes);
}

int CKtTavixDevice::OnCmdIsEnableEyeROI(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreWordFlag);
}

int CKtTavixDevice::OnCmdGetEyeThresType(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetEyeThresValue(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetLaserThres(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetEnhancedDetection(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreWordFlag);
}

int CKtTavixDevice::OnCmdGetLowLevelLaserStatus(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreWordFlag);
}

int CKtTavixDevice::OnCmdGetGap(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetTriggerMode(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetFrameRate(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetCameraGain(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

// 16 doubles are 128 bytes, the amount that GetRobotCalibParam copies out.
int CKtTavixDevice::OnCmdGetRobotCalibParam(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 16 * sizeof(double), eStoreBytes);
}

int CKtTavixDevice::OnCmdGetCircleOutputDetectParam(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 12, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetDetectGangueParam(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 24, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetPointInterval(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreBytes);
}

int CKtTavixDevice::OnCmdIsCalibration(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreWordFlag);
}

int CKtTavixDevice::OnCmdIsEnableBaseHeight(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 4, eStoreWordFlag);
}

int CKtTavixDevice::OnCmdGetDetectParam(SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyNonEmpty, 0);
    if (result != 0)
        return result;
    if (param->length == 8)
        m_session.WriteReply(0, param->data, 8);
    IKtTavixDeviceCallBack* callBack = m_callBack;
    if (callBack)
        callBack->OnDeviceData(eDeviceDataDetectParam, param->data, static_cast<unsigned int>(param->length));
    return 0;
}

int CKtTavixDevice::OnCmdGetCircleThirdDetectParam(SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyNonEmpty, 0);
    if (result != 0)
        return result;
    IKtTavixDeviceCallBack* callBack = m_callBack;
    if (callBack)
        callBack->OnDeviceData(eDeviceDataCircleThirdDetectParam, param->data,
                               static_cast<unsigned int>(param->length));
    return 0;
}
