// A reference-counted window onto the payload of a received packet.
#ifndef KT_TAVIX_RESULT_DATA_MEM_BLOCK_H
#define KT_TAVIX_RESULT_DATA_MEM_BLOCK_H

#include "KtDetectResult.h"

// Exposes [m_offset, m_offset + m_length) of a framework block without copying it.
// Thread safety: no lock of its own; the framework block serialises its locks.
class CKtTavixResultDataMemBlock : public IKtTavixResultDataMemBlock
{
public:
    // Creates the window (block gets a reference); false with *out null for a null block.
    static bool CreateInstance(IKtMemBlock* block, unsigned int offset, unsigned int length,
                               IKtTavixResultDataMemBlock** out);

    bool LockMemory(IKtMemBlock::SKtLockMemory& lock) override;
    void UnLockMemory() override;

private:
    CKtTavixResultDataMemBlock();
    ~CKtTavixResultDataMemBlock() override;
    bool _Init(IKtMemBlock* block, unsigned int offset, unsigned int length);

    IKtMemBlock* m_memBlock; // one reference held; the block with the whole packet
    unsigned int m_offset;   // window start, from the block's locked data
    unsigned int m_length;   // window length; 0xFFFFFFFF until initialised
};

#endif
