// The board's firmware itself, run on an emulated ATmega328P (simavr):
// what a servo and the plug-in would see at its pins, in emulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "firmware/config.h"
#include "tests/firmware/recorded_board.h"

namespace tavo {
namespace {

const uint64_t kMs = EmulatedBoard::kHz / 1000;
const uint64_t kPeriod = 20 * kMs;
// A frame whose last byte ends this close before a period start may still
// be in the firmware's hands at that start (reading it, mapping it).
const uint64_t kTakeMargin = kMs;

class FirmwareInEmulator : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(b_.Load(TAVO_FIRMWARE_ELF, &error)) << error;
  }

  void Run(double ms) { b_.board.RunFor(ms / 1000.0); }

  // Each period shows the newest frame that had ended by its start (or
  // one that ended just before it), all six widths from that one frame,
  // one pulse per servo; a period before any frame is an error.
  void ExpectPeriodsFollowFrames(size_t from = 0) {
    for (size_t i = from; i < b_.periods.size(); ++i) {
      const ServoPeriod& p = b_.periods[i];
      const uint64_t start = RecordedBoard::PeriodStart(p);
      std::vector<const SentFrame*> allowed;
      for (const SentFrame& f : b_.frames) {
        if (f.end + kTakeMargin <= start)
          allowed.assign(1, &f);
        else if (f.end <= start)
          allowed.push_back(&f);
      }
      ASSERT_FALSE(allowed.empty()) << "period " << i << " before any frame";
      bool matched = false;
      for (const SentFrame* f : allowed)
        matched = matched || WidthError(p, f->commands) <= 0.5;
      if (!matched) {
        std::string seen = "none";
        for (size_t j = 0; j < b_.frames.size(); ++j)
          if (WidthError(p, b_.frames[j].commands) <= 0.5)
            seen = "frame " + std::to_string(j) + " ended at " +
                   std::to_string(static_cast<int64_t>(b_.frames[j].end - start));
        ADD_FAILURE() << "period " << i << " (start " << start
                      << ") shows no single frame that had ended by its start; it shows " << seen
                      << "; the newest allowed ended at "
                      << static_cast<int64_t>(allowed.front()->end - start) << " cycles";
      }
      for (int k = 0; k < 6; ++k)
        EXPECT_EQ(p.pulses[k], 1) << "period " << i << " servo " << k + 1;
    }
  }

  RecordedBoard b_;
};

// Frame n's commands: different in every frame and every servo.
Commands Numbered(int n) {
  Commands c;
  for (int k = 0; k < 6; ++k)
    c[k] = static_cast<uint16_t>(35 + (n * 977 + k * 5113) % 32696);
  return c;
}

TEST_F(FirmwareInEmulator, AnswersTheIdentityRequestWithin10Ms) {
  Run(5);
  b_.board.Send("RQM");
  const uint64_t requestEnd = b_.board.cycle() + 3 * EmulatedBoard::kCyclesPerByte;
  Run(20);
  EXPECT_EQ(b_.answer, BOARD_IDENTITY BOARD_FIRMWARE);
  ASSERT_EQ(b_.answer.size(), 17u);
  EXPECT_LE(b_.answerCycles.back() - requestEnd, 10 * kMs);
  EXPECT_TRUE(b_.periods.empty());
}

TEST_F(FirmwareInEmulator, SendsTheMappedWidthForEveryCommandOfTheTable) {
  const std::vector<uint16_t> table = {35,    36,    100,   1000,  5000,  8204,  10000, 16178,
                                       16382, 16383, 16384, 16587, 18427, 24560, 30000, 32000,
                                       32729, 32730, 32733, 20000, 12345, 4321,  29999, 7};
  double worst = 0;
  for (size_t first = 0; first + 6 <= table.size(); first += 6) {
    Commands c;
    std::copy(table.begin() + first, table.begin() + first + 6, c.begin());
    if (c[5] == 7)
      c[5] = 16383; // 7 is no command a frame may carry
    Run(3);
    ASSERT_TRUE(b_.SendFrames({c}));
    Run(45);
    ASSERT_FALSE(b_.periods.empty());
    const ServoPeriod& last = b_.periods.back();
    for (int k = 0; k < 6; ++k) {
      const double error = std::fabs(last.widthUs(k) - MappedUs(c[k]));
      EXPECT_LE(error, 0.5) << "command " << c[k] << ": " << last.widthUs(k) << " us";
      worst = std::max(worst, error);
    }
  }
  std::printf("width error over the command table: at most %.3f us\n", worst);
}

TEST_F(FirmwareInEmulator, PulsesEveryServoOnceEvery20Ms) {
  Run(3);
  ASSERT_TRUE(b_.SendFrames({Numbered(1)}));
  Run(200);
  ASSERT_GE(b_.periods.size(), 8u);
  for (size_t i = 1; i < b_.periods.size(); ++i)
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(b_.periods[i].rise[k] - b_.periods[i - 1].rise[k], kPeriod, 4) << i << " " << k;
  // Each servo's pulse starts in its own 3 ms slot (within 4 cycles).
  for (int k = 1; k < 6; ++k)
    EXPECT_NEAR(b_.periods[0].rise[k] - b_.periods[0].rise[0], k * 3 * kMs, 4) << k;
  ExpectPeriodsFollowFrames();
}

