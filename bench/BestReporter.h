#pragma once
// Keeps the fastest repetition of every benchmark (wall time), for the
// ratios a benchmark prints after its runs; failed runs do not count.
#include <benchmark/benchmark.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

class BestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred) continue;
            const double t = r.real_accumulated_time / double(r.iterations);
            auto it = best_.find(r.run_name.function_name);
            if (it == best_.end() || t < it->second) best_[r.run_name.function_name] = t;
        }
    }
    double best(const std::string& name) const {
        auto it = best_.find(name);
        return it == best_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    }

private:
    std::map<std::string, double> best_;
};
