// A test program that ends badly on purpose. It is built only to show that
// a Wine test program counts as passed when it says so itself, never by its
// exit status: each case ends the program before GoogleTest's summary, in a
// way whose exit status under Wine may well look like success.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

namespace {

// Runs beside the other cases, so that a summary with passed tests shows up
// in the output of those that get as far as the summary.
TEST(CrashFixture, OneThatPasses) {
  EXPECT_EQ(GetCurrentProcessId(), GetProcessId(GetCurrentProcess()));
}

// A read through a null pointer, as a test that uses a window it never
// found would do. Under user-mode emulation this hardware fault reaches the
// program as an illegal instruction: either way the program is gone.
TEST(CrashFixture, NullPointerRead) {
  volatile const int* nothing = nullptr;
  EXPECT_EQ(*nothing, 0);
}

// An exception nobody handles, raised in software: ends the program the
// same way on every machine, emulated or not.
TEST(CrashFixture, UnhandledException) {
  RaiseException(0xE0000001u, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

// The program ends in the middle of a test with exit status 0.
TEST(CrashFixture, EndsMidwayWithStatusZero) {
  ExitProcess(0);
}

// The program crashes after GoogleTest has printed its summary, while the
// process ends.
TEST(CrashFixture, CrashesAtExit) {
  std::atexit([] { RaiseException(0xE0000002u, EXCEPTION_NONCONTINUABLE, 0, nullptr); });
}

// A plain failure: the program ends normally and says so.
TEST(CrashFixture, FailsAnAssertion) {
  EXPECT_EQ(1 + 1, 3) << "the fixture's failure on purpose";
}

} // namespace
