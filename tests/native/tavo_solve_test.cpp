// tavo-solve end to end: a settings file and poses in, one line per pose out.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <sys/stat.h>

#include "kinematics/fresh_solve.h"
#include "plugin/session_record.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"
#include "tavo_version.h"
#include "tools/common/json_fields.h"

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

  // Any command line through the shell, bounded in time so that a tool that
  // hangs fails the test instead of stopping it.
  ToolRun Shell(const std::string& commandLine) {
    const std::string errPath = dir_ + "/err.txt";
    const std::string command =
        "cd \"" + dir_ + "\" && timeout 60 " + commandLine + " 2>\"" + errPath + "\"";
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
  ToolRun Tool(const std::string& args) { return Shell(std::string(TAVO_SOLVE_PATH) + " " + args); }
  std::string Contents(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }
  PlatformSettings ReadFile(const std::string& path) {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path.c_str());
    PlatformSettings s;
    ReadSettings(ini, s);
    return s;
  }
  // A settings file of s at dir_/name.
  std::string SettingsFile(const std::string& name, const PlatformSettings& s) {
    const std::string path = dir_ + "/" + name;
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path.c_str());
    WriteSettings(ini, s);
    return path;
  }

  ToolRun Solve(const std::string& args, const std::string& poses) {
    const std::string posesPath = dir_ + "/poses.txt";
    std::ofstream(posesPath) << poses;
    return Tool(args + " \"" + posesPath + "\"");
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

// Per-servo calibration keys are read and written back as the plug-in does,
// and each pose's JSON shows the calibration its commands were made with,
// Servo1 first.
TEST_F(SolveTool, PerServoCalibrationIsUsedShownAndWrittenBack) {
  PlatformSettings s;
  s.heaveOffset = 0; // arms rest horizontal: each command sits at its servo's centre
  const std::string path = SettingsFile("servos.ini", s);
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path.c_str());
    ini.WriteDouble("Servo_Calibration", "Servo2_center", 17000, -1);
    ini.WriteDouble("Servo_Calibration", "Servo5_center", 15500, -1);
    ini.WriteDouble("Servo_Calibration", "Servo5_positive_end", 30000, -1);
    ini.WriteDouble("Servo_Calibration", "Servo6_negative_end", 500, -1);
  }
  const ToolRun r =
      Solve("--json --settings " + path + " --write-settings copy.ini", "0 0 0 0 0 0\n");
  ASSERT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_NE(r.lines[1].find("\"calibration\":{\"center\":[16383,17000,16383,16383,15500,16383],"
                            "\"positiveEnd\":[32737,32737,32737,32737,30000,32737],"
                            "\"negativeEnd\":[25,25,25,25,25,500]}"),
            std::string::npos)
      << r.lines[1];
  int commands[6] = {};
  ASSERT_EQ(std::sscanf(JsonField(r.lines[1], "commands").c_str(), "[%d,%d,%d,%d,%d,%d]",
                        &commands[0], &commands[1], &commands[2], &commands[3], &commands[4],
                        &commands[5]),
            6)
      << r.lines[1];
  const int centres[6] = {16383, 17000, 16383, 16383, 15500, 16383};
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(commands[k], centres[k], 1) << "Servo" << k + 1;
  EXPECT_EQ(Contents(dir_ + "/copy.ini"), Contents(path));
  EXPECT_NE(
      Contents(path).find("Servo_center_16383=16383.000000\r\nServo2_center=17000.000000\r\n"),
      std::string::npos);
}

