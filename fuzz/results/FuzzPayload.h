// Wraps fuzzer input in a framework block and a result data window of exactly its size.
#ifndef KT_FUZZ_PAYLOAD_H
#define KT_FUZZ_PAYLOAD_H

#include <cstring>

#include "KtDetectResult.h"
#include "KtMemory.h"

struct SFuzzPools
{
    SFuzzPools()
    {
        KtCreateMemBlockPool(&memPool);
        KtCreateSurfacePool(&surfacePool);
    }
    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
};

inline SFuzzPools& FuzzPools()
{
    static SFuzzPools pools;
    return pools;
}

// The window over a copy of the input; null when no block could be had.
inline IKtTavixResultDataMemBlock* WrapInput(const uint8_t* data, size_t size)
{
    IKtMemBlock* block = nullptr;
    if (size > 0x100000 || !FuzzPools().memPool->GetMemBlock(static_cast<unsigned int>(size), &block))
        return nullptr;
    IKtMemBlock::SKtLockMemory lock;
    if (block->LockMemory(lock))
    {
        if (size)
            memcpy(lock.data, data, size);
        block->UnLockMemory();
    }
    IKtTavixResultDataMemBlock* window = nullptr;
    KtCreateTavixDataMemBlock(block, 0, static_cast<unsigned int>(size), &window);
    block->Release();
    return window;
}

#endif
