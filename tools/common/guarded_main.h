// The main of every tool runs through RunGuarded: an allocation that fails
// (a 32-bit tool reading something huge) or any other escaping exception
// ends the tool with a message and status 2 instead of an abort.
#pragma once

#include <cstdio>
#include <exception>
#include <new>

namespace tavo {

// Status of a tool that ran out of memory or met an unexpected failure.
constexpr int kToolFailureStatus = 2;

template <typename Main> int RunGuarded(const char* tool, Main main, int argc, char** argv) {
  try {
    return main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", tool);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: stopped by an unexpected failure: %s\n", tool, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: stopped by an unexpected failure\n", tool);
  }
  std::fflush(stdout);
  return kToolFailureStatus;
}

} // namespace tavo