// A per-servo key counts only when its whole text is one number that the
// calibration dialog would take; the tool names every other one on stderr,
// that servo keeps the shared values, and the poses are still solved.
TEST_F(SolveTool, HostilePerServoValuesAreNamedAndNotUsed) {
  const struct {
    const char* line; // of [Servo_Calibration]
    int servo;        // 1 .. 6
    const char* field;
    int used; // the value in the pose's calibration, the shared one when not used
    bool named;
  } cases[] = {
      {"Servo3_center=16,500", 3, "center", 16383, true},
      {"Servo5_positive_end=3x2000", 5, "positiveEnd", 32737, true},
      {"Servo2_negative_end=-589", 2, "negativeEnd", -589, false},
      {"Servo2_center=-589", 2, "center", 16383, true},
      {"Servo1_positive_end=33350.000000", 1, "positiveEnd", 33350, false},
      {"Servo4_center=16376.000000", 4, "center", 16376, false},
      {"Servo6_center=", 6, "center", 16383, true},
      {"Servo6_center=99999999999999999999", 6, "center", 16383, true},
      {"Servo6_center=NaN", 6, "center", 16383, true},
      {"Servo6_center=1e4", 6, "center", 16383, true},
      {"Servo1_negative_end=16000", 1, "negativeEnd", 25, true}, // span 383: no slope
  };
  const std::string base = Contents(settings_);
  const std::string section = "[Servo_Calibration]\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = base;
    text.insert(text.find(section) + section.size(), std::string(c.line) + "\r\n");
    const std::string path = dir_ + "/hostile.ini";
    std::ofstream(path, std::ios::binary) << text;
    const ToolRun r = Solve("--json --settings " + path, "0 0 0 0 0 0\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find("\"accepted\":true"), std::string::npos) << r.lines[0];
    const std::string calibration = r.lines[0].substr(r.lines[0].find("\"calibration\":"));
    const std::string list = std::string("\"") + c.field + "\":";
    int values[6] = {};
    ASSERT_NE(calibration.find(list), std::string::npos) << calibration;
    ASSERT_EQ(std::sscanf(calibration.c_str() + calibration.find(list) + list.size(),
                          "[%d,%d,%d,%d,%d,%d]", &values[0], &values[1], &values[2], &values[3],
                          &values[4], &values[5]),
              6)
        << calibration;
    EXPECT_EQ(values[c.servo - 1], c.used) << calibration;
    const std::string key = std::string(c.line).substr(0, std::string(c.line).find('='));
    if (c.named)
      EXPECT_NE(r.errors.find(key + " is not used"), std::string::npos) << r.errors;
    else
      EXPECT_EQ(r.errors, "");
  }
}

// Values that are not numbers are named on stderr, each once, and read as
// the plug-in reads them; numbers and the words a switch takes are not.
TEST_F(SolveTool, SettingsValuesThatAreNotNumbersAreNamed) {
  const std::string path = dir_ + "/words.ini";
  std::ofstream(path) << "[TAVO_design]\nServo_Arm_length=sixteen\nBase_Ratio=12,5\n"
                         "Platform_Ratio= 0.5 \nPlatform_Height=1e1\n"
                         "[TAVO_limiters]\nKnee_Cap_limit=0x40\nServo_Rotate_Limit=\n"
                         "[UseUpperServoLimit]\nUseUpperServoLimit=yes\n"
                         "[Servo_Calibration]\nServo3_center=middle\nServo4_center=16000\n";
  const ToolRun r = Tool("--settings \"" + path + "\" --write-settings \"" + dir_ + "/out.ini\"");
  EXPECT_EQ(r.status, 0) << r.errors;
  for (const char* named :
       {"Servo_Arm_length=sixteen is not a number", "Base_Ratio=12,5 is not",
        "Knee_Cap_limit=0x40 is not", "Servo_Rotate_Limit= is not", "Servo3_center is not used"})
    EXPECT_NE(r.errors.find(named), std::string::npos) << named << "\n" << r.errors;
  for (const char* quiet :
       {"Platform_Ratio", "Platform_Height", "UseUpperServoLimit", "Servo4_center"})
    EXPECT_EQ(r.errors.find(quiet), std::string::npos) << quiet << "\n" << r.errors;
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 5) << r.errors; // 4 + Servo3
  // Read as the plug-in reads them: the built-in arm, a ratio of 12.
  const PlatformSettings s = ReadFile(path);
  EXPECT_EQ(s.Servo_Arm_length, PlatformSettings().Servo_Arm_length);
  EXPECT_EQ(s.Base_Ratio, 12.0);
}

// A design whose rest pose is refused has no reach: the tool says so and
// exits 1 instead of printing a score made of refusals.
TEST_F(SolveTool, RangeOfADesignRefusedAtRest) {
  PlatformSettings s;
  s.Servo_Arm_length = 1;
  const std::string path = SettingsFile("short-arms.ini", s);
  const ToolRun text = Tool("--range --settings \"" + path + "\"");
  EXPECT_EQ(text.status, 1);
  ASSERT_EQ(text.lines.size(), 1u);
  EXPECT_EQ(text.lines[0].rfind("the rest pose itself is refused (", 0), 0u) << text.lines[0];
  const ToolRun json = Tool("--range --json --settings \"" + path + "\"");
  EXPECT_EQ(json.status, 1);
  ASSERT_EQ(json.lines.size(), 1u);
  EXPECT_EQ(json.lines[0].rfind("{\"range\":{\"restRefused\":\"", 0), 0u) << json.lines[0];
  EXPECT_EQ(json.lines[0].find("score"), std::string::npos);
}

