// Prints, after the usual table, the ratio of each benchmark to its reference measured in the same
// run: "ratio BM_OpenRoute/fresh : BM_LibjpegReference/fresh = 1.04". A pair is given by the two
// name prefixes; every result whose name starts with the first prefix is matched with the result
// whose name is the same after the prefix is swapped (arguments and aggregate suffixes included).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit TRatioReporter(std::vector<std::pair<std::string, std::string>> Pairs) : FPairs(std::move(Pairs)) {}

    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            // Spreads have no meaningful ratio; means, medians and single runs do.
            const bool spread = r.run_type == Run::RT_Aggregate &&
                                (r.aggregate_name == "stddev" || r.aggregate_name == "cv");
            if (!r.error_occurred && !spread)
                FTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(Runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : FTimes)
            for (const auto& [subject, reference] : FPairs) {
                if (name.rfind(subject, 0) != 0)
                    continue;
                const std::string other = reference + name.substr(subject.size());
                const auto it = FTimes.find(other);
                if (it != FTimes.end() && it->second > 0)
                    std::printf("ratio %s : %s = %.2f\n", name.c_str(), other.c_str(), time / it->second);
            }
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<std::string, std::string>> FPairs;
    std::map<std::string, double> FTimes;
};

// The body of a benchmark program's main with ratio pairs.
inline int RunBenchmarksWithRatios(int& Argc, char** Argv, std::vector<std::pair<std::string, std::string>> Pairs)
{
    benchmark::Initialize(&Argc, Argv);
    if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
        return 1;
    TRatioReporter reporter(std::move(Pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
