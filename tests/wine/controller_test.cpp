// The controller link through the real Win32 API under Wine, against the
// simulated board on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <windows.h>

#include "controller/controller_link_win32.h"
#include "controller/frame_step.h"
#include "controller/port_enum_win32.h"
#include "controller/serial_port_win32.h"
#include "controller/servo_frame.h"
#include "kinematics/fresh_solve.h"
#include "kinematics/geometry.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "settings/profile_file.h"
#include "tests/common/board_view.h"
#include "tests/common/recording_host.h"
#include "tests/common/settings_cases.h"
#include "tests/wine/board_fixture.h"
#include "tests/wine/wine_helpers.h"
#include "tools/common/output_file.h"
#include "tools/host/motion_file.h"
#include "tools/host/port_registry_win32.h"
#include "tools/solve/session_report.h"
#include "tools/solve/workspace.h"

namespace tavo {
namespace {

using wine::JsonField;
using wine::SimulatedBoard;

class Controller : public ::testing::Test {
protected:
  void SetUp() override { wine::RemoveAllPorts(); }
  void TearDown() override {
    if (result.port)
      CloseHandle(static_cast<HANDLE>(result.port));
  }
  DetectionResult Detect() {
    result = DetectOnThisMachine(numbers, descriptions);
    return result;
  }
  std::vector<unsigned> numbers;
  std::vector<std::string> descriptions;
  DetectionResult result;
};

TEST_F(Controller, BoardFoundAt250000OnTheFirstAttempt) {
  SimulatedBoard board(7);
  ASSERT_TRUE(board.ready()) << board.error;
  Detect();
  ASSERT_EQ(result.controllers.size(), 1u);
  EXPECT_EQ(result.controllers[0].statusText, "ZR6600CTRLFW2.1.0 on COM7");
  EXPECT_EQ(result.controllers[0].portName, "COM7");
  EXPECT_EQ(result.controllers[0].handle, result.port);
  EXPECT_EQ(board.Events("identity").size(), 1u);
  // The port stays open for the frames.
  const uint8_t frame[14] = {0x41, 0x42, 0x7F, 0xFE, 0x7F, 0xFE, 0x7F,
                             0xFE, 0x7F, 0xFE, 0x7F, 0xFE, 0x7F, 0xFE};
  EXPECT_TRUE(WritePortBytes(static_cast<HANDLE>(result.port), frame, sizeof frame));
  ASSERT_TRUE(board.WaitForEvents("frame", 1, 3000));
  EXPECT_EQ(JsonField(board.Events("frame")[0], "commands"),
            "[16383,16383,16383,16383,16383,16383]");
}

TEST_F(Controller, BoardAnsweringOnlyAt230400IsFoundOnTheSecondRate) {
  SimulatedBoard board(7, "--only-baud 230400");
  ASSERT_TRUE(board.ready()) << board.error;
  Detect();
  ASSERT_EQ(result.controllers.size(), 1u);
  const std::vector<std::string> asked = board.Events("identity");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(JsonField(asked[0], "answered"), "false");
  EXPECT_EQ(JsonField(asked[1], "baud"), "230400");
  EXPECT_EQ(JsonField(asked[1], "answered"), "true");
}

TEST_F(Controller, WrongAnswersCloseThePortAndTryTheNextRate) {
  const char* cases[] = {"--id XR6600CTRL", "--short", "--zero-byte 5", "--silent"};
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    SimulatedBoard board(7, options);
    ASSERT_TRUE(board.ready()) << board.error;
    Detect();
    EXPECT_TRUE(result.controllers.empty());
    EXPECT_EQ(result.port, nullptr);
    EXPECT_EQ(board.Events("identity").size(), 2u) << "both rates were asked";
    // Every port was closed again: it opens at once.
    HANDLE h =
        CreateFileA("COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
}

TEST_F(Controller, OnlyTheFirstOfTwoBoardsIsUsed) {
  SimulatedBoard first(7);
  SimulatedBoard second(8);
  ASSERT_TRUE(first.ready() && second.ready()) << first.error << second.error;
  Detect();
  ASSERT_EQ(result.controllers.size(), 1u);
  const bool firstIsCom7 = numbers.size() == 2 && numbers[0] == 7;
  const SimulatedBoard& used = firstIsCom7 ? first : second;
  const SimulatedBoard& unused = firstIsCom7 ? second : first;
  EXPECT_EQ(result.controllers[0].portName, used.portName());
  EXPECT_EQ(used.Events("identity").size(), 1u);
  EXPECT_EQ(unused.Events("identity").size(), 0u);
}

TEST_F(Controller, NoPortNoController) {
  Detect();
  EXPECT_TRUE(numbers.empty());
  EXPECT_TRUE(result.controllers.empty());
  EXPECT_EQ(result.port, nullptr);
}

TEST_F(Controller, LineSettingsAsTheBoardSeesThem) {
  SimulatedBoard board(7, "", false);
  ASSERT_TRUE(board.ready()) << board.error;
  HANDLE h = OpenComPort("COM7", 230400);
  ASSERT_NE(h, INVALID_HANDLE_VALUE)
      << LastSerialFailure().call << " " << LastSerialFailure().error;
  ASSERT_TRUE(board.WaitForEvents("line", 2, 3000));
  const std::string line = board.Events("line").back();
  EXPECT_EQ(JsonField(line, "baud"), "230400");
  EXPECT_EQ(JsonField(line, "bits"), "8");
  EXPECT_EQ(JsonField(line, "parity"), "false");
  EXPECT_EQ(JsonField(line, "stopBits"), "1");
  EXPECT_EQ(JsonField(line, "crtscts"), "false");
  EXPECT_EQ(JsonField(line, "ixon"), "false");
  EXPECT_EQ(JsonField(line, "ixoff"), "false");
  // The device path form opens the same port.
  CloseHandle(h);
  h = OpenComPort("\\\\.\\COM7", 250000);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(Controller, PortThatCannotBeOpenedFailsAfterItsAttempts) {
  // No device behind COM9. (Wine does not enforce exclusive opens of serial
  // devices, so a port held by another program is not reproducible here;
  // on Windows it fails the same way, by CreateFileA.)
  const DWORD start = GetTickCount();
  EXPECT_EQ(OpenComPort("COM9", 250000), INVALID_HANDLE_VALUE);
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 20u * 30u - 30u) << "20 attempts, 30 ms apart";
  EXPECT_LT(elapsed, 3000u);
  EXPECT_STREQ(LastSerialFailure().call, "CreateFileA");
}

TEST_F(Controller, ClassMethodFilters) {
  std::string error;
  const char* names[][2] = {{"COM", "three letters"},
                            {"COMX", "letter"},
                            {"COM1A", "letter after"},
                            {"com7", "lower case"},
                            {"COM12", ""}};
  for (const auto& n : names)
    ASSERT_TRUE(RegisterPortDevice(n[0], n[1], error)) << error;
  ASSERT_NE(ListPortsByClass(numbers, descriptions), 0);
  ASSERT_EQ(numbers.size(), 2u);
  std::vector<std::pair<unsigned, std::string>> found;
  for (size_t i = 0; i < numbers.size(); ++i)
    found.push_back({numbers[i], descriptions[i]});
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found[0], std::make_pair(7u, std::string("lower case")));
  EXPECT_EQ(found[1], std::make_pair(12u, std::string()));
  wine::RemoveAllPorts();
  EXPECT_NE(ListPortsByClass(numbers, descriptions), 0) << "ran to its end with no port";
  EXPECT_TRUE(numbers.empty());
}

// tavo-register-port remove COMn: one port's device goes, any case, the
// others stay; a port not registered removes nothing.
TEST_F(Controller, OnePortIsRemovedByName) {
  std::string error;
  ASSERT_TRUE(RegisterPortDevice("COM7", "seven", error)) << error;
  ASSERT_TRUE(RegisterPortDevice("COM12", "twelve", error)) << error;
  EXPECT_EQ(RemovePortDevicesNamed("com7"), 1);
  ASSERT_NE(ListPortsByClass(numbers, descriptions), 0);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0], 12u);
  EXPECT_EQ(descriptions[0], "twelve");
  EXPECT_EQ(RemovePortDevicesNamed("COM7"), 0);
  EXPECT_EQ(RemovePortDevicesNamed(""), 0) << "an empty name is no port";
  ASSERT_NE(ListPortsByClass(numbers, descriptions), 0);
  EXPECT_EQ(numbers.size(), 1u);
}

