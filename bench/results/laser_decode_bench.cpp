// Decoding a 2048-point laser line in each layout, with and without post-processing,
// against a reference: the same per-point arithmetic as one plain loop into a
// preallocated output. Prints the ratio of their times.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "KtLaserResult.h"
#include "results/KtTavixDetectLaserBlock.h"

namespace
{
const int kPoints = 2048;
const double kQ[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 1000, 0, 0, 0.01, 0};
const unsigned int kFixDisparity = 7;

std::vector<unsigned char> Frame()
{
    std::vector<unsigned char> bytes(4 + 32 * kPoints);
    const int count = kPoints;
    memcpy(bytes.data(), &count, 4);
    for (int i = 0; i < kPoints; ++i)
    {
        const unsigned int index = i;
        const double xyz[3] = {i * 0.37 - 300, std::sin(i * 0.01) * 40, 900.0 + (i % 97)};
        memcpy(bytes.data() + 4 + 32 * i, &index, 4);
        memcpy(bytes.data() + 4 + 32 * i + 8, xyz, 24);
    }
    return bytes;
}

// Post-processing that keeps every point but runs every step.
SKtLaserResultAfterProcParam Processing()
{
    SKtLaserResultAfterProcParam param;
    param.calibEnable = true;
    const SKtReferenceLaserLine line = {{0.99, 0.01, 0.1, -0.01, 0.99, 0.05, 0.1, -0.05, 0.99}, 0, 1200, 1.1};
    param.refLine = line;
    param.offLineTolerance = 1e6;
    param.filterFlags = 0x111;
    param.yMin = param.zMin = param.xMin = -1e6;
    param.yMax = param.zMax = param.xMax = 1e6;
    param.xOffset = 0.25;
    param.mirrorY = 1;
    return param;
}

inline int Trunc(double value)
{
    return (value > -2147483649.0 && value < 2147483648.0) ? static_cast<int>(value) : static_cast<int>(0x80000000u);
}

// The reference loop for a record of coordinate type C, s3D bytes per 3D record.
template <typename C, bool kPosition>
int Reference(const SKtLaserResultAfterProcParam& p, const unsigned char* input, int count, unsigned char* out3D,
              size_t s3D, unsigned char* out2D, size_t s2D)
{
    const C m0 = C(p.refLine.matrix[0]), m1 = C(p.refLine.matrix[1]), m2 = C(p.refLine.matrix[2]);
    const C m3 = C(p.refLine.matrix[3]), m4 = C(p.refLine.matrix[4]), m5 = C(p.refLine.matrix[5]);
    const C m6 = C(p.refLine.matrix[6]), m7 = C(p.refLine.matrix[7]), m8 = C(p.refLine.matrix[8]);
    const C refZ = C(p.refLine.refZ), zScale = C(p.refLine.zScale), xOffset = C(p.xOffset);
    const C refX = C(float(p.refLine.refX)), tolerance = C(float(p.offLineTolerance));
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        double wire[4];
        memcpy(wire, input + 32 * i, 32);
        C x = C(wire[1]), y = C(wire[2]), z = C(wire[3]);
        const double d = (kQ[11] - kQ[15] * z) / (kQ[14] * z);
        const double w = kQ[14] * d + kQ[15];
        const double u = x * w - kQ[3], v = y * w - kQ[7];
        const int leftX = Trunc(u + 0.5), leftY = Trunc(v + 0.5);
        const int rightX = static_cast<int>(kFixDisparity + static_cast<unsigned int>(Trunc(u - d + 0.5)));
        if (p.calibEnable)
        {
            const C nx = m0 * x + m1 * y + m2 * z, ny = m3 * x + m4 * y + m5 * z;
            z = zScale * (refZ - (m6 * x + m7 * y + m8 * z));
            x = nx;
            y = ny;
        }
        x += xOffset;
        if (p.calibEnable && std::fabs(x - refX) > tolerance)
            continue;
        if (p.filterFlags && ((y >= p.yMax || y <= p.yMin) || (z >= p.zMax || z <= p.zMin) ||
                              (x >= p.xMax || x <= p.xMin)))
            continue;
        if (p.mirrorY == 1)
            y = -y;
        unsigned char* record = out3D + kept * s3D;
        unsigned char* image = out2D + kept * s2D;
        if (kPosition)
        {
            memcpy(record, wire, 8);
            memcpy(record, &kept, 4);
            memcpy(image, &kept, 4);
            image += 4;
        }
        const C xyz[3] = {x, y, z};
        memcpy(record + (kPosition ? 8 : 0), xyz, sizeof(xyz));
        const int points[4] = {leftX, leftY, rightX, leftY};
        memcpy(image, points, sizeof(points));
        ++kept;
    }
    return kept;
}

