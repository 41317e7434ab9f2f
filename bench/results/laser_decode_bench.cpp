// Decoding a 2048-point laser line, with and without post-processing, against a field-load
// reference: a loop written here that loads each record's fields straight from the packet
// into a preallocated output with the same arithmetic, its truncations one comparison each.
// The project's figure is taken where the host takes it: the pooled laser result's point
// accessors for layouts 0 and 1 (layout 0 is the target), the laser block's for all seven
// layouts (for information). Two rows each: the 3D records alone (what most hosts ask for;
// the reference then leaves out the image projection too) and the 3D with the 2D records.
// Each pair runs interleaved for several repetitions; the summary gives min / median / max
// of the times per point and of the ratio.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "KtLaserResult.h"
#include "results/KtDetectLaserResult.h"
#include "results/KtTavixDetectLaserBlock.h"

namespace
{
const int kPoints = 2048;
const double kQ[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 1000, 0, 0, 0.01, 0};
const unsigned int kFixDisparity = 7;
const double kXOffset = 0.25; // still the plain path: only calibration, filters and mirror switch paths

// The count and 2048 wire points; the doubles sit 4 bytes off 8-byte alignment, as in a
// payload without a header.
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

SKtLaserResultAfterProcParam Plain()
{
    SKtLaserResultAfterProcParam param;
    param.xOffset = kXOffset;
    return param;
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
    param.xOffset = kXOffset;
    param.mirrorY = 1;
    return param;
}

// One comparison: (-2^31 - 1, -2^31] truncates to INT_MIN, the answer outside the range.
inline int Trunc(double value)
{
    return std::fabs(value) < 2147483648.0 ? static_cast<int>(value) : static_cast<int>(0x80000000u);
}

template <typename T>
inline T Load(const unsigned char* bytes)
{
    T value;
    memcpy(&value, bytes, sizeof(T));
    return value;
}

inline void Store(unsigned char* bytes, int value)
{
    memcpy(bytes, &value, sizeof(value));
}

// The reference for records of coordinate type C and s3D bytes, 2D records of s2D bytes.
// Position records (kPosition) take the wire's first 8 bytes; processed ones are numbered
// by kept slot, plain ones keep the sensor's index and a 2D index of 0. Without kProcess
// only the x offset follows the projection; without kProject no image point is computed.
template <typename C, bool kPosition, bool kProcess, bool kProject>
int Reference(const SKtLaserResultAfterProcParam& p, const unsigned char* input, int count, unsigned char* out3D,
              size_t s3D, unsigned char* out2D, size_t s2D)
{
    const C m0 = C(p.refLine.matrix[0]), m1 = C(p.refLine.matrix[1]), m2 = C(p.refLine.matrix[2]);
    const C m3 = C(p.refLine.matrix[3]), m4 = C(p.refLine.matrix[4]), m5 = C(p.refLine.matrix[5]);
    const C m6 = C(p.refLine.matrix[6]), m7 = C(p.refLine.matrix[7]), m8 = C(p.refLine.matrix[8]);
    const C refZ = C(p.refLine.refZ), zScale = C(p.refLine.zScale), xOffset = C(p.xOffset);
    const C refX = C(float(p.refLine.refX)), tolerance = C(float(p.offLineTolerance));
    const bool calibrate = p.calibEnable, filter = p.filterFlags != 0, mirror = p.mirrorY == 1;
    const double xMin = p.xMin, xMax = p.xMax, yMin = p.yMin, yMax = p.yMax, zMin = p.zMin, zMax = p.zMax;
    int kept = 0;
    for (int i = 0; i < count; ++i, input += 32)
    {
        unsigned char* record = out3D + kept * s3D;
        unsigned char* image = out2D + kept * s2D + (kPosition ? 4 : 0);
        C x = C(Load<double>(input + 8)), y = C(Load<double>(input + 16)), z = C(Load<double>(input + 24));
        // The image points go straight to the slot as they are computed; a dropped point's
        // slot is written again by the next one.
        if (kProject)
        {
            const double d = (kQ[11] - kQ[15] * z) / (kQ[14] * z);
            const double w = kQ[14] * d + kQ[15];
            const double u = x * w - kQ[3], v = y * w - kQ[7];
            Store(image, Trunc(u + 0.5));
            const int leftY = Trunc(v + 0.5);
            Store(image + 4, leftY);
            Store(image + 8, static_cast<int>(kFixDisparity + static_cast<unsigned int>(Trunc(u - d + 0.5))));
            Store(image + 12, leftY);
        }
        if (kProcess && calibrate)
        {
            const C nx = m0 * x + m1 * y + m2 * z, ny = m3 * x + m4 * y + m5 * z;
            z = zScale * (refZ - (m6 * x + m7 * y + m8 * z));
            x = nx;
            y = ny;
        }
        x += xOffset;
        if (kProcess && calibrate && std::fabs(x - refX) > tolerance)
            continue;
        if (kProcess && filter &&
            ((y >= yMax || y <= yMin) || (z >= zMax || z <= zMin) || (x >= xMax || x <= xMin)))
            continue;
        if (kProcess && mirror)
            y = -y;
        if (kPosition)
        {
            memcpy(record, input, 8);
            if (kProcess)
                memcpy(record, &kept, 4);
            if (kProject)
                Store(image - 4, kProcess ? kept : 0);
        }
        const C xyz[3] = {x, y, z};
        memcpy(record + (kPosition ? 8 : 0), xyz, sizeof(xyz));
        ++kept;
    }
    return kept;
}

typedef int (*ReferenceLoop)(const SKtLaserResultAfterProcParam&, const unsigned char*, int, unsigned char*, size_t,
                             unsigned char*, size_t);

struct SLayout
{
    const char* name;
    size_t s3D, s2D;
    ReferenceLoop loops[2][2]; // [processed][with 2D]
    bool onResult;             // the laser result decodes this layout too
};

#define KT_REFERENCE_LOOPS(C, kPosition)                                                                           \
    {                                                                                                              \
        {Reference<C, kPosition, false, false>, Reference<C, kPosition, false, true>},                             \
        {                                                                                                          \
            Reference<C, kPosition, true, false>, Reference<C, kPosition, true, true>                              \
        }                                                                                                          \
    }

const SLayout kLayouts[] = {
    {"3DPosition", 32, 20, KT_REFERENCE_LOOPS(double, true), true},
    {"3DPoint", 12, 16, KT_REFERENCE_LOOPS(float, false), true},
    {"XYZ", 16, 16, KT_REFERENCE_LOOPS(float, false), false},
    {"XYZRGBA", 16, 16, KT_REFERENCE_LOOPS(float, false), false},
    {"XYZGray", 16, 16, KT_REFERENCE_LOOPS(float, false), false},
    {"XYZI", 32, 16, KT_REFERENCE_LOOPS(float, false), false},
    {"RGBA_D", 32, 16, KT_REFERENCE_LOOPS(double, false), false},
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
        packet = lock.data;
        raw->UnLockMemory();
        KtCreateTavixDataMemBlock(raw, 0, static_cast<unsigned int>(frame.size()), &data);
        raw->Release();
        memcpy(creation.qMatrix, kQ, sizeof(creation.qMatrix));
        creation.fixDisparity = kFixDisparity;
    }
    std::vector<unsigned char> frame;
    const unsigned char* packet = nullptr; // the bytes both sides decode, borrowed from the block
    IKtRandomMemBlockPool* memPool = nullptr;
    IKtTavixResultDataMemBlock* data = nullptr;
    IKtDetectFactory::SKtCreateDetectResultParam creation = {};
};