// The solve's frames on the wire: a host that writes them to the port.
class PortHost : public testing::RecordingHost {
public:
  explicit PortHost(HANDLE port) : port_(port) {}
  bool WriteFrame(const uint8_t* bytes, size_t count) override {
    testing::RecordingHost::WriteFrame(bytes, count);
    return WritePortBytes(port_, bytes, count);
  }

private:
  HANDLE port_;
};

TEST_F(Controller, SolvedFramesArriveByteForByte) {
  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "inverted" : "plain");
    SimulatedBoard board(7, inverted ? "--invert" : "", false);
    ASSERT_TRUE(board.ready()) << board.error;
    HANDLE port = OpenComPort("COM7", 250000);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    PortHost host(port);
    Platform p;
    DeriveGeometry(p);
    ApplyDesignRatios(p);
    p.settings.Invert_Servo_Values = inverted ? 1 : 0;
    p.flags.hardwareRunning = true;
    const double poses[][6] = {{0, 0, 0, 0, 0, 0},
                               {5, 0, 0, 0, 0, 0},
                               {0, 10, 0, 0, 0, 0},
                               {0, 0, 0, 0, 0, 20}, // refused: out of reach
                               {0, 0, -8, 3, -4, 5}};
    for (const auto& pose : poses) {
      for (int i = 0; i < 6; ++i)
        p.pose[i] = pose[i];
      SolvePose(p, host);
    }
    ASSERT_EQ(host.frames.size(), 4u);
    ASSERT_TRUE(board.WaitForEvents("frame", 4, 3000));
    const std::vector<std::string> received = board.Events("frame");
    ASSERT_EQ(received.size(), 4u);
    for (size_t i = 0; i < received.size(); ++i) {
      EXPECT_EQ(JsonField(received[i], "bytes"), FrameHex(host.frames[i])) << i;
      int32_t commands[6];
      DecodeFrame(host.frames[i].data(), inverted, commands);
      EXPECT_EQ(JsonField(received[i], "commands").substr(1, 5), std::to_string(commands[0]));
    }
    // Software simulation writes nothing. The next frame, sent with the
    // simulation off, is the sign that the board has read what came
    // before: it must arrive as the fifth.
    p.settings.SW_Simulation = 1;
    p.pose[kYaw] = 1;
    ASSERT_TRUE(SolvePose(p, host));
    p.settings.SW_Simulation = 0;
    p.pose[kYaw] = 2;
    ASSERT_TRUE(SolvePose(p, host));
    ASSERT_EQ(host.frames.size(), 5u);
    ASSERT_TRUE(board.WaitForEvents("frame", 5, 3000));
    EXPECT_EQ(board.Events("frame").size(), 5u);
    EXPECT_EQ(JsonField(board.Events("frame")[4], "bytes"), FrameHex(host.frames[4]));
    EXPECT_TRUE(board.Events("garbage").empty());
    CloseHandle(port);
  }
}

