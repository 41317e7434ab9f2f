// The laser blocks of data callbacks, kept for reuse: a block whose last reference goes
// comes back here with its output block, so a stream hands out one block per frame without
// allocating.
#ifndef KT_LASER_BLOCK_POOL_H
#define KT_LASER_BLOCK_POOL_H

#include <mutex>
#include <vector>

#include "KtUnknown.h"

class CKtTavixDetectLaserBlock;

// Every block handed out holds a reference on the pool, so a block released after its
// factory has gone still finds its way home; the pool frees the blocks it keeps when its
// last reference goes.
// Thread safety: every operation from any thread.
class CKtLaserBlockPool : public IKtUnknown
{
public:
    CKtLaserBlockPool();
    CKtLaserBlockPool(const CKtLaserBlockPool&) = delete;
    CKtLaserBlockPool& operator=(const CKtLaserBlockPool&) = delete;

    // An empty block with one reference owned by the caller: a kept one, else a new one.
    // Null when no memory is left.
    CKtTavixDetectLaserBlock* Take();
    // Keeps block, whose last reference went and which has been cleared; gives back the
    // reference the block held on the pool (which may destroy the pool).
    void Recycle(CKtTavixDetectLaserBlock* block);

private:
    ~CKtLaserBlockPool() override;

    std::mutex m_lock;                              // guards m_freeBlocks and m_blockCount
    std::vector<CKtTavixDetectLaserBlock*> m_freeBlocks; // owned; room for every block made
    size_t m_blockCount;                            // blocks made, handed out or kept
};

#endif
