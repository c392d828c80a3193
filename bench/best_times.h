// The benchmarks' console output, plus the best CPU time seen for each benchmark (in that
// benchmark's time unit), from which each benchmark program prints its ratios to a peer.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class BenchBestTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      double time = run.GetAdjustedCPUTime();
      auto found = best_.find(run.run_name.function_name);
      if (found == best_.end() || time < found->second) best_[run.run_name.function_name] = time;
    }
  }
  // The best time of a benchmark by name; 0 when it did not run.
  double Best(const std::string& name) const {
    auto found = best_.find(name);
    return found == best_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> best_;
};