// --range names each axis and direction whose full deflection at the
// file's intensities lies beyond the first refusal, and only those.
TEST_F(SolveTool, RangeNamesWhatTheHostsFullDeflectionCannotReach) {
  PlatformSettings s;
  s.heaveOffset = 0;
  s.inputLimits[kYawLimit] = 60;  // beyond the reach
  s.inputLimits[kPitchLimit] = 2; // well within
  s.inputLimits[kRollLimit] = 0;  // not driven
  const std::string path = SettingsFile("wide-yaw.ini", s);
  const ToolRun r = Tool("--range --settings \"" + path + "\"");
  ASSERT_EQ(r.status, 0) << r.errors;
  size_t at = 0;
  while (at < r.lines.size() && r.lines[at].rfind("the host's full deflection", 0) != 0)
    ++at;
  ASSERT_LT(at, r.lines.size());
  std::vector<std::string> named;
  for (size_t i = at + 1; i < r.lines.size() && r.lines[i].rfind("  ", 0) == 0; ++i)
    named.push_back(r.lines[i]);
  ASSERT_FALSE(named.empty());
  int yaw = 0;
  for (const std::string& line : named) {
    EXPECT_TRUE(line.find(" is out of reach: refused at ") != std::string::npos ||
                line.find(" is out of reach: not reached at ") != std::string::npos)
        << line;
    EXPECT_EQ(line.find("pitch"), std::string::npos) << line;
    EXPECT_EQ(line.find("roll"), std::string::npos) << line;
    yaw += line.rfind("  yaw    ", 0) == 0;
  }
  EXPECT_EQ(yaw, 2);
  EXPECT_NE(named[0].find("-60 deg (Yaw_Limit 60)"), std::string::npos) << named[0];
}

// A pose counts as reached only when the solve accepts it and holds no
// servo at an end of its range (35 or 32730): the reach score's edge, the
// full deflection named out of reach, and the note on Servo_Rotate_Limit
// agree with a solve of the same pose. With the built-in limit of 90 the
// arms stop at their ends (+-80 degrees) before the solve refuses.
TEST_F(SolveTool, ReachAgreesWithASolveOfTheSamePose) {
  const char* axes[6] = {"yaw", "pitch", "roll", "sway", "surge", "heave"};
  for (int limit : {90, 80}) {
    SCOPED_TRACE(limit);
    PlatformSettings s;
    s.Servo_Rotate_Limit = static_cast<int16_t>(limit);
    const std::string path = SettingsFile("limit.ini", s);
    // A pose solved on its own from rest, as the plug-in solves it: reached
    // when accepted with no command at an end.
    auto reached = [&](int axis, double value) {
      std::string pose;
      for (int i = 0; i < 6; ++i)
        pose += (i ? " " : "") + std::to_string(i == axis ? value : 0.0);
      const ToolRun r = Solve("--json --bypass-step --settings \"" + path + "\"", pose + "\n");
      EXPECT_EQ(r.lines.size(), 1u) << r.errors;
      if (r.lines.size() != 1 || r.lines[0].find("\"accepted\":true") == std::string::npos)
        return false;
      const std::string commands = JsonField(r.lines[0], "commands");
      std::istringstream values(commands.substr(1));
      bool held = false;
      for (long c; values >> c; values.ignore(1))
        held = held || c <= 35 || c >= 32730;
      // The report names the servos held at an end, and only then.
      EXPECT_EQ(JsonField(r.lines[0], "atEnd") == "null", !held) << r.lines[0];
      return !held;
    };
    const ToolRun json = Tool("--range --json --settings \"" + path + "\"");
    ASSERT_EQ(json.status, 0) << json.errors;
    ASSERT_EQ(json.lines.size(), 1u);
    for (int k = 0; k < 6; ++k) {
      const size_t at = json.lines[0].find(std::string("{\"axis\":\"") + axes[k] + "\",\"goal\"");
      ASSERT_NE(at, std::string::npos) << axes[k];
      const std::string sides = JsonField(json.lines[0].substr(at), "reach");
      const double edge[2] = {std::stod(sides.substr(1)),
                              std::stod(sides.substr(sides.find(',') + 1))};
      const double step = k < 3 ? 2.0 : 1.0;
      for (int side = 0; side < 2; ++side) {
        const double out = side ? 1.0 : -1.0;
        EXPECT_TRUE(reached(k, edge[side] - out * 0.002)) << axes[k] << " at " << edge[side];
        EXPECT_FALSE(reached(k, edge[side] + out * step / 32)) << axes[k] << " past " << edge[side];
      }
    }
    EXPECT_NE(json.lines[0].find(limit == 80 ? "\"withinEnds\":true" : "\"withinEnds\":false"),
              std::string::npos);

    const ToolRun text = Tool("--range --settings \"" + path + "\"");
    ASSERT_EQ(text.status, 0) << text.errors;
    std::string named;
    bool inList = false;
    for (const std::string& line : text.lines) {
      if (line.rfind("the host's full deflection", 0) == 0)
        inList = true;
      else if (inList && line.rfind("  ", 0) == 0)
        named += line + "\n";
      else
        inList = false;
    }
    for (int k = 0; k < 6; ++k)
      for (int side = 0; side < 2; ++side) {
        const int full = s.inputLimits[k];
        const std::string key = std::string("  ") + axes[k] +
                                std::string(6 - strlen(axes[k]), ' ') + " " + (side ? "+" : "-") +
                                std::to_string(full) + " ";
        EXPECT_EQ(named.find(key) == std::string::npos, reached(k, side ? full : -full))
            << key << "\n"
            << named;
      }
    const std::string beyond = "Servo_Rotate_Limit " + std::to_string(limit) +
                               " (an upper bound) lies beyond the calibrated ends";
    bool said = false;
    for (const std::string& line : text.lines)
      said = said || line.rfind(beyond, 0) == 0;
    EXPECT_EQ(said, limit == 90);
  }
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
  ASSERT_GE(r.lines.size(), 14u);
  // The offsets are named once, as the settings name them: the panel's
  // status text calls the surge offset "swayOffset".
  EXPECT_EQ(r.lines[0], "optimise: offsets found");
  EXPECT_EQ(r.lines[1].rfind("heaveOffset ", 0), 0u) << r.lines[1];
  EXPECT_NE(r.lines[1].find(" surgeOffset "), std::string::npos) << r.lines[1];
  for (const std::string& line : r.lines)
    EXPECT_EQ(line.find("swayOffset"), std::string::npos) << line;
  EXPECT_EQ(r.lines[2].rfind("reach from the rest pose", 0), 0u) << r.lines[2];
  const char* axes[6] = {"yaw", "pitch", "roll", "sway", "surge", "heave"};
  for (int k = 0; k < 6; ++k) {
    const std::string& line = r.lines[3 + static_cast<size_t>(k)];
    EXPECT_EQ(line.find(std::string("  ") + axes[k] + " "), 0u) << line;
    EXPECT_NE(line.find(k < 3 ? " deg  (steps of 2 deg;" : " cm  (steps of 1 cm;"),
              std::string::npos)
        << line;
    EXPECT_TRUE(line.find("refused at -") != std::string::npos ||
                line.find("not reached at -") != std::string::npos)
        << line;
  }
  EXPECT_EQ(r.lines[9].rfind("score: ", 0), 0u) << r.lines[9];
  EXPECT_NE(r.lines[9].find("(hi - lo)/2 - |hi + lo|"), std::string::npos) << r.lines[9];
  EXPECT_EQ(r.lines[11].rfind("  yaw    (", 0), 0u) << r.lines[11];
}