TEST(HostWithBoard, InitDLLDetectsTheBoardOrOpensNothingInSimulation) {
  wine::RemoveAllPorts();
  SimulatedBoard board(7);
  ASSERT_TRUE(board.ready()) << board.error;
  {
    wine::HostFolder host;
    const wine::ProcessResult r = wine::RunProcess("\"" + host.HostPath() + "\"");
    EXPECT_NE(r.output.find("connected: 1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("outputs: 6"), std::string::npos) << r.output;
    EXPECT_EQ(board.Events("identity").size(), 1u);
  }
  {
    wine::HostFolder host;
    ASSERT_TRUE(
        wine::WriteWholeFile(host.SettingsPath(), testing::WithKey("Settings", "SW_Simulation=1")));
    const wine::ProcessResult r = wine::RunProcess("\"" + host.HostPath() + "\"");
    EXPECT_NE(r.output.find("connected: 1"), std::string::npos) << r.output;
    EXPECT_EQ(board.Events("identity").size(), 1u) << "no port was opened";
  }
}

// A settings file with a calibration of its own for every servo drives the
// board through the real exports: the host's axis steps reach the board as
// frames whose commands follow each servo's own centre and ends, and the
// unload writes the file back exactly.
TEST(HostWithBoard, PerServoCalibrationReachesTheBoard) {
  wine::RemoveAllPorts();
  SimulatedBoard board(7);
  ASSERT_TRUE(board.ready()) << board.error;
  const testing::CalibrationFileCase c = testing::CalibrationFileCases()[2];
  ASSERT_EQ(std::string(c.name), "every servo with keys of its own");
  const std::string text = testing::Crlf(testing::FileWithCalibration(c.section));
  wine::HostFolder host;
  ASSERT_TRUE(wine::WriteWholeFile(host.SettingsPath(), text));
  // Each step moves the platform from the last: the panel's start-up has
  // put it at rest before the hardware runs.
  const MotionLine steps[] = {{0, 0, 0, 0, 0, -0.2},
                              {0, 0, 0, 0, 0, 0.6},
                              {0, 0.5, 0, 0, 0, 0},
                              {0.4, 0, -0.5, 0, 0, 0},
                              {0, 0, 0, 0.5, -0.5, -0.3}};
  std::string motion;
  for (const MotionLine& step : steps)
    for (int i = 0; i < 45; ++i) // three quarters of a second each at 60 Hz
      motion += std::to_string(step[0]) + " " + std::to_string(step[1]) + " " +
                std::to_string(step[2]) + " " + std::to_string(step[3]) + " " +
                std::to_string(step[4]) + " " + std::to_string(step[5]) + "\n";
  ASSERT_TRUE(wine::WriteWholeFile(host.root + "steps.txt", motion));
  const wine::ProcessResult r = wine::RunProcess(
      "\"" + host.HostPath() + "\" --run --motion \"" + host.root + "steps.txt\" --rate 60", 60000);
  ASSERT_EQ(r.exitCode, 0u) << r.output;

  ProfileText file(text);
  CIni ini(file);
  Platform p;
  DeriveGeometry(p); // as InitDLL does, before the settings are read
  ReadSettingsKeys(ini, p.settings);
  std::vector<std::string> received;
  for (const std::string& frame : board.Events("frame"))
    received.push_back(JsonField(frame, "commands"));
  for (const MotionLine& step : steps) {
    Platform solved;
    ASSERT_TRUE(SolveFromScratch(p.settings, PoseForMotionLine(p, step), solved));
    std::string expected = "[";
    for (int k = 0; k < 6; ++k)
      expected += (k ? "," : "") + std::to_string(testing::ExpectedCommandAtAngle(
                                       c.servo[k], solved.solution.servoAngle[kServoSlot[k]]));
    expected += "]";
    EXPECT_NE(std::find(received.begin(), received.end(), expected), received.end())
        << "no frame " << expected << " for the step " << step[0] << " " << step[1] << " "
        << step[2] << " " << step[3] << " " << step[4] << " " << step[5] << " among "
        << received.size();
  }
  EXPECT_EQ(wine::ReadWholeFile(host.SettingsPath()), text) << "the unload keeps the keys";
}

// The plug-in's record of the last failing call reaches the debugger output,
// which tavo-host prints: a short identity answer is a short answer with its
// byte count, not a failed read with code 0.
TEST(HostWithBoard, AShortIdentityAnswerIsRecordedWithItsByteCount) {
  wine::RemoveAllPorts();
  SimulatedBoard board(7, "--short");
  ASSERT_TRUE(board.ready()) << board.error;
  wine::HostFolder host;
  const wine::ProcessResult r = wine::RunProcess("\"" + host.HostPath() + "\"");
  EXPECT_NE(r.output.find("connected: 0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("TAVO: ReadFile: short, 16 of 17 bytes"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("ReadFile failed, error 0"), std::string::npos) << r.output;
}

// A servo held at an end of the working range is named in the status line
// while its frame goes to the board: the arms of a negative arm length all
// point down past -80 degrees, and a reversed Servo3 with its centre near
// the floor is driven below it by the rest pose's +22.67 degrees.
TEST_F(Controller, ServosHeldAtTheirEndsAreNamedInTheStatus) {
  SimulatedBoard board(7, "", false);
  ASSERT_TRUE(board.ready()) << board.error;
  HANDLE port = OpenComPort("COM7", 250000);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  const struct {
    const char* what;
    void (*prepare)(PlatformSettings&);
    const char* commands;
    const char* named;
  } cases[] = {
      {"negative arm length", [](PlatformSettings& s) { s.Servo_Arm_length = -16; },
       "[35,35,35,35,35,35]",
       "Servo1, Servo2, Servo3, Servo4, Servo5, Servo6 at their ends (35, 35, 35, 35, 35, 35)"},
      {"reversed Servo3 near the floor",
       [](PlatformSettings& s) {
         s.servoCentre[kServoSlot[2]] = 200;
         s.servoPositiveEnd[kServoSlot[2]] = -32768;
       },
       "[21017,21017,35,21017,21017,21017]", "Servo3 at its end (35)"},
  };
  size_t frames = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PortHost host(port);
    Platform p;
    c.prepare(p.settings);
    DeriveGeometry(p);
    ApplyDesignRatios(p);
    p.flags.hardwareRunning = true;
    ASSERT_TRUE(SolvePose(p, host));
    ASSERT_TRUE(board.WaitForEvents("frame", ++frames, 3000));
    EXPECT_EQ(JsonField(board.Events("frame").back(), "commands"), c.commands);
    const std::string status = host.LastStatus();
    const std::string writing = "Writing usb port every= ";
    EXPECT_EQ(status.compare(0, writing.size(), writing), 0) << status;
    EXPECT_EQ(status.substr(status.find("mS ") + 3), c.named) << status;
  }
  CloseHandle(port);
}

// Frame steps on the link to a board, with the status line each one leaves.
struct LinkSink : FrameSink {
  explicit LinkSink(ControllerLink& l) : link(l) {}
  bool WriteFrame(const uint8_t* bytes, size_t count) override {
    outcome = link.WriteFrame(bytes, count);
    return outcome == FrameOutcome::Written;
  }
  bool FrameSkipped() override { return outcome == FrameOutcome::Skipped; }
  std::string WriteFailure() override { return link.WriteFailure(); }
  void PublishFeedback(const int32_t (&)[6]) override {}
  void ShowFrameStatus(const char* text) override { status = text; }
  long Clock() override { return static_cast<long>(GetTickCount()); }
  ControllerLink& link;
  FrameOutcome outcome = FrameOutcome::Written;
  std::string status;
};

// The performance counter in seconds: the raw monotonic clock under Wine,
// the one board-sim gives its events ("raw").
double RawSeconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One frame step of a stalled-board drive: its own pose (every step's
// frame differs from every other's), when it was made, and what the link
// did with it.
struct Step {
  std::string bytes; // FrameHex
  double raw = 0;
  bool written = false;
  std::string status;
};

// A board that stops reading for longer than its line holds, then reads
// again. The link's frames fill the line as fast as they can be made until
// a write goes short, then one every few milliseconds. What the board
// receives is compared with the steps frame by frame: exactly the frames
// the line took before the short write, the cut frame completed (its tail
// goes before the identity request), then the frames after the resume,
// starting with the pose current when the controller answered again, none
// older than 100 ms; no frame made while the controller was not answering,
// none spliced of two messages, no byte the board cannot place. The status
// says "Controller not answering" from the short write until then.
TEST_F(Controller, AStalledBoardGetsNoFrameMadeWhileNotAnsweringAndResumesWithTheCurrentPose) {
  SimulatedBoard board(7, "--stop-reading-after 1 --resume-reading-after 20");
  ASSERT_TRUE(board.ready()) << board.error;
  ControllerLink link;
  ASSERT_EQ(link.Detect(numbers, descriptions).controllers.size(), 1u);
  LinkSink sink(link);
  FrameStep step;
  const PlatformSettings settings;
  const std::string lost = "Controller not answering on COM7: ";
  const std::string writing = "Writing usb port every= ";
  std::vector<Step> steps;
  auto send = [&] {
    // Servo angles that differ by a step of 0.0001 rad, about 1.3 commands.
    const double a = 0.0001 * static_cast<double>(steps.size() % 8000) - 0.4;
    const double angles[6] = {a, -a, a / 2, -a / 2, a / 3, -a / 3};
    Step s;
    s.bytes = FrameHex(BuildFrame(angles, settings).frame);
    s.raw = RawSeconds();
    step.Send(angles, settings, sink);
    s.written = sink.outcome == FrameOutcome::Written;
    s.status = sink.status;
    steps.push_back(s);
  };
  // The line takes about 20 kB: filled as fast as frames can be made (also
  // under a slow emulation).
  const DWORD start = GetTickCount();
  while (sink.status.compare(0, lost.size(), lost) != 0 && GetTickCount() - start < 18000)
    send();
  ASSERT_EQ(sink.status.compare(0, lost.size(), lost), 0) << "the line never filled";
  ASSERT_TRUE(board.Events("resumed-reading").empty()) << "too slow to fill the line in time";
  EXPECT_NE(sink.status.find("WriteFile: short"), std::string::npos) << sink.status;
  const size_t shortWrite = steps.size() - 1;
  while (board.Events("resumed-reading").empty()) {
    send();
    Sleep(4);
  }
  // The identity is asked about once a second: frames resume within a
  // couple of seconds (longer on a starved timer).
  const DWORD resumed = GetTickCount();
  while ((steps.empty() || !steps.back().written) && GetTickCount() - resumed < 10000) {
    send();
    Sleep(4);
  }
  ASSERT_TRUE(steps.back().written) << steps.back().status;
  const size_t firstAgain = steps.size() - 1;
  for (int i = 0; i < 20; ++i) {
    send();
    Sleep(4);
  }
  for (size_t i = shortWrite; i < firstAgain; ++i) {
    ASSERT_FALSE(steps[i].written) << i;
    ASSERT_EQ(steps[i].status.compare(0, lost.size(), lost), 0) << i << ": " << steps[i].status;
  }
  EXPECT_EQ(steps.back().status.compare(0, writing.size(), writing), 0) << steps.back().status;

  // The frames the board must receive, in order. The short write's status
  // names how much of the cut frame the line took: any byte of it, and the
  // frame reaches the board whole.
  const std::string& cutStatus = steps[shortWrite].status;
  const size_t shortAt = cutStatus.find("WriteFile: short, ");
  ASSERT_NE(shortAt, std::string::npos) << cutStatus;
  const unsigned long cutTaken = std::stoul(cutStatus.substr(shortAt + 18));
  std::vector<size_t> expected;
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].written || (i == shortWrite && cutTaken > 0))
      expected.push_back(i);
  // The line's old frames drain at the board's rate first.
  ASSERT_TRUE(board.WaitForEvents("frame", expected.size(), 15000))
      << board.Events("frame").size() << " of " << expected.size() << " frames";
  Sleep(300);

  const std::vector<std::string> received = board.Events("frame");
  const double resume = std::stod(JsonField(board.Events("resumed-reading")[0], "raw"));
  EXPECT_EQ(received.size(), expected.size()) << "frames at the board";
  size_t fresh = 0;
  double oldest = 0;
  for (size_t r = 0; r < std::min(received.size(), expected.size()); ++r) {
    const Step& s = steps[expected[r]];
    ASSERT_EQ(JsonField(received[r], "bytes"), s.bytes)
        << "frame " << r << " at the board is not step " << expected[r]
        << " (the cut frame is step " << shortWrite << ", the first after the resume " << firstAgain
        << ")";
    const double at = std::stod(JsonField(received[r], "raw"));
    if (at >= resume && expected[r] >= firstAgain) {
      ++fresh;
      oldest = std::max(oldest, at - s.raw);
    }
  }
  size_t garbage = 0;
  for (const std::string& e : board.Events("garbage"))
    garbage += std::stoul(JsonField(e, "bytes"));
  EXPECT_EQ(garbage, 0u) << "bytes the board could place in no message";
  EXPECT_GT(fresh, 10u);
  EXPECT_LT(oldest, 0.100) << "no frame the link made after the resume is older than 100 ms";
  // The drive filled the line before the stall showed.
  size_t takenBefore = 0;
  for (size_t i = 0; i < shortWrite; ++i)
    takenBefore += steps[i].written ? 1 : 0;
  EXPECT_GT(takenBefore, 100u);
}

// A board that goes away: the failed write closes the port, and the port
// opened again under the same name is asked who holds it before any frame
// goes out. A device that answers as something else gets no frame; the
// controller, back on the name, gets frames again, starting with the pose
// of that moment.
TEST_F(Controller, AfterAFailedWriteFramesGoOnlyToTheControllerAskedAgain) {
  ControllerLink link;
  LinkSink sink(link);
  FrameStep step;
  const PlatformSettings settings;
  const std::string lost = "Controller not answering on COM7: ";
  const std::string writing = "Writing usb port every= ";
  unsigned n = 0;
  std::string current; // the frame of the last step
  auto send = [&] {
    const double a = 0.001 * static_cast<double>(++n % 500) - 0.25;
    const double angles[6] = {a, a, a, a, a, a};
    current = FrameHex(BuildFrame(angles, settings).frame);
    step.Send(angles, settings, sink);
    Sleep(25);
  };
  {
    SimulatedBoard first(7);
    ASSERT_TRUE(first.ready()) << first.error;
    ASSERT_EQ(link.Detect(numbers, descriptions).controllers.size(), 1u);
    for (int i = 0; i < 10; ++i)
      send();
    ASSERT_EQ(sink.status.compare(0, writing.size(), writing), 0) << sink.status;
    ASSERT_TRUE(first.WaitForEvents("frame", 10, 3000));
  } // the board goes away
  const DWORD gone = GetTickCount();
  while (sink.status.compare(0, lost.size(), lost) != 0 && GetTickCount() - gone < 5000)
    send();
  ASSERT_EQ(sink.status.compare(0, lost.size(), lost), 0) << sink.status;
  {
    SimulatedBoard stranger(7, "--id XR6600CTRL", false);
    ASSERT_TRUE(stranger.ready()) << stranger.error;
    const DWORD start = GetTickCount();
    while (stranger.Events("identity").size() < 2 && GetTickCount() - start < 8000)
      send();
    EXPECT_GE(stranger.Events("identity").size(), 2u) << "asked about once a second";
    EXPECT_TRUE(stranger.Events("frame").empty()) << "no frame for another device";
    EXPECT_EQ(sink.status, lost + "the port answers \"XR6600CTRLFW2.1.0\", not as the controller");
  }
  SimulatedBoard back(7, "", false);
  ASSERT_TRUE(back.ready()) << back.error;
  const DWORD start = GetTickCount();
  while (sink.status.compare(0, writing.size(), writing) != 0 && GetTickCount() - start < 8000)
    send();
  ASSERT_EQ(sink.status.compare(0, writing.size(), writing), 0) << sink.status;
  const std::string resumedWith = current;
  ASSERT_TRUE(back.WaitForEvents("frame", 1, 3000));
  EXPECT_EQ(JsonField(back.Events("frame")[0], "bytes"), resumedWith)
      << "the first frame is the pose current when the controller answered";
  EXPECT_GE(back.Events("identity").size(), 1u);
}

// The records in a host folder's sessions folder.
std::vector<std::string> SessionRecords(const wine::HostFolder& host) {
  std::vector<std::string> paths;
  const std::string folder = host.root + "Interfaceplugins\\sessions\\";
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*.csv").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE)
    return paths;
  do
    paths.push_back(folder + found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  return paths;
}

// 4 s at 60 Hz: a pitch swing, heave at full deflection either way and
// pitch with roll at full deflection (poses out of reach), a roll swing.
std::string SessionMotion() {
  std::string text;
  for (int n = 0; n < 240; ++n) {
    double line[6] = {0, 0, 0, 0, 0, 0};
    if (n < 60)
      line[kPitch] = 0.5 * std::sin(n / 10.0);
    else if (n < 90)
      line[kHeave] = 1.0;
    else if (n < 120)
      line[kHeave] = -1.0;
    else if (n < 150)
      line[kPitch] = line[kRoll] = 1.0;
    else
      line[kRoll] = 0.4 * std::sin(n / 8.0);
    char row[128];
    std::snprintf(row, sizeof row, "%.4f %.4f %.4f %.4f %.4f %.4f\n", line[0], line[1], line[2],
                  line[3], line[4], line[5]);
    text += row;
  }
  return text;
}

std::string CommandList(const SessionTick& tick) {
  std::string list = "[";
  for (int i = 0; i < 6; ++i)
    list += (i ? "," : "") + std::to_string(tick.commands[i]);
  return list + "]";
}

// Whether the board has read every frame of a record whose frames went out
// last: it has as many, and its last is the record's last. (The board reads
// on behind the session's end; on a busy machine for a while.)
bool BoardHasReadTheRecordsFrames(const SimulatedBoard& board,
                                  const std::vector<const SessionTick*>& sent) {
  return !sent.empty() &&
         wine::WaitFor(
             [&] {
               const std::vector<std::string> frames = board.Events("frame");
               return frames.size() >= sent.size() &&
                      JsonField(frames.back(), "commands") == CommandList(*sent.back());
             },
             10000);
}

// A recorded session's motion: SessionMotion twice, 8 s. Under
// emulation on a busy machine the panel's start-up takes seconds of it and
// the cycle runs slower, yet what the tests need of the record (more than
// 30 ticks, refusals, ticks after a board went away) still comes after it.
std::string RecordedSessionMotion() {
  return SessionMotion() + SessionMotion();
}

// A host session with the motion limits on and a host jump of pitch by
// 12.5 deg (a servo 23.6 deg): the board's frames ramp, no servo stepping
// farther than 300 deg/s allows at the measured interval; the last frames
// are the target's own; every limited tick of the record sent a frame.
TEST(HostWithBoard, MotionLimitsRampAHostJumpOnTheBoard) {
  wine::RemoveAllPorts();
  SimulatedBoard board(7);
  ASSERT_TRUE(board.ready()) << board.error;
  wine::HostFolder host;
  ASSERT_TRUE(wine::WriteWholeFile(
      host.SettingsPath(),
      testing::WithKey("Settings",
                       "Session_Log=1\r\nServo_Speed_Limit=300\r\nServo_Accel_Limit=3000")));
  std::string motion;
  for (int n = 0; n < 120; ++n)
    motion += n < 30 ? "0 0 0 0 0 0\n" : "0 0.5 0 0 0 0\n";
  const std::string motionPath = host.root + "motion.txt";
  ASSERT_TRUE(wine::WriteWholeFile(motionPath, motion));
  const wine::ProcessResult r = wine::RunProcess(
      "\"" + host.HostPath() + "\" --run --motion \"" + motionPath + "\" --rate 60", 120000);
  ASSERT_EQ(r.exitCode, 0u) << r.output;

  const std::vector<std::string> records = SessionRecords(host);
  ASSERT_EQ(records.size(), 1u);
  Record record;
  std::string error;
  ASSERT_TRUE(ReadRecord(records[0], record, error)) << error;
  std::vector<const SessionTick*> sent;
  size_t limited = 0;
  for (const SessionTick& tick : record.ticks) {
    if (IsLimitedVerdict(tick.verdict)) {
      ++limited;
      EXPECT_TRUE(tick.frameSent) << tick.verdict;
    }
    if (tick.frameSent)
      sent.push_back(&tick);
  }
  // 23.6 deg take 6 ticks of 25 ms, 3 of 50 ms (the longest a tick counts):
  // never one frame.
  EXPECT_GE(limited, 2u);
  ASSERT_GE(sent.size(), limited);

  // The board's frames are the record's, and each step between two of them
  // stays within the limit at the interval between them (the step covers
  // at most two cycles): 204.4 commands a degree with the built-in
  // calibration, a tenth for the clocks' difference and 2 for rounding.
  EXPECT_TRUE(BoardHasReadTheRecordsFrames(board, sent))
      << "the board's last frame is not the record's last";
  const std::vector<std::string> received = board.Events("frame");
  ASSERT_GE(received.size(), sent.size());
  const size_t startUp = received.size() - sent.size();
  for (size_t i = 0; i < sent.size(); ++i)
    ASSERT_EQ(JsonField(received[startUp + i], "commands"), CommandList(*sent[i])) << i;
  const double commandsPerDegree = (32737.0 - 16383.0) / 80.0;
  for (size_t i = 1; i < sent.size(); ++i) {
    const double interval = std::min(sent[i]->seconds - sent[i - 1]->seconds, 0.050);
    const double allowed = 300.0 * std::max(interval, 0.001) * commandsPerDegree * 1.1 + 2;
    for (int s = 0; s < 6; ++s)
      EXPECT_LE(std::abs(sent[i]->commands[s] - sent[i - 1]->commands[s]), allowed)
          << "frame " << i << " Servo" << s + 1 << " after " << interval << " s";
  }

  // The last frame is the target's, as a solve of the target alone gives it.
  Platform start;
  DeriveGeometry(start);
  StatusHost quiet;
  StartUpLikeThePanel(start, quiet);
  Platform target = start;
  target.pose =
      PoseForAxes(record.header.inputLimits, record.ticks.back().axes, target.axisFullScale);
  ASSERT_TRUE(SolvePose(target, quiet));
  const FrameValues frame = BuildFrame(target);
  for (int s = 0; s < 6; ++s)
    EXPECT_EQ(sent.back()->commands[s], frame.commands[s]) << "Servo" << s + 1;

  start.settings.Servo_Speed_Limit = 300;
  start.settings.Servo_Accel_Limit = 3000;
  const SessionReport report = AnalyseRecord(start, record);
  EXPECT_EQ(report.motion.limitedTicks, limited);
  EXPECT_EQ(report.frames, sent.size());
  for (int s = 0; s < 6; ++s)
    EXPECT_LE(report.motion.peakSpeed[s], 300 * 1.1) << "Servo" << s + 1;
}

// A host session with the motion limits on whose board goes away in the
// middle of a move and comes back (a board on the same port a second
// later): the first frame at the board is the rest pose's, every frame the
// boards received is one the record lists, in order, and every step
// between two of them, timed by the record's ticks, keeps within the speed
// and acceleration limits, the resume included; the report replays the
// drive as it went.
TEST(HostWithBoard, MotionLimitsHoldAtTheBoardThroughAStallAndResume) {
  wine::RemoveAllPorts();
  SimulatedBoard first(7);
  ASSERT_TRUE(first.ready()) << first.error;
  wine::HostFolder host;
  ASSERT_TRUE(wine::WriteWholeFile(
      host.SettingsPath(),
      testing::WithKey("Settings",
                       "Session_Log=1\r\nServo_Speed_Limit=300\r\nServo_Accel_Limit=3000")));
  std::string motion;
  for (int n = 0; n < 390; ++n) // at rest, then a jump of pitch every 40 lines, roll swaying
    motion += n < 30 ? "0 0 0 0 0 0\n"
                     : std::string(n / 40 % 2 ? "0 0.5 " : "0 -0.5 ") +
                           std::to_string(0.3 * std::sin(n / 9.0)) + " 0 0 0\n";
  const std::string motionPath = host.root + "motion.txt";
  ASSERT_TRUE(wine::WriteWholeFile(motionPath, motion));
  std::unique_ptr<SimulatedBoard> second;
  std::thread stall([&] {
    if (!first.WaitForEvents("frame", 30, 60000))
      return;
    first.Stop();
    Sleep(800);
    second = std::make_unique<SimulatedBoard>(7);
  });
  const wine::ProcessResult r = wine::RunProcess(
      "\"" + host.HostPath() + "\" --run --motion \"" + motionPath + "\" --rate 60", 120000);
  stall.join();
  ASSERT_EQ(r.exitCode, 0u) << r.output;
  ASSERT_TRUE(second && second->ready()) << "the board came back";

  const std::vector<std::string> records = SessionRecords(host);
  ASSERT_EQ(records.size(), 1u);
  Record record;
  std::string error;
  ASSERT_TRUE(ReadRecord(records[0], record, error)) << error;
  std::vector<const SessionTick*> sent;
  size_t withoutFrame = 0;
  for (const SessionTick& tick : record.ticks) {
    if (tick.frameSent)
      sent.push_back(&tick);
    withoutFrame +=
        tick.verdict.compare(0, std::strlen(kVerdictNoFramePrefix), kVerdictNoFramePrefix) == 0 ? 1
                                                                                                : 0;
  }
  EXPECT_GE(withoutFrame, 5u) << "the ticks while the board was away";
  ASSERT_TRUE(second->WaitForEvents("frame", 20, 3000)) << "frames resumed";
  Sleep(300);
  std::vector<std::string> received = first.Events("frame");
  const std::vector<std::string> resumed = second->Events("frame");
  received.insert(received.end(), resumed.begin(), resumed.end());
  ASSERT_GE(received.size(), sent.size() + 1);

  // The hardware's start sent the rest pose's frame, before any tick.
  Platform start;
  DeriveGeometry(start);
  StatusHost quiet;
  StartUpLikeThePanel(start, quiet);
  const FrameValues rest = BuildFrame(start);
  std::string restList = "[";
  for (int i = 0; i < 6; ++i)
    restList += (i ? "," : "") + std::to_string(rest.commands[i]);
  EXPECT_EQ(JsonField(received[0], "commands"), restList + "]");
  // Every other frame at the boards is one the record lists, in order.
  const size_t startUp = received.size() - sent.size();
  EXPECT_LE(startUp, 2u);
  for (size_t i = 0; i < sent.size(); ++i)
    ASSERT_EQ(JsonField(received[startUp + i], "commands"), CommandList(*sent[i])) << i;

  // Every step at the board within the limits, at the ticks' times.
  std::vector<testing::BoardHost::Frame> board;
  for (const SessionTick* tick : sent) {
    testing::BoardHost::Frame f;
    f.us = std::llround(tick->seconds * 1e6);
    for (int k = 0; k < 6; ++k) {
      f.commands[kFrameSlot[k]] = tick->commands[k];
      f.degrees[kFrameSlot[k]] = AngleOfCommand(tick->commands[k], start.settings, kFrameSlot[k]);
    }
    board.push_back(f);
  }
  const testing::BoardPeaks peaks = testing::PeaksAtBoard(board, 300, 3000, 2);
  EXPECT_LE(peaks.speedShare, 1.0 + 1e-6) << peaks.speed << " deg/s at frame " << peaks.worstFrame;
  EXPECT_LE(peaks.accelShare, 1.003) << peaks.accel << " deg/s2 at frame " << peaks.worstFrame;

  start.settings.Servo_Speed_Limit = 300;
  start.settings.Servo_Accel_Limit = 3000;
  const SessionReport report = AnalyseRecord(start, record);
  EXPECT_EQ(report.poseDisagreements, 0u)
      << "first at " << record.ticks[report.firstPoseDisagreement].seconds << " s";
  EXPECT_EQ(report.replayAgrees, record.ticks.size());
}

// A host session with the record on: one line per tick of the cycle, the
// frames of those ticks the ones the board received, and the report's
// counts those of the board.
TEST(HostWithBoard, TheSessionRecordHoldsTheFramesTheBoardReceived) {
  wine::RemoveAllPorts();
  SimulatedBoard board(7);
  ASSERT_TRUE(board.ready()) << board.error;
  wine::HostFolder host;
  ASSERT_TRUE(
      wine::WriteWholeFile(host.SettingsPath(), testing::WithKey("Settings", "Session_Log=1")));
  const std::string motion = host.root + "motion.txt";
  ASSERT_TRUE(wine::WriteWholeFile(motion, RecordedSessionMotion()));
  const wine::ProcessResult r = wine::RunProcess(
      "\"" + host.HostPath() + "\" --run --motion \"" + motion + "\" --rate 60", 120000);
  ASSERT_EQ(r.exitCode, 0u) << r.output;
  ASSERT_NE(r.output.find("refused"), std::string::npos) << r.output;
  ASSERT_EQ(r.output.find(" 0 refused"), std::string::npos) << "the motion must leave the reach\n"
                                                            << r.output;

  const std::vector<std::string> records = SessionRecords(host);
  ASSERT_EQ(records.size(), 1u);
  Record record;
  std::string error;
  ASSERT_TRUE(ReadRecord(records[0], record, error)) << error;
  EXPECT_TRUE(record.ended) << "closed at the stop";
  EXPECT_EQ(record.truncatedLine, 0u);
  ASSERT_GT(record.ticks.size(), 30u);
  // One line a tick, in time order: 25 ms apart on average, or more on a
  // machine that starves the timer (the 32-bit stage runs under
  // emulation); never closer, which lines of something else would be. A
  // late timer message may come right before the next.
  for (size_t k = 1; k < record.ticks.size(); ++k)
    ASSERT_GE(record.ticks[k].seconds, record.ticks[k - 1].seconds) << k;
  const double span = record.ticks.back().seconds - record.ticks.front().seconds;
  const double perTick = span / static_cast<double>(record.ticks.size() - 1);
  EXPECT_GT(perTick, 0.015);
  EXPECT_LT(perTick, 0.150);

  // The frames of the record are the last frames the board received; the
  // panel's start-up sent the rest before the first tick.
  std::vector<const SessionTick*> sent;
  for (const SessionTick& tick : record.ticks)
    if (tick.frameSent)
      sent.push_back(&tick);
  EXPECT_TRUE(BoardHasReadTheRecordsFrames(board, sent))
      << "the board's last frame is not the record's last";
  const std::vector<std::string> received = board.Events("frame");
  ASSERT_GE(received.size(), sent.size());
  const size_t startUp = received.size() - sent.size();
  EXPECT_LE(startUp, 2u);
  for (size_t i = 0; i < sent.size(); ++i)
    ASSERT_EQ(JsonField(received[startUp + i], "commands"), CommandList(*sent[i])) << i;

  // The report's counts: every accepted solve sent one frame, refusals
  // sent none.
  Platform start;
  DeriveGeometry(start);
  StatusHost quiet;
  StartUpLikeThePanel(start, quiet);
  ASSERT_EQ(record.header.fingerprint, SettingsFingerprint(start.settings));
  // The record names the settings of its fingerprint, and its host axes are
  // fractions of full deflection.
  EXPECT_EQ(record.header.settingsValues, FingerprintValues(start.settings));
  const std::string text = wine::ReadWholeFile(records[0]);
  const size_t firstTick = text.find('\n', text.find(kRecordColumns)) + 1;
  EXPECT_NE(text.find(",0.", firstTick), std::string::npos) << text.substr(firstTick, 200);
  const SessionReport report = AnalyseRecord(start, record);
  EXPECT_EQ(report.frames, sent.size());
  EXPECT_EQ(report.accepted, sent.size());
  EXPECT_FALSE(report.refused.empty());
  EXPECT_GT(report.refusedTicks, 0u);
  EXPECT_EQ(report.replayAgrees, record.ticks.size()) << "the replay reproduces every verdict";
}

// A board that goes away during a recorded session: the record lists as
// sent exactly the frames the board received, and the ticks whose frame
// did not go out say so and why; the report counts frames from that.
TEST(HostWithBoard, TheRecordListsNoFrameThatDidNotGoOut) {
  wine::RemoveAllPorts();
  SimulatedBoard board(7);
  ASSERT_TRUE(board.ready()) << board.error;
  wine::HostFolder host;
  ASSERT_TRUE(
      wine::WriteWholeFile(host.SettingsPath(), testing::WithKey("Settings", "Session_Log=1")));
  const std::string motion = host.root + "motion.txt";
  ASSERT_TRUE(wine::WriteWholeFile(motion, RecordedSessionMotion()));
  std::thread unplug([&] {
    if (board.WaitForEvents("frame", 10, 60000))
      board.Stop();
  });
  const wine::ProcessResult r = wine::RunProcess(
      "\"" + host.HostPath() + "\" --run --motion \"" + motion + "\" --rate 60", 120000);
  unplug.join();
  ASSERT_EQ(r.exitCode, 0u) << r.output;
  ASSERT_TRUE(board.WaitForEvents("exit", 1, 1000)) << "the board went away during the session";

  const std::vector<std::string> records = SessionRecords(host);
  ASSERT_EQ(records.size(), 1u);
  Record record;
  std::string error;
  ASSERT_TRUE(ReadRecord(records[0], record, error)) << error;
  const std::vector<std::string> received = board.Events("frame");
  std::vector<const SessionTick*> sent;
  size_t withoutFrame = 0;
  const std::string noFrame =
      std::string(kVerdictNoFramePrefix) + "Controller not answering on COM7: ";
  for (const SessionTick& tick : record.ticks) {
    if (tick.frameSent)
      sent.push_back(&tick);
    if (tick.verdict.compare(0, noFrame.size(), noFrame) == 0) {
      ++withoutFrame;
      EXPECT_FALSE(tick.frameSent);
    } else if (withoutFrame > 0) {
      EXPECT_FALSE(tick.frameSent) << "a frame after the board went away, at " << tick.seconds;
    }
  }
  EXPECT_GE(withoutFrame, 5u) << "the accepted ticks after the board went away";
  ASSERT_GE(received.size(), sent.size()) << "the record lists frames the board never got";
  const size_t startUp = received.size() - sent.size();
  EXPECT_LE(startUp, 2u);
  for (size_t i = 0; i < sent.size(); ++i)
    ASSERT_EQ(JsonField(received[startUp + i], "commands"), CommandList(*sent[i])) << i;

  Platform start;
  DeriveGeometry(start);
  StatusHost quiet;
  StartUpLikeThePanel(start, quiet);
  const SessionReport report = AnalyseRecord(start, record);
  EXPECT_EQ(report.frames, sent.size());
  EXPECT_EQ(report.replayAgrees, record.ticks.size());
}

// A record that cannot be written (here "sessions" is a file, not a
// folder) ends at once with the failing call recorded; the session's frames
// go on as without a record.
TEST(HostWithBoard, ARecordThatCannotBeWrittenLeavesTheCycleAlone) {
  wine::RemoveAllPorts();
  SimulatedBoard board(7);
  ASSERT_TRUE(board.ready()) << board.error;
  wine::HostFolder host;
  ASSERT_TRUE(
      wine::WriteWholeFile(host.SettingsPath(), testing::WithKey("Settings", "Session_Log=1")));
  ASSERT_TRUE(wine::WriteWholeFile(host.root + "Interfaceplugins\\sessions", "not a folder"));
  const std::string motion = host.root + "motion.txt";
  ASSERT_TRUE(wine::WriteWholeFile(motion, RecordedSessionMotion()));
  const wine::ProcessResult r = wine::RunProcess(
      "\"" + host.HostPath() + "\" --run --motion \"" + motion + "\" --rate 60", 120000);
  ASSERT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_NE(r.output.find("TAVO: CreateFileW failed"), std::string::npos) << r.output;
  ASSERT_TRUE(board.WaitForEvents("frame", 20, 10000)) << "the cycle went on sending frames";
  EXPECT_EQ(wine::ReadWholeFile(host.root + "Interfaceplugins\\sessions"), "not a folder");
}

// The stand-in refuses a run it cannot do as asked: --seconds outside a
// day (negative, not a number, huge), a motion line with a seventh number
// or longer than its reader takes; each with status 2 and a message naming
// the value or the line, before any axis reaches the plug-in.
TEST(HostStandIn, RefusesSecondsOutsideADayAndMotionLinesNotWhole) {
  wine::HostFolder host;
  for (const char* seconds : {"-1", "nan", "1e300", "86401", "5x", "inf"}) {
    SCOPED_TRACE(seconds);
    const wine::ProcessResult r = wine::RunProcess(
        "\"" + host.HostPath() + "\" --run --seconds " + std::string(seconds), 30000);
    EXPECT_EQ(r.exitCode, 2u) << r.output;
    EXPECT_NE(r.output.find("--seconds takes a number of seconds from 0 to 86400"),
              std::string::npos)
        << r.output;
  }
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } motions[] = {
      {"a seventh number", "0 0 0 0 0 0\n0 0 0 0 0 0 0.5\n", "line 2: more than six numbers"},
      {"a long line", "0 0 0 0 0 0" + std::string(600, ' ') + "0.5\n",
       "line 1: longer than 510 characters"},
  };
  for (const auto& m : motions) {
    SCOPED_TRACE(m.name);
    const std::string motion = host.root + "motion.txt";
    ASSERT_TRUE(wine::WriteWholeFile(motion, m.text));
    const wine::ProcessResult r =
        wine::RunProcess("\"" + host.HostPath() + "\" --run --motion \"" + motion + "\"", 60000);
    EXPECT_EQ(r.exitCode, 2u) << r.output;
    EXPECT_NE(r.output.find(m.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("replayed:"), std::string::npos) << r.output;
  }
}

// The tools' outputs on Windows: a new text replaces an existing file
// (rename alone does not replace there), and a file is known as an input
// under another spelling of its name.
TEST(ToolFiles, OutputsReplaceTheOldFileAndNeverAnInput) {
  const std::string folder = wine::MakeTempDirectory("tavo-outputs");
  const std::string picture = folder + "drive.svg";
  ASSERT_TRUE(wine::WriteWholeFile(picture, "old picture"));
  std::string error;
  ASSERT_TRUE(WriteOutputFile(picture, "new picture", {}, error)) << error;
  EXPECT_EQ(wine::ReadWholeFile(picture), "new picture");
  EXPECT_EQ(GetFileAttributesA((picture + ".tavo-tmp").c_str()), INVALID_FILE_ATTRIBUTES);

  const std::string record = folder + "record.csv";
  ASSERT_TRUE(wine::WriteWholeFile(record, "a record"));
  for (const std::string& other :
       {record, folder + "RECORD.CSV", folder + ".\\record.csv", folder + "x\\..\\record.csv"}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(IsOneOfInputs(other, {record}));
    EXPECT_FALSE(WriteOutputFile(other, "picture", {record}, error));
    EXPECT_EQ(error, "it is one of the files read");
  }
  EXPECT_FALSE(IsOneOfInputs(picture, {record}));
  EXPECT_EQ(wine::ReadWholeFile(record), "a record");
  wine::RemoveTree(folder);
}

TEST(HostWithBoard, WithoutSessionLogNoRecordIsWritten) {
  wine::RemoveAllPorts();
  SimulatedBoard board(7);
  ASSERT_TRUE(board.ready()) << board.error;
  for (const char* settings : {"", "Session_Log=0"}) {
    SCOPED_TRACE(settings);
    wine::HostFolder host;
    if (*settings) {
      ASSERT_TRUE(
          wine::WriteWholeFile(host.SettingsPath(), testing::WithKey("Settings", settings)));
    }
    const wine::ProcessResult r =
        wine::RunProcess("\"" + host.HostPath() + "\" --run --seconds 1", 60000);
    ASSERT_EQ(r.exitCode, 0u) << r.output;
    EXPECT_FALSE(wine::FileExists(host.root + "Interfaceplugins\\sessions"));
    // The settings written at unload do not gain the key.
    const std::string written = wine::ReadWholeFile(host.SettingsPath());
    EXPECT_EQ(written.find("Session_Log=1"), std::string::npos);
    if (!*settings) {
      EXPECT_EQ(written.find("Session_Log"), std::string::npos) << written;
    }
  }
}

} // namespace
} // namespace tavo
