// tavo-solve's first mode: poses solved one after another as the plug-in
// solves host poses, each reported with its verdict, angles, leg lengths,
// servo commands and frame.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "controller/servo_frame.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "tools/solve/solve_tool.h"

namespace tavo::solve {

namespace {

void ReportPose(const tavo::Platform& p, const double (&pose)[6], bool accepted,
                const std::string& status, bool json) {
  const double toDeg = 180 / tavo::kPi;
  const auto& sol = p.solution;
  const std::string poseList = List([&](int i) { return pose[i]; }, json, 6);
  const std::string angles = List([&](int i) { return sol.servoAngle[i] * toDeg; }, json);
  const std::string knees = List([&](int i) { return tavo::KneeAngle(sol, i); }, json);
  const std::string legs = List([&](int i) { return sol.legLength[i]; }, json);
  tavo::FrameValues frame{};
  if (accepted)
    frame = tavo::BuildFrame(p);
  const std::string commands = List([&](int i) { return double(frame.commands[i]); }, json, 0);
  const std::string feedback = List([&](int i) { return double(frame.feedback[i]); }, json, 0);
  // The servos an accepted pose holds at an end of their range: their arms
  // stop there, so the platform is not at the pose.
  const std::string atEnd = accepted ? tavo::RangeEndText(frame.commands) : "";
  if (json) {
    // The calibration the commands were made with, Servo1 first.
    auto servoList = [&](const int32_t(&slots)[6]) {
      return List([&](int k) { return double(slots[tavo::kServoSlot[k]]); }, true, 0);
    };
    const std::string calibration = "{\"center\":" + servoList(p.settings.servoCentre) +
                                    ",\"positiveEnd\":" + servoList(p.settings.servoPositiveEnd) +
                                    ",\"negativeEnd\":" + servoList(p.settings.servoNegativeEnd) +
                                    "}";
    std::printf("{\"pose\":%s,\"accepted\":%s,\"status\":%s,\"servoAngleDeg\":%s,"
                "\"kneeAngleDeg\":%s,\"legLength\":%s",
                poseList.c_str(), accepted ? "true" : "false", JsonText(status).c_str(),
                angles.c_str(), knees.c_str(), legs.c_str());
    if (accepted)
      std::printf(",\"commands\":%s,\"feedback\":%s,\"frame\":\"%s\",\"atEnd\":%s",
                  commands.c_str(), feedback.c_str(), tavo::FrameHex(frame.frame).c_str(),
                  atEnd.empty() ? "null" : JsonText(atEnd).c_str());
    std::printf(",\"calibration\":%s}\n", calibration.c_str());
    return;
  }
  std::printf("pose %s: %s (%s)\n", poseList.c_str(), accepted ? "accepted" : "refused",
              status.c_str());
  std::printf("  servo angle deg (slot 0-5): %s\n", angles.c_str());
  if (!accepted)
    std::printf("    (the last accepted pose's: a refused pose moves no servo)\n");
  std::printf("  knee angle deg (slot 0-5):  %s\n", knees.c_str());
  std::printf("  leg length cm (slot 0-5):   %s\n", legs.c_str());
  if (accepted) {
    std::printf("  commands (Servo1-6):        %s\n", commands.c_str());
    std::printf("  feedback (Servo1-6):        %s\n", feedback.c_str());
    std::printf("  frame:                      %s\n", tavo::FrameHex(frame.frame).c_str());
    if (!atEnd.empty())
      std::printf("  at an end:                  %s: held there, the platform is not "
                  "at this pose\n",
                  atEnd.c_str());
  }
}

// Six finite numbers, or an error text.
bool ParsePose(const std::string& line, double (&pose)[6], std::string& error) {
  const char* p = line.c_str();
  for (int i = 0; i < 6; ++i) {
    char* end = nullptr;
    errno = 0;
    pose[i] = std::strtod(p, &end);
    if (end == p) {
      error = "expected six numbers (yaw pitch roll sway surge heave), found " + std::to_string(i);
      return false;
    }
    if (!std::isfinite(pose[i])) {
      error = "value " + std::to_string(i + 1) + " is not a finite number";
      return false;
    }
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r')
    ++p;
  if (*p) {
    error = "more than six values";
    return false;
  }
  return true;
}

// A pose line is six numbers: far shorter than this. A longer one (a
// foreign file, a device without line ends) ends the read.
constexpr size_t kPoseLineBound = 4096;

// One line of at most kPoseLineBound characters, without its newline. False
// at the end of the stream, or with tooLong set for a longer line.
bool ReadPoseLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    if (c == '\n')
      return true;
    if (line.size() == kPoseLineBound) {
      tooLong = true;
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

// The poses solved one by one; the count of lines that were not poses, or
// -1 when a line longer than any pose stopped the read.
int SolvePoses(tavo::Platform& p, tavo::StatusHost& host, std::istream& in, const Options& o) {
  int errors = 0;
  std::string line;
  bool tooLong = false;
  for (int number = 1;; ++number) {
    if (!ReadPoseLine(in, line, tooLong)) {
      if (tooLong) {
        std::fprintf(stderr, "tavo-solve: line %d: longer than %zu characters: not a pose line\n",
                     number, kPoseLineBound);
        return -1;
      }
      break;
    }
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
      continue;
    double pose[6];
    std::string error;
    if (!ParsePose(line, pose, error)) {
      std::fprintf(stderr, "tavo-solve: line %d: %s\n", number, error.c_str());
      ++errors;
      continue;
    }
    for (int i = 0; i < 6; ++i)
      p.pose[i] = pose[i];
    p.flags.bypassStepCheck = o.bypassStep;
    const bool accepted = tavo::SolvePose(p, host);
    p.flags.bypassStepCheck = false;
    ReportPose(p, pose, accepted, host.status, o.json);
  }
  return errors;
}

// A stream stops at a failed read (an allocation that failed within it, a
// line without end): the poses after it were not solved.
bool PosesReadFailed(const std::istream& in) {
  if (!in.bad())
    return false;
  std::fputs("tavo-solve: cannot read the poses: the read failed (a line too long for the "
             "memory, or a read error)\n",
             stderr);
  return true;
}

} // namespace

int RunPoses(tavo::Platform& p, tavo::StatusHost& host, const Options& o) {
  int errors = 0;
  if (o.posesPath && std::string(o.posesPath) != "-") {
    std::ifstream in(o.posesPath);
    if (!in) {
      std::fprintf(stderr, "tavo-solve: cannot open poses file %s\n", o.posesPath);
      return 2;
    }
    errors = SolvePoses(p, host, in, o);
    if (errors < 0 || PosesReadFailed(in))
      return 2;
  } else {
    errors = SolvePoses(p, host, std::cin, o);
    if (errors < 0 || PosesReadFailed(std::cin))
      return 2;
  }
  return errors ? 1 : 0;
}

} // namespace tavo::solve
