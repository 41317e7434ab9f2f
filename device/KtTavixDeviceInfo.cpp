// What the device knows of the sensor: version texts, system status, detect regions,
// Q matrix and fixed disparity.
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtTavixDeviceFacade.h"
#include "framework/KtByteReader.h"

namespace
{
constexpr unsigned int kVersionEntryBytes = 100;
constexpr unsigned int kVersionTextBytes = 64;
constexpr unsigned int kROIBytes = sizeof(SKtNLROIRect);
constexpr unsigned int kQMatrixBytes = 16 * sizeof(double);

// Where each entry of the version reply goes: a field and its presence bit, or nowhere
// (null field) for the skipped eighth entry and the tenth, which goes to the description.
struct SKtVersionEntryRow
{
    char (SKtNLVersionInfo::*field)[64];
    unsigned int bit;
};

const SKtVersionEntryRow c_versionEntries[] = {
    {&SKtNLVersionInfo::appVersion, 1},    {&SKtNLVersionInfo::cameraVersion, 2},
    {&SKtNLVersionInfo::algoVersion, 3},   {&SKtNLVersionInfo::apkVersion, 4},
    {&SKtNLVersionInfo::deviceId, 5},      {&SKtNLVersionInfo::wifiVersion, 6},
    {&SKtNLVersionInfo::hdmiVersion, 7},   {nullptr, 0},
    {&SKtNLVersionInfo::productVersion, 8},
};
constexpr unsigned int kDescriptionVersionEntry = 10;
}

int CKtTavixDevice::GetCoreEye()
{
    return 0;
}

EKtDeviceSystemStatus CKtTavixDevice::GetSystemStatus()
{
    return static_cast<EKtDeviceSystemStatus>(m_systemStatus.load());
}

int CKtTavixDevice::GetQMatrix(double* matrix)
{
    if (!matrix)
        return KT_E_DATA_MISSING;
    std::lock_guard<std::mutex> lock(m_infoLock);
    memcpy(matrix, m_qMatrix, sizeof(m_qMatrix));
    return 0;
}

int CKtTavixDevice::SetQMatrix(double* matrix)
{
    (void)matrix;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::GetFixDisparity()
{
    std::lock_guard<std::mutex> lock(m_infoLock);
    return static_cast<int>(m_fixDisparity);
}

int CKtTavixDevice::GetVersion(SKtNLVersionInfo& version)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    const int result = _ExecuteCmd(eCmdGetVersion, nullptr, 0, g_nTavixWaitForever);
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Get Version Failed");
        return result;
    }
    std::lock_guard<std::mutex> lock(m_infoLock);
    memcpy(&version, &m_versionInfo, sizeof(version));
    if (m_descriptionVersionNew)
    {
        memcpy(m_deviceInfo.version, m_descriptionVersion, sizeof(m_deviceInfo.version));
        m_descriptionVersionNew = false;
    }
    return 0;
}

int CKtTavixDevice::_UpdateInfo()
{
    int result = _ExecuteCmd(eCmdGetSysStatus, nullptr, 0, g_nTavixWaitForever);
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Get System Status Failed!");
        return result;
    }
    result = _UpdateROIInfo();
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update ROI Failed!");
        return result;
    }
    result = _UpdateQMatrix();
    if (result != 0)
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update QMatrix Failed!");
    return result;
}

int CKtTavixDevice::_UpdateROIInfo()
{
    SKtTavixNotifyData reply;
    const int result = RequestData(eCmdGetDetectROI, nullptr, 0, reply);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        memcpy(&m_leftROI, reply.data, kROIBytes);
        memcpy(&m_rightROI, reply.data + kROIBytes, kROIBytes);
    }
    return result;
}

int CKtTavixDevice::_UpdateQMatrix()
{
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        if (m_qMatrixValid)
            return 0;
    }
    SKtTavixNotifyData reply;
    const int result = RequestData(eCmdGetQMatrix, nullptr, 0, reply);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        memcpy(m_qMatrix, reply.data, kQMatrixBytes);
        m_qMatrixValid = true;
    }
    return result;
}

int CKtTavixDevice::OnCmdRecvVersion(SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyMultipleOf, kVersionEntryBytes);
    if (result != 0)
        return result;
    CKtByteReader reader(param->data, static_cast<size_t>(param->length));
    std::lock_guard<std::mutex> lock(m_infoLock);
    for (const SKtVersionEntryRow& row : c_versionEntries)
    {
        const unsigned char* entry = nullptr;
        if (!reader.View(kVersionEntryBytes, entry))
            return 0;
        if (row.field)
        {
            memcpy(m_versionInfo.*row.field, entry, kVersionTextBytes);
            m_versionInfo.mask |= 1ull << row.bit;
        }
    }
    const unsigned char* entry = nullptr;
    static_assert(sizeof(c_versionEntries) / sizeof(c_versionEntries[0]) == kDescriptionVersionEntry - 1,
                  "the description's version is the entry after the table");
    if (reader.View(kVersionEntryBytes, entry))
    {
        // Kept aside: the description the host holds is only written on host threads.
        memcpy(m_descriptionVersion, entry, kVersionTextBytes);
        m_descriptionVersion[kVersionTextBytes - 1] = '\0';
        m_descriptionVersionNew = true;
    }
    return 0;
}

int CKtTavixDevice::OnCmdGetSysStatus(SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyExact, sizeof(uint32_t));
    if (result != 0)
        return result;
    uint32_t status = 0;
    memcpy(&status, param->data, sizeof(status));
    m_systemStatus = status;
    return 0;
}

int CKtTavixDevice::OnGetDetectROI(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, 2 * kROIBytes, eStoreBytes);
}

int CKtTavixDevice::OnCmdRecvQMatrixData(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, kQMatrixBytes, eStoreBytes);
}

int CKtTavixDevice::OnGetQMatrix(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, kQMatrixBytes, eStoreBytes);
}

int CKtTavixDevice::OnCmdGetFixDistance(SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyExact, sizeof(uint32_t));
    if (result != 0)
        return result;
    uint32_t disparity = 0;
    memcpy(&disparity, param->data, sizeof(disparity));
    std::lock_guard<std::mutex> lock(m_infoLock);
    m_fixDisparity = disparity;
    return 0;
}