TEST_F(FirmwareInEmulator, NeverPulsesBeforeTheFirstWholeFrame) {
  Run(3);
  const Commands c = Numbered(2);
  const std::string frame = FrameBytes(c);
  std::string odd = frame;
  odd[5] = static_cast<char>(odd[5] | 1);
  // Garbage, frames cut short, a frame with an odd value, an identity
  // request, each followed by a pause: none is a whole frame.
  const std::vector<std::string> pieces = {std::string("\xFF\x00\x41\x42\x10", 5),
                                           frame.substr(0, 9),
                                           odd,
                                           "RQM",
                                           frame.substr(5),
                                           "AB"};
  for (const std::string& piece : pieces) {
    b_.board.Send(piece);
    Run(30);
  }
  EXPECT_TRUE(b_.periods.empty());
  EXPECT_EQ(b_.answer.size(), 17u);
  ASSERT_TRUE(b_.SendFrames({c}));
  Run(50);
  ASSERT_FALSE(b_.periods.empty());
  ExpectPeriodsFollowFrames();
}

// A frame every 5 ms, an identity request after every third: each period
// shows the newest frame whole, every request is answered, no byte is lost.
TEST_F(FirmwareInEmulator, TakesTheNewestWholeFrameAtEachPeriodStart) {
  Run(3);
  int requests = 0;
  for (int n = 0; n < 200; ++n) {
    const bool request = n % 3 == 2;
    requests += request;
    ASSERT_TRUE(b_.SendFrames({Numbered(n)}, request ? "RQM" : ""));
    Run(5);
  }
  Run(100);
  EXPECT_GE(b_.periods.size(), 50u);
  ExpectPeriodsFollowFrames();
  EXPECT_EQ(b_.answer.size(), 17u * requests);
  EXPECT_EQ(b_.board.overruns(), 0u);
  // Frames stopped: the last widths are held.
  const size_t held = b_.periods.size();
  Run(300);
  ASSERT_GE(b_.periods.size(), held + 14);
  for (size_t i = held; i < b_.periods.size(); ++i)
    EXPECT_LE(WidthError(b_.periods[i], b_.frames.back().commands), 0.5) << i;
}

// After a stall the line delivers hundreds of old frames back to back: the
// board still shows one whole frame a period, the newest at its start.
TEST_F(FirmwareInEmulator, TakesBurstsOfFramesWithoutLosingStep) {
  Run(3);
  ASSERT_TRUE(b_.SendFrames({Numbered(1)}));
  Run(30);
  std::vector<Commands> burst;
  for (int n = 0; n < 400; ++n)
    burst.push_back(Numbered(100 + n));
  ASSERT_TRUE(b_.SendFrames(burst));
  Run(14.0 * 400 * 0.04 + 50);
  EXPECT_GE(b_.periods.size(), 12u);
  ExpectPeriodsFollowFrames();
  EXPECT_EQ(b_.board.overruns(), 0u);
  EXPECT_LE(WidthError(b_.periods.back(), burst.back()), 0.5);
}

// A hung firmware: the main loop stops (its idle instruction becomes a jump
// to itself). The watchdog resets the board within 0.5 s; the pulses stop,
// and the board waits for a frame again.
TEST_F(FirmwareInEmulator, ResetsWhenHungAndWaitsForAFrameAgain) {
  Run(3);
  ASSERT_TRUE(b_.SendFrames({Numbered(1)}));
  Run(100);
  ASSERT_FALSE(b_.periods.empty());
  avr_t* avr = b_.board.avr();
  // The one sleep instruction (0x9588) of the firmware's main loop.
  uint32_t sleepAt = 0;
  for (uint32_t a = 0; a + 1 < 32768 && !sleepAt; a += 2)
    if (avr->flash[a] == 0x88 && avr->flash[a + 1] == 0x95)
      sleepAt = a;
  ASSERT_NE(sleepAt, 0u);
  avr->flash[sleepAt] = 0xFF; // rjmp .-2
  avr->flash[sleepAt + 1] = 0xCF;
  const uint64_t hung = b_.board.cycle();
  while (b_.board.resets() == 0 && b_.board.cycle() - hung < 600 * kMs)
    Run(1);
  ASSERT_EQ(b_.board.resets(), 1) << "no reset within 0.6 s";
  const uint64_t reset = b_.board.cycle();
  EXPECT_LE(reset - hung, 500 * kMs);
  std::printf("watchdog reset %.0f ms after the hang\n", (reset - hung) / 16000.0);
  avr->flash[sleepAt] = 0x88;
  avr->flash[sleepAt + 1] = 0x95;
  const size_t before = b_.periods.size();
  Run(200);
  EXPECT_EQ(b_.periods.size(), before) << "pulses after the reset without a frame";
  EXPECT_EQ(b_.board.resets(), 1) << "the board reset again";
  ASSERT_TRUE(b_.SendFrames({Numbered(7)}));
  Run(50);
  ASSERT_GT(b_.periods.size(), before);
  EXPECT_LE(WidthError(b_.periods.back(), Numbered(7)), 0.5);
}

} // namespace
} // namespace tavo
