// Prints each benchmark's time as a ratio against its baseline measured in
// the same run: a benchmark named "X/..." is compared with "Bare/...".
// Reports go to standard error: the code measured prints to standard output.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving
// on a busy machine: the ratio then uses each benchmark's fastest run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the fastest run of each: the least disturbed by
        // whatever else the machine is doing.
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.function_name;
            const double t = r.GetAdjustedCPUTime();
            auto it = times_.find(name);
            if (it == times_.end() || t < it->second) times_[name] = t;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::fprintf(stderr, "\nRatios against the bare decompression of the same packet:\n");
        for (const auto& [name, t] : times_) {
            const auto slash = name.find('/');
            if (slash == std::string::npos || name.compare(0, slash, "Bare") == 0) continue;
            const auto base = times_.find("Bare" + name.substr(slash));
            if (base != times_.end() && base->second > 0)
                std::fprintf(stderr, "  %-50s %.3f\n", name.c_str(), t / base->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace bench_support

#define TICKORA_BENCHMARK_MAIN()                                \
    int main(int argc, char** argv) {                           \
        benchmark::Initialize(&argc, argv);                     \
        bench_support::RatioReporter reporter;                            \
        reporter.SetOutputStream(&std::cerr);                   \
        reporter.SetErrorStream(&std::cerr);                    \
        benchmark::RunSpecifiedBenchmarks(&reporter);           \
        benchmark::Shutdown();                                  \
        return 0;                                               \
    }
