// The TCP client: one connection, synchronous sends, a receive thread cutting packets.
#ifndef KT_NET_TCP_CLIENT_IMPL_H
#define KT_NET_TCP_CLIENT_IMPL_H

#include <atomic>
#include <mutex>

#include "KtKernel.h"
#include "KtMemory.h"
#include "KtTCPClient.h"

class CKtFrameCutter;

// Thread safety as IKtTCPClient: connection management on the owner's thread (DisConnect
// also from a notify call), one sender at a time, IsConnect and EnableLoseData from any
// thread; every notify call, also the report of a failed send, arrives on the receive thread.
class CKtTCPClient : public IKtTCPClient
{
public:
    // Makes an unconnected client holding one reference on pool. False when out or pool is null.
    static bool CreateInstance(IKtRandomMemBlockPool* pool, CKtTCPClient** out);

    void SetRecvProtocol(const SKtProtocolInfo& info) override;
    bool Connect(const char* ip, unsigned int port, IKtTCPClientNotify* notify) override;
    bool SendData(const unsigned char* data, unsigned int length) override;
    bool SendData(IKtMemBlock* block) override;
    void DisConnect() override;
    bool IsConnect() override;
    void EnableLoseData(bool enable) override;
    // Released from a notify call, the client is destroyed when its receive thread ends.
    unsigned int Release() override;
    const char* GetLocalAddr() override;

private:
    CKtTCPClient();
    ~CKtTCPClient() override;
    bool _Init(IKtRandomMemBlockPool* pool);

    // Sends all bytes; KT_OK or KT_E_TCP_SEND_BROKEN (reported to the notify).
    int _SendAll(const unsigned char* data, unsigned int length);
    // Shuts the socket down after a failed send, so that the receive thread reports it.
    void _BreakFromSender(int fd);
    enum ESocketRead
    {
        eReadData,        // bytes were read (and a packet they completed delivered)
        eReadDrained,     // as eReadData, and the socket has nothing more: wait for it
        eReadNothing,     // nothing waiting: wait for the socket
        eReadInterrupted, // a signal came first: read again
        eReadBroken       // the connection has failed or was stopped: end the loop
    };

    // The receive thread's procedure for the connection made at generation: the loop,
    // exceptions caught, the socket closed when a DisConnect on this thread left it open.
    unsigned int _RecvProc(unsigned int generation);
    // Reads as long as the socket has data and waits only when it has none.
    void _RecvLoop(int fd, unsigned int generation);
    // True until DisConnect stops the connection made at generation.
    bool _Receiving(unsigned int generation) const;
    // Reads once, without waiting, into the cutter and delivers a completed packet.
    ESocketRead _ReceiveInto(CKtFrameCutter& cutter, int fd, unsigned int generation);
    // Tells the notify once per connection that the connection failed.
    void _ReportBroken();

    std::atomic<int> m_socket;               // -1 when not connected
    IKtThread* m_recvThread;                 // one reference while connected
    std::atomic<IKtTCPClientNotify*> m_notify; // not owned; null from DisConnect on
    IKtRandomMemBlockPool* m_pool;           // one reference, creation to destruction
    SKtProtocolInfo m_protocol;              // read by the receive thread when it starts
    std::atomic<bool> m_loseData;
    std::atomic<bool> m_brokenReported;      // the current connection's failure was reported
    std::atomic<unsigned int> m_receiveGeneration; // DisConnect counts it up: the receive loop of each connection stops
    std::mutex m_sendLock;                   // held by a send; the socket is closed under it
    int m_receiveFd;                         // the receive thread's socket
    bool m_receiveLoopEnded;                 // receive thread only
    bool m_closeOnLoopEnd;                   // receive thread only: a DisConnect on it left the socket open
    bool m_releasedOnReceiveThread;          // receive thread only: destroy when its procedure ends
    // A DisConnect on the receive thread let its thread go while the loop still ends: the
    // last release and the loop's end each swap m_handOver, and the second destroys.
    std::atomic<bool> m_loopDetached;
    std::atomic<bool> m_handOver;
    char m_localAddr[64];
};

#endif