// The range report: the last accepted value on each side is one step short
// of the first refused one, and the score is the sum of its terms.
TEST_F(SolveTool, RangeAsJson) {
  const ToolRun r = Tool("--range --json --settings " + settings_);
  ASSERT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(r.lines.size(), 1u);
  const std::string& line = r.lines[0];
  EXPECT_EQ(line.rfind("{\"range\":{\"axes\":[{\"axis\":\"yaw\",\"unit\":\"deg\",\"step\":2", 0),
            0u)
      << line;
  for (const char* axis : {"\"pitch\",\"unit\":\"deg\"", "\"roll\",\"unit\":\"deg\"",
                           "\"sway\",\"unit\":\"cm\",\"step\":1", "\"surge\",\"unit\":\"cm\"",
                           "\"heave\",\"unit\":\"cm\""})
    EXPECT_NE(line.find(std::string("{\"axis\":") + axis), std::string::npos) << axis;
  double termSum = 0;
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    at = line.find("\"term\":", at);
    ASSERT_NE(at, std::string::npos);
    at += 7;
    termSum += std::stod(line.substr(at));
  }
  const double score = std::stod(JsonField(line, "score"));
  EXPECT_NEAR(score, termSum, 1e-9);
  // yaw: its first object's lastAccepted and firstRefused.
  const std::string last = JsonField(line, "lastAccepted");
  const std::string first = JsonField(line, "firstRefused");
  EXPECT_NEAR(std::stod(last.substr(1)) - 2, std::stod(first.substr(1)), 1e-9) << last << first;
}

TEST_F(SolveTool, OptimiseAsJsonAndItsOffsetsSaved) {
  const std::string out = dir_ + "/optimised.ini";
  const ToolRun r = Tool("--optimise --json --settings " + settings_ + " --write-settings " + out);
  ASSERT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].rfind("{\"optimise\":{\"status\":\"offsets found\",\"heaveOffset\":", 0), 0u)
      << r.lines[0];
  EXPECT_EQ(r.lines[1], "{\"settingsWritten\":\"" + out + "\"}");
  const double heave = std::stod(JsonField(r.lines[0], "heaveOffset"));
  const double surge = std::stod(JsonField(r.lines[0], "surgeOffset"));
  EXPECT_NE(heave, 0.0) << "the built-in design scores better raised";
  const PlatformSettings saved = ReadFile(out);
  EXPECT_EQ(saved.heaveOffset, static_cast<float>(heave));
  EXPECT_EQ(saved.surgeOffset, static_cast<float>(surge));
}