SFixture& Fixture()
{
    static SFixture fixture;
    return fixture;
}

// Two parameter records asking for the same work that compare unequal, so that every
// iteration decodes again.
void Alternating(bool processed, SKtLaserResultAfterProcParam params[2])
{
    params[0] = params[1] = processed ? Processing() : Plain();
    params[1].option3 = 1; // compared but unused in processing
}

void PerPoint(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The host's entry: a pooled laser result, its 3D records asked for, then its 2D ones when
// with2D.
void Result(benchmark::State& state, int layout, bool processed, bool with2D)
{
    SKtLaserResultAfterProcParam params[2];
    Alternating(processed, params);
    CKtLaserResultAlloc* alloc = new CKtLaserResultAlloc();
    IKtPool<IKtDetectLaserResult>* pool = nullptr;
    CKtPool<IKtDetectLaserResult>::CreateInstance(alloc, 0xFFFFFFFF, &pool);
    alloc->Release();
    IKtDetectLaserResult* element = nullptr;
    pool->QueryPoolElement(0, nullptr, &element);
    CKtDetectLaserResult* result = static_cast<CKtDetectLaserResult*>(element);
    result->SetResultData(Fixture().data, nullptr, Fixture().creation);
    int flip = 0;
    for (auto _ : state)
    {
        result->ProcessResult(params[flip ^= 1]);
        int count = 0;
        benchmark::DoNotOptimize(result->Get3DResult(static_cast<EKtResultDataType>(layout), count));
        if (with2D)
            benchmark::DoNotOptimize(result->Get2DResult(static_cast<EKtResultDataType>(layout), count));
        benchmark::DoNotOptimize(count);
    }
    result->Release();
    pool->Release();
    PerPoint(state);
}

void Block(benchmark::State& state, int layout, bool processed, bool with2D)
{
    SKtLaserResultAfterProcParam params[2];
    Alternating(processed, params);
    CKtTavixDetectLaserBlock* block = new CKtTavixDetectLaserBlock();
    block->SetResultData(Fixture().memPool, Fixture().data, nullptr, Fixture().creation);
    int flip = 0;
    for (auto _ : state)
    {
        block->ProcessData(params[flip ^= 1]);
        int count = 0;
        benchmark::DoNotOptimize(block->Get3DResult(static_cast<EKtResultDataType>(layout), count));
        if (with2D)
            benchmark::DoNotOptimize(block->Get2DResult(static_cast<EKtResultDataType>(layout), count));
        benchmark::DoNotOptimize(count);
    }
    block->Release();
    PerPoint(state);
}

void FieldLoad(benchmark::State& state, int layout, bool processed, bool with2D)
{
    const SKtLaserResultAfterProcParam param = processed ? Processing() : Plain();
    const SLayout& l = kLayouts[layout];
    const ReferenceLoop loop = l.loops[processed][with2D];
    std::vector<unsigned char> out3D(l.s3D * kPoints), out2D(l.s2D * kPoints);
    for (auto _ : state)
    {
        int count = loop(param, Fixture().packet + 4, kPoints, out3D.data(), l.s3D, out2D.data(), l.s2D);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    PerPoint(state);
}

// Keeps every repetition's real time per point of every benchmark; the console shows the
// aggregates of repeated benchmarks only.
class CSummaryReporter : public benchmark::ConsoleReporter
{
public:
    CSummaryReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& run : runs)
        {
            if (run.run_type == Run::RT_Iteration)
                m_nsPerPoint[run.run_name.str()].push_back(run.GetAdjustedRealTime() / kPoints);
            if (run.run_type != Run::RT_Iteration || run.repetitions <= 1)
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // One line per pair: project and reference ns per point, and their ratio per repetition
    // (repetition i of the one against repetition i of the other), each min / median / max.
    void PrintPairs(const char* heading, const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        printf("\n%s\n  %-34s %-22s %-22s %s\n", heading, "ns per point", "project min/med/max",
               "reference min/med/max", "ratio min/med/max");
        for (const auto& pair : pairs)
        {
            const std::vector<double>& project = m_nsPerPoint[pair.first];
            const std::vector<double>& reference = m_nsPerPoint[pair.second];
            const size_t n = std::min(project.size(), reference.size());
            if (n == 0)
                continue;
            std::vector<double> ratios;
            for (size_t i = 0; i < n; ++i)
                ratios.push_back(project[i] / reference[i]);
            printf("  %-34s %-22s %-22s %s\n", pair.first.c_str(), Spread(project, 2).c_str(),
                   Spread(reference, 2).c_str(), Spread(ratios, 3).c_str());
        }
    }

private:
    static std::string Spread(std::vector<double> values, int digits)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        char text[64];
        snprintf(text, sizeof(text), "%.*f/%.*f/%.*f", digits, values.front(), digits, median, digits, values.back());
        return text;
    }

    std::map<std::string, std::vector<double>> m_nsPerPoint;
};
}

