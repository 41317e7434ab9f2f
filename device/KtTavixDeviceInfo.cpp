// The facade's information operations: the state check, then the information store.
#include "KtResultCodes.h"
#include "device/KtTavixDeviceFacade.h"

namespace
{
constexpr unsigned int kROIBytes = sizeof(SKtNLROIRect);
// A 4 by 4 matrix's worth of values: 16 doubles, 128 bytes where a double takes 8.
constexpr unsigned int kQMatrixBytes = 16 * sizeof(double);
}

int CKtTavixDevice::GetCoreEye()
{
    return 0;
}

EKtDeviceSystemStatus CKtTavixDevice::GetSystemStatus()
{
    return static_cast<EKtDeviceSystemStatus>(m_info.GetSystemStatus());
}

int CKtTavixDevice::GetQMatrix(double* matrix)
{
    // The caller must supply room for 16 doubles.
    if (!matrix)
        return KT_E_DATA_MISSING;
    m_info.GetQMatrix(matrix);
    return 0;
}

int CKtTavixDevice::SetQMatrix(double* matrix)
{
    (void)matrix;
    // The matrix is ignored and nothing is sent; a host cannot replace it through this call.
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::GetFixDisparity()
{
    return static_cast<int>(m_info.GetFixDisparity());
}

int CKtTavixDevice::GetVersion(SKtNLVersionInfo& version)
{
    // Passing true refuses the query while a stream runs, as well as from a callback.
    if (const int refused = _CheckCommand(true))
        return refused;
    return m_info.GetVersion(version, m_deviceInfo.version);
}

int CKtTavixDevice::_UpdateInfo()
{
    return m_info.UpdateInfo();
}

int CKtTavixDevice::_UpdateROIInfo()
{
    return m_info.UpdateROIInfo();
}

int CKtTavixDevice::OnCmdRecvVersion(SKtProcFunParam* param)
{
    return m_info.OnVersion(param);
}

int CKtTavixDevice::OnCmdGetSysStatus(SKtProcFunParam* param)
{
    return m_info.OnSystemStatus(param);
}

int CKtTavixDevice::OnCmdGetFixDistance(SKtProcFunParam* param)
{
    // The name speaks of a distance, but the reply goes to the store's fixed disparity handler.
    return m_info.OnFixDisparity(param);
}

int CKtTavixDevice::OnGetDetectROI(SKtProcFunParam* param)
{
    // Both rectangles are expected in one payload, so the exact length is twice kROIBytes.
    return _StoreReply(param, eReplyExact, 2 * kROIBytes, eStoreBytes);
}

int CKtTavixDevice::OnCmdRecvQMatrixData(SKtProcFunParam* param)
{
    // Stored by the same rule as OnGetQMatrix; a change to the matrix size must suit both replies.
    return _StoreReply(param, eReplyExact, kQMatrixBytes, eStoreBytes);
}

int CKtTavixDevice::OnGetQMatrix(SKtProcFunParam* param)
{
    return _StoreReply(param, eReplyExact, kQMatrixBytes, eStoreBytes);
}
