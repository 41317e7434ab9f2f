// The TCP byte transport under the command channel: one connection to a sensor,
// synchronous sends and a receive thread that cuts the stream into packets.
#ifndef KT_TCPCLIENT_H
#define KT_TCPCLIENT_H

#include <cstring>

#include "KtExport.h"
#include "KtMemory.h"
#include "KtUnknown.h"

// Why a connection was reported as failed; the client passes eNotifySocketBroken for
// every failure.
enum EKtNotifySocketFailed
{
    eNotifySocketBroken = 1
};

// The command frame's head and tail tags: four characters each on the wire, no NUL.
#define KT_FRAME_HEAD_TAG "cmds"
#define KT_FRAME_TAIL_TAG "cmde"
// Offset of the command frame's 4-byte payload length.
#define KT_FRAME_LENGTH_OFFSET 16

// How the receive thread finds packets in the byte stream. Copied whole.
// Limits: lengthOffset + lengthSize (the packet head) at most 100, headTagLen from 1 to
// the packet head, lengthSize from 1 to 4; SetRecvProtocol ignores a description outside them.
struct SKtProtocolInfo
{
    // The command frame: "cmds" ... 4-byte little-endian payload length at 16 ... "cmde".
    SKtProtocolInfo()
        : headTagLen(sizeof(KT_FRAME_HEAD_TAG) - 1), tailTagLen(sizeof(KT_FRAME_TAIL_TAG) - 1),
          lengthOffset(KT_FRAME_LENGTH_OFFSET), lengthSize(4), lengthIsTotal(0), lengthBigEndian(0)
    {
        memset(headTag, 0, sizeof(headTag));
        memset(tailTag, 0, sizeof(tailTag));
        memcpy(headTag, KT_FRAME_HEAD_TAG, headTagLen);
        memcpy(tailTag, KT_FRAME_TAIL_TAG, tailTagLen);
    }

    char headTag[128];             // bytes every packet starts with
    char tailTag[128];             // bytes every packet ends with; only tailTagLen is used when receiving
    unsigned int headTagLen;       // bytes of headTag compared
    unsigned int tailTagLen;       // length of the trailer
    unsigned int lengthOffset;     // offset of the length field from the packet start
    unsigned int lengthSize;       // width of the length field in bytes
    unsigned char lengthIsTotal;   // nonzero: the field holds the whole packet length; zero: the payload length
    unsigned char lengthBigEndian; // nonzero: network byte order (2 or 4 bytes); zero: host order
};

// Receives what a TCP client reads, and its failures. Implemented by the client's user;
// the client does not hold a reference on it.
class IKtTCPClientNotify
{
public:
    // One complete packet on the receive thread; block holds exactly its bytes, head tag
    // to trailer. The client releases its reference after the call; a receiver that
    // keeps the block adds its own.
    virtual void OnReceiveData(IKtMemBlock* block) = 0;
    // The connection failed (reason is always eNotifySocketBroken). Reported at most once
    // per connection, on the receive thread (a failed send too).
    virtual void OnSocketBroken(EKtNotifySocketFailed reason) = 0;
    // Part of the interface; the client never calls it.
    virtual bool CanUseCircleBuffer(unsigned char* data, unsigned int length) = 0;

protected:
    ~IKtTCPClientNotify() {}
};

// One TCP connection to a sensor.
// Thread safety: Connect, DisConnect, SetRecvProtocol and GetLocalAddr on the owner's
// thread; SendData from one thread at a time (callers serialise); IsConnect and
// EnableLoseData from any thread. Notify calls arrive on the receive thread. DisConnect
// may be called from a notify call; the client may be released from one.
class IKtTCPClient : public IKtUnknown
{
public:
    // Replaces the framing description; call before Connect. Ignored outside the limits.
    virtual void SetRecvProtocol(const SKtProtocolInfo& info) = 0;
    // Connects to ip (dotted IPv4 text) and port within 3 s, with keepalive probes that
    // find a vanished peer within about 10 s, and starts the receive thread that
    // reports to notify (not owned; must outlive the connection). True when connected;
    // true at once when already connected (notify is then not replaced).
    virtual bool Connect(const char* ip, unsigned int port, IKtTCPClientNotify* notify) = 0;
    // Sends all length bytes, blocking; false when not connected or the send failed (no
    // progress for 2 s plus 1 ms per KiB of length breaks the connection). True at once
    // when data is null or length is 0.
    virtual bool SendData(const unsigned char* data, unsigned int length) = 0;
    // Sends the block's bytes; false for a null block, one that cannot be locked, or a
    // failed send.
    virtual bool SendData(IKtMemBlock* block) = 0;
    // Stops the receive thread, waiting for a notify call in progress to return (not when
    // called from one), and closes the socket; no notify call follows. Nothing when not
    // connected.
    virtual void DisConnect() = 0;
    // Whether a socket is open.
    virtual bool IsConnect() = 0;
    // While set, received bytes are read and discarded.
    virtual void EnableLoseData(bool enable) = 0;
    // Local IPv4 address of the connection as dotted text in the client's buffer (valid
    // until the next call), or null when it cannot be read.
    virtual const char* GetLocalAddr() = 0;
};

// Creates a client with the default framing and lose-data off; it holds one reference
// on pool. False when out or pool is null. *out gets the one reference.
KT_EXTERN_C bool KtCreateTCPClient(IKtRandomMemBlockPool* pool, IKtTCPClient** out);

#endif
