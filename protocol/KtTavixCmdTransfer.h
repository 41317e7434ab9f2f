// The command channel to one sensor: one command at a time over a TCP client, the
// sensor's reports turned into log lines and work statuses, packets handed to the device.
#ifndef KT_TAVIX_CMD_TRANSFER_H
#define KT_TAVIX_CMD_TRANSFER_H

#include <atomic>
#include <mutex>

#include "KtCommon.h"
#include "KtKernel.h"
#include "KtMemory.h"
#include "KtTCPClient.h"
#include "KtTavixDeviceCmd.h"
#include "KtUnknown.h"

class CKtPackageParser;

// One received packet as the channel hands it on.
struct SKtProcFunParam
{
    IKtMemBlock* block;  // the whole frame; valid during the call, a receiver that keeps it adds a reference
    unsigned char* data; // the frame's payload inside block
    int length;          // payload bytes
    // The frame's decoded head, so that no receiver parses the frame again; not owned,
    // valid during the call. The device points it at the command it was handed.
    const SKtCommand* command = nullptr;
};

// What the channel delivers to the device. Not reference-counted; both calls run on the
// TCP receive thread.
class IKtCmdTransferCallBack
{
public:
    // One packet of the outstanding command, or any packet in receive-all mode.
    virtual int OnTransData(const SKtCommand& cmd, const SKtProcFunParam& param) = 0;
    // A state report of the sensor, or the broken connection.
    virtual void OnNotifyDeviceWorkStatus(EKtDeviceWorkStatus status) = 0;

protected:
    ~IKtCmdTransferCallBack() {}
};

// Thread safety: SendData from any thread (serialised by the send lock, held for the
// whole wait); ReConnect, Shutdown, SwitchRecvMode, IsConnect and Register from any thread.
// OnReceiveData and OnSocketBroken run on the TCP receive thread; the device's callbacks
// run there and may shut the channel down or release it (its destruction then waits for
// the end of the packet).
class CKtTavixCmdTransfer : public IKtTCPClientNotify, public IKtUnknown
{
public:
    enum EKtCmdExeStatus
    {
        eCmdIdle = 0,      // no command outstanding
        eCmdSent = 1,      // request sent, nothing matched yet
        eCmdReplied = 2,   // the matching reply has arrived (unique-id tracking)
        eCmdExecuting = 3, // the sensor executes the command; its packets go to the device
        eCmdFinished = 4   // the end report has arrived
    };

    // Creates the channel and connects it to ip:port. protocolVersion 3 or more pairs
    // replies with requests by unique id. False (and *out null) when no TCP client can be
    // made or the connection fails. *out gets the one reference.
    static bool CreateInstance(IKtRandomMemBlockPool* pool, const char* ip, unsigned int port,
                               unsigned int protocolVersion, CKtTavixCmdTransfer** out);

    // Parses one packet, logs it, handles state and exception reports and tracks and
    // delivers it (TCP receive thread).
    void OnReceiveData(IKtMemBlock* block) override;
    // Marks the connection broken and ends a waiting sender with KT_E_BROKEN.
    void OnSocketBroken(EKtNotifySocketFailed reason) override;
    // Always false.
    bool CanUseCircleBuffer(unsigned char* data, unsigned int length) override;
    // Released on the receive thread during a packet, the channel is destroyed at its end.
    unsigned int Release() override;

    // Sends cmd with length payload bytes and waits up to timeout ms (0xFFFFFFFF: no
    // practical limit) for its end report; the time-out restarts on each packet of this
    // command. Returns 0, the sensor's nonzero status code, KT_E_REPLY_LENGTH when the
    // device refused a packet of the command, KT_E_BROKEN (also after Shutdown),
    // KT_E_TIMEOUT, KT_E_UNKNOWN_COMMAND or KT_E_NO_FRAME_BLOCK.
    virtual int SendData(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, unsigned int timeout);
    // Sets the device that receives packets and statuses (not owned).
    virtual void Register(IKtCmdTransferCallBack* callBack);
    // After a broken connection, connects a new TCP client to the same address; no
    // command waits for the connect. Returns 0 (also when not broken), KT_E_TCP_CREATE,
    // KT_E_TCP_CONNECT, or KT_E_BROKEN after Shutdown.
    virtual int ReConnect();
    // False after the connection broke until a ReConnect succeeded.
    virtual bool IsConnect();

