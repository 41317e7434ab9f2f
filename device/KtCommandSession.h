// The device's command session: the channel to the sensor, one command at a time in
// arrival order (the fair lock), the device's command time limit, the one reconnect and
// resend of a command that found the connection broken (never for a command that changes
// an address the connection uses), the reply record that the reply handlers fill, and the
// delivery of the channel's packets and statuses, on whose thread no command may wait.
#ifndef KT_DEVICE_COMMAND_SESSION_H
#define KT_DEVICE_COMMAND_SESSION_H

#include <atomic>
#include <functional>
#include <mutex>

#include "KtTavixDevice.h"
#include "KtUnknown.h"
#include "device/KtDevicePorts.h"
#include "device/KtFairLock.h"
#include "protocol/KtTavixCmdTransfer.h"

// The sensor's TCP port of the command connection.
constexpr unsigned int g_nTavixRecvPort = 6677;

// Thread safety: every operation from any thread. Commands run one at a time; a command
// issued on the delivery thread returns KT_E_CALLBACK_THREAD at once. Locks: m_channelLock
// (the channel pointer, held briefly), m_commandLock (a command and its reply copy), and
// m_replyLock (the reply record); the first is never held while the others are taken.
class CKtCommandSession : public IKtCommandPort, public IKtReplyRecord
{
public:
    // owner (not owned) is kept alive while one of its commands runs and named in log
    // lines; onReconnect runs after every connection made again.
    CKtCommandSession(IKtUnknown* owner, std::function<void()> onReconnect);
    ~CKtCommandSession() override;
    CKtCommandSession(const CKtCommandSession&) = delete;
    CKtCommandSession& operator=(const CKtCommandSession&) = delete;

    // Connects a new channel to ip (port 6677) whose packets go to callBack, replacing (and
    // releasing) a channel left in place: 0 or KT_E_TCP_CONNECT.
    int Connect(IKtRandomMemBlockPool* pool, const char* ip, unsigned int protocolVersion,
                IKtCmdTransferCallBack* callBack);
    // Takes the channel away: a command in flight ends at once, a delivery in progress on
    // another thread is waited for.
    void Shutdown();
    // True while a channel exists and reports itself connected.
    bool IsConnected();
    void SetCommandTimeout(unsigned int milliseconds) { m_commandTimeout = milliseconds; }
    // Object reports that reached no one, over every channel this session had.
    unsigned long long ObjectReportsUndelivered();

    // IKtCommandPort
    int Execute(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, unsigned int timeout) override;
    int ExecuteWord(EKtTavixDeviceCmd cmd, uint32_t value) override;
    int Request(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, SKtTavixNotifyData& out) override;
    void SwitchRecvMode(bool recvAll) override;
    int Reconnect() override;
    bool HasChannel() override;
    bool OnCallbackThread() const override;

    // KT_E_CALLBACK_THREAD on the delivery thread (KT_E_BROKEN once there is no channel), else 0.
    int RefuseOnCallbackThread();
    // IKtReplyRecord
    void WriteReply(unsigned int offset, const void* data, unsigned int length) override;

    // Marks the current thread as delivering this session's packet or status for its scope.
    class CDelivery
    {
    public:
        explicit CDelivery(const CKtCommandSession& session);
        ~CDelivery();
        CDelivery(const CDelivery&) = delete;
        CDelivery& operator=(const CDelivery&) = delete;

    private:
        const CKtCommandSession* m_previous;
    };

    // True for the commands that change an address the connection may use.
    static bool ChangesAddress(EKtTavixDeviceCmd cmd);

private:
    CKtTavixCmdTransfer* _AcquireChannel();
    // Sends once; on a broken connection reconnects and resends once (89 as 120).
    int _Send(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, unsigned int timeout);
    // Runs send under the command lock with the owner held; exceptions become KT_E_EXCEPTION.
    int _Run(const std::function<int()>& send);

    IKtUnknown* const m_owner;
    const std::function<void()> m_onReconnect;
    std::mutex m_channelLock;               // guards m_channel (not the channel's use)
    CKtTavixCmdTransfer* m_channel;         // one reference; present from Connect until Shutdown
    std::atomic<unsigned long long> m_reportsUndeliveredBefore; // of the channels released before
    CKtFairLock m_commandLock;              // one command at a time in arrival order, and a reply copy taken with its command
    std::atomic<unsigned int> m_commandTimeout; // ms, for commands without a limit of their own
    std::mutex m_replyLock;                 // guards m_reply
    SKtTavixNotifyData m_reply;             // what the last replies wrote; Request copies it whole
};

// Sends cmd through commands, asking again while the sensor answers busy, at most three
// times; logs the failure or the busy answers it got past, naming device. The last code.
int KtExecuteWithBusyRetry(IKtCommandPort& commands, EKtTavixDeviceCmd cmd, unsigned char* data,
                           unsigned int length, const void* device);

#endif
