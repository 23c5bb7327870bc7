// The board firmware's plain code, natively: the frame receiver against
// the line's troubles (splices, pauses, garbage, a start in the middle of a
// stream, identity requests between frames, bad values), the width mapping
// over every command, and the pulse train's periods.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "firmware/frame_receiver.h"
#include "firmware/pulse_train.h"
#include "firmware/servo_width.h"

namespace board {
namespace {

using Commands = std::array<uint16_t, kServos>;

std::string Frame(const Commands& commands) {
  std::string bytes = "AB";
  for (uint16_t c : commands) {
    const uint16_t wire = static_cast<uint16_t>(2 * c);
    bytes += static_cast<char>(wire >> 8);
    bytes += static_cast<char>(wire & 0xFF);
  }
  return bytes;
}

std::string WireFrame(const std::array<uint16_t, kServos>& wire) {
  std::string bytes = "AB";
  for (uint16_t w : wire) {
    bytes += static_cast<char>(w >> 8);
    bytes += static_cast<char>(w & 0xFF);
  }
  return bytes;
}

// A piece of the line: bytes sent back to back (one every 40 us at
// 250,000 baud), after a pause.
struct Piece {
  double pauseUs;
  std::string bytes;
};

struct Heard {
  std::vector<Commands> frames;
  int identities = 0;
};

// Plays the pieces to a receiver that was powered up 'quietUs' before the
// first byte, polling it every 500 us as the board's main loop does at
// least.
Heard Play(const std::vector<Piece>& pieces, double quietUs = 5000) {
  const double kByteUs = 40;
  double t = 0;
  FrameReceiver receiver(0);
  double polled = 0;
  Heard heard;
  auto ticks = [](double us) { return static_cast<uint16_t>(std::lround(us * kTicksPerUs)); };
  auto pollUntil = [&](double until) {
    while (polled + 500 < until) {
      polled += 500;
      receiver.Poll(ticks(polled));
    }
  };
  t = quietUs;
  for (const Piece& piece : pieces) {
    t += piece.pauseUs;
    for (char c : piece.bytes) {
      t += kByteUs;
      pollUntil(t);
      switch (receiver.Feed(static_cast<uint8_t>(c), ticks(t))) {
      case FrameReceiver::kFrame: {
        Commands commands;
        for (int k = 0; k < kServos; ++k)
          commands[k] = receiver.commands()[k];
        heard.frames.push_back(commands);
        break;
      }
      case FrameReceiver::kIdentity:
        ++heard.identities;
        break;
      case FrameReceiver::kNone:
        break;
      }
    }
  }
  pollUntil(t + 20000);
  return heard;
}

const Commands kA = {16383, 35, 32730, 20000, 10000, 16384};
const Commands kB = {100, 200, 300, 400, 500, 600};
// Every value reads "AB" on the wire (0x4142), the worst frame for a
// receiver that looks for "AB" inside a stream.
const Commands kHeaderLike = {0x4142 / 2, 0x4142 / 2, 0x4142 / 2,
                              0x4142 / 2, 0x4142 / 2, 0x4142 / 2};
// Values whose bytes hold "A", "B", "R", "Q", "M" in other places (an "A"
// at an odd offset would make its value odd, and so the frame invalid).
const Commands kShifted = {0x4100 / 2, 0x4242 / 2, 0x4142 / 2, 0x4D52 / 2, 0x5142 / 2, 0x4D00 / 2};

TEST(FrameReceiver, TakesWhatWholeFramesAndRequestsSay) {
  struct Case {
    const char* name;
    std::vector<Piece> line;
    std::vector<Commands> frames;
    int identities;
  };
  const std::string garbage("\x00\xFF\x41\x41\x52\x51", 6);
  const std::vector<Case> cases = {
      {"one frame", {{0, Frame(kA)}}, {kA}, 0},
      {"frames back to back",
       {{0, Frame(kA) + Frame(kB) + Frame(kHeaderLike)}},
       {kA, kB, kHeaderLike},
       0},
      {"frames 25 ms apart", {{0, Frame(kA)}, {24000, Frame(kB)}}, {kA, kB}, 0},
      {"identity request", {{0, "RQM"}}, {}, 1},
      {"requests between frames",
       {{0, Frame(kA) + "RQM" + Frame(kB) + "RQMRQM" + Frame(kA)}},
       {kA, kB, kA},
       3},
      {"request after a pause between frames",
       {{0, Frame(kA)}, {3000, "RQM"}, {3000, Frame(kB)}},
       {kA, kB},
       1},
      {"garbage, then a frame at once: out of step until a pause",
       {{0, garbage + Frame(kA)}, {3000, Frame(kB)}},
       {kB},
       0},
      {"a frame cut short, a pause, a frame",
       {{0, Frame(kA).substr(0, 4)}, {6000, Frame(kB)}},
       {kB},
       0},
      // Joined, the two would be 14 bytes within 5 ms reading A, B, then
      // even values: a frame nobody sent.
      {"a frame cut short, a short pause, a frame",
       {{0, Frame(kA).substr(0, 4)}, {600, Frame(kB)}},
       {kB},
       0},
      {"a pause inside a frame drops it",
       {{0, Frame(kA).substr(0, 9)}, {600, Frame(kA).substr(9)}, {3000, Frame(kB)}},
       {kB},
       0},
      {"a short stall inside a frame is no pause",
       {{0, Frame(kA).substr(0, 9)}, {400, Frame(kA).substr(9)}},
       {kA},
       0},
      {"a broken header", {{0, "AAB" + Frame(kA).substr(2)}, {3000, Frame(kB)}}, {kB}, 0},
      {"a broken request", {{0, "RQX" + Frame(kA)}, {3000, "RQM"}}, {}, 1},
      {"a request split by a pause", {{0, "RQ"}, {2000, "M"}, {2000, Frame(kA)}}, {kA}, 0},
      {"garbage inside a chain ends it until a pause",
       {{0, Frame(kA) + "x" + Frame(kB)}, {2000, Frame(kHeaderLike)}},
       {kA, kHeaderLike},
       0},
  };
  for (const Case& c : cases) {
    const Heard heard = Play(c.line);
    EXPECT_EQ(heard.frames, c.frames) << c.name;
    EXPECT_EQ(heard.identities, c.identities) << c.name;
  }
}

TEST(FrameReceiver, DropsWhatWasBegunWhenBytesAreLost) {
  FrameReceiver receiver(0);
  const std::string a = Frame(kA), b = Frame(kB);
  uint16_t t = 2000;
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(receiver.Feed(static_cast<uint8_t>(a[i]), t += 80), FrameReceiver::kNone);
  receiver.Lost();
  // The rest of the frame and a frame at once after it: out of step.
  for (char c : a.substr(7) + b)
    EXPECT_EQ(receiver.Feed(static_cast<uint8_t>(c), t += 80), FrameReceiver::kNone);
  t += 1200;
  FrameReceiver::Event last = FrameReceiver::kNone;
  for (char c : b)
    last = receiver.Feed(static_cast<uint8_t>(c), t += 80);
  EXPECT_EQ(last, FrameReceiver::kFrame);
}

TEST(FrameReceiver, TakesWireValuesOnlyEvenAndInRange) {
  struct Case {
    std::array<uint16_t, kServos> wire;
    bool taken;
  };
  const std::vector<Case> cases = {
      {{70, 70, 70, 70, 70, 70}, true},                   // command 35, the working range's end
      {{65460, 65460, 65460, 65460, 65460, 65460}, true}, // command 32730, the other end
      {{65466, 32766, 32768, 70, 65460, 100}, true},      // 65466: command 35 inverted
      {{68, 70, 70, 70, 70, 70}, false},
      {{70, 70, 70, 70, 70, 65468}, false},
      {{70, 70, 71, 70, 70, 70}, false},
      {{32767, 32768, 32768, 32768, 32768, 32768}, false},
      {{0, 32768, 32768, 32768, 32768, 32768}, false},
      {{65534, 32768, 32768, 32768, 32768, 32768}, false},
  };
  for (const Case& c : cases) {
    const Heard heard = Play({{0, WireFrame(c.wire)}, {3000, Frame(kB)}});
    std::vector<Commands> expected;
    if (c.taken) {
      Commands commands;
      for (int k = 0; k < kServos; ++k)
        commands[k] = c.wire[k] / 2;
      expected.push_back(commands);
    }
    // A frame refused puts the receiver out of step only until the pause.
    expected.push_back(kB);
    EXPECT_EQ(heard.frames, expected) << "first wire value " << c.wire[0];
  }
}

TEST(FrameReceiver, TakesAFrameOnlyWithinFiveMilliseconds) {
  // 14 bytes spread evenly: 13 gaps of 'gap' us between first and last.
  for (double gap : {100.0, 300.0, 380.0, 390.0, 400.0, 500.0}) {
    std::vector<Piece> line;
    const std::string frame = Frame(kA);
    line.push_back({0, frame.substr(0, 1)});
    for (size_t i = 1; i < frame.size(); ++i)
      line.push_back({gap - 40, frame.substr(i, 1)});
    line.push_back({6000, Frame(kB)});
    const Heard heard = Play(line);
    const bool inTime = 13 * gap <= 5000;
    EXPECT_EQ(heard.frames.size(), inTime ? 2u : 1u) << gap;
    EXPECT_EQ(heard.frames.back(), kB) << gap;
  }
}

// A board powered up anywhere in a stream of frames sent back to back
// (no pause) takes no frame until the stream pauses, and then exactly the
// frames sent after the pause: never a splice of two.
TEST(FrameReceiver, StartedInTheMiddleOfAStreamTakesOnlyWholeFrames) {
  const std::vector<Commands> sent = {kA, kHeaderLike, kShifted, kB, kHeaderLike, kShifted, kA};
  std::string stream;
  for (const Commands& c : sent)
    stream += Frame(c) + (c == kB ? "RQM" : "");
  for (size_t start = 0; start < 2 * 14; ++start) {
    const Heard heard = Play({{0, stream.substr(start)}, {2000, Frame(kB)}}, 0);
    EXPECT_EQ(heard.frames, std::vector<Commands>{kB}) << "started at byte " << start;
    EXPECT_EQ(heard.identities, 0) << "started at byte " << start;
  }
  // Powered up in a quiet line, the same stream is taken whole.
  const Heard whole = Play({{0, stream}});
  EXPECT_EQ(whole.frames, sent);
  EXPECT_EQ(whole.identities, 1);
}

// Random garbage and random cuts between whole frames, each followed by a
// pause (whole frames also back to back): every frame taken is one that
// was sent whole. (Without a pause after it, a cut frame and the next one
// read as a frame of valid values: the line carries nothing else to tell
// them apart.)
TEST(FrameReceiver, GarbageAndCutsNeverMakeAFrame) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  std::set<Commands> sent;
  for (int run = 0; run < 300; ++run) {
    std::vector<Piece> line;
    bool whole = true;
    for (int piece = 0; piece < 12; ++piece) {
      Commands c;
      for (uint16_t& v : c)
        v = static_cast<uint16_t>(35 + next() % 32696);
      const std::string frame = Frame(c);
      std::string bytes;
      const double pause = whole ? next() % 3000 : 600 + next() % 2400;
      whole = false;
      switch (next() % 4) {
      case 0:
        bytes = frame;
        sent.insert(c);
        whole = true;
        break;
      case 1:
        bytes = frame.substr(0, next() % 14);
        break;
      case 2:
        for (int i = next() % 20; i > 0; --i)
          bytes += static_cast<char>(next() & 0xFF);
        break;
      default:
        bytes = frame.substr(1 + next() % 13);
        break;
      }
      line.push_back({pause, bytes});
    }
    for (const Commands& c : Play(line).frames)
      EXPECT_TRUE(sent.count(c)) << "run " << run << ": a frame nobody sent";
  }
}

TEST(ServoWidth, MapsCommandsToTicksOfHalfMicroseconds) {
  struct Case {
    uint16_t command;
    uint16_t ticks;
  };
  const std::vector<Case> cases = {
      {16383, 3000}, // 1500 us
      {16383 + 16354, 3000 + 1778},
      {16383 - 16354, 3000 - 1778},
      {35, 1223},    // 611.33 us, the lowest command the plug-in sends
      {32730, 4777}, // 2388.62 us, the highest
      {32733, 4778}, // 2388.78 us, the highest wire value 65466 halved
      {16384, 3000}, // 0.054 us: below half a tick
      {16388, 3001}, // 0.27 us
      {16378, 2999},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WidthTicks(c.command), c.ticks) << c.command;
}

// Half a tick of rounding, and the fixed-point slope's error (below 0.03
// ticks, 0.015 us).
TEST(ServoWidth, StaysWithinAQuarterMicrosecondOfTheMappingForEveryCommand) {
  uint16_t previous = 0;
  for (uint32_t command = 35; command <= 32733; ++command) {
    const uint16_t ticks = WidthTicks(static_cast<uint16_t>(command));
    const double exact = 1500.0 + (static_cast<double>(command) - 16383.0) * 889.0 / 16354.0;
    ASSERT_LE(std::fabs(ticks / 2.0 - exact), 0.265) << command;
    ASSERT_GE(ticks, previous) << command;
    previous = ticks;
    const int32_t d = static_cast<int32_t>(command) - 16383;
    if (d >= 0 && 16383 - d >= 0) {
      ASSERT_EQ(ticks - 3000, 3000 - WidthTicks(static_cast<uint16_t>(16383 - d))) << command;
    }
  }
}

TEST(ServoWidth, ClampsToTheNarrowestAndWidestPulse) {
  // A map whose span reaches beyond 500..2500 us.
  const WidthMap wide = MakeWidthMap(16383, 16354, 1500, 1200, 500, 2500);
  struct Case {
    uint16_t command;
    uint16_t ticks;
  };
  const std::vector<Case> cases = {
      {35, 1000},    {0, 1000},     {2700, 1000},  {2759, 1001},
      {16383, 3000}, {32733, 5000}, {65535, 5000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WidthTicks(c.command, wide), c.ticks) << c.command;
  // The board's own map never reaches the clamps over the commands a frame
  // can carry, and meets them beyond.
  EXPECT_EQ(WidthTicks(0), 1219);
  EXPECT_EQ(WidthTicks(65535), 5000);
}

TEST(ServoWidth, StepsTowardATargetByAtMostTheLimit) {
  struct Case {
    uint16_t from, to, step, result;
  };
  const std::vector<Case> cases = {
      {3000, 4000, 0, 4000},     {3000, 4000, 100, 3100}, {3000, 2000, 100, 2900},
      {3000, 3050, 100, 3050},   {3000, 2950, 100, 2950}, {3000, 3000, 100, 3000},
      {1000, 5000, 65535, 5000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StepToward(c.from, c.to, c.step), c.result) << c.from << " " << c.to;
}

// The pulse train's events over some periods: (time, levels) pairs.
struct TrainEvent {
  uint16_t at;
  uint8_t levels;
};

std::vector<TrainEvent> Walk(PulseTrain& train, int events) {
  std::vector<TrainEvent> walked;
  for (int i = 0; i < events; ++i) {
    walked.push_back({train.at(), train.levels()});
    train.Advance();
  }
  return walked;
}

TEST(PulseTrain, SendsNothingBeforeTheFirstWidths) {
  PulseTrain train(1000);
  for (const TrainEvent& e : Walk(train, 13 * 5))
    EXPECT_EQ(e.levels, 0);
  EXPECT_FALSE(train.driving());
}

TEST(PulseTrain, PulsesEachServoOnceAPeriodInItsOwnSlot) {
  // Near the clock's wrap, so that the times wrap inside the periods.
  const uint16_t start = 60000;
  PulseTrain train(start);
  const uint16_t widths[kServos] = {1000, 5000, 3000, 1223, 4778, 2000};
  train.Offer(widths);
  for (int period = 0; period < 3; ++period) {
    const uint16_t periodStart = static_cast<uint16_t>(start + period * kPeriodTicks);
    const std::vector<TrainEvent> events = Walk(train, 13);
    EXPECT_EQ(events[0].at, periodStart);
    EXPECT_EQ(events[0].levels, 0);
    for (int k = 0; k < kServos; ++k) {
      const uint16_t rise = static_cast<uint16_t>(periodStart + kFirstSlotTicks + k * kSlotTicks);
      EXPECT_EQ(events[1 + 2 * k].at, rise) << k;
      EXPECT_EQ(events[1 + 2 * k].levels, 1 << k) << k;
      EXPECT_EQ(events[2 + 2 * k].at, static_cast<uint16_t>(rise + widths[k])) << k;
      EXPECT_EQ(events[2 + 2 * k].levels, 0) << k;
    }
  }
  EXPECT_EQ(train.periods(), 3);
}

TEST(PulseTrain, TakesTheNewestWidthsAtThePeriodStartOnly) {
  PulseTrain train(0);
  const uint16_t first[kServos] = {2000, 2000, 2000, 2000, 2000, 2000};
  const uint16_t second[kServos] = {4000, 4000, 4000, 4000, 4000, 4000};
  const uint16_t third[kServos] = {3000, 3100, 3200, 3300, 3400, 3500};
  train.Offer(first);
  Walk(train, 4); // start, Servo1 up and down, Servo2 up
  // Offered while Servo2 is high: this period keeps the first widths...
  train.Offer(second);
  train.Offer(third);
  const std::vector<TrainEvent> rest = Walk(train, 9);
  EXPECT_EQ(static_cast<uint16_t>(rest[0].at - (kFirstSlotTicks + kSlotTicks)), 2000);
  for (int k = 0; k < kServos; ++k)
    EXPECT_EQ(train.widths()[k], 2000);
  // ...and the next one takes the newest whole, not the one between.
  Walk(train, 1);
  for (int k = 0; k < kServos; ++k)
    EXPECT_EQ(train.widths()[k], third[k]);
  // Without new widths the last are held.
  Walk(train, 13 * 10);
  for (int k = 0; k < kServos; ++k)
    EXPECT_EQ(train.widths()[k], third[k]);
}

// With a step limit (config.h's kMaxStepUs), each period's width moves
// toward the newest frame's by at most the limit; the first frame's widths
// are taken as they are.
TEST(PulseTrain, MovesAtMostTheStepLimitAPeriod) {
  PulseTrain train(0, 100);
  const uint16_t first[kServos] = {3000, 3000, 3000, 3000, 3000, 3000};
  const uint16_t far[kServos] = {3250, 2750, 3000, 3100, 2900, 3050};
  train.Offer(first);
  Walk(train, 1);
  for (int k = 0; k < kServos; ++k)
    EXPECT_EQ(train.widths()[k], 3000);
  train.Offer(far);
  const std::vector<std::array<uint16_t, kServos>> expected = {
      {3100, 2900, 3000, 3100, 2900, 3050},
      {3200, 2800, 3000, 3100, 2900, 3050},
      {3250, 2750, 3000, 3100, 2900, 3050},
      {3250, 2750, 3000, 3100, 2900, 3050},
  };
  for (const auto& widths : expected) {
    Walk(train, 13);
    for (int k = 0; k < kServos; ++k)
      EXPECT_EQ(train.widths()[k], widths[k]) << k;
  }
}

} // namespace
} // namespace board