// The tool starts where the plug-in's panel leaves the platform: the rest
// pose solved. A tight step limit does not refuse the rest pose, and a
// refused first pose shows the rest pose's servo angles, as the plug-in's
// panel would.
TEST_F(SolveTool, StartsFromThePanelsStartUpState) {
  PlatformSettings s;
  s.Max_displacement = 5;
  const std::string tight = SettingsFile("tight.ini", s);
  Platform rest;
  ASSERT_TRUE(SolveFromScratch(s, PlatformPose(), rest));
  char expected[128];
  std::snprintf(expected, sizeof expected, "\"servoAngleDeg\":[%.4f,",
                180 / kPi * rest.solution.servoAngle[0]);

  ToolRun r = Solve("--json --settings " + tight, "0 0 0 0 0 0\n0 0 0 3 0 0\n");
  ASSERT_EQ(r.lines.size(), 2u) << r.errors;
  EXPECT_NE(r.lines[0].find("\"accepted\":true"), std::string::npos) << r.lines[0];
  EXPECT_NE(r.lines[1].find("\"accepted\":true"), std::string::npos) << r.lines[1];

  r = Solve("--json --settings " + tight, "0 0 0 0 0 30\n");
  ASSERT_EQ(r.lines.size(), 1u) << r.errors;
  EXPECT_NE(r.lines[0].find("\"accepted\":false,\"status\":\"Out of Reach !\""), std::string::npos);
  EXPECT_NE(r.lines[0].find(expected), std::string::npos) << expected << "\n" << r.lines[0];

  // The first step is judged against the rest pose.
  r = Solve("--json --settings " + tight, "0 0 0 6 0 0\n");
  ASSERT_EQ(r.lines.size(), 1u) << r.errors;
  EXPECT_NE(r.lines[0].find("\"status\":\"Too Far!\""), std::string::npos) << r.lines[0];
}

TEST_F(SolveTool, RefusedPoseSaysTheAnglesAreTheLastAccepted) {
  const ToolRun r = Solve("--settings " + settings_, "0 0 0 0 0 30\n");
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].find("refused (Out of Reach !)"), r.lines[0].size() - 24) << r.lines[0];
  EXPECT_EQ(r.lines[2], "    (the last accepted pose's: a refused pose moves no servo)");
  EXPECT_EQ(r.lines[3], "  knee angle deg (slot 0-5):  - - - - - -");
}

// JSON has no infinity and no not-a-number: a design so large that its
// legs are infinitely long prints null, on every kind of line.
TEST_F(SolveTool, JsonNeverPrintsBareInfinityOrNotANumber) {
  PlatformSettings s;
  s.Servo_Arm_length = 1e308;
  const std::string huge = SettingsFile("huge.ini", s);
  const std::string plot = dir_ + "/huge.svg";
  const ToolRun r =
      Solve("--json --range --plot " + plot + " --settings " + huge, "0 0 0 0 0 0\n0 1 0 0 0 0\n");
  EXPECT_EQ(r.status, 1) << "its rest pose is refused: no reach\n" << r.errors;
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_NE(r.lines[2].find("\"legLength\":[null,null,null,null,null,null]"), std::string::npos)
      << r.lines[2];
  for (const std::string& line : r.lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
    for (const char* bare : {"inf", "nan", "Inf", "NaN", "INF", "NAN"})
      EXPECT_EQ(line.find(bare), std::string::npos) << bare << " in " << line;
  }
}

// --write-settings updates the keys in place as the plug-in's own writer
// does: the user's other lines stay, also when input and output are one.
TEST_F(SolveTool, WriteSettingsKeepsTheUsersLines) {
  const std::string path = dir_ + "/mine.ini";
  std::ofstream(path, std::ios::binary) << "; my platform, tuned 2026\r\n"
                                           "[TAVO_design]\r\nBase_Ratio=1.1\r\n"
                                           "[Notes]\r\nwho=me\r\n";
  const ToolRun r = Tool("--simulation --settings " + path + " --write-settings " + path);
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string text = Contents(path);
  EXPECT_EQ(text.rfind("; my platform, tuned 2026\r\n[TAVO_design]\r\nBase_Ratio=1.100000\r\n", 0),
            0u)
      << text;
  EXPECT_NE(text.find("[Notes]\r\nwho=me\r\n"), std::string::npos) << text;
  const PlatformSettings written = ReadFile(path);
  EXPECT_EQ(written.Base_Ratio, 1.1);
  EXPECT_EQ(written.SW_Simulation, 1);
  EXPECT_EQ(written.Platform_Ratio, 0.78);
}

