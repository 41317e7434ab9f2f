// What several benchmarks share: a console reporter that keeps each benchmark's real time
// per iteration and, after the usual table, prints named ratios of measured to reference.
#ifndef KT_BENCH_SUPPORT_H
#define KT_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace KtBench
{
// A measured benchmark and its reference, by run name ("BM_PoolGetRelease/4096").
struct SRatio
{
    const char* measured;
    const char* reference;
};

// Keeps the real time per iteration of every benchmark (the mean when it is repeated).
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    CRatioReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints heading, then one line per ratio whose two benchmarks both ran.
    void PrintRatios(const std::string& heading, const std::vector<SRatio>& ratios) const
    {
        int measuredWidth = 0;
        int referenceWidth = 0;
        for (const SRatio& ratio : ratios)
        {
            measuredWidth = std::max(measuredWidth, static_cast<int>(strlen(ratio.measured)));
            referenceWidth = std::max(referenceWidth, static_cast<int>(strlen(ratio.reference)));
        }
        printf("\n%s\n", heading.c_str());
        for (const SRatio& ratio : ratios)
        {
            auto measured = m_times.find(ratio.measured);
            auto reference = m_times.find(ratio.reference);
            if (measured != m_times.end() && reference != m_times.end() && reference->second > 0)
                printf("  %-*s / %-*s %8.3f\n", measuredWidth, ratio.measured, referenceWidth, ratio.reference,
                       measured->second / reference->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

// The smallest, middle and largest of repeated measurements (zeros for none).
struct SSummary
{
    double min;
    double median;
    double max;
};

inline SSummary Summarize(std::vector<double> values)
{
    if (values.empty())
        return SSummary{0, 0, 0};
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return SSummary{values.front(), median, values.back()};
}

// Prints one line: name, then the min, median and max of values.
inline void PrintSummary(const char* name, const std::vector<double>& values)
{
    const SSummary summary = Summarize(values);
    printf("%-34s %8.3f %8.3f %8.3f\n", name, summary.min, summary.median, summary.max);
}

// The value at fraction (0..1) of sorted values, nearest rank; 0 when there are none.
inline double Percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    // The small allowance keeps 0.99 * 1800 at rank 1782 despite rounding.
    size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size()) - 1e-9));
    rank = std::min(std::max<size_t>(rank, 1), sorted.size());
    return sorted[rank - 1];
}

// Runs the benchmarks the command line selects through a CRatioReporter, then prints the
// ratios under heading. The return value is main's.
inline int RunWithRatios(int argc, char** argv, const std::string& heading, const std::vector<SRatio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(heading, ratios);
    benchmark::Shutdown();
    return 0;
}
}

#endif
