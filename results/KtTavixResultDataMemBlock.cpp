#include "results/KtTavixResultDataMemBlock.h"

#include <new>

CKtTavixResultDataMemBlock::CKtTavixResultDataMemBlock() : m_memBlock(nullptr), m_offset(0), m_length(0xFFFFFFFF) {}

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

bool CKtTavixResultDataMemBlock::LockMemory(IKtMemBlock::SKtLockMemory& lock)
{
    if (!m_memBlock || !m_memBlock->LockMemory(lock))
        return false;
    // A window that does not lie inside the block is refused rather than handed out.
    if (!lock.data || static_cast<unsigned long long>(m_offset) + m_length > lock.size)
    {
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
