// tavo-solve end to end: a settings file and poses in, one line per pose out.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "settings/profile_file.h"
#include "settings/settings_file.h"

namespace tavo {
namespace {

struct ToolRun {
  int status;
  std::vector<std::string> lines;
  std::string errors;
};

class SolveTool : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavo-solve-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The built-in design without the heave offset: arms rest horizontal.
    PlatformSettings s;
    s.heaveOffset = 0;
    ProfileFile backend;
    CIni ini(backend);
    settings_ = dir_ + "/TAVOsetup.ini";
    ini.SetPathName(settings_.c_str());
    WriteSettings(ini, s);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  ToolRun Solve(const std::string& args, const std::string& poses) {
    const std::string posesPath = dir_ + "/poses.txt";
    std::ofstream(posesPath) << poses;
    const std::string errPath = dir_ + "/err.txt";
    const std::string command =
        std::string(TAVO_SOLVE_PATH) + " " + args + " \"" + posesPath + "\" 2>\"" + errPath + "\"";
    ToolRun run;
    FILE* out = popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    std::string text;
    while (fgets(buffer.data(), buffer.size(), out))
      text += buffer.data();
    run.status = WEXITSTATUS(pclose(out));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      run.lines.push_back(line);
    std::stringstream err;
    err << std::ifstream(errPath).rdbuf();
    run.errors = err.str();
    return run;
  }

  std::string dir_;
  std::string settings_;
};

TEST_F(SolveTool, JsonLinesForAcceptedAndRefusedPoses) {
  const ToolRun r = Solve("--json --settings " + settings_,
                          "0 0 0 0 0 0\n# a comment\n\n0 0 0 0 0 30\n0 10 0 0 0 0\n");
  EXPECT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].rfind("{\"pose\":[0.000000,0.000000,0.000000,0.000000,0.000000,0.000000],"
                             "\"accepted\":true,\"status\":\"Processing\",\"servoAngleDeg\":[",
                             0),
            0u)
      << r.lines[0];
  // Horizontal arms: commands at (or, for a hair below zero, one under) the centre.
  EXPECT_NE(r.lines[0].find("\"frame\":\"41 42 7F F"), std::string::npos) << r.lines[0];
  EXPECT_NE(r.lines[0].find("\"legLength\":[60.8049,60.8037,60.8045,60.8045,60.8037,60.8049]"),
            std::string::npos)
      << r.lines[0];
  EXPECT_NE(r.lines[1].find("\"accepted\":false,\"status\":\"Out of Reach !\""), std::string::npos);
  EXPECT_NE(r.lines[1].find("\"kneeAngleDeg\":[null,null,null,null,null,null]"), std::string::npos);
  EXPECT_EQ(r.lines[1].find("\"commands\""), std::string::npos);
  EXPECT_EQ(r.lines[1].find("\"frame\""), std::string::npos);
  EXPECT_NE(r.lines[2].find("\"accepted\":true"), std::string::npos);
}

TEST_F(SolveTool, StepTestAppliesBetweenPosesUnlessBypassed) {
  std::ofstream(settings_, std::ios::app) << "[TAVO_limiters]\r\n";
  // A tight step limit in the file.
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(settings_.c_str());
    ini.WriteDouble("TAVO_limiters", "Max_displacement", 3.0, -1);
  }
  const std::string poses = "0 0 0 0 0 0\n0 0 0 10 0 0\n";
  ToolRun r = Solve("--json --settings " + settings_, poses);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_NE(r.lines[1].find("\"status\":\"Too Far!\""), std::string::npos) << r.lines[1];
  r = Solve("--json --bypass-step --settings " + settings_, poses);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_NE(r.lines[1].find("\"accepted\":true"), std::string::npos) << r.lines[1];
}

TEST_F(SolveTool, InvertMirrorsTheWireValues) {
  const ToolRun r = Solve("--json --invert --settings " + settings_, "0 0 0 0 0 0\n");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find("\"frame\":\"41 42 80 0"), std::string::npos) << r.lines[0];
}

TEST_F(SolveTool, BadLinesAreNamedAndTheOthersStillRun) {
  const ToolRun r =
      Solve("--settings " + settings_, "1 2 3\n0 0 0 0 0 0\nnan 0 0 0 0 0\n0 0 0 0 0 0 7\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("line 1: expected six numbers"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("line 3: value 1 is not a finite number"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("line 4: more than six values"), std::string::npos) << r.errors;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines[0].rfind("pose 0.000000", 0), 0u) << r.lines[0];
}

TEST_F(SolveTool, MissingFilesAreReported) {
  ToolRun r = Solve("--settings " + dir_ + "/none.ini", "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.errors.find("cannot read settings file"), std::string::npos);
  const std::string command = std::string(TAVO_SOLVE_PATH) + " " + dir_ + "/none.txt 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
}

TEST_F(SolveTool, RangeAndOptimise) {
  const ToolRun r = Solve("--optimise --range --settings " + settings_, "");
  EXPECT_EQ(r.status, 0) << r.errors;
  ASSERT_GE(r.lines.size(), 6u);
  EXPECT_EQ(r.lines[0].rfind("optimise: heaveOffset= ", 0), 0u) << r.lines[0];
  EXPECT_EQ(r.lines[2].rfind("yaw: refused at -", 0), 0u) << r.lines[2];
  EXPECT_EQ(r.lines[5].rfind("score: ", 0), 0u) << r.lines[5];
}

} // namespace
} // namespace tavo
