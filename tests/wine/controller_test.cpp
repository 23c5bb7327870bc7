// The controller link through the real Win32 API under Wine, against the
// simulated board on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <windows.h>

#include "controller/controller_link_win32.h"
#include "controller/frame_step.h"
#include "controller/port_enum_win32.h"
#include "controller/serial_port_win32.h"
#include "controller/servo_frame.h"
#include "kinematics/fresh_solve.h"
#include "kinematics/geometry.h"
#include "kinematics/solve.h"
#include "settings/profile_file.h"
#include "tests/common/recording_host.h"
#include "tests/common/settings_cases.h"
#include "tests/wine/board_fixture.h"
#include "tests/wine/wine_helpers.h"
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
    // Software simulation writes nothing.
    p.settings.SW_Simulation = 1;
    p.pose[kYaw] = 1;
    ASSERT_TRUE(SolvePose(p, host));
    Sleep(200);
    EXPECT_EQ(board.Events("frame").size(), 4u);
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

// Frame steps on the link to a board, every few milliseconds so that the
// line fills quickly, with the status line each one leaves.
struct LinkSink : FrameSink {
  explicit LinkSink(ControllerLink& l) : link(l) {}
  bool WriteFrame(const uint8_t* bytes, size_t count) override {
    return link.WriteFrame(bytes, count);
  }
  std::string WriteFailure() override { return link.WriteFailure(); }
  void PublishFeedback(const int32_t (&)[6]) override {}
  void ShowFrameStatus(const char* text) override { status = text; }
  long Clock() override { return static_cast<long>(GetTickCount()); }
  ControllerLink& link;
  std::string status;
};

// A board that stops reading is shown as not answering from the moment its
// line is full until frames really go through again: opening the port again
// does not make room for more frames, and once the board reads, the frame
// interval comes back.
TEST_F(Controller, AStalledBoardIsNotAnsweringUntilItReadsAgain) {
  SimulatedBoard board(7, "--stop-reading-after 1 --resume-reading-after 20");
  ASSERT_TRUE(board.ready()) << board.error;
  ControllerLink link;
  ASSERT_EQ(link.Detect(numbers, descriptions).controllers.size(), 1u);
  LinkSink sink(link);
  FrameStep step;
  const double rest[6] = {0, 0, 0, 0, 0, 0};
  const PlatformSettings settings;
  const std::string lost = "Controller not answering on COM7: ";
  const std::string writing = "Writing usb port every= ";
  auto send = [&] {
    step.Send(rest, settings, sink);
    Sleep(4);
  };
  // The line takes about 20 kB: filled as fast as frames can be made (also
  // under a slow emulation), then one frame every few milliseconds.
  const DWORD start = GetTickCount();
  while (sink.status.compare(0, lost.size(), lost) != 0 && GetTickCount() - start < 18000)
    step.Send(rest, settings, sink);
  ASSERT_EQ(sink.status.compare(0, lost.size(), lost), 0) << "the line never filled";
  ASSERT_TRUE(board.Events("resumed-reading").empty()) << "too slow to fill the line in time";
  size_t stalled = 0;
  std::vector<std::string> wrong;
  while (board.Events("resumed-reading").empty()) {
    send();
    ++stalled;
    if (sink.status.compare(0, lost.size(), lost) != 0 && wrong.size() < 5)
      wrong.push_back(sink.status);
  }
  EXPECT_GT(stalled, 100u);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " steps said, for example: " << wrong[0];
  const size_t before = board.Events("frame").size();
  const DWORD resumed = GetTickCount();
  while (sink.status.compare(0, writing.size(), writing) != 0 && GetTickCount() - resumed < 5000)
    send();
  EXPECT_EQ(sink.status.compare(0, writing.size(), writing), 0) << sink.status;
  EXPECT_TRUE(board.WaitForEvents("frame", before + 1, 3000)) << "frames go through again";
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
  ASSERT_TRUE(wine::WriteWholeFile(motion, SessionMotion()));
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
  ASSERT_TRUE(board.WaitForEvents("frame", 1, 3000));
  Sleep(300);
  const std::vector<std::string> received = board.Events("frame");
  std::vector<const SessionTick*> sent;
  for (const SessionTick& tick : record.ticks)
    if (tick.frameSent)
      sent.push_back(&tick);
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
  ASSERT_TRUE(wine::WriteWholeFile(motion, SessionMotion()));
  const wine::ProcessResult r = wine::RunProcess(
      "\"" + host.HostPath() + "\" --run --motion \"" + motion + "\" --rate 60", 120000);
  ASSERT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_NE(r.output.find("TAVO: CreateFileA failed"), std::string::npos) << r.output;
  ASSERT_TRUE(board.WaitForEvents("frame", 20, 3000)) << "the cycle went on sending frames";
  EXPECT_EQ(wine::ReadWholeFile(host.root + "Interfaceplugins\\sessions"), "not a folder");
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
