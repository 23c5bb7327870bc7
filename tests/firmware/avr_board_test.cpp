// avr-board as the plug-in meets it: a port (a pseudo-terminal through
// --link) on which the firmware answers and moves the servos only while
// the line is 250,000 baud 8N1, and its JSON log.
#include <gtest/gtest.h>

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/firmware/recorded_board.h"

extern char** environ;

namespace tavo {
namespace {

std::string ReadFile(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

// Sets the line as the plug-in's port set-up does: 8N1, raw, no flow
// control, at 'baud'.
bool SetLine(int fd, unsigned baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0)
    return false;
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag =
      (t.c_cflag & ~(CBAUD | CSIZE | PARENB | CSTOPB | CRTSCTS)) | BOTHER | CS8 | CREAD | CLOCAL;
  t.c_ispeed = t.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &t) == 0;
}

// Reads up to 'count' bytes, waiting at most 'ms' for each.
std::string ReadBytes(int fd, size_t count, int ms) {
  std::string got;
  char buffer[64];
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
      break;
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0)
      break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

class AvrBoardTool : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavo-avr-board-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (port_ >= 0)
      close(port_);
    std::system(("rm -rf " + dir_).c_str());
  }

  pid_t Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), AVR_BOARD_PATH);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return pid;
  }

  // Starts the board linked at dir/com7 and opens the port as Wine would.
  void Start() {
    pid_ = Spawn({"--link", dir_ + "/com7", "--log", log(), "--quiet"});
    ASSERT_TRUE(WaitForLog("\"ready\"")) << ReadFile(log());
    port_ = open((dir_ + "/com7").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(port_, 0);
  }

  std::string log() const { return dir_ + "/log.jsonl"; }

  // Waits (generously, for a loaded machine) for text to be in the log
  // 'count' times.
  bool WaitForLog(const std::string& text, int count = 1) {
    for (int i = 0; i < 2000; ++i) {
      const std::string log = ReadFile(this->log());
      int found = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++found;
      if (found >= count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = -1;
};

TEST_F(AvrBoardTool, AnswersTheIdentityOnlyAt250000Baud) {
  Start();
  // A detection at 230,400 baud: the board hears nothing and says nothing.
  ASSERT_TRUE(SetLine(port_, 230400));
  ASSERT_TRUE(WaitForLog("\"baud\":230400"));
  ASSERT_EQ(write(port_, "RQM", 3), 3);
  ASSERT_TRUE(WaitForLog("\"event\":\"unheard\""));
  EXPECT_EQ(ReadBytes(port_, 17, 300), "");
  // At 250,000 baud 8N1 the firmware answers with its 17 bytes; so it does
  // at 38400, as Wine sets 250000 on a pseudo-terminal.
  // (The terminal starts at 38400: the line event that counts is the
  // second.)
  for (unsigned baud : {250000u, 38400u}) {
    ASSERT_TRUE(SetLine(port_, baud));
    ASSERT_TRUE(WaitForLog("\"baud\":" + std::to_string(baud) + ",", baud == 38400u ? 2 : 1));
    ASSERT_EQ(write(port_, "RQM", 3), 3);
    EXPECT_EQ(ReadBytes(port_, 17, 5000), "ZR6600CTRLTB1.0.0") << baud;
    ASSERT_TRUE(SetLine(port_, 230400));
  }
  EXPECT_TRUE(WaitForLog("\"answer\":\"ZR6600CTRLTB1.0.0\""));
  const std::string text = ReadFile(log());
  EXPECT_NE(text.find("\"event\":\"line\",\"t\":"), std::string::npos);
  EXPECT_EQ(text.find("\"event\":\"period\""), std::string::npos) << "pulses without a frame";
}

TEST_F(AvrBoardTool, LogsEachPeriodsWidthsOfTheFrameSent) {
  Start();
  ASSERT_TRUE(SetLine(port_, 250000));
  ASSERT_TRUE(WaitForLog("\"baud\":250000"));
  const Commands c = {35, 16383, 32730, 8204, 24560, 18427};
  const std::string frame = FrameBytes(c);
  ASSERT_EQ(write(port_, frame.data(), frame.size()), 14);
  ASSERT_TRUE(WaitForLog("\"event\":\"period\"")) << ReadFile(log());
  const std::string text = ReadFile(log());
  const size_t at = text.find("\"widths\":[", text.find("\"event\":\"period\""));
  ASSERT_NE(at, std::string::npos);
  std::istringstream widths(text.substr(at + 10));
  for (int k = 0; k < 6; ++k) {
    double us = 0;
    char comma = 0;
    widths >> us >> comma;
    EXPECT_NEAR(us, MappedUs(c[k]), 0.5) << "Servo" << k + 1;
  }
}

TEST_F(AvrBoardTool, RefusesBadArguments) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--max-seconds", "soon"},
                                             {"--link"},
                                             {"--unknown"},
                                             {"--firmware", "/nonexistent.elf"}}) {
    const pid_t pid = Spawn(args);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << args[0];
    EXPECT_NE(WEXITSTATUS(status), 0) << args[0];
  }
}

} // namespace
} // namespace tavo
