// A reference-counted window onto the payload of a received packet.
#ifndef KT_TAVIX_RESULT_DATA_MEM_BLOCK_H
#define KT_TAVIX_RESULT_DATA_MEM_BLOCK_H

#include "KtDetectResult.h"

class CKtTavixDataWindowPool;

// Exposes [m_offset, m_offset + m_length) of a framework block without copying it. A window
// made by CreateInstance is deleted on its last Release; one from a CKtTavixDataWindowPool
// drops its block and goes back to that pool instead.
// Thread safety: no lock of its own; the framework block serialises its locks.
class CKtTavixResultDataMemBlock : public IKtTavixResultDataMemBlock
{
public:
    // Creates an unpooled window (block gets a reference); false with *out null for a null block.
    static bool CreateInstance(IKtMemBlock* block, unsigned int offset, unsigned int length,
                               IKtTavixResultDataMemBlock** out);

    unsigned int Release() override;
    bool LockMemory(IKtMemBlock::SKtLockMemory& lock) override;
    void UnLockMemory() override;

private:
    friend class CKtTavixDataWindowPool;

    CKtTavixResultDataMemBlock();
    ~CKtTavixResultDataMemBlock() override;
    bool _Init(IKtMemBlock* block, unsigned int offset, unsigned int length);
    // Hands a free window of pool out again over block, with one reference.
    void _Attach(CKtTavixDataWindowPool* pool, IKtMemBlock* block, unsigned int offset, unsigned int length);

    IKtMemBlock* m_memBlock;            // one reference held; the block with the whole packet
    unsigned int m_offset;              // window start, from the block's locked data
    unsigned int m_length;              // window length; 0xFFFFFFFF until initialised
    CKtTavixDataWindowPool* m_pool;     // one reference held while handed out by a pool; null otherwise
    CKtTavixResultDataMemBlock* m_nextFree; // not owned; the next window in the pool's free list
};

#endif
