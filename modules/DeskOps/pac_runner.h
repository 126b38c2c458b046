// Running the proxy auto-configuration evaluator program for one URL.
#ifndef MODULES_DESKOPS_PAC_RUNNER_H_
#define MODULES_DESKOPS_PAC_RUNNER_H_

#include <chrono>
#include <cstddef>
#include <string>

namespace deskops {

struct PacLimits {
  std::chrono::milliseconds budget{2000};  // wall-clock time of one evaluation
  size_t memory_bytes = 64u << 20;         // the script engine's heap
};

struct PacOutcome {
  bool ok = false;
  std::string answer;  // FindProxyForURL's text when ok
  std::string error;   // why there is no answer otherwise
};

// Starts |program| (no shell) with the script on its standard input and
// waits at most the budget for its answer; a late evaluator is killed.
PacOutcome RunPacEvaluator(const std::string& program, const std::string& script, const std::string& url,
                           const std::string& host, const PacLimits& limits = PacLimits());

// The evaluator installed beside the module's own file.
std::string PacEvaluatorBesideModule();

}  // namespace deskops

#endif  // MODULES_DESKOPS_PAC_RUNNER_H_
