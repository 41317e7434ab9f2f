/*
 * Carries commands to one device over a replaceable channel and hands back the result codes and
 * replies. Execute and Request both go through _Run, which refuses calls from the session's own
 * callback thread, keeps the owner alive and holds the command lock, so commands go out one at a
 * time; _Send then does the sending and repairs a broken connection once. The channel pointer has
 * its own lock, held only to swap, test or reference it, never across a send. The reply buffer has
 * a third lock, because WriteReply fills it while Request copies from it. Connect must succeed
 * before a command can be sent.
 */
#include "device/KtCommandSession.h"

#include <cstring>
#include <exception>

#include "KtKernel.h"
#include "KtResultCodes.h"
#include "device/KtSelfReference.h"

namespace
{
// Replaces g_nTavixWaitForever in _Send, so a caller that passes that value still gets a bounded
// wait.
constexpr unsigned int kDefaultCommandTimeoutMs = 10000;
// Counts every send including the first: 3 means at most two repeats.
constexpr unsigned int kBusyAttempts = 3;

// The session whose packet or status this thread is delivering (host callbacks run inside).
thread_local const CKtCommandSession* t_deliveringSession = nullptr;

// Commands that change an address the connection may be using: a broken connection is
// never repaired by sending them again (the sensor may no longer be where it was).
const EKtTavixDeviceCmd c_addressChangingCmds[] = {
    eCmdSetEyeAddress, eCmdSetEyeMACAddress, eCmdSetEyeAddress2, eCmdSetEyeAddress2Text, eCmdSetNetWorkAdapter,
};

// Logs the exception being handled; call inside a catch block.
void LogCurrentException(const void* owner)
{
    try
    {
        // Rethrowing the current exception recovers its type, so one helper serves a catch-all
        // block.
        throw;
    }
    catch (const std::exception& error)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: %s: exception %s", owner, "command", error.what());
    }
    catch (...)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: %s: exception %s", owner, "command", "unknown");
    }
}
}

// Saves the previous session rather than assuming none, so a delivery nested inside another on the
// same thread restores the outer one when it ends.
CKtCommandSession::CDelivery::CDelivery(const CKtCommandSession& session) : m_previous(t_deliveringSession)
{
    t_deliveringSession = &session;
}

CKtCommandSession::CDelivery::~CDelivery()
{
    t_deliveringSession = m_previous;
}

CKtCommandSession::CKtCommandSession(IKtUnknown* owner, std::function<void()> onReconnect)
    : m_owner(owner), m_onReconnect(std::move(onReconnect)), m_channel(nullptr), m_reportsUndeliveredBefore(0),
      m_commandTimeout(kDefaultCommandTimeoutMs)
{
    memset(&m_reply, 0, sizeof(m_reply));
}

CKtCommandSession::~CKtCommandSession()
{
    Shutdown();
}

bool CKtCommandSession::ChangesAddress(EKtTavixDeviceCmd cmd)
{
    for (EKtTavixDeviceCmd changing : c_addressChangingCmds)
        if (changing == cmd)
            return true;
    return false;
}

// The new channel is created and given its callback before the swap. A failed creation therefore
// leaves the current channel in place, and no command can pick up a channel that has no callback
// yet.
int CKtCommandSession::Connect(IKtRandomMemBlockPool* pool, const char* ip, unsigned int protocolVersion,
                               IKtCmdTransferCallBack* callBack)
{
    CKtTavixCmdTransfer* channel = nullptr;
    if (!CKtTavixCmdTransfer::CreateInstance(pool, ip, g_nTavixRecvPort, protocolVersion, &channel))
        return KT_E_TCP_CONNECT;
    channel->Register(callBack);
    {
        // A broken channel left in place is replaced (and released) here.
        std::lock_guard<std::mutex> lock(m_channelLock);
        std::swap(m_channel, channel);
    }
    // After the swap, channel is the replaced one, or null on a first connect. Its count is added
    // to the running total before the release, so replacing a channel does not lose it.
    if (channel)
        m_reportsUndeliveredBefore += channel->ObjectReportsUndelivered();
    KtSafeRelease(&channel);
    return KT_OK;
}

void CKtCommandSession::Shutdown()
{
    CKtTavixCmdTransfer* channel = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_channelLock);
        // Leaves null behind, so a second call, such as the destructor's after an explicit
        // Shutdown, finds nothing to do. The wait below runs outside the lock because a callback
        // in progress may itself call HasChannel or IsConnected, which need it.
        std::swap(m_channel, channel);
    }
    // Ends a command in flight at once; waits for a callback in progress on another thread.
    if (channel)
    {
        channel->Shutdown();
        m_reportsUndeliveredBefore += channel->ObjectReportsUndelivered();
    }
    KtSafeRelease(&channel);
}

bool CKtCommandSession::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_channelLock);
    return m_channel && m_channel->IsConnect();
}

bool CKtCommandSession::HasChannel()
{
    std::lock_guard<std::mutex> lock(m_channelLock);
    return m_channel != nullptr;
}

unsigned long long CKtCommandSession::ObjectReportsUndelivered()
{
    unsigned long long undelivered = m_reportsUndeliveredBefore.load();
    std::lock_guard<std::mutex> lock(m_channelLock);
    if (m_channel)
        undelivered += m_channel->ObjectReportsUndelivered();
    return undelivered;
}

