// Cuts a TCP byte stream into packets by a framing description.
#ifndef KT_FRAME_CUTTER_H
#define KT_FRAME_CUTTER_H

#include <cstdint>

#include "KtMemory.h"
#include <KtTCPClient.h>

// Largest packet accepted from a peer; a longer one is refused before any block is obtained.
constexpr uint64_t g_nKtMaxPacketBytes = 64ull << 20;
// Largest packet head (bytes up to the end of the length field).
constexpr unsigned int g_nKtMaxPacketHead = 100;

// The caller writes stream bytes at WritePointer() (at most WriteSpace() of them) and
// reports them with Commit. Only the packet head passes through the cutter's own buffer;
// a body goes straight into a pool block of the packet's exact size, so a socket reader
// fills the block directly. A head that does not start with the head tag is
// resynchronised on the next head tag; the bytes before it are dropped.
// Thread safety: one thread at a time.
class CKtFrameCutter
{
public:
    enum EKtCutResult
    {
        eCutNeedMore, // the packet is not complete yet
        eCutPacket,   // a packet is complete
        eCutFailed    // the stream cannot continue: refused length, or no block
    };

    // pool is not owned and must outlive the cutter.
    explicit CKtFrameCutter(IKtRandomMemBlockPool* pool);
    ~CKtFrameCutter();

    // True when info is within the limits of SKtProtocolInfo.
    static bool IsValidProtocol(const SKtProtocolInfo& info);
    // Replaces the framing (must be valid) and drops any partial packet.
    void SetProtocol(const SKtProtocolInfo& info);

    // Where the next stream bytes go, and how many are wanted at most (at least 1).
    unsigned char* WritePointer();
    unsigned int WriteSpace() const;

    // Accounts count bytes (at most WriteSpace()) written at WritePointer(). On eCutPacket
    // *packet receives one reference to the complete, unlocked packet; the caller releases
    // it. After eCutFailed the cutter has dropped its partial packet.
    EKtCutResult Commit(unsigned int count, IKtMemBlock** packet);

    // True while a packet body is being received into a block.
    bool ReadingBody() const { return m_block != nullptr; }
    // Drops the partial packet, unlocking and releasing its block.
    void Reset();

private:
    CKtFrameCutter(const CKtFrameCutter&);
    CKtFrameCutter& operator=(const CKtFrameCutter&);

    EKtCutResult _BeginPacket(IKtMemBlock** packet);
    EKtCutResult _FinishPacket(IKtMemBlock** packet);
    void _Resynchronise();
    uint64_t _LengthField() const;

    IKtRandomMemBlockPool* m_pool; // not owned
    SKtProtocolInfo m_protocol;
    unsigned int m_headSize;                // lengthOffset + lengthSize
    unsigned char m_head[g_nKtMaxPacketHead];
    unsigned int m_headCount;               // head bytes received
    IKtMemBlock* m_block;                   // one reference while a body is received
    unsigned char* m_blockData;             // m_block's memory, locked while a body is received
    uint64_t m_packetLength;                // bytes of the current packet
    uint64_t m_received;                    // bytes of it already in the block
};

#endif