    // Receive-all mode: every packet reaches the device, also with no command outstanding.
    void SwitchRecvMode(bool recvAll);
    // Ends the channel for good: a waiting sender returns KT_E_BROKEN at once, the
    // connection closes, no callback follows (one in progress on another thread is waited
    // for), and the channel never reconnects or sends again.
    void Shutdown();
    // True on this channel's receive thread, while it handles a packet or a break.
    bool IsReceiveThread() const;
    // Object arrival and departure reports that reached no device: they came while no
    // command was outstanding (or its end was not yet under way) outside receive-all mode.
    unsigned long long ObjectReportsUndelivered() const
    {
        return m_objectReportsUndelivered.load(std::memory_order_relaxed);
    }

private:
    CKtTavixCmdTransfer();
    ~CKtTavixCmdTransfer() override;
    int _Init(IKtRandomMemBlockPool* pool, const char* ip, unsigned int port, unsigned int protocolVersion);

    // Makes a TCP client and connects it; 0 with *out holding its reference, KT_E_TCP_CREATE
    // or KT_E_TCP_CONNECT.
    int _ConnectClient(const char* failureFormat, IKtTCPClient** out);
    // Destroys the channel when it was released during the packet or break just handled.
    void _EndOfReceive();
    // Ends the outstanding command with KT_E_BROKEN unless its reply ended it already.
    void _EndCommandBroken();
    int _SendFrame(const SKtCommand& request, const SKtCommand& reply, unsigned char* data, unsigned int length,
                   unsigned int timeout);
    // The current TCP client with one reference added, or null.
    IKtTCPClient* _AcquireClient();
    void _ReceiveData(IKtMemBlock* block);
    // Whether cmd is a packet of the outstanding command (expected: its reply).
    bool _IsOwnPacket(const SKtCommand& cmd, const SKtCommand& expected) const;
    void _HandleStateReport(const unsigned char* payload, int length);
    void _HandleExceptionReport(const unsigned char* payload, int length);
    void _Track(const SKtCommand& cmd, const SKtProcFunParam& param);
    // Counts cmd when it is an object report that reaches no device.
    void _CountUndelivered(const SKtCommand& cmd);
    void _EndCommand(const unsigned char* payload, int length);

    std::mutex m_connectLock;                      // serialises ReConnect and Shutdown's disconnect
    std::mutex m_clientLock;                       // guards the m_tcpClient pointer (held briefly)
    IKtTCPClient* m_tcpClient;                     // one reference; replaced on reconnection
    CKtPackageParser* m_parser;                    // one reference
    IKtRandomMemBlockPool* m_memBlockPool;         // one reference
    std::mutex m_sendLock;                         // serialises SendData, held for the whole wait
    IKtAlarmClock* m_alarmClock;                   // one reference; the sender waits on it
    std::atomic<int> m_status;                     // EKtCmdExeStatus of the outstanding command
    std::mutex m_expectedLock;                     // guards m_expectedReply
    SKtCommand m_expectedReply;                    // the reply the outstanding command awaits
    std::atomic<int> m_result;                     // result of the outstanding command
    std::atomic<IKtCmdTransferCallBack*> m_callBack; // the device; not owned; printed as "Device %p"
    std::atomic<bool> m_recvAll;
    std::atomic<unsigned long long> m_objectReportsUndelivered;
    unsigned int m_protocolVersion;
    std::atomic<bool> m_broken;
    std::atomic<bool> m_closed;                    // Shutdown was called
    bool m_releasedWhileReceiving;                 // receive thread only: destroy at the end of the packet
    char m_ip[16];
    unsigned int m_port;
};

#endif
