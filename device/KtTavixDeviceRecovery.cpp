// Supervised streaming: after the connection of a running stream breaks, a recovery thread
// of the device reconnects with a backoff, initialises a sensor that restarted, restarts
// the stream with its detect type, and reports each step as a work status.
#include <algorithm>
#include <chrono>

#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"

namespace
{
constexpr unsigned int kFirstBackoffMs = 100;
constexpr unsigned int kMaxBackoffMs = 2000;
// How often an idle recovery thread looks at its stop event.
constexpr unsigned int kIdleCheckMs = 200;

// The device whose recovery thread is the current thread.
thread_local const CKtTavixDevice* t_recoveringDevice = nullptr;

// Codes that come from the library rather than from a sensor that refused the command.
bool IsLibraryCode(int code)
{
    return code == KT_E_BROKEN || code == KT_E_TIMEOUT || code == KT_E_TCP_CONNECT || code == KT_E_TCP_CREATE ||
           code == KT_E_EXCEPTION || code == KT_E_REPLY_LENGTH;
}
}

void CKtTavixDevice::_RequestRecovery()
{
    if (!m_streamRecovery || m_streamIdle)
        return;
    std::lock_guard<std::mutex> lock(m_recoveryLock);
    m_recoveryWanted = true;
    if (!m_recoveryThread)
    {
        IKtThread* thread = nullptr;
        if (!KtKernel::KtCreateThread(&thread, 0xFFFFFFFF) || !thread)
            return;
        thread->SetThreadProc([this](void*, IKtEvent* stopEvent) { return _RecoveryProc(stopEvent); }, "KtRecovery",
                              nullptr);
        if (!thread->Start(0))
        {
            KtSafeRelease(&thread);
            return;
        }
        m_recoveryThread = thread;
    }
    m_recoveryWake.notify_all();
}

void CKtTavixDevice::_StopRecoveryThread()
{
    IKtThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_recoveryLock);
        std::swap(thread, m_recoveryThread);
        m_recoveryQuit = true;
    }
    m_recoveryWake.notify_all();
    if (!thread)
        return;
    thread->Stop();
    // On the recovery thread itself (a host released the device from a recovery status),
    // the procedure returns right after this destruction.
    if (t_recoveringDevice != this)
        thread->WaitExit(0xFFFFFFFF);
    KtSafeRelease(&thread);
}

unsigned int CKtTavixDevice::_RecoveryProc(IKtEvent* stopEvent)
{
    t_recoveringDevice = this;
    while (!stopEvent->Wait(0))
    {
        {
            std::unique_lock<std::mutex> lock(m_recoveryLock);
            m_recoveryWake.wait_for(lock, std::chrono::milliseconds(kIdleCheckMs),
                                    [this] { return m_recoveryWanted || m_recoveryQuit; });
            if (m_recoveryQuit)
                break;
            if (!m_recoveryWanted)
                continue;
            m_recoveryWanted = false;
        }
        if (!_RecoverStream(stopEvent))
            break; // the device is gone
    }
    t_recoveringDevice = nullptr;
    return 0;
}

bool CKtTavixDevice::_RecoveryEnded(IKtEvent* stopEvent)
{
    if (stopEvent->Wait(0) || m_recoveryQuit || m_streamIdle || !m_streamRecovery)
        return true;
    std::lock_guard<std::mutex> lock(m_channelLock);
    return m_cmdTransfer == nullptr;
}

bool CKtTavixDevice::_RecoverStream(IKtEvent* stopEvent)
{
    m_sensorCameUp = false;
    m_recovering = true;
    bool alive = _RecoveryNotify(eDeviceRecoveryConnecting);
    unsigned int backoff = kFirstBackoffMs;
    bool reinitialised = false;
    int result = KT_E_BROKEN;
    while (alive && !_RecoveryEnded(stopEvent))
    {
        result = _RestoreStream(reinitialised);
        if (reinitialised)
        {
            alive = _RecoveryNotify(eDeviceRecoveryReinitialised);
            reinitialised = false;
        }
        if (result == KT_OK || !alive || stopEvent->Wait(backoff))
            break;
        backoff = std::min(backoff * 2, kMaxBackoffMs);
    }
    if (!alive)
        return false;
    m_recovering = false;
    if (result == KT_OK)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Device %p: Stream Restored", static_cast<void*>(this));
        return _RecoveryNotify(eDeviceRecoveryRestored);
    }
    return true;
}

int CKtTavixDevice::_RestoreStream(bool& reinitialised)
{
    CKtTavixCmdTransfer* channel = _AcquireChannel();
    if (!channel)
        return KT_E_BROKEN;
    int result = channel->ReConnect();
    KtSafeRelease(&channel);
    if (result != KT_OK)
        return result;
    m_streamMonitor.OnReconnect();
    // Answered after everything the sensor sent before it, a restart report included.
    result = _ExecuteCmd(eCmdGetSysStatus, nullptr, 0, g_nTavixWaitForever);
    if (result != KT_OK)
        return result;
    if (!m_sensorCameUp.exchange(false))
    {
        result = _RestartStream(false);
        // A sensor that restarted without saying so refuses the stream until initialised.
        if (result == KT_OK || IsLibraryCode(result))
            return result;
    }
    result = _Reinitialise();
    if (result != KT_OK)
        return result;
    reinitialised = true;
    return _RestartStream(true);
}

int CKtTavixDevice::_Reinitialise()
{
    uint32_t payload[3] = {m_deviceInfo.resolution.width, m_deviceInfo.resolution.height, m_initParam};
    return _ExecuteCmd(eCmdInitDevice, reinterpret_cast<unsigned char*>(payload), sizeof(payload),
                       g_nTavixWaitForever);
}

int CKtTavixDevice::_RestartStream(bool sensorRestarted)
{
    if (m_detectTypeCodeSent)
    {
        const int result = _ExecuteWord(eCmdSwitchDetectType, m_detectTypeCode);
        if (result != KT_OK)
            return result;
    }
    _ExecuteCmd(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    // Before the start: its first frame may arrive before the command ends.
    m_timeline->Resume(sensorRestarted);
    m_streamMonitor.OnStreamResumed();
    return _ExecuteWord(eCmdStartDetect, 1);
}

bool CKtTavixDevice::_RecoveryNotify(EKtDeviceWorkStatus status)
{
    return _DeliverNotify(status);
}