struct SLayout
{
    const char* name;
    size_t s3D, s2D;
    int (*reference)(const SKtLaserResultAfterProcParam&, const unsigned char*, int, unsigned char*, size_t,
                     unsigned char*, size_t);
};

const SLayout kLayouts[] = {
    {"3DPosition", 32, 20, Reference<double, true>}, {"3DPoint", 12, 16, Reference<float, false>},
    {"XYZ", 16, 16, Reference<float, false>},        {"XYZRGBA", 16, 16, Reference<float, false>},
    {"XYZGray", 16, 16, Reference<float, false>},    {"XYZI", 32, 16, Reference<float, false>},
    {"RGBA_D", 32, 16, Reference<double, false>},
};

struct SFixture
{
    SFixture() : frame(Frame())
    {
        KtCreateMemBlockPool(&memPool);
        IKtMemBlock* raw = nullptr;
        memPool->GetMemBlock(static_cast<unsigned int>(frame.size()), &raw);
        IKtMemBlock::SKtLockMemory lock;
        raw->LockMemory(lock);
        memcpy(lock.data, frame.data(), frame.size());
        raw->UnLockMemory();
        KtCreateTavixDataMemBlock(raw, 0, static_cast<unsigned int>(frame.size()), &data);
        raw->Release();
    }
    std::vector<unsigned char> frame;
    IKtRandomMemBlockPool* memPool = nullptr;
    IKtTavixResultDataMemBlock* data = nullptr;
};

SFixture& Fixture()
{
    static SFixture fixture;
    return fixture;
}

void Library(benchmark::State& state, int layout, bool processed)
{
    SKtLaserResultAfterProcParam params[2];
    if (processed)
        params[0] = params[1] = Processing();
    params[1].option3 = 1; // compared but unused: forces a new decode of the same work
    CKtTavixDetectLaserBlock* block = new CKtTavixDetectLaserBlock();
    const SKtNLROIRect roi = {0, 0, 0, 0};
    IKtDetectFactory::SKtCreateDetectResultParam frame = {};
    memcpy(frame.qMatrix, kQ, sizeof(frame.qMatrix));
    frame.leftROI = frame.rightROI = roi;
    frame.fixDisparity = kFixDisparity;
    block->SetResultData(Fixture().memPool, Fixture().data, nullptr, frame);
    int flip = 0;
    for (auto _ : state)
    {
        block->ProcessData(params[flip ^= 1]);
        int count = 0;
        benchmark::DoNotOptimize(block->Get3DResult(static_cast<EKtResultDataType>(layout), count));
        benchmark::DoNotOptimize(count);
    }
    block->Release();
    state.SetItemsProcessed(state.iterations() * kPoints);
    // Seconds per point, shown with an SI prefix (n = nanoseconds).
    state.counters["time_per_point"] =
        benchmark::Counter(double(state.iterations()) * kPoints, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Plain(benchmark::State& state, int layout, bool processed)
{
    const SKtLaserResultAfterProcParam param = processed ? Processing() : SKtLaserResultAfterProcParam();
    const SLayout& l = kLayouts[layout];
    std::vector<unsigned char> out3D(l.s3D * kPoints), out2D(l.s2D * kPoints);
    for (auto _ : state)
    {
        int count = l.reference(param, Fixture().frame.data() + 4, kPoints, out3D.data(), l.s3D, out2D.data(), l.s2D);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    // Seconds per point, shown with an SI prefix (n = nanoseconds).
    state.counters["time_per_point"] =
        benchmark::Counter(double(state.iterations()) * kPoints, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> names;
    for (int layout = 0; layout < 7; ++layout)
    {
        for (int processed = 0; processed < 2; ++processed)
        {
            const std::string suffix = std::string(kLayouts[layout].name) + (processed ? "/processed" : "/plain");
            names.push_back("library/" + suffix);
            names.push_back("reference/" + suffix);
            benchmark::RegisterBenchmark(names[names.size() - 2].c_str(), Library, layout, processed != 0);
            benchmark::RegisterBenchmark(names.back().c_str(), Plain, layout, processed != 0);
        }
    }
    std::vector<KtBench::SRatio> ratios;
    for (size_t i = 0; i < names.size(); i += 2)
        ratios.push_back({names[i].c_str(), names[i + 1].c_str()});
    return KtBench::RunWithRatios(argc, argv, "Time per point, library / reference:", ratios);
}
