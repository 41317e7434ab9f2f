/*
 * Hands out windows onto memory blocks and takes them back for reuse through an intrusive free
 * list. QueryWindow pops a window or creates one, then attaches it to the block; _Recover pushes
 * it back when its last reference goes.
 */
#include "results/KtTavixDataWindowPool.h"

#include <new>

#include "results/KtTavixResultDataMemBlock.h"

CKtTavixDataWindowPool::CKtTavixDataWindowPool() : m_freeWindows(nullptr) {}

CKtTavixDataWindowPool::~CKtTavixDataWindowPool()
{
    // Every window out holds a reference on the pool: by now all of them are free.
    while (m_freeWindows)
    {
        CKtTavixResultDataMemBlock* window = m_freeWindows;
        // The link must be read before the window that holds it is deleted.
        m_freeWindows = window->m_nextFree;
        delete window;
    }
}

bool CKtTavixDataWindowPool::CreateInstance(CKtTavixDataWindowPool** out)
{
    if (!out)
        return false;
    *out = new (std::nothrow) CKtTavixDataWindowPool();
    return *out != nullptr;
}

bool CKtTavixDataWindowPool::QueryWindow(IKtMemBlock* block, unsigned int offset, unsigned int length,
                                         IKtTavixResultDataMemBlock** out)
{
    if (!out)
        return false;
    *out = nullptr;
    if (!block)
        return false;
    CKtTavixResultDataMemBlock* window = nullptr;
    {
        // The lock covers just the list. Once unlinked, the window belongs to this call alone, so
        // creating and attaching need no lock.
        std::lock_guard<std::mutex> guard(m_lock);
        window = m_freeWindows;
        if (window)
        {
            m_freeWindows = window->m_nextFree;
            window->m_nextFree = nullptr;
        }
    }
    if (!window)
        window = new (std::nothrow) CKtTavixResultDataMemBlock();
    if (!window)
        return false;
    window->_Attach(this, block, offset, length);
    *out = window;
    return true;
}

void CKtTavixDataWindowPool::_Recover(CKtTavixResultDataMemBlock* window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The window returned last is handed out first.
    window->m_nextFree = m_freeWindows;
    m_freeWindows = window;
}
