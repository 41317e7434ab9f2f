// What the device knows of the sensor: version texts, system status, the two detect
// regions, the Q matrix and the fixed disparity, with the reply handlers that fill them and
// the requests that read them; it makes the creation record of every detection result.
#ifndef KT_DEVICE_INFORMATION_STORE_H
#define KT_DEVICE_INFORMATION_STORE_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "KtTavixDevice.h"
#include "device/KtDevicePorts.h"
#include "protocol/KtTavixCmdTransfer.h"

// Thread safety: every operation from any thread; the On* handlers run on the receive
// thread. One lock, m_lock, guards every member but the atomic status; it is never held
// while a command runs.
class CKtInformationStore : public IKtDetectionContext, public IKtRegionSource
{
public:
    // commands must outlive the store.
    explicit CKtInformationStore(IKtCommandPort& commands);
    CKtInformationStore(const CKtInformationStore&) = delete;
    CKtInformationStore& operator=(const CKtInformationStore&) = delete;

    // Asks the sensor for its version and copies what the replies filled into version;
    // a description version that came with it goes to descriptionVersion (64 bytes). 0 or
    // the command's code ("Get Version Failed").
    int GetVersion(SKtNLVersionInfo& version, char* descriptionVersion);
    // System status, detect regions and Q matrix from the sensor (their log lines).
    int UpdateInfo();
    int UpdateROIInfo();
    // IKtDetectionContext
    int UpdateQMatrix() override;
    void FillCreateParam(IKtDetectFactory::SKtCreateDetectResultParam& param) override;

    void GetQMatrix(double* matrix);
    unsigned int GetFixDisparity();
    uint32_t GetSystemStatus() const { return m_systemStatus.load(); }
    // IKtRegionSource
    void GetROIs(SKtNLROIRect& left, SKtNLROIRect& right) override;
    // True when both regions are the ones held now.
    bool HasROIs(const SKtNLROIRect& left, const SKtNLROIRect& right);
    // Sends the two regions unless they are the ones held (asking again while the sensor
    // answers busy), then reads them back; device is named in the log lines. 0 or the code.
    int SetDetectROI(const SKtNLROIRect& left, const SKtNLROIRect& right, const void* device);
    // Reads the regions from the sensor into left and right: 0 or the request's code.
    int GetDetectROI(SKtNLROIRect& left, SKtNLROIRect& right);

    // Reply handlers (the handler contract's codes).
    int OnVersion(const SKtProcFunParam* param);
    int OnSystemStatus(const SKtProcFunParam* param);
    int OnFixDisparity(const SKtProcFunParam* param);

private:
    IKtCommandPort& m_commands;
    std::mutex m_lock;                      // guards the members below but m_systemStatus
    SKtNLVersionInfo m_versionInfo;
    char m_descriptionVersion[64];          // the version reply's description entry, handed on by GetVersion
    bool m_descriptionVersionNew;
    std::atomic<uint32_t> m_systemStatus;
    SKtNLROIRect m_leftROI;
    SKtNLROIRect m_rightROI;
    bool m_qMatrixValid;
    double m_qMatrix[16];
    unsigned int m_fixDisparity;
};

#endif
