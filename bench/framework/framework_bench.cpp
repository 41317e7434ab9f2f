// Framework hot paths against references measured in the same run: block pool against
// malloc/free, a filtered log call against an empty call and against formatting the
// line. After the usual table it prints each ratio.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "KtKernel.h"
#include "KtMemory.h"

namespace
{
// The pool is created once, outside the timed loop, so an iteration covers only getting, locking,
// touching, unlocking and releasing one block.
void BM_PoolGetRelease(benchmark::State& state)
{
    IKtRandomMemBlockPool* pool = nullptr;
    KtCreateMemBlockPool(&pool);
    const unsigned int size = static_cast<unsigned int>(state.range(0));
    for (auto _ : state)
    {
        IKtMemBlock* block = nullptr;
        pool->GetMemBlock(size, &block);
        IKtMemBlock::SKtLockMemory memory;
        block->LockMemory(memory);
        // One byte is written here and in BM_MallocFree, so both sides touch their memory equally
        // little and neither is charged for filling the block.
        memory.data[0] = 1;
        benchmark::DoNotOptimize(memory.data);
        block->UnLockMemory();
        block->Release();
    }
    KtSafeRelease(&pool);
}
// The sizes are 4 KiB, 1 MiB and 8 MiB. They must match those of BM_MallocFree, because main pairs
// the two benchmarks by size.
BENCHMARK(BM_PoolGetRelease)->Arg(4096)->Arg(1 << 20)->Arg(8 << 20);

void BM_MallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        unsigned char* data = static_cast<unsigned char*>(malloc(size));
        data[0] = 1;
        // Without this the compiler may remove the malloc and free pair altogether, since nothing
        // else uses the memory.
        benchmark::DoNotOptimize(data);
        free(data);
    }
}
BENCHMARK(BM_MallocFree)->Arg(4096)->Arg(1 << 20)->Arg(8 << 20);

// The price of a call that does nothing. noinline keeps the call itself, and DoNotOptimize forces
// each argument to be really produced and passed.
__attribute__((noinline)) void EmptyLogCall(int level, const char* format, unsigned int a, unsigned int b)
{
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(format);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
}

// Shared by the filtered call and by BM_FormatLine, so their ratio compares the same line not
// printed and printed.
const char* const kPacketFormat = "Device %p Recv cmd:%u-item:%u";

void BM_LogFiltered(benchmark::State& state)
{
    // The level is raised to warning before the loop, so that the info lines below are filtered
    // out.
    KtLogUtils::SetLogLevel(KtLogUtils::eLogWarning);
    unsigned int i = 0;
    for (auto _ : state)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, kPacketFormat, static_cast<void*>(&i), i, i + 1);
        ++i;
    }
}
BENCHMARK(BM_LogFiltered);

void BM_EmptyCall(benchmark::State& state)
{
    unsigned int i = 0;
    for (auto _ : state)
    {
        EmptyLogCall(KtLogUtils::eLogInfo, kPacketFormat, i, i + 1);
        ++i;
    }
}
BENCHMARK(BM_EmptyCall);

void BM_FormatLine(benchmark::State& state)
{
    char line[256];
    unsigned int i = 0;
    for (auto _ : state)
    {
        snprintf(line, sizeof(line), kPacketFormat, static_cast<void*>(&i), i, i + 1);
        benchmark::DoNotOptimize(line);
        ++i;
    }
}
BENCHMARK(BM_FormatLine);
}

int main(int argc, char** argv)
{
    // Each pair is measured name, then reference name, and must match the registered names
    // exactly. The library appends an argument in decimal, so 1 << 20 becomes /1048576 and 8 << 20
    // becomes /8388608.
    return KtBench::RunWithRatios(argc, argv, "Ratios (measured / reference, real time):",
                                  {
                                      {"BM_PoolGetRelease/4096", "BM_MallocFree/4096"},
                                      {"BM_PoolGetRelease/1048576", "BM_MallocFree/1048576"},
                                      {"BM_PoolGetRelease/8388608", "BM_MallocFree/8388608"},
                                      {"BM_LogFiltered", "BM_EmptyCall"},
                                      {"BM_LogFiltered", "BM_FormatLine"},
                                  });
}
