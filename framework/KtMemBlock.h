// A memory block whose buffer and object go back to their cache when released.
#ifndef KT_FRAMEWORK_MEM_BLOCK_H
#define KT_FRAMEWORK_MEM_BLOCK_H

#include <cstdint>

#include "KtMemory.h"

class CKtMemBlockCache;

// Thread safety: AddRef/Release from any thread; Lock/UnLock as IKtMemBlock says.
class CKtMemBlock : public IKtMemBlock
{
public:
    // A block with a buffer of capacity bytes of the given size class; null when memory
    // runs out. Not yet handed out.
    static CKtMemBlock* Create(unsigned int sizeClass, uint64_t capacity);
    ~CKtMemBlock() override;

    unsigned int Release() override;
    bool LockMemory(SKtLockMemory& lock) override;
    void UnLockMemory() override;

    // Prepares the block to be handed out: one reference, size bytes, a reference on cache.
    void Hand(CKtMemBlockCache* cache, unsigned int size);
    unsigned int GetSizeClass() const { return m_sizeClass; }
    uint64_t GetCapacity() const { return m_capacity; }

    CKtMemBlock* m_next; // next free block of the class while the cache keeps it; not owned

private:
    CKtMemBlock(unsigned int sizeClass, uint64_t capacity, unsigned char* buffer);

    const unsigned int m_sizeClass;
    const uint64_t m_capacity; // bytes in m_buffer
    unsigned char* m_buffer; // owned
    unsigned int m_size;
    CKtMemBlockCache* m_cache; // one reference held while the block is handed out
};

#endif
