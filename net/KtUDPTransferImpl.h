// The UDP transfer behind IKtUDPTransfer.
#ifndef KT_NET_UDP_TRANSFER_IMPL_H
#define KT_NET_UDP_TRANSFER_IMPL_H

#include <atomic>

#include "KtKernel.h"
#include "KtUDPTransfer.h"

// Thread safety: the operations run on the owner's thread; OnReceiveMsg of the notify
// runs on the receive thread. The enable and idle events hand the socket between the
// two without a lock.
class CKtUDPTransfer : public IKtUDPTransfer
{
public:
    // Bind option that means: no interface binding and no receive thread.
    static const unsigned int c_nNoBind = 0xFFFFFFFF;
    // Largest datagram delivered; longer ones are cut.
    static const unsigned int c_nMaxDatagramBytes = 1500;

    // Makes a closed transfer with its two events. *out gets the one reference.
    static bool CreateInstance(EKtUDPType type, CKtUDPTransfer** out);

    void ResetNetCardInfo() override;
    bool SetOption(const SKtNetCardInfo& card, unsigned int port, unsigned int bindOption) override;
    bool Connect(IKtUDPTransferNotify* notify) override;
    bool SendData(unsigned char* data, unsigned int length) override;
    bool SendData(const char* ip, unsigned char* data, unsigned int length) override;
    bool DisConnect() override;
    bool IsBindLocalNetWork() override;

    // Whether a socket is open.
    virtual bool IsConnect();

private:
    explicit CKtUDPTransfer(EKtUDPType type);
    ~CKtUDPTransfer() override;
    bool _Init();
    bool _OpenSocket();
    bool _StartReceiveThread();
    unsigned int _ReceiveProc(IKtEvent* stopEvent);

    EKtUDPType m_type;
    unsigned int m_port;        // destination port, host order; 0 = not set
    unsigned int m_bindOption;  // c_nNoBind = none
    std::atomic<int> m_socket;  // -1 when closed; read by the receive thread
    IKtThread* m_thread;        // receive thread, one reference held while connected
    std::atomic<IKtUDPTransferNotify*> m_notify; // not owned
    IKtEvent* m_enableEvent;    // one reference held; signalled: the receive thread may use the socket
    IKtEvent* m_idleEvent;      // one reference held; signalled: the receive thread does not use the socket
    SKtNetCardInfo m_card;      // written by SetOption only while closed, read by the receive thread
    bool m_bound;               // the open socket is bound to the interface
};

#endif