// The reference is taken under the lock, so a concurrent Shutdown or Connect cannot drop the last
// one in between. The caller releases it; the result may be null.
CKtTavixCmdTransfer* CKtCommandSession::_AcquireChannel()
{
    std::lock_guard<std::mutex> lock(m_channelLock);
    KtSafeAddRef(m_channel);
    return m_channel;
}

bool CKtCommandSession::OnCallbackThread() const
{
    // Compares sessions, not just threads: a callback of one session may still send commands
    // through another.
    return t_deliveringSession == this;
}

int CKtCommandSession::RefuseOnCallbackThread()
{
    if (!OnCallbackThread())
        return KT_OK;
    // The receive thread would wait for its own packets; without a channel the usual code.
    return HasChannel() ? KT_E_CALLBACK_THREAD : KT_E_BROKEN;
}

int CKtCommandSession::_Send(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, unsigned int timeout)
{
    CKtTavixCmdTransfer* channel = _AcquireChannel();
    if (!channel)
        return KT_E_BROKEN;
    if (timeout == g_nTavixWaitForever)
        timeout = m_commandTimeout;
    // The same buffer may go out twice, so data must stay valid and unchanged until the call
    // returns.
    int result = channel->SendData(cmd, data, length, timeout);
    if (result == KT_E_BROKEN && !ChangesAddress(cmd))
    {
        // From here the reconnection's code replaces KT_E_BROKEN; if it fails, that code is
        // returned. A second break after the resend is returned without another repair.
        result = channel->ReConnect();
        if (result == 0)
        {
            m_onReconnect();
            // A detection is repeated after a reconnection with its own command.
            if (cmd == eCmdDetect)
                cmd = eCmdRepeatDetect;
            result = channel->SendData(cmd, data, length, timeout);
        }
    }
    KtSafeRelease(&channel);
    return result;
}

int CKtCommandSession::_Run(const std::function<int()>& send)
{
    const int refused = RefuseOnCallbackThread();
    if (refused != KT_OK)
        return refused;
    // Declared outside the try block, so the owner outlives both the unlocking and the logging in
    // the catch block.
    CKtSelfReference alive(m_owner);
    try
    {
        std::lock_guard<CKtFairLock> lock(m_commandLock);
        return send();
    }
    catch (...)
    {
        LogCurrentException(m_owner);
        return KT_E_EXCEPTION;
    }
}

int CKtCommandSession::Execute(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, unsigned int timeout)
{
    return _Run([&] { return _Send(cmd, data, length, timeout); });
}

int CKtCommandSession::ExecuteWord(EKtTavixDeviceCmd cmd, uint32_t value)
{
    return Execute(cmd, reinterpret_cast<unsigned char*>(&value), sizeof(value), g_nTavixWaitForever);
}

int CKtCommandSession::Request(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, SKtTavixNotifyData& out)
{
    return _Run([&] {
        // Under the command lock: no other command's reply lands between this end and the copy.
        const int result = _Send(cmd, data, length, g_nTavixWaitForever);
        // On failure out is left untouched.
        if (result == 0)
        {
            std::lock_guard<std::mutex> lock(m_replyLock);
            memcpy(&out, &m_reply, sizeof(out));
        }
        return result;
    });
}

void CKtCommandSession::SwitchRecvMode(bool recvAll)
{
    CKtTavixCmdTransfer* channel = _AcquireChannel();
    if (channel)
        channel->SwitchRecvMode(recvAll);
    KtSafeRelease(&channel);
}

int CKtCommandSession::Reconnect()
{
    CKtTavixCmdTransfer* channel = _AcquireChannel();
    if (!channel)
        return KT_E_BROKEN;
    const int result = channel->ReConnect();
    if (result == 0)
        m_onReconnect();
    KtSafeRelease(&channel);
    return result;
}

void CKtCommandSession::WriteReply(unsigned int offset, const void* data, unsigned int length)
{
    // Subtracting avoids the wrap of offset + length: with offset 4 and length 0xFFFFFFFE the
    // 32-bit sum would be 2 and pass. The first test keeps the subtraction from going below zero.
    if (offset > sizeof(m_reply.data) || length > sizeof(m_reply.data) - offset)
        return;
    std::lock_guard<std::mutex> lock(m_replyLock);
    memcpy(m_reply.data + offset, data, length);
}

int KtExecuteWithBusyRetry(IKtCommandPort& commands, EKtTavixDeviceCmd cmd, unsigned char* data,
                           unsigned int length, const void* device)
{
    // Starting as busy lets the first send through. Busy, busy, 0 ends with attempts at 3 and logs
    // two failures as a warning; any other error stops the loop at once.
    int result = KT_E_SENSOR_BUSY;
    unsigned int attempts = 0;
    while (attempts < kBusyAttempts && result == KT_E_SENSOR_BUSY)
    {
        result = commands.Execute(cmd, data, length, g_nTavixWaitForever);
        ++attempts;
    }
    if (result != 0)
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: Execute Failed: %d", device, result);
    else if (attempts > 1)
        KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: Failed Times %d", device,
                             static_cast<int>(attempts - 1));
    return result;
}
