// tavo-solve --optimise: the panel's search of the heave and surge offsets,
// run on the start-up state and reported.
#include <chrono>
#include <cstdio>
#include <string>

#include "kinematics/position_tools.h"
#include "tools/solve/solve_tool.h"

namespace tavo::solve {

namespace {

// What the search came to, in the tool's own words: the panel's status
// text names the surge offset "swayOffset", the tool names it surgeOffset.
std::string OptimiseOutcome(const std::string& status) {
  return status.rfind("heaveOffset=", 0) == 0 ? "offsets found" : status;
}

void ReportOptimise(const tavo::Platform& p, const std::string& panelStatus, double seconds,
                    bool json) {
  const std::string status = OptimiseOutcome(panelStatus);
  const double heave = static_cast<double>(p.settings.heaveOffset);
  const double surge = static_cast<double>(p.settings.surgeOffset);
  if (json) {
    std::printf("{\"optimise\":{\"status\":%s,\"heaveOffset\":%s,\"surgeOffset\":%s,"
                "\"seconds\":%s}}\n",
                JsonText(status).c_str(), JsonNumber(heave, 1).c_str(),
                JsonNumber(surge, 1).c_str(), JsonNumber(seconds, 2).c_str());
    return;
  }
  std::printf("optimise: %s\nheaveOffset %.1f surgeOffset %.1f (%.1f s)\n", status.c_str(), heave,
              surge, seconds);
}

} // namespace

void RunOptimise(tavo::Platform& p, tavo::StatusHost& host, const Options& o) {
  const auto start = std::chrono::steady_clock::now();
  tavo::OnOptimise(p, host);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ReportOptimise(p, host.status, seconds, o.json);
}

} // namespace tavo::solve
