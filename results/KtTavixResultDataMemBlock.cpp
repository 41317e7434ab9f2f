/*
 * Presents a byte range of a shared memory block as a block of its own. A window takes one
 * reference on the block; LockMemory locks it and moves the returned pointer and size to the
 * range, and UnLockMemory undoes that lock. The last Release follows m_pool: without a pool the
 * window is deleted, otherwise it lets go of the block and returns for reuse.
 */
#include "results/KtTavixResultDataMemBlock.h"

#include <new>

#include "results/KtTavixDataWindowPool.h"

CKtTavixResultDataMemBlock::CKtTavixResultDataMemBlock()
    : m_memBlock(nullptr), m_offset(0), m_length(0xFFFFFFFF), m_pool(nullptr), m_nextFree(nullptr)
{
}

CKtTavixResultDataMemBlock::~CKtTavixResultDataMemBlock()
{
    KtSafeRelease(&m_memBlock);
}

bool CKtTavixResultDataMemBlock::CreateInstance(IKtMemBlock* block, unsigned int offset, unsigned int length,
                                                IKtTavixResultDataMemBlock** out)
{
    if (!out)
        return false;
    CKtTavixResultDataMemBlock* window = new (std::nothrow) CKtTavixResultDataMemBlock();
    // A null block fails _Init; Release then takes the delete path, because m_pool is still null.
    if (window && !window->_Init(block, offset, length))
        KtSafeRelease(&window);
    *out = window;
    return *out != nullptr;
}

bool CKtTavixResultDataMemBlock::_Init(IKtMemBlock* block, unsigned int offset, unsigned int length)
{
    KtSafeRelease(&m_memBlock);
    m_memBlock = block;
    KtSafeAddRef(m_memBlock);
    m_offset = offset;
    m_length = length;
    return block != nullptr;
}

void CKtTavixResultDataMemBlock::_Attach(CKtTavixDataWindowPool* pool, IKtMemBlock* block, unsigned int offset,
                                         unsigned int length)
{
    // A window that came back through Release has a count of 0, so the count is set, not
    // incremented.
    m_refCount.store(1);
    m_pool = pool;
    m_pool->AddRef();
    _Init(block, offset, length);
}

unsigned int CKtTavixResultDataMemBlock::Release()
{
    const unsigned int before = m_refCount.fetch_sub(1);
    if (before != 1)
        return before - 1;
    if (!m_pool)
    {
        delete this;
        return 0;
    }
    // The packet block goes back to its pool now, not when the window is next used.
    KtSafeRelease(&m_memBlock);
    CKtTavixDataWindowPool* pool = m_pool;
    m_pool = nullptr;
    // Once recovered the window may be handed out on another thread: only pool is used after.
    pool->_Recover(this);
    // This reference kept the pool alive during _Recover, so it is dropped last.
    pool->Release();
    return 0;
}

// The range check adds in 64 bits: offset 4 plus length 0xFFFFFFFF would wrap to 3 in 32 bits and
// pass.
bool CKtTavixResultDataMemBlock::LockMemory(IKtMemBlock::SKtLockMemory& lock)
{
    if (!m_memBlock || !m_memBlock->LockMemory(lock))
        return false;
    // A window that does not lie inside the block is refused rather than handed out.
    if (!lock.data || static_cast<unsigned long long>(m_offset) + m_length > lock.size)
    {
        // The caller gets false and will not unlock, so the lock just taken is undone here.
        m_memBlock->UnLockMemory();
        return false;
    }
    lock.data += m_offset;
    lock.size = m_length;
    return true;
}

void CKtTavixResultDataMemBlock::UnLockMemory()
{
    if (m_memBlock)
        m_memBlock->UnLockMemory();
}

bool KtCreateTavixDataMemBlock(IKtMemBlock* block, unsigned int offset, unsigned int length,
                               IKtTavixResultDataMemBlock** out)
{
    return CKtTavixResultDataMemBlock::CreateInstance(block, offset, length, out);
}
