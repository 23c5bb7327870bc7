/*
 * Keeps the newest failure in one mutex-guarded record and echoes it to the debugger. The
 * recording functions fill an OsFailure and pass it to Keep; readers get a copy.
 */
#include "settings/os_failure_win32.h"

#include <cstdio>
#include <mutex>
#include <windows.h>

namespace tavo {
namespace {

std::mutex gMutex;
OsFailure gLast;

void Keep(const OsFailure& failure) {
  {
    // The lock covers only the copy, so other threads do not wait for the formatting and debugger
    // output below.
    std::lock_guard<std::mutex> lock(gMutex);
    gLast = failure;
  }
  const std::string line = kDebugOutputPrefix + OsFailureText(failure) + "\n";
  OutputDebugStringA(line.c_str());
}

} // namespace

void RecordOsFailure(const char* call) {
  // The error code is fetched before any other call can overwrite it.
  RecordOsFailure(call, GetLastError());
}

void RecordOsFailure(const char* call, unsigned long error) {
  OsFailure failure;
  failure.call = call;
  failure.error = error;
  Keep(failure);
}

void RecordShortAnswer(const char* call, long got, long wanted) {
  OsFailure failure;
  failure.call = call;
  failure.got = got;
  failure.wanted = wanted;
  Keep(failure);
}

OsFailure LastOsFailure() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLast;
}

std::string OsFailureText(const OsFailure& failure) {
  if (!*failure.call)
    return "";
  char text[160];
  // Zero counts as a short answer; only the default -1 means a failed call.
  if (failure.got >= 0)
    std::snprintf(text, sizeof text, "%s: short, %ld of %ld bytes", failure.call, failure.got,
                  failure.wanted);
  else
    std::snprintf(text, sizeof text, "%s failed, error %lu", failure.call, failure.error);
  return text;
}

} // namespace tavo