// A UTF-16 settings file (the plug-in reads one) is read as the plug-in
// reads it, and --write-settings keeps it UTF-16.
TEST_F(SolveTool, AUtf16SettingsFileIsReadAndStaysUtf16) {
  const std::string path = dir_ + "/wide.ini";
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("; mine\r\n[TAVO_design]\r\nBase_Ratio=1.1\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  std::ofstream(path, std::ios::binary) << utf16;
  const std::string copy = dir_ + "/copy.ini";
  ToolRun r = Tool("--settings " + path + " --write-settings " + copy);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(Contents(copy).find("Base_Ratio=1.100000"), std::string::npos) << Contents(copy);

  r = Tool("--simulation --settings " + path + " --write-settings " + path);
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string text = Contents(path);
  const size_t userLine = 2 + 2 * std::string("; mine\r\n").size(); // with the mark
  EXPECT_EQ(text.compare(0, userLine, utf16, 0, userLine), 0) << "the user's line stays";
  EXPECT_EQ(text.find("Base_Ratio"), std::string::npos) << "8-bit lines were added";
  const PlatformSettings written = ReadFile(path);
  EXPECT_EQ(written.Base_Ratio, 1.1);
  EXPECT_EQ(written.SW_Simulation, 1);
}

TEST_F(SolveTool, WriteSettingsRefusesWhatIsNotAWritableRegularFile) {
  const std::string folder = dir_ + "/folder";
  const std::string fifo = dir_ + "/fifo";
  const std::string readOnly = dir_ + "/read-only.ini";
  mkdir(folder.c_str(), 0755);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::ofstream(readOnly) << "[Settings]\nSW_Simulation=1\n";
  chmod(readOnly.c_str(), 0444);
  for (const std::string& target : {folder, fifo, readOnly}) {
    const ToolRun r = Tool("--write-settings " + target);
    EXPECT_EQ(r.status, 2) << target;
    EXPECT_NE(r.errors.find("will not write settings file"), std::string::npos) << r.errors;
  }
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(Contents(readOnly), "[Settings]\nSW_Simulation=1\n");
  // A plot is refused in the same way.
  EXPECT_EQ(Tool("--plot " + folder).status, 2);
}

// No output replaces a file the run reads, under any of its names; the
// settings file alone may be updated in place by --write-settings (its
// keys, read before). A failed write leaves the old file as it was.
TEST_F(SolveTool, OutputsNeverReplaceAnInputOrAHalfWrittenFile) {
  const std::string poses = dir_ + "/poses.txt";
  const std::string posesText = "0 0 0 0 0 0\n";
  std::ofstream(poses) << posesText;
  const std::string linked = dir_ + "/linked.txt";
  ASSERT_EQ(symlink(poses.c_str(), linked.c_str()), 0);
  PlatformSettings s;
  const std::string settings = SettingsFile("mine.ini", s);
  const std::string settingsText = Contents(settings);
  struct Case {
    const char* name;
    std::string arguments;
    const char* message;
  } cases[] = {
      {"the plot over the poses file", "--plot " + poses + " " + poses,
       "will not write the plot to"},
      {"the plot over the poses file by a link", "--plot " + linked + " " + poses,
       "will not write the plot to"},
      {"the plot over the settings file", "--settings " + settings + " --plot " + settings,
       "will not write the plot to"},
      {"the settings over the poses file", "--write-settings " + linked + " " + poses,
       "will not write settings file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = Tool(c.arguments);
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("it is one of the files read"), std::string::npos) << r.errors;
  }
  EXPECT_EQ(Contents(poses), posesText);
  EXPECT_EQ(Contents(settings), settingsText);

  // The temporary file cannot be made: the old files stay whole.
  for (const std::string& target : {dir_ + "/old.svg", dir_ + "/old.ini"}) {
    SCOPED_TRACE(target);
    std::ofstream(target) << "[Notes]\nold=1\n";
    ASSERT_EQ(mkdir((target + ".tavo-tmp").c_str(), 0755), 0);
    const bool plot = target.back() == 'g';
    const ToolRun r = Tool((plot ? "--plot " : "--write-settings ") + target);
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_EQ(Contents(target), "[Notes]\nold=1\n");
    ASSERT_EQ(rmdir((target + ".tavo-tmp").c_str()), 0);
    ASSERT_EQ(Tool((plot ? "--plot " : "--write-settings ") + target).status, 0);
    EXPECT_NE(Contents(target), "[Notes]\nold=1\n");
    if (!plot) {
      EXPECT_EQ(Contents(target).rfind("[Notes]\nold=1\n", 0), 0u) << "the user's lines kept";
    }
  }
}

// What would lose a file is refused with status 2 and a message naming the
// conflict, before anything is written: every file stays as it was.
TEST_F(SolveTool, BadOutputsAreRefusedAndLoseNothing) {
  const std::string mine = dir_ + "/mine.ini"; // a user's whole file
  PlatformSettings s;
  s.servoCentre[2] = 16000;
  SettingsFile("mine.ini", s);
  const std::string victim = dir_ + "/victim.ini";
  std::ofstream(victim) << "[Notes]\nkeep=me\n";
  ASSERT_EQ(symlink("victim.ini", (dir_ + "/planted.ini.tavo-tmp").c_str()), 0);
  ASSERT_EQ(symlink("mine.ini", (dir_ + "/mine-link.ini").c_str()), 0);
  const std::string design = "--design --vary Base_Ratio=0.8:1 --budget 5 ";
  struct Case {
    const char* name;
    std::string arguments;
    const char* message;
  } cases[] = {
      {"design onto an existing file without --settings", design + "--write-settings " + mine,
       "it exists, and --design read no --settings"},
      {"plot and settings at one new file", "--plot both.out --write-settings both.out",
       "name the same file"},
      {"plot and settings at one file by a link", "--plot mine-link.ini --write-settings " + mine,
       "name the same file"},
      {"plot and settings at one file by another spelling",
       "--settings " + mine + " --plot ./mine.ini --write-settings " + mine, "name the same file"},
      {"design plot and settings at one file", design + "--plot x.svg --write-settings ./x.svg",
       "name the same file"},
      {"one --vary key twice", "--design --vary Base_Ratio=0.8:1 --vary Base_Ratio=1.1:1.2",
       "--vary names Base_Ratio twice"},
      {"a link planted at the temporary file's name", "--write-settings planted.ini",
       "something already stands at its name"},
      {"a link planted at the plot's temporary file", "--plot planted.ini",
       "something already stands at its name"},
  };
  const std::string mineText = Contents(mine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = Tool(c.arguments);
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("design search: "), std::string::npos) << "refused before the search";
    EXPECT_EQ(Contents(mine), mineText);
    EXPECT_EQ(Contents(victim), "[Notes]\nkeep=me\n");
    EXPECT_FALSE(std::ifstream(dir_ + "/both.out"));
    EXPECT_FALSE(std::ifstream(dir_ + "/x.svg"));
    EXPECT_FALSE(std::ifstream(dir_ + "/planted.ini"));
  }
}

