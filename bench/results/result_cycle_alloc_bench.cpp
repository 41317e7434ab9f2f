// Heap allocations per streamed frame after warm-up: take a result from the factory,
// decode it, release it. operator new is counted for the whole binary.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "KtLaserResult.h"

namespace
{
// Constant-initialized, so it already holds 0 when other static objects allocate before main.
// Atomic because operator new may be called from several threads at once.
std::atomic<unsigned long long> g_allocations(0);
}

// The replacements below pair malloc with free; the compiler cannot see that they are the
// global operators themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    ++g_allocations;
    // malloc(0) may return null, which the check below would take for exhausted memory, so a
    // zero-byte request asks for 1 byte and still gets a unique pointer.
    void* memory = malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}
void* operator new[](size_t size)
{
    ++g_allocations;
    void* memory = malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}
// Failure is reported as null instead of bad_alloc. The memory comes from malloc here too, because
// a nothrow new is freed through the same operator delete.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    ++g_allocations;
    return malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    ++g_allocations;
    return malloc(size ? size : 1);
}
// Frees are not subtracted from the counter, so a new and delete pair within one cycle counts as
// one allocation. The sized forms ignore the size because free does not need it.
void operator delete(void* memory) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
void operator delete[](void* memory, size_t) noexcept { free(memory); }

namespace
{
const int kPoints = 2048;

// Pools, factory, sample frame and parameters shared by the benchmarks. The frame and parameters
// are filled once here and only read afterwards.
struct SStream
{
    SStream()
    {
        KtCreateMemBlockPool(&memPool);
        KtCreateSurfacePool(&surfacePool);
        KtCreateDetectFactory(&factory);
        // 12 bytes of header, 4 of count and 32 per point: 12 + 4 + 32 * 2048 = 65552 bytes.
        // resize zeroes them, so the first 8 bytes of a point record, which the loop below skips,
        // stay 0.
        frame.resize(12 + 4 + 32 * kPoints);
        const unsigned int header[3] = {0x01000000, 5, 6};
        memcpy(frame.data(), header, 12);
        const int count = kPoints;
        memcpy(frame.data() + 12, &count, 4);
        for (int i = 0; i < kPoints; ++i)
        {
            // Point i starts at 16 + 32 * i with its coordinates 8 bytes in, so point 1 has them
            // at byte 56. x runs from 0 to 1023.5 and z repeats from 900 to 949.
            const double xyz[3] = {i * 0.5, 10.0, 900.0 + i % 50};
            memcpy(frame.data() + 16 + 32 * i + 8, xyz, 24);
        }
        // i % 5 == 0 picks the diagonal: 0, 5, 10 and 15. Element 15 is cleared again below, so
        // those assignments must follow the loop.
        for (int i = 0; i < 16; ++i)
            param.qMatrix[i] = (i % 5 == 0) ? 1 : 0;
        param.qMatrix[11] = 1000;
        param.qMatrix[14] = 0.01;
        param.qMatrix[15] = 0;
    }

