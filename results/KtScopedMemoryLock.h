// Locks a memory block (framework block or result data window) for one scope.
#ifndef KT_SCOPED_MEMORY_LOCK_H
#define KT_SCOPED_MEMORY_LOCK_H

#include "KtMemory.h"

// Locks the block on construction and unlocks it on every path out of the scope when the
// lock succeeded. TBlock is IKtMemBlock or IKtTavixResultDataMemBlock.
template <typename TBlock>
class CKtScopedMemoryLock
{
public:
    explicit CKtScopedMemoryLock(TBlock* block) : m_block(block), m_locked(false)
    {
        m_lock.data = nullptr;
        m_lock.size = 0;
        if (m_block)
            m_locked = m_block->LockMemory(m_lock);
    }
    ~CKtScopedMemoryLock()
    {
        if (m_locked)
            m_block->UnLockMemory();
    }
    CKtScopedMemoryLock(const CKtScopedMemoryLock&) = delete;
    CKtScopedMemoryLock& operator=(const CKtScopedMemoryLock&) = delete;

    // True when the lock succeeded and the memory is usable.
    bool IsLocked() const { return m_locked && m_lock.data != nullptr; }
    unsigned char* Data() const { return IsLocked() ? m_lock.data : nullptr; }
    unsigned int Size() const { return IsLocked() ? m_lock.size : 0; }

private:
    TBlock* m_block; // not owned; must outlive the scope
    bool m_locked;
    IKtMemBlock::SKtLockMemory m_lock;
};

#endif