// An output that is a link writes the file it names and stays a link; the
// old file's permissions stay; the varied keys are written with the
// file's six decimals; --design without --settings writes a new file with
// every key.
TEST_F(SolveTool, OutputsKeepLinksPermissionsAndTheFilesFormat) {
  const std::string real = dir_ + "/real.ini";
  PlatformSettings s;
  SettingsFile("real.ini", s);
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  const std::string link = dir_ + "/link.ini";
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
  ToolRun r = Tool("--simulation --settings " + link + " --write-settings " + link);
  ASSERT_EQ(r.status, 0) << r.errors;
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadFile(real).SW_Simulation, 1) << "the file it names is written";
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::ifstream(real + ".tavo-tmp"));

  const std::string plot = dir_ + "/plot.svg";
  std::ofstream(plot) << "old";
  ASSERT_EQ(chmod(plot.c_str(), 0640), 0);
  ASSERT_EQ(Tool("--plot " + plot).status, 0);
  ASSERT_EQ(stat(plot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  r = Tool("--design --settings " + real +
           " --vary Base_Ratio=0.72:1.08 --vary "
           "Platform_Ratio=0.6:0.9 --budget 30 --write-settings " +
           real);
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string text = Contents(real);
  for (const char* key : {"\nBase_Ratio=", "\nPlatform_Ratio="}) {
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    const std::string value = text.substr(
        at + std::strlen(key), text.find_first_of("\r\n", at + 1) - at - std::strlen(key));
    const size_t point = value.find('.');
    ASSERT_NE(point, std::string::npos) << value;
    EXPECT_EQ(value.size() - point - 1, 6u) << key << value;
  }

  const std::string fresh = dir_ + "/fresh.ini";
  r = Tool("--design --vary Base_Ratio=0.8:1 --budget 5 --write-settings " + fresh);
  ASSERT_EQ(r.status, 0) << r.errors;
  const PlatformSettings written = ReadFile(fresh);
  EXPECT_EQ(written.servoCentre[2], PlatformSettings().servoCentre[2]);
  EXPECT_EQ(written.Servo_Arm_length, PlatformSettings().Servo_Arm_length);
  EXPECT_EQ(written.inputLimits[kYawLimit], PlatformSettings().inputLimits[kYawLimit]);
  EXPECT_NE(Contents(fresh).find("[Servo_Calibration]"), std::string::npos);
}

// Memory running out ends the tool with a message and status 2, never an
// abort or a silent success: the address space held to 64 MiB (a 32-bit
// process has 2 GiB) and a record of some 20 MB, or a poses "file" that is one
// line without end.
TEST_F(SolveTool, RunningOutOfMemoryIsReportedNotAnAbort) {
  RecordHeader header;
  header.started = "2026-12-15 12:45:01";
  header.fingerprint = SettingsFingerprint(PlatformSettings());
  const PlatformSettings defaults;
  std::copy(std::begin(defaults.inputLimits), std::end(defaults.inputLimits),
            std::begin(header.inputLimits));
  std::string record = FormatRecordHeader(header);
  SessionTick tick;
  tick.seconds = 1.0;
  tick.verdict = kVerdictUnchanged;
  const std::string line = FormatTick(tick);
  record.reserve(record.size() + 220000 * line.size());
  for (int i = 0; i < 220000; ++i)
    record += line;
  std::ofstream(dir_ + "/large.csv", std::ios::binary) << record;
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--report large.csv", "tavo-solve: out of memory"},
      {"/dev/zero", "tavo-solve: line 1: longer than 4096 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun r = Shell("sh -c 'ulimit -v 65536 && exec " + std::string(TAVO_SOLVE_PATH) + " " +
                            c.arguments + "'");
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
  }
  // Without a memory bound the line without end is refused just the same,
  // instead of growing until the machine has no memory left.
  const ToolRun zero = Tool("/dev/zero");
  EXPECT_EQ(zero.status, 2) << zero.errors;
  EXPECT_NE(zero.errors.find("line 1: longer than 4096 characters"), std::string::npos)
      << zero.errors;
}

