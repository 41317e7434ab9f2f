/*
 * Collects stream bytes in a small head buffer until the length field is complete, then copies the
 * head into a pool block of the full packet size and lets the body be written right behind it. A
 * null m_block means that a head is being gathered, a set one that a body is. WritePointer,
 * WriteSpace and Commit all branch on it, so the caller must ask for pointer and space again after
 * each Commit. A complete packet leaves with the block reference held here, while a refused length
 * or an unusable block ends in Reset.
 */
#include "net/KtFrameCutter.h"

#include <algorithm>
#include <cstring>

CKtFrameCutter::CKtFrameCutter(IKtRandomMemBlockPool* pool)
    : m_pool(pool), m_headSize(0), m_headCount(0), m_block(nullptr), m_blockData(nullptr), m_packetLength(0),
      m_received(0)
{
    memset(m_head, 0, sizeof(m_head));
    m_headSize = m_protocol.lengthOffset + m_protocol.lengthSize;
}

CKtFrameCutter::~CKtFrameCutter()
{
    Reset();
}

bool CKtFrameCutter::IsValidProtocol(const SKtProtocolInfo& info)
{
    // Added in 64 bits so that a huge lengthOffset cannot wrap to a small head size and pass the
    // limit.
    const uint64_t headSize = uint64_t(info.lengthOffset) + info.lengthSize;
    return info.lengthSize >= 1 && info.lengthSize <= 4 && headSize <= g_nKtMaxPacketHead && info.headTagLen >= 1 &&
           info.headTagLen <= headSize;
}

void CKtFrameCutter::SetProtocol(const SKtProtocolInfo& info)
{
    // Must come first: the bytes held so far were gathered for the old head size.
    Reset();
    m_protocol = info;
    m_headSize = info.lengthOffset + info.lengthSize;
}

unsigned char* CKtFrameCutter::WritePointer()
{
    if (m_block)
        return m_blockData + m_received;
    return m_head + m_headCount;
}

unsigned int CKtFrameCutter::WriteSpace() const
{
    if (m_block)
        return static_cast<unsigned int>(m_packetLength - m_received);
    return m_headSize - m_headCount;
}

CKtFrameCutter::EKtCutResult CKtFrameCutter::Commit(unsigned int count, IKtMemBlock** packet)
{
    if (m_block)
    {
        m_received += std::min<uint64_t>(count, m_packetLength - m_received);
        return m_received == m_packetLength ? _FinishPacket(packet) : eCutNeedMore;
    }
    m_headCount += std::min(count, m_headSize - m_headCount);
    if (m_headCount < m_headSize)
        return eCutNeedMore;
    if (memcmp(m_head, m_protocol.headTag, m_protocol.headTagLen) != 0)
    {
        // At least one byte is dropped here, so the head is incomplete again and WriteSpace stays
        // above zero.
        _Resynchronise();
        return eCutNeedMore;
    }
    return _BeginPacket(packet);
}

void CKtFrameCutter::Reset()
{
    if (m_block)
    {
        m_block->UnLockMemory();
        KtSafeRelease(&m_block);
    }
    m_blockData = nullptr;
    m_headCount = 0;
    m_packetLength = 0;
    m_received = 0;
}

CKtFrameCutter::EKtCutResult CKtFrameCutter::_BeginPacket(IKtMemBlock** packet)
{
    const uint64_t field = _LengthField();
    uint64_t packetLength = 0;
    if (m_protocol.lengthIsTotal)
    {
        // The total includes the head, so a smaller value would give a block too short for the
        // head copy below.
        if (field < m_headSize)
        {
            Reset();
            return eCutFailed;
        }
        packetLength = field;
    }
    else
    {
        // The field counts the body alone: an 8-byte head, a field of 20 and a 2-byte tail tag
        // make 30 bytes.
        packetLength = uint64_t(m_headSize) + field + m_protocol.tailTagLen;
    }
    if (packetLength > g_nKtMaxPacketBytes)
    {
        Reset();
        return eCutFailed;
    }

    IKtMemBlock* block = nullptr;
    if (!m_pool->GetMemBlock(static_cast<unsigned int>(packetLength), &block))
    {
        Reset();
        return eCutFailed;
    }
    IKtMemBlock::SKtLockMemory lock = {nullptr, 0};
    if (!block->LockMemory(lock))
    {
        KtSafeRelease(&block);
        Reset();
        return eCutFailed;
    }
    if (lock.size != packetLength || !lock.data)
    {
        block->UnLockMemory();
        KtSafeRelease(&block);
        Reset();
        return eCutFailed;
    }
    memcpy(lock.data, m_head, m_headSize);
    m_block = block;
    m_blockData = lock.data;
    m_packetLength = packetLength;
    m_received = m_headSize;
    // A packet that is all head completes now, since there would be no space left to write into.
    return m_received == m_packetLength ? _FinishPacket(packet) : eCutNeedMore;
}

CKtFrameCutter::EKtCutResult CKtFrameCutter::_FinishPacket(IKtMemBlock** packet)
{
    m_block->UnLockMemory();
    *packet = m_block;
    // Cleared without a release, because the reference now belongs to the caller.
    m_block = nullptr;
    m_blockData = nullptr;
    m_headCount = 0;
    m_packetLength = 0;
    m_received = 0;
    return eCutPacket;
}

// Keeps the bytes from the first later offset where the head tag starts, also a tag cut
// off by the end of the head, so that a frame right after garbage is not lost.
void CKtFrameCutter::_Resynchronise()
{
    const unsigned int tagLength = m_protocol.headTagLen;
    for (unsigned int offset = 1; offset < m_headCount; ++offset)
    {
        // With tag AA BB and head 01 02 03 AA, offset 3 compares one byte, matches, and leaves AA
        // as the first byte of the next head.
        const unsigned int compared = std::min(tagLength, m_headCount - offset);
        if (memcmp(m_head + offset, m_protocol.headTag, compared) == 0)
        {
            memmove(m_head, m_head + offset, m_headCount - offset);
            m_headCount -= offset;
            return;
        }
    }
    m_headCount = 0;
}

uint64_t CKtFrameCutter::_LengthField() const
{
    const unsigned char* field = m_head + m_protocol.lengthOffset;
    uint64_t value = 0;
    if (m_protocol.lengthBigEndian)
    {
        for (unsigned int i = 0; i < m_protocol.lengthSize; ++i)
            value = (value << 8) | field[i];
    }
    else
    {
        uint32_t hostOrder = 0;
        memcpy(&hostOrder, field, m_protocol.lengthSize);
        value = hostOrder;
    }
    return value;
}
