// The memory block pool handed to the host: a handle on a shared block cache.
#ifndef KT_FRAMEWORK_MEM_BLOCK_POOL_H
#define KT_FRAMEWORK_MEM_BLOCK_POOL_H

#include "KtMemory.h"

class CKtMemBlockCache;

// Thread safety: GetMemBlock from any thread. Blocks may outlive the pool object.
class CKtMemBlockPool : public IKtRandomMemBlockPool
{
public:
    // *out gets one reference; false when out is null or memory runs out.
    static bool CreateInstance(IKtRandomMemBlockPool** out);

    // False for sizes above 256 MiB or when memory runs out.
    bool GetMemBlock(unsigned int size, IKtMemBlock** out) override;

private:
    CKtMemBlockPool();
    ~CKtMemBlockPool() override;
    bool _Init();

    CKtMemBlockCache* m_cache; // one reference held; blocks in use hold their own
};

#endif
