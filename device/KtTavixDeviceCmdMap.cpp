// The reply-handler map and the contract its handlers keep.
#include <cstdio>
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"

// Every packet the device handles, by (group, item, action), in insertion order.
const CKtTavixDevice::SKtCmdMapRow CKtTavixDevice::c_cmdMapRows[] = {
    {1, 12, 4, &CKtTavixDevice::OnCmdGetSysStatus},
    {1, 124, 4, &CKtTavixDevice::OnCmdGetNetWorkInfo},
    {1, 1, 4, &CKtTavixDevice::OnInitSystem},
    {1, 10, 4, &CKtTavixDevice::OnCmdRecvImageResult},
    {1, 11, 4, &CKtTavixDevice::OnCmdIsEnableDebugMode},
    {1, 129, 4, &CKtTavixDevice::OnCmdRecvKey},
    {4, 17, 4, &CKtTavixDevice::OnCmdIsEnableEdgeMode},
    {4, 15, 4, &CKtTavixDevice::OnCmdIsEnableDenoise},
    {4, 18, 4, &CKtTavixDevice::OnGetExpose},
    {4, 13, 4, &CKtTavixDevice::OnGetWhiteBalance},
    {2, 7, 4, &CKtTavixDevice::OnGetDetectROI},
    {2, 6, 4, &CKtTavixDevice::OnGetQMatrix},
    {5, 3, 4, &CKtTavixDevice::OnReturnDetectResult},
    {5, 6, 4, &CKtTavixDevice::OnCmdRecvAutoDetectResult},
    {5, 7, 4, &CKtTavixDevice::OnCmdReturnResultCount},
    {125, 125, 4, &CKtTavixDevice::OnCmdRecvSelfCheckResult},
    {2, 2, 4, &CKtTavixDevice::OnCmdGetDetectThres},
    {6, 2, 4, &CKtTavixDevice::OnCmdTransImage},
    {8, 10, 4, &CKtTavixDevice::OnCmdRecvImageResult},
    {8, 3, 4, &CKtTavixDevice::OnCmdRecvQMatrixData},
    {7, 11, 4, &CKtTavixDevice::OnCmdRecvVersion},
    {7, 18, 2, &CKtTavixDevice::OnCmdIsEnableEyeROI},
    {7, 20, 2, &CKtTavixDevice::OnCmdGetEyeThresType},
    {7, 22, 2, &CKtTavixDevice::OnCmdGetEyeThresValue},
    {7, 1, 4, &CKtTavixDevice::OnCmdGetThirdServerIP},
    {7, 10, 4, &CKtTavixDevice::OnCmdGetThirdServerPort},
    {7, 3, 4, &CKtTavixDevice::OnCmdGetThirdTriansImgStatus},
    {7, 5, 4, &CKtTavixDevice::OnCmdGetWifiInfo},
    {7, 31, 4, &CKtTavixDevice::OnCmdReadPrivateData},
    {7, 32, 4, &CKtTavixDevice::OnCmdGetSecondNetWorkAdapter},
    {2, 5, 4, &CKtTavixDevice::OnCmdGetLaserThres},
    {6, 22, 4, &CKtTavixDevice::OnCmdGetEnhancedDetection},
    {6, 23, 4, &CKtTavixDevice::OnCmdGetLowLevelLaserStatus},
    {3, 14, 4, &CKtTavixDevice::OnCmdGetGap},
    {6, 1, 4, &CKtTavixDevice::OnCmdGetDetectParam},
    {6, 24, 4, &CKtTavixDevice::OnCmdGetCircleOutputDetectParam},
    {6, 25, 4, &CKtTavixDevice::OnCmdGetCircleThirdDetectParam},
    {6, 32, 4, &CKtTavixDevice::OnCmdGetRobotCalibParam},
    {6, 37, 4, &CKtTavixDevice::OnCmdGetTriggerMode},
    {6, 38, 4, &CKtTavixDevice::OnCmdGetAlgoInfo},
    {6, 39, 4, &CKtTavixDevice::OnCmdGetAlgoData},
    {7, 33, 4, &CKtTavixDevice::OnCmdGetDetectGangueParam},
    {6, 11, 4, &CKtTavixDevice::OnCmdIsCalibration},
    {6, 34, 4, &CKtTavixDevice::OnCmdGetPointInterval},
    {6, 17, 4, &CKtTavixDevice::OnCmdGetFrameRate},
    {5, 18, 4, &CKtTavixDevice::OnCmdObjectCome},
    {5, 19, 4, &CKtTavixDevice::OnCmdObjectLeave},
    {3, 15, 4, &CKtTavixDevice::OnCmdGetCameraGain},
    {6, 35, 4, &CKtTavixDevice::OnCmdIsEnableBaseHeight},
    {6, 48, 4, &CKtTavixDevice::OnCmdGetFlashData},
    {6, 50, 4, &CKtTavixDevice::OnCmdGetKeyData},
    {6, 52, 4, &CKtTavixDevice::OnCmdGetKernelData},
    {3, 16, 4, &CKtTavixDevice::OnCmdGetFixDistance},
};

