// Recycles the payload windows of received packets, so that a steady stream allocates none.
#ifndef KT_TAVIX_DATA_WINDOW_POOL_H
#define KT_TAVIX_DATA_WINDOW_POOL_H

#include <mutex>

#include "KtDetectResult.h"

class CKtTavixResultDataMemBlock;

// A free list of windows. Every window handed out holds one reference on the pool and goes
// back to it on its last Release, so the pool lives as long as its owner or any of its
// windows, whichever is longer. The free list keeps the largest number of windows that were
// out at once.
// Thread safety: QueryWindow and the windows' Release from any thread; m_lock serialises
// the free list.
class CKtTavixDataWindowPool : public IKtUnknown
{
public:
    // Creates an empty pool; true with *out holding one reference owned by the caller.
    static bool CreateInstance(CKtTavixDataWindowPool** out);

    // Wraps [offset, offset + length) of block (a reference is added on it) in a free window,
    // or in a new one when none is free. True with *out holding one reference owned by the
    // caller; false with *out null for a null block or when no window can be made.
    bool QueryWindow(IKtMemBlock* block, unsigned int offset, unsigned int length,
                     IKtTavixResultDataMemBlock** out);

private:
    friend class CKtTavixResultDataMemBlock;

    CKtTavixDataWindowPool();
    ~CKtTavixDataWindowPool() override;
    // Takes back a window whose last reference went; it holds no block any more.
    void _Recover(CKtTavixResultDataMemBlock* window);

    std::mutex m_lock;                          // guards m_freeWindows and the windows' free-list links
    CKtTavixResultDataMemBlock* m_freeWindows;  // owned: the free windows, linked through the windows
};

#endif
