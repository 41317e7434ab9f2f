#include "device/KtInformationStore.h"

#include <cstring>

#include "KtKernel.h"
#include "KtResultCodes.h"
#include "device/KtCommandSession.h"
#include "device/KtReplyContract.h"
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

CKtInformationStore::CKtInformationStore(IKtCommandPort& commands)
    : m_commands(commands), m_descriptionVersionNew(false), m_systemStatus(0), m_qMatrixValid(false),
      m_fixDisparity(0)
{
    memset(&m_versionInfo, 0, sizeof(m_versionInfo));
    memset(m_descriptionVersion, 0, sizeof(m_descriptionVersion));
    memset(&m_leftROI, 0, sizeof(m_leftROI));
    memset(&m_rightROI, 0, sizeof(m_rightROI));
    memset(m_qMatrix, 0, sizeof(m_qMatrix));
}

int CKtInformationStore::GetVersion(SKtNLVersionInfo& version, char* descriptionVersion)
{
    const int result = m_commands.Execute(eCmdGetVersion, nullptr, 0, g_nTavixWaitForever);
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Get Version Failed");
        return result;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    memcpy(&version, &m_versionInfo, sizeof(version));
    if (m_descriptionVersionNew)
    {
        memcpy(descriptionVersion, m_descriptionVersion, sizeof(m_descriptionVersion));
        m_descriptionVersionNew = false;
    }
    return 0;
}

int CKtInformationStore::UpdateInfo()
{
    int result = m_commands.Execute(eCmdGetSysStatus, nullptr, 0, g_nTavixWaitForever);
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Get System Status Failed!");
        return result;
    }
    result = UpdateROIInfo();
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update ROI Failed!");
        return result;
    }
    result = UpdateQMatrix();
    if (result != 0)
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update QMatrix Failed!");
    return result;
}

int CKtInformationStore::UpdateROIInfo()
{
    SKtTavixNotifyData reply;
    const int result = m_commands.Request(eCmdGetDetectROI, nullptr, 0, reply);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        memcpy(&m_leftROI, reply.data, kROIBytes);
        memcpy(&m_rightROI, reply.data + kROIBytes, kROIBytes);
    }
    return result;
}

int CKtInformationStore::UpdateQMatrix()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_qMatrixValid)
            return 0;
    }
    SKtTavixNotifyData reply;
    const int result = m_commands.Request(eCmdGetQMatrix, nullptr, 0, reply);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        memcpy(m_qMatrix, reply.data, kQMatrixBytes);
        m_qMatrixValid = true;
    }
    return result;
}

void CKtInformationStore::FillCreateParam(IKtDetectFactory::SKtCreateDetectResultParam& param)
{
    memset(&param, 0, sizeof(param));
    std::lock_guard<std::mutex> lock(m_lock);
    memcpy(param.qMatrix, m_qMatrix, sizeof(param.qMatrix));
    param.leftROI = m_leftROI;
    param.rightROI = m_rightROI;
    param.fixDisparity = m_fixDisparity;
}

void CKtInformationStore::GetQMatrix(double* matrix)
{
    std::lock_guard<std::mutex> lock(m_lock);
    memcpy(matrix, m_qMatrix, sizeof(m_qMatrix));
}

unsigned int CKtInformationStore::GetFixDisparity()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fixDisparity;
}

void CKtInformationStore::GetROIs(SKtNLROIRect& left, SKtNLROIRect& right)
{
    std::lock_guard<std::mutex> lock(m_lock);
    left = m_leftROI;
    right = m_rightROI;
}

bool CKtInformationStore::HasROIs(const SKtNLROIRect& left, const SKtNLROIRect& right)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return memcmp(&left, &m_leftROI, sizeof(left)) == 0 && memcmp(&right, &m_rightROI, sizeof(right)) == 0;
}

int CKtInformationStore::SetDetectROI(const SKtNLROIRect& left, const SKtNLROIRect& right, const void* device)
{
    if (HasROIs(left, right))
        return 0;
    SKtNLROIRect payload[2] = {left, right};
    const int result = KtExecuteWithBusyRetry(m_commands, eCmdSetDetectROI, reinterpret_cast<unsigned char*>(payload),
                                              sizeof(payload), device);
    if (result == 0)
        UpdateROIInfo();
    return result;
}

int CKtInformationStore::GetDetectROI(SKtNLROIRect& left, SKtNLROIRect& right)
{
    const int result = UpdateROIInfo();
    if (result != 0)
        return result;
    GetROIs(left, right);
    return 0;
}

int CKtInformationStore::OnVersion(const SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyMultipleOf, kVersionEntryBytes);
    if (result != 0)
        return result;
    CKtByteReader reader(param->data, static_cast<size_t>(param->length));
    std::lock_guard<std::mutex> lock(m_lock);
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

int CKtInformationStore::OnSystemStatus(const SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyExact, sizeof(uint32_t));
    if (result != 0)
        return result;
    uint32_t status = 0;
    memcpy(&status, param->data, sizeof(status));
    m_systemStatus = status;
    return 0;
}

int CKtInformationStore::OnFixDisparity(const SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyExact, sizeof(uint32_t));
    if (result != 0)
        return result;
    uint32_t disparity = 0;
    memcpy(&disparity, param->data, sizeof(disparity));
    std::lock_guard<std::mutex> lock(m_lock);
    m_fixDisparity = disparity;
    return 0;
}
