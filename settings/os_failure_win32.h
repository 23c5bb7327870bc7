// One record per process of the last operating-system call that failed: the
// call's name and the system's error code, or for an answer that came back
// short, how many bytes came of how many. Every Windows file records each
// failing call here; each record also goes to the debugger output
// (OutputDebugString), where a debug viewer shows it. What the user sees does
// not depend on it.
#pragma once

#include <string>

namespace tavo {

struct OsFailure {
  const char* call = ""; // the failing call (a literal), "" when nothing failed yet
  unsigned long error = 0;
  long got = -1;    // bytes of a short answer, -1 for a failed call
  long wanted = -1; // bytes the answer should have had
};

// Records call as failed with the calling thread's last error code.
void RecordOsFailure(const char* call);
// Records call as failed with the given error code (for calls that return
// their error instead of setting the thread's).
void RecordOsFailure(const char* call, unsigned long error);
// Records a transfer of got bytes where wanted were expected: the call
// worked, but the other side took or said too little.
void RecordShortAnswer(const char* call, long got, long wanted);

OsFailure LastOsFailure();
// The record as one line: "WriteFile failed, error 6" or "ReadFile: short, 9
// of 17 bytes"; empty when nothing failed yet.
std::string OsFailureText(const OsFailure& failure);

// Debugger output lines of the plug-in start with this.
constexpr const char* kDebugOutputPrefix = "TAVO: ";

} // namespace tavo
