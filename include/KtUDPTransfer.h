// UDP transfer: sends datagrams from one host interface, to its broadcast address or to
// a given address, and hands every answer to a notify on a receive thread of its own.
#ifndef KT_UDPTRANSFER_H
#define KT_UDPTRANSFER_H

#include "KtExport.h"
#include "KtNetWorkUtils.h"
#include "KtUnknown.h"

// Receives the datagrams of a transfer. Implemented by the transfer's user; not
// reference-counted. Its operation runs on the transfer's receive thread.
class IKtUDPTransferNotify
{
public:
    // The sender of a datagram.
    struct SKtHostInfo
    {
        char ip[16];       // dotted text
        unsigned int port; // the 16-bit port exactly as it arrives (network byte order)
    };

    // Handed with every datagram, zeroed before the call; the transfer does not read it back.
    struct SKtReplyMsg
    {
        unsigned char data[24];
    };

    // One datagram of length bytes (at most 1500; data is valid during the call only)
    // from host, received on card, the transfer's own interface record.
    virtual void OnReceiveMsg(const unsigned char* data, int length, SKtHostInfo& host, SKtNetCardInfo& card,
                              SKtReplyMsg& reply) = 0;

protected:
    ~IKtUDPTransferNotify() {}
};

// A UDP socket on one host interface.
// Thread safety: the operations are called from one thread (the owner's); the notify
// runs on the receive thread, which Connect starts and DisConnect ends.
class IKtUDPTransfer : public IKtUnknown
{
public:
    enum EKtUDPType
    {
        eUDPBroadcast = 1 // the socket may send to broadcast addresses; other values may not
    };

    // Pauses the receive thread's use of the socket and returns once it has let go of it;
    // the thread resumes afterwards.
    virtual void ResetNetCardInfo() = 0;

    // Stores the interface, the destination port and the bind option (0xFFFFFFFF: no bind
    // and no receive thread). False, nothing changed, while a socket is open.
    virtual bool SetOption(const SKtNetCardInfo& card, unsigned int port, unsigned int bindOption) = 0;

    // Opens the socket (bound to the interface unless the bind option is 0xFFFFFFFF, in
    // which case no datagram is received) and stores notify (not owned; it must outlive
    // the connection). False when a socket is already open or cannot be opened.
    virtual bool Connect(IKtUDPTransferNotify* notify) = 0;

    // Sends one datagram to the interface's broadcast address at the stored port. False
    // without an open socket, without a port, or when the send fails.
    virtual bool SendData(unsigned char* data, unsigned int length) = 0;

    // Sends one datagram to the dotted address ip at the stored port; false as above.
    virtual bool SendData(const char* ip, unsigned char* data, unsigned int length) = 0;

    // Stops the receive thread, closes the socket and forgets the notify. Always true;
    // harmless without an open socket.
    virtual bool DisConnect() = 0;

    // Whether the open socket is bound to the interface.
    virtual bool IsBindLocalNetWork() = 0;
};

// Creates a closed transfer of the given type; flag has no effect. *out gets the one
// reference; false when the transfer cannot be made.
KT_EXTERN_C bool KtCreateUDPTransfer(IKtUDPTransfer::EKtUDPType type, IKtUDPTransfer** out, bool flag);

#endif
