// A test program that ends badly on purpose. It is built only to show that
// a Wine test program counts as passed only when it says so itself AND ends
// with exit status 0 AND prints no crash text: each case ends the program in
// a way that one of the three checks alone has to catch (before the
// summary with exit status 0, or after a summary that reads green); and a
// skipped test, which the summary counts as no failure.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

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

// abort() after GoogleTest's summary: the output reads green, the exit
// status (3) does not.
TEST(CrashFixture, AbortsAfterItsSummary) {
  std::atexit([] { std::abort(); });
}

// ExitProcess with a status after the summary, as a helper that ends the
// program on an error would.
TEST(CrashFixture, ExitsWithAStatusAfterItsSummary) {
  std::atexit([] { ExitProcess(7); });
}

// A thread still joinable when its std::thread is destroyed at exit: the
// C++ run-time calls std::terminate after the summary.
TEST(CrashFixture, TerminatesOnAJoinableThreadAtExit) {
  static std::thread leftRunning([] { Sleep(INFINITE); });
}

// A test that skips: it checked nothing, and the program reads green unless
// the verdict holds the skip against the list of declared ones.
TEST(CrashFixture, SkipsWithoutADeclaration) {
  GTEST_SKIP() << "a skip no list declares";
}

// The same skip, declared for this program in the fixture's own list
// (tests/wine/crash_fixture_skips.txt): the program passes.
TEST(CrashFixture, SkipsAsDeclared) {
  GTEST_SKIP() << "a skip the fixture's list declares";
}

// A test that never returns, as one waiting on a window or a frame that
// never comes would: ended by the verdict's time limit, which shows what the
// program printed up to then.
TEST(CrashFixture, HangsInATest) {
  std::printf("waiting for what never comes\n");
  std::fflush(stdout);
  Sleep(INFINITE);
}

} // namespace