    // What the receive thread holds per packet: a block from the pool with the frame.
    IKtMemBlock* Packet()
    {
        // The caller gets the block with a reference that it must release. lock.data is used only
        // between LockMemory and UnLockMemory.
        IKtMemBlock* block = nullptr;
        memPool->GetMemBlock(static_cast<unsigned int>(frame.size()), &block);
        IKtMemBlock::SKtLockMemory lock;
        block->LockMemory(lock);
        memcpy(lock.data, frame.data(), frame.size());
        block->UnLockMemory();
        return block;
    }

    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    IKtDetectFactory* factory = nullptr;
    std::vector<unsigned char> frame;
    IKtDetectFactory::SKtCreateDetectResultParam param = {};
};

// Built on the first call and then shared, so the pools keep their state from one benchmark to the
// next. Cycles and Kinds call it before Measure reads the counter, which keeps its construction
// out of the figures.
SStream& Stream()
{
    static SStream stream;
    return stream;
}

// One frame through the factory into a pooled laser result. withWindow also counts the
// result data window that the device makes per packet.
void LaserResultCycle(IKtMemBlock* packet, IKtTavixResultDataMemBlock* window, bool withWindow, EKtResultDataType type,
                      const SKtLaserResultAfterProcParam& param)
{
    SStream& s = Stream();
    // window is a by-value copy of the pointer, so replacing it leaves the caller's window
    // untouched. The new one belongs to this cycle and is released at its end; without withWindow
    // the caller keeps ownership.
    if (withWindow)
        KtCreateTavixDataMemBlock(packet, 0, static_cast<unsigned int>(s.frame.size()), &window);
    IKtDetectResult* result = nullptr;
    s.factory->CreateDetectResult(0, window, s.surfacePool, s.param, &result);
    // The cast is unchecked and relies on the type 0 passed to the factory above giving a laser
    // result.
    IKtDetectLaserResult* laser = static_cast<IKtDetectLaserResult*>(result);
    laser->ProcessResult(param);
    int count = 0;
    benchmark::DoNotOptimize(laser->Get3DResult(type, count));
    // Released after the points are read, since the result must stay alive while it is in use.
    // Without this the next cycle could not reuse it and the count would include new elements.
    result->Release();
    if (withWindow)
        window->Release();
}

// A streamed result of another kind through the factory; the result decodes at once.
void KindCycle(unsigned int type, IKtTavixResultDataMemBlock* window)
{
    SStream& s = Stream();
    IKtDetectResult* result = nullptr;
    s.factory->CreateDetectResult(type, window, s.surfacePool, s.param, &result);
    benchmark::DoNotOptimize(result);
    result->Release();
}

// Appends the raw bytes of value, so the argument's type fixes the width: 2 and 1u take 4 bytes, a
// float[3] 12. T must be trivially copyable, and a changed literal type shifts all that follows.
template <typename T>
void Put(std::vector<unsigned char>& out, const T& value)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Two circle objects of two circles of 16 points each.
std::vector<unsigned char> CirclePayload()
{
    // A circle takes 4 + 3 * 12 + 4 + 16 * 24 = 428 bytes, an object 4 + 32 + 4 + 2 * 428 = 896,
    // and the payload 4 + 2 * 896 = 1796.
    std::vector<unsigned char> out;
    Put(out, 2);
    for (int object = 0; object < 2; ++object)
    {
        Put(out, 1u);
        out.insert(out.end(), 32, 0);
        Put(out, 2);
        for (int circle = 0; circle < 2; ++circle)
        {
            Put(out, 45.0f);
            for (int triple = 0; triple < 3; ++triple)
            {
                const float point[3] = {20.0f + triple, 80.0f, 510.0f};
                Put(out, point);
            }
            Put(out, 16u);
            for (int k = 0; k < 16; ++k)
            {
                const float pair[6] = {20.0f + k, 80.0f, 510.0f, 0, 0, -1};
                Put(out, pair);
            }
        }
    }
    return out;
}

// Four marks.
std::vector<unsigned char> MarkPayload()
{
    std::vector<unsigned char> out;
    Put(out, 20);
    for (int mark = 0; mark < 4; ++mark)
    {
        std::vector<unsigned char> record(176, 0);
        // The first value falls 3, 2, 1, 0 while the second rises 0, 100, 200, 300, so the records
        // are in opposite orders by these two. They fill bytes 16 to 39 of the 176; the rest stays
        // 0.
        const double keys[3] = {3.0 - mark, 100.0 * mark, 600.0};
        memcpy(record.data() + 16, keys, sizeof(keys));
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Two 3D objects (8 points, 12 edges, 6 faces of 4) with their 2D records and two lines.
std::vector<unsigned char> ObjectPayload()
{
    // The body is built first because the header holds its length.
    std::vector<unsigned char> body;
    // Shared tail of the 3D and 2D records: 4 + 12 * 8 + 4 + 6 * (4 + 16) = 224 bytes. It captures
    // body by reference and appends at its current end, so it must be called last for an object.
    auto edgesAndFaces = [&body] {
        Put(body, 12u);
        body.insert(body.end(), 12 * 8, 0);
        Put(body, 6u);
        for (int face = 0; face < 6; ++face)
        {
            Put(body, 4u);
            body.insert(body.end(), 16, 0);
        }
    };
    for (int object = 0; object < 2; ++object)
    {
        body.insert(body.end(), 8, 0);
        Put(body, 1u);
        body.insert(body.end(), 24, 0);
        Put(body, 8u);
        body.insert(body.end(), 8 * 24, 0);
        edgesAndFaces();
    }
    Put(body, 2u);
    for (int object = 0; object < 2; ++object)
    {
        Put(body, 0u);
        Put(body, 7u);
        Put(body, 1u);
        body.insert(body.end(), 32, 0);
        Put(body, 8u);
        body.insert(body.end(), 8 * 32, 0);
        edgesAndFaces();
    }
    std::vector<unsigned char> out;
    // The fourth word counts the 20 header bytes plus the body, here 20 + 1972 = 1992, which is
    // also the offset where the line count and the two 216-byte line records begin.
    const unsigned int header[5] = {0, 0, 0, static_cast<unsigned int>(20 + body.size()), 2};
    Put(out, header);
    out.insert(out.end(), body.begin(), body.end());
    Put(out, 2);
    out.insert(out.end(), 2 * 216, 0);
    return out;
}

// The block is created and released within the cycle, so whatever its creation allocates shows up
// in the count.
void LaserBlockCycle(IKtTavixResultDataMemBlock* window, EKtResultDataType type)
{
    SStream& s = Stream();
    IKtLaserEyeResultBlock* block = nullptr;
    s.factory->CreateDetectLaserBlock(window, s.memPool, s.surfacePool, s.param, &block);
    int count = 0;
    benchmark::DoNotOptimize(block->Get3DResult(type, count));
    block->Release();
}

// Sets two fields and leaves the others at their defaults, so the processed cases differ from the
// plain ones by the mirror and the x offset.
SKtLaserResultAfterProcParam Processed()
{
    SKtLaserResultAfterProcParam param;
    param.mirrorY = 1;
    param.xOffset = 1;
    return param;
}

// The counter is read after the warm-up and again after the timed loop, so setup in the caller and
// the 16 warm-up cycles are left out. For example, 3000 allocations over 1000 iterations give 3
// per cycle. The counter is process-wide, so allocations by other threads during the loop are
// included.
template <typename Cycle>
void Measure(benchmark::State& state, Cycle cycle)
{
    for (int i = 0; i < 16; ++i)
        cycle(); // warm-up: pools and vectors reach their steady size
    const unsigned long long before = g_allocations.load();
    for (auto _ : state)
        cycle();
    state.counters["allocs_per_cycle"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

// The packet and window are made before Measure, so they are not counted. Case 3 is the exception
// for the window, which it makes anew in each cycle.
void Cycles(benchmark::State& state, int kind)
{
    SStream& s = Stream();
    IKtMemBlock* packet = s.Packet();
    IKtTavixResultDataMemBlock* window = nullptr;
    KtCreateTavixDataMemBlock(packet, 0, static_cast<unsigned int>(s.frame.size()), &window);
    const SKtLaserResultAfterProcParam plain;
    const SKtLaserResultAfterProcParam processed = Processed();
    switch (kind)
    {
    case 0: Measure(state, [&] { LaserResultCycle(packet, window, false, eData3DPosition, plain); }); break;
    case 1: Measure(state, [&] { LaserResultCycle(packet, window, false, eData3DPosition, processed); }); break;
    // Same processing as case 1, with another output type, so the two figures compare the layouts.
    case 2: Measure(state, [&] { LaserResultCycle(packet, window, false, eData3DPoint, processed); }); break;
    case 3: Measure(state, [&] { LaserResultCycle(packet, window, true, eData3DPosition, plain); }); break;
    default: Measure(state, [&] { LaserBlockCycle(window, eDataPointXYZ); }); break;
    }
    window->Release();
    packet->Release();
}
}

// The payload is built and copied into a pool block once, outside the count; the cycles then
// decode the same bytes through one window.
void Kinds(benchmark::State& state, unsigned int type, std::vector<unsigned char> (*payload)())
{
    SStream& s = Stream();
    const std::vector<unsigned char> bytes = payload();
    IKtMemBlock* packet = nullptr;
    s.memPool->GetMemBlock(static_cast<unsigned int>(bytes.size()), &packet);
    IKtMemBlock::SKtLockMemory lock;
    packet->LockMemory(lock);
    memcpy(lock.data, bytes.data(), bytes.size());
    packet->UnLockMemory();
    IKtTavixResultDataMemBlock* window = nullptr;
    KtCreateTavixDataMemBlock(packet, 0, static_cast<unsigned int>(bytes.size()), &window);
    Measure(state, [&] { KindCycle(type, window); });
    window->Release();
    packet->Release();
}

// The last argument is the kind switched on in Cycles. A number without its own case falls to the
// default, the laser block, so names and numbers must be changed together.
BENCHMARK_CAPTURE(Cycles, laser_result_plain, 0);
BENCHMARK_CAPTURE(Cycles, laser_result_processed_layout0, 1);
BENCHMARK_CAPTURE(Cycles, laser_result_processed_layout1, 2);
BENCHMARK_CAPTURE(Cycles, laser_result_with_packet_window, 3);
BENCHMARK_CAPTURE(Cycles, laser_block_unpooled, 4);
BENCHMARK_CAPTURE(Kinds, circle, eDetectCircle, CirclePayload);
BENCHMARK_CAPTURE(Kinds, infrared_mark, eDetectInfraredMark, MarkPayload);
BENCHMARK_CAPTURE(Kinds, object_3d, eDetect3DObject, ObjectPayload);
BENCHMARK_MAIN();
