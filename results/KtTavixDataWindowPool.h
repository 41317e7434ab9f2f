// Recycles the payload windows of received packets, so that a steady stream allocates none.
#ifndef KT_TAVIX_DATA_WINDOW_POOL_H
#define KT_TAVIX_DATA_WINDOW_POOL_H

#include <mutex>

#include "KtDetectResult.h"
#include "framework/KtIdleTrim.h"

class CKtTavixResultDataMemBlock;

// A free list of windows. Every window handed out holds one reference on the pool and goes
// back to it on its last Release, so the pool lives as long as its owner or any of its
// windows, whichever is longer. The free list keeps the windows needed at once; those that
// stayed free through two sweep periods are deleted by the idle sweeper (KtIdleTrim.h).
// Thread safety: QueryWindow, FreeCount and the windows' Release from any thread; m_lock
// serialises the free list.
class CKtTavixDataWindowPool : public IKtUnknown, public IKtIdleTrimmed
{
public:
    // Creates an empty pool; true with *out holding one reference owned by the caller.
    static bool CreateInstance(CKtTavixDataWindowPool** out);

    // Wraps [offset, offset + length) of block (a reference is added on it) in a free window,
    // or in a new one when none is free. True with *out holding one reference owned by the
    // caller; false with *out null for a null block or when no window can be made.
    bool QueryWindow(IKtMemBlock* block, unsigned int offset, unsigned int length,
                     IKtTavixResultDataMemBlock** out);

    // Windows on the free list.
    unsigned int FreeCount();

    // Deletes the free windows that stayed free through the last two sweep periods.
    bool TrimIdle() override;

private:
    friend class CKtTavixResultDataMemBlock;

    CKtTavixDataWindowPool();
    ~CKtTavixDataWindowPool() override;
    // Takes back a window whose last reference went; it holds no block any more.
    void _Recover(CKtTavixResultDataMemBlock* window);
    // Deletes window and the windows linked after it.
    static void _DeleteChain(CKtTavixResultDataMemBlock* window);

    std::mutex m_lock;                          // guards the members below and the windows' free-list links
    CKtTavixResultDataMemBlock* m_freeWindows;  // owned: the free windows, linked through the windows
    unsigned int m_freeCount;                   // windows on m_freeWindows
    CKtIdleCount m_idle;                        // of m_freeWindows
};

#endif