void CKtTavixDevice::_MakeCmdKey(unsigned int group, unsigned int item, unsigned int action, SKtCmdKey& key)
{
    _ktsprintf(key.text, sizeof(key.text), "cmd:%d-item:%d-action:%d", static_cast<int>(group), static_cast<int>(item),
               static_cast<int>(action));
}

void CKtTavixDevice::InitCmdMap()
{
    for (const SKtCmdMapRow& row : c_cmdMapRows)
    {
        SKtCmdKey key;
        _MakeCmdKey(row.group, row.item, row.action, key);
        m_cmdMap.emplace(key.text, row.handler);
    }
}

int CKtTavixDevice::_CheckReply(const SKtProcFunParam* param, EKtReplyLengthRule rule, unsigned int length)
{
    if (!param)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Invalid ParseData");
        return KT_E_REPLY_MISSING;
    }
    bool accepted = false;
    if (param->length >= 0 && (param->data || param->length == 0))
    {
        const unsigned int present = static_cast<unsigned int>(param->length);
        switch (rule)
        {
        case eReplyExact: accepted = present == length; break;
        case eReplyNonEmpty: accepted = present > 0; break;
        case eReplyAtLeast: accepted = present >= length; break;
        case eReplyMultipleOf: accepted = length != 0 && present % length == 0; break;
        }
    }
    if (!accepted)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "ParseData Length Error");
        return KT_E_REPLY_LENGTH;
    }
    return 0;
}

void CKtTavixDevice::_WriteNotifyData(unsigned int offset, const void* data, unsigned int length)
{
    if (offset > sizeof(m_notifyData.data) || length > sizeof(m_notifyData.data) - offset)
        return;
    std::lock_guard<std::mutex> lock(m_notifyDataLock);
    memcpy(m_notifyData.data + offset, data, length);
}

int CKtTavixDevice::_StoreReply(const SKtProcFunParam* param, EKtReplyLengthRule rule, unsigned int length,
                                EKtReplyStore store)
{
    const int result = _CheckReply(param, rule, length);
    if (result != 0)
        return result;
    switch (store)
    {
    case eStoreBytes:
        _WriteNotifyData(0, param->data, length);
        break;
    case eStoreWordFlag:
    {
        uint32_t word = 0;
        memcpy(&word, param->data, sizeof(word));
        const unsigned char flag = word != 0 ? 1 : 0;
        _WriteNotifyData(0, &flag, 1);
        break;
    }
    case eStoreByteFlag:
    {
        const unsigned char flag = param->data[0] != 0 ? 1 : 0;
        _WriteNotifyData(0, &flag, 1);
        break;
    }
    }
    return 0;
}

int CKtTavixDevice::OnInitSystem(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdRecvKey(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdRecvSelfCheckResult(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}