int main(int argc, char** argv)
{
    // Five interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!repetitionsGiven)
    {
        args.push_back(repetitions);
        args.push_back(interleave);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    std::vector<std::pair<std::string, std::string>> target, others;
    for (int layout = 0; layout < 7; ++layout)
        for (int processed = 0; processed < 2; ++processed)
            for (int with2D = 0; with2D < 2; ++with2D)
            {
                const std::string suffix = std::string(kLayouts[layout].name) + (processed ? "/processed" : "/plain") +
                                           (with2D ? "/3D+2D" : "/3D");
                const std::string reference = "reference/" + suffix;
                benchmark::RegisterBenchmark(reference.c_str(), FieldLoad, layout, processed != 0, with2D != 0);
                if (kLayouts[layout].onResult)
                {
                    benchmark::RegisterBenchmark(("result/" + suffix).c_str(), Result, layout, processed != 0,
                                                 with2D != 0);
                    // Without post-processing the result hands out layout 0's records for layout 1 too.
                    const std::string plainReference =
                        std::string("reference/3DPosition/plain") + (with2D ? "/3D+2D" : "/3D");
                    (layout == 0 ? target : others)
                        .push_back({"result/" + suffix, processed ? reference : plainReference});
                }
                benchmark::RegisterBenchmark(("block/" + suffix).c_str(), Block, layout, processed != 0, with2D != 0);
                others.push_back({"block/" + suffix, reference});
            }
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintPairs("Target (<= 1.2, the 3D rows): the host's decode of layout 0 against the field-load reference",
                        target);
    reporter.PrintPairs("For information: the other layouts and the laser block", others);
    benchmark::Shutdown();
    return 0;
}
