// board-sim as a user runs it: its arguments, and what it does to the path
// it links to the pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tavo_version.h"

// Runs the board-sim executable as a child process and judges it only from outside: by its exit
// status, its standard error, its log and the symbolic link it places. Each test gets its own
// temporary directory, which holds all the files the helpers share. A test starts the child, polls
// the log until the awaited event shows, acts, and then creates the stop file and collects the
// exit status. Stopping also deletes the log, so whatever a test needs from it, such as the
// pseudo-terminal's path, has to be read before that.
extern char** environ;

namespace tavo {
namespace {

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that is missing or empty reads as "". The log polling relies on this before the child has
// created its log, and so does the check that a rejected command line started nothing.
std::string ReadFile(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

// Reads the link's own text without following it, so a dangling link still gives its target; an
// absent path or one that is no link gives "". readlink writes no terminating zero, hence the
// string is built from the returned length.
std::string LinkTarget(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class BoardSimTool : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/tavo-board-sim-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Starts board-sim with a log and a stop file; returns its process id.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {BOARD_SIM_PATH, "--log",        dir_ + "/log.jsonl",
                                    "--stop-file",  dir_ + "/stop", "--quiet"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of 'all', so the loop goes by reference and 'all' must
    // stay unchanged until the spawn.
    for (std::string& a : all)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the child goes to a file truncated at each start, so err.txt holds the
    // messages of the latest run only.
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits (generously) for text in the log.
  bool WaitForLog(const std::string& text) {
    // 1000 tries 10 ms apart, so about 10 s. The whole log is searched each time, so text written
    // before the call counts too.
    for (int i = 0; i < 1000; ++i) {
      if (ReadFile(dir_ + "/log.jsonl").find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The board's exit status once it has ended; -1 when it ended by a
  // signal, -2 when it had not ended after 20 s (then it is killed).
  static int Exit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
      // WNOHANG returns 0 while the child runs. A match reaps it, so a process id may be passed
      // here only once.
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
  }

  // Asks the board to stop and waits for its exit status.
  int Stop(pid_t pid) {
    std::ofstream(dir_ + "/stop").close();
    const int status = Exit(pid);
    // Both files go only after the board has ended: a stop file left behind would end the next
    // board at once, and an old log would satisfy the next wait for "ready".
    std::remove((dir_ + "/stop").c_str());
    std::remove((dir_ + "/log.jsonl").c_str());
    return status;
  }

  // For command lines that should end by themselves: no stop file is made here, so a board that
  // keeps running is killed after 20 s and gives status -2.
  Finished Run(const std::vector<std::string>& args) {
    const pid_t pid = Start(args);
    Finished f;
    f.status = Exit(pid);
    f.err = ReadFile(dir_ + "/err.txt");
    return f;
  }

  // The pseudo-terminal of the board, from its "ready" line.
  std::string Pty() {
    const std::string log = ReadFile(dir_ + "/log.jsonl");
    const std::string tag = "\"pty\":\"";
    const size_t at = log.find(tag);
    if (at == std::string::npos)
      return "";
    // Takes what stands between the tag and the next quote: "pty":"/dev/pts/3" gives /dev/pts/3.
    const size_t begin = at + tag.size();
    return log.substr(begin, log.find('"', begin) - begin);
  }

  std::string dir_;
};

TEST_F(BoardSimTool, BadNumbersAreRejected) {
  const std::vector<std::vector<std::string>> cases = {{"--only-baud", "fast"},
                                                       {"--only-baud", "0"},
                                                       {"--only-baud", "250000x"},
                                                       {"--zero-byte", "x"},
                                                       {"--zero-byte", "17"},
                                                       {"--zero-byte", "-1"},
                                                       {"--max-seconds", "soon"},
                                                       {"--max-seconds", "-1"},
                                                       {"--max-seconds", "inf"},
                                                       {"--stop-reading-after", "-2"},
                                                       {"--resume-reading-after", "later"},
                                                       {"--only-baud"},
                                                       {"--unknown"}};
  // A board that took the arguments would end at once (and exit 0).
  std::ofstream(dir_ + "/stop").close();
  for (const auto& args : cases) {
    const Finished f = Run(args);
    // Status 2 marks a bad command line, as against the 1 expected for a refused link. The size
    // check is for the cases that have no value.
    EXPECT_EQ(f.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n" << f.err;
    EXPECT_NE(f.err.find(args[0]), std::string::npos) << f.err;
    EXPECT_EQ(ReadFile(dir_ + "/log.jsonl"), "") << "nothing started";
  }
  std::remove((dir_ + "/stop").c_str());
  // Zero is a valid value for these two options, though not for --only-baud. The stop file had to
  // go first, or this board would end at once.
  const pid_t pid = Start({"--only-baud", "230400", "--zero-byte", "0", "--max-seconds", "0"});
  EXPECT_TRUE(WaitForLog("\"ready\"")) << ReadFile(dir_ + "/err.txt");
  EXPECT_EQ(Stop(pid), 0);
}

TEST_F(BoardSimTool, HelpExplainsEveryOptionAndVersionIsTheProjects) {
  FILE* help = popen((std::string(BOARD_SIM_PATH) + " --help").c_str(), "r");
  std::string text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, help))
    text += buffer;
  EXPECT_EQ(WEXITSTATUS(pclose(help)), 0);
  // The line break and two spaces before the name, and the space after it, make only an option's
  // own entry count, not a mention inside another's text.
  for (const char* option :
       {"--link", "--log", "--live", "--invert", "--id", "--firmware", "--short", "--silent",
        "--only-baud", "--zero-byte", "--stop-file", "--max-seconds", "--stop-reading-after",
        "--resume-reading-after", "--quiet", "--version", "--help"})
    EXPECT_NE(text.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  FILE* version = popen((std::string(BOARD_SIM_PATH) + " --version").c_str(), "r");
  text.clear();
  while (fgets(buffer, sizeof buffer, version))
    text += buffer;
  EXPECT_EQ(WEXITSTATUS(pclose(version)), 0);
  EXPECT_EQ(text, std::string("board-sim ") + TAVO_VERSION + "\n");
}

// A board that stops reading decodes nothing while it hangs; what was written
// meanwhile waits in the line and is read once it reads again.
TEST_F(BoardSimTool, StopsAndResumesReading) {
  const pid_t pid = Start({"--stop-reading-after", "0.5", "--resume-reading-after", "2"});
  ASSERT_TRUE(WaitForLog("\"ready\"")) << ReadFile(dir_ + "/err.txt");
  const int port = open(Pty().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  // "AB" and six big-endian values 0x7FFE = 32766, twice the command 16383: 2 + 6 * 2 = 14 bytes.
  const uint8_t frame[14] = {0x41, 0x42, 0x7F, 0xFE, 0x7F, 0xFE, 0x7F,
                             0xFE, 0x7F, 0xFE, 0x7F, 0xFE, 0x7F, 0xFE};
  ASSERT_EQ(write(port, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  // The first frame must be decoded before the hang, so that the three written during it become 2,
  // 3 and 4. The comma in the pattern keeps 1 from matching 10.
  ASSERT_TRUE(WaitForLog("\"seq\":1,"));
  ASSERT_TRUE(WaitForLog("\"stopped-reading\""));
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(write(port, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  // Long enough for a wrongly read frame to reach the log, yet it must end before the board
  // resumes, when number 2 appears rightly.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ReadFile(dir_ + "/log.jsonl").find("\"seq\":2,"), std::string::npos)
      << "nothing is read while the board hangs";
  EXPECT_TRUE(WaitForLog("\"resumed-reading\""));
  EXPECT_TRUE(WaitForLog("\"seq\":4,")) << "the frames that waited are read";
  close(port);
  EXPECT_EQ(Stop(pid), 0);
}

TEST_F(BoardSimTool, LinkRefusesWhatIsNotALink) {
  const std::string file = dir_ + "/com7";
  std::ofstream(file) << "the user's data\n";
  // The refusal has to end the run by itself, with the file's content untouched.
  Finished f = Run({"--link", file});
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(f.err.find("not a symbolic link"), std::string::npos) << f.err;
  EXPECT_EQ(ReadFile(file), "the user's data\n");

  const std::string folder = dir_ + "/folder";
  mkdir(folder.c_str(), 0755);
  f = Run({"--link", folder});
  EXPECT_EQ(f.status, 1);
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(BoardSimTool, LinkIsPlacedForTheRunAndWhatWasThereComesBack) {
  // Absent: created, then removed.
  const std::string absent = dir_ + "/com7";
  pid_t pid = Start({"--link", absent});
  ASSERT_TRUE(WaitForLog("\"ready\""));
  EXPECT_EQ(LinkTarget(absent), Pty());
  EXPECT_EQ(Stop(pid), 0);
  EXPECT_EQ(access(absent.c_str(), F_OK), -1);
  // access follows links and fails on a dangling one too, so only this check shows that the link
  // itself is gone.
  EXPECT_EQ(LinkTarget(absent), "");

  // A serial device's link: replaced for the run, put back after it.
  const std::string device = dir_ + "/com1";
  // Only the link's text is compared, so the device need not exist on the machine running the
  // test.
  ASSERT_EQ(symlink("/dev/ttyS0", device.c_str()), 0);
  pid = Start({"--link", device});
  ASSERT_TRUE(WaitForLog("\"ready\""));
  EXPECT_EQ(LinkTarget(device), Pty());
  EXPECT_EQ(Stop(pid), 0);
  EXPECT_EQ(LinkTarget(device), "/dev/ttyS0");

  // A link that another program pointed elsewhere meanwhile is not ours.
  pid = Start({"--link", absent});
  ASSERT_TRUE(WaitForLog("\"ready\""));
  // symlink fails on an existing path, so the board's link is removed before the foreign one takes
  // its place.
  std::remove(absent.c_str());
  ASSERT_EQ(symlink("/dev/null", absent.c_str()), 0);
  EXPECT_EQ(Stop(pid), 0);
  EXPECT_EQ(LinkTarget(absent), "/dev/null");
}

} // namespace
} // namespace tavo