// A pipe is read once; a device, which may never end, is refused.
TEST_F(SolveTool, SettingsFromAPipeAreReadOnceAndDevicesRefused) {
  PlatformSettings s;
  s.Base_Ratio = 1.25;
  const std::string path = SettingsFile("piped.ini", s);
  ToolRun r = Shell("cat " + path + " | " + TAVO_SOLVE_PATH +
                    " --settings /dev/stdin --write-settings copy.ini");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(ReadFile(dir_ + "/copy.ini").Base_Ratio, 1.25);
  for (const char* device : {"/dev/zero", "/dev/null", "."}) {
    r = Tool(std::string("--settings ") + device + " --range");
    EXPECT_EQ(r.status, 2) << device;
    EXPECT_NE(r.errors.find("cannot read settings file"), std::string::npos) << r.errors;
  }
}

TEST_F(SolveTool, HelpExplainsEveryOptionAndVersionIsTheProjects) {
  ToolRun r = Tool("--help");
  EXPECT_EQ(r.status, 0);
  std::string text;
  for (const std::string& line : r.lines)
    text += line + "\n";
  for (const char* option :
       {"--settings", "--json", "--bypass-step", "--invert", "--simulation", "--range",
        "--optimise", "--plot", "--threads", "--write-settings", "--version", "--help"})
    EXPECT_NE(text.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  r = Tool("--version");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], std::string("tavo-solve ") + TAVO_VERSION);
  for (const char* bad : {"--threads 0", "--threads two", "--settings", "--frobnicate"})
    EXPECT_EQ(Tool(bad).status, 2) << bad;
}

// The picture: an SVG with the map, the strips and the top view with every
// servo's name and slot; and how fast the grid was judged.
TEST_F(SolveTool, PlotDrawsTheWorkspace) {
  const std::string plot = dir_ + "/workspace.svg";
  const ToolRun r = Tool("--plot " + plot + " --json --threads 2 --settings " + settings_);
  ASSERT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(JsonField(r.lines[0], "gridPoses"), "25921");
  EXPECT_EQ(JsonField(r.lines[0], "threads"), "2");
  EXPECT_GT(std::stod(JsonField(r.lines[0], "posesPerSecond")), 0.0);
  const std::string svg = Contents(plot);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  const char* servos[6] = {"Servo5", "Servo6", "Servo1", "Servo2", "Servo3", "Servo4"};
  for (int slot = 0; slot < 6; ++slot) {
    const size_t name = svg.find(std::string(">") + servos[slot] + "</text>");
    ASSERT_NE(name, std::string::npos) << servos[slot];
    EXPECT_NE(svg.find(">slot " + std::to_string(slot) + "</text>", name), std::string::npos)
        << servos[slot] << " is slot " << slot;
  }
  for (const char* part :
       {">Pitch \xC3\x97 roll at rest", ">yaw (deg)</text>", ">sway (cm)</text>",
        ">surge (cm)</text>", ">heave (cm)</text>", ">accepted: ", ">out of reach: ", "Top view"})
    EXPECT_NE(svg.find(part), std::string::npos) << part;
}

} // namespace
} // namespace tavo
