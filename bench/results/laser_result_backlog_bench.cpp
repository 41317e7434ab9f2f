// The host's side of a laser stream: a pooled laser result taken, read in layout 0 without
// post-processing, and released, once with the element recycled at once (warm) and once
// behind a backlog of queued results, so that the pool's first-in first-out free queue
// hands out the element cleared longest ago and every packet is read cold, as when the
// host falls behind the sensor. Reported against a reference: the same per-point work as
// one plain loop over the same number of packets and preallocated outputs. Prints the
// ratio of their times per frame.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "KtLaserResult.h"
#include "results/KtDetectLaserResult.h"

namespace
{
const int kPoints = 2048;
const size_t kFrameBytes = 4 + 32 * kPoints;
const double kQ[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 1000, 0, 0, 0.01, 0};
const unsigned int kFixDisparity = 7;
const double kXOffset = 0.25; // still the plain copy: only calibration, filters and mirror switch paths

// Packets of 2048-point frames in blocks from the framework's pool, one per queued frame.
struct SPackets
{
    explicit SPackets(size_t count)
    {
        KtCreateMemBlockPool(&memPool);
        for (size_t f = 0; f < count; ++f)
        {
            IKtMemBlock* raw = nullptr;
            memPool->GetMemBlock(static_cast<unsigned int>(kFrameBytes), &raw);
            IKtMemBlock::SKtLockMemory lock;
            raw->LockMemory(lock);
            const int points = kPoints;
            memcpy(lock.data, &points, 4);
            for (int i = 0; i < kPoints; ++i)
            {
                const unsigned int index = i;
                const double xyz[3] = {i * 0.37 - 300, (i % 41) * 0.5, 900.0 + (i + f) % 97};
                memcpy(lock.data + 4 + 32 * i, &index, 4);
                memcpy(lock.data + 4 + 32 * i + 8, xyz, 24);
            }
            bytes.push_back(lock.data);
            raw->UnLockMemory();
            IKtTavixResultDataMemBlock* data = nullptr;
            KtCreateTavixDataMemBlock(raw, 0, static_cast<unsigned int>(kFrameBytes), &data);
            raw->Release();
            blocks.push_back(data);
        }
    }
    ~SPackets()
    {
        for (IKtTavixResultDataMemBlock*& data : blocks)
            KtSafeRelease(&data);
        KtSafeRelease(&memPool);
    }
    IKtRandomMemBlockPool* memPool = nullptr;
    std::vector<IKtTavixResultDataMemBlock*> blocks;
    std::vector<unsigned char*> bytes; // each packet's bytes, borrowed from its block
};

// backlog results wait in a queue between the one being made and the one being read.
void Library(benchmark::State& state, size_t backlog)
{
    SPackets packets(backlog + 1);
    CKtLaserResultAlloc* alloc = new CKtLaserResultAlloc();
    IKtPool<IKtDetectLaserResult>* pool = nullptr;
    CKtPool<IKtDetectLaserResult>::CreateInstance(alloc, 0xFFFFFFFF, &pool);
    alloc->Release();
    SKtLaserResultAfterProcParam param;
    param.xOffset = kXOffset;
    const SKtNLROIRect roi = {0, 0, 0, 0};
    std::vector<CKtDetectLaserResult*> queue(backlog + 1);
    size_t made = 0;
    auto make = [&]() {
        IKtDetectLaserResult* element = nullptr;
        pool->QueryPoolElement(0, nullptr, &element);
        CKtDetectLaserResult* result = static_cast<CKtDetectLaserResult*>(element);
        IKtDetectFactory::SKtCreateDetectResultParam frame = {};
        memcpy(frame.qMatrix, kQ, sizeof(frame.qMatrix));
        frame.leftROI = frame.rightROI = roi;
        frame.frameIndex = made;
        frame.fixDisparity = kFixDisparity;
        result->SetResultData(packets.blocks[made % packets.blocks.size()], nullptr, frame);
        result->ProcessResult(param);
        queue[made % queue.size()] = result;
        ++made;
    };
    for (size_t i = 0; i < backlog; ++i)
        make();
    for (auto _ : state)
    {
        make();
        CKtDetectLaserResult* oldest = queue[(made - 1 - backlog) % queue.size()];
        int count = 0;
        benchmark::DoNotOptimize(oldest->Get3DResult(eData3DPosition, count));
        benchmark::DoNotOptimize(count);
        oldest->Release();
    }
    for (size_t i = 0; i < backlog; ++i)
        queue[(made - backlog + i) % queue.size()]->Release();
    pool->Release();
    state.SetItemsProcessed(state.iterations());
}

// The plain copy's work per point: the 32-byte record copied, projected with the matrix
// (in double, truncated toward zero), x shifted; the 2D index left 0. The fixture's
// coordinates stay in range, so a plain conversion truncates as the library does. Records
// are copied one at a time: a single large memcpy can hit the processor's slow string-copy
// case for some offsets, which would make the reference measure that instead.
void DecodeFrame(const unsigned char* input, SKtNL3DPosition* out3D, SKtNL2DPosition* out2D)
{
    int count = 0;
    memcpy(&count, input, 4);
    for (int i = 0; i < count; ++i)
    {
        memcpy(&out3D[i], input + 4 + 32 * static_cast<size_t>(i), 32);
        const double x = out3D[i].point.x, y = out3D[i].point.y, z = out3D[i].point.z;
        const double d = (kQ[11] - kQ[15] * z) / (kQ[14] * z);
        const double w = kQ[14] * d + kQ[15];
        const double u = x * w - kQ[3], v = y * w - kQ[7];
        out2D[i].index = 0;
        out2D[i].left.x = static_cast<int>(u + 0.5);
        out2D[i].left.y = static_cast<int>(v + 0.5);
        out2D[i].right.x = static_cast<int>(kFixDisparity + static_cast<unsigned int>(static_cast<int>(u - d + 0.5)));
        out2D[i].right.y = out2D[i].left.y;
        out3D[i].point.x = x + kXOffset;
    }
}

// The same rotation through backlog + 1 packets and as many preallocated outputs.
void Reference(benchmark::State& state, size_t backlog)
{
    SPackets packets(backlog + 1);
    std::vector<std::vector<SKtNL3DPosition>> outputs3D(backlog + 1, std::vector<SKtNL3DPosition>(kPoints));
    std::vector<std::vector<SKtNL2DPosition>> outputs2D(backlog + 1, std::vector<SKtNL2DPosition>(kPoints));
    size_t frame = 0;
    for (auto _ : state)
    {
        const size_t slot = frame++ % packets.bytes.size();
        DecodeFrame(packets.bytes[slot], outputs3D[slot].data(), outputs2D[slot].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

const struct
{
    const char* name;
    size_t backlog;
} kCases[] = {{"warm", 0}, {"backlog512", 512}};
}

int main(int argc, char** argv)
{
    std::vector<std::string> names;
    for (const auto& c : kCases)
    {
        names.push_back(std::string("library/") + c.name);
        names.push_back(std::string("reference/") + c.name);
        benchmark::RegisterBenchmark(names[names.size() - 2].c_str(), Library, c.backlog);
        benchmark::RegisterBenchmark(names.back().c_str(), Reference, c.backlog);
    }
    std::vector<KtBench::SRatio> ratios;
    for (size_t i = 0; i < names.size(); i += 2)
        ratios.push_back({names[i].c_str(), names[i + 1].c_str()});
    return KtBench::RunWithRatios(argc, argv, "Time per frame, library / reference:", ratios);
}
