#include "results/KtTavixDataWindowPool.h"

#include <new>

#include "results/KtTavixResultDataMemBlock.h"

void CKtTavixDataWindowPool::_DeleteChain(CKtTavixResultDataMemBlock* window)
{
    while (window)
    {
        CKtTavixResultDataMemBlock* next = window->m_nextFree;
        delete window;
        window = next;
    }
}

CKtTavixDataWindowPool::CKtTavixDataWindowPool() : m_freeWindows(nullptr), m_freeCount(0) {}

CKtTavixDataWindowPool::~CKtTavixDataWindowPool()
{
    CKtIdleSweeper::Leave(this);
    // Every window out holds a reference on the pool: by now all of them are free.
    _DeleteChain(m_freeWindows);
}

bool CKtTavixDataWindowPool::CreateInstance(CKtTavixDataWindowPool** out)
{
    if (!out)
        return false;
    *out = new (std::nothrow) CKtTavixDataWindowPool();
    if (*out)
        CKtIdleSweeper::Join(*out);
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
        std::lock_guard<std::mutex> guard(m_lock);
        window = m_freeWindows;
        if (window)
        {
            m_freeWindows = window->m_nextFree;
            window->m_nextFree = nullptr;
            --m_freeCount;
            m_idle.Taken(m_freeCount);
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
    window->m_nextFree = m_freeWindows;
    m_freeWindows = window;
    ++m_freeCount;
}

unsigned int CKtTavixDataWindowPool::FreeCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_freeCount;
}

bool CKtTavixDataWindowPool::TrimIdle()
{
    CKtTavixResultDataMemBlock* idle = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (unsigned int give = m_idle.Sweep(m_freeCount); give > 0; --give)
        {
            CKtTavixResultDataMemBlock* window = m_freeWindows;
            m_freeWindows = window->m_nextFree;
            window->m_nextFree = idle;
            idle = window;
            --m_freeCount;
        }
    }
    _DeleteChain(idle);
    return idle != nullptr;
}
