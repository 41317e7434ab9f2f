/*
 * Hands out laser blocks from a list, the last one returned first, and makes a new one only when
 * the list is empty. Take adds a pool reference for each block it hands out and Recycle drops it,
 * so the two must pair up.
 */
#include "results/KtLaserBlockPool.h"

#include <new>

#include "results/KtTavixDetectLaserBlock.h"

CKtLaserBlockPool::CKtLaserBlockPool() : m_blockCount(0) {}

CKtLaserBlockPool::~CKtLaserBlockPool()
{
    for (CKtTavixDetectLaserBlock* block : m_freeBlocks)
        block->Destroy();
}

CKtTavixDetectLaserBlock* CKtLaserBlockPool::Take()
{
    CKtTavixDetectLaserBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_freeBlocks.empty())
        {
            block = m_freeBlocks.back();
            m_freeBlocks.pop_back();
        }
        else
        {
            // Room for every block made, first, so that a block coming home never allocates.
            try
            {
                m_freeBlocks.reserve(m_blockCount + 1);
            }
            catch (const std::bad_alloc&)
            {
                return nullptr;
            }
            block = new (std::nothrow) CKtTavixDetectLaserBlock();
            if (!block)
                return nullptr;
            ++m_blockCount;
        }
    }
    AddRef();
    block->SetHome(this);
    return block;
}

void CKtLaserBlockPool::Recycle(CKtTavixDetectLaserBlock* block)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_freeBlocks.push_back(block);
    }
    // The lock's scope has to end first, because this Release may destroy the pool together with
    // m_lock.
    Release();
}
