// The frame interval text against printf itself: every value printf is
// asked about here must come out character for character the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "controller/interval_text.h"

namespace tavo {
namespace {

std::string Ours(double value) {
  char text[kIntervalTextSize];
  FormatIntervalText(value, text);
  return text;
}

std::string Printf(double value) {
  char text[kIntervalTextSize];
  std::snprintf(text, sizeof text, "Writing usb port every= %.1lfmS ", value);
  return text;
}

// Counts the values whose texts differ and keeps the first few.
class Comparison {
public:
  void Check(double value) {
    ++checked_;
    if (Ours(value) == Printf(value))
      return;
    // Counting goes on after the fifth difference, but only the first five are described. The %a
    // form gives the exact value, which decimal text could hide between neighbouring doubles.
    if (differing_++ < 5) {
      char hex[40];
      std::snprintf(hex, sizeof hex, "%a", value);
      examples_ +=
          std::string("\n  ") + hex + ": \"" + Ours(value) + "\" not \"" + Printf(value) + "\"";
    }
  }
  void Expect(const char* what) const {
    // A loop that never ran would otherwise pass with zero differences.
    EXPECT_GT(checked_, 0);
    EXPECT_EQ(differing_, 0) << what << " of " << checked_ << ":" << examples_;
  }

private:
  long checked_ = 0;
  long differing_ = 0;
  std::string examples_;
};

// These texts are written out by hand, so they hold independently of the library's printf. A
// negative value that rounds to zero keeps its minus sign.
TEST(IntervalText, KnownValues) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "Writing usb port every= 0.0mS "},
      {25.0, "Writing usb port every= 25.0mS "},
      {static_cast<double>(24.999998f), "Writing usb port every= 25.0mS "},
      {0.25, "Writing usb port every= 0.2mS "}, // a tie: to even
      {0.75, "Writing usb port every= 0.8mS "},
      {2.25, "Writing usb port every= 2.2mS "},
      {0.15, "Writing usb port every= 0.1mS "}, // just below the tie in binary
      {0.05, "Writing usb port every= 0.1mS "}, // just above it
      {-0.04, "Writing usb port every= -0.0mS "},
      {-0.0, "Writing usb port every= -0.0mS "},
      {16777216.0, "Writing usb port every= 16777216.0mS "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ours(c.value), c.text) << c.value;
}

TEST(IntervalText, EveryTieAndItsNeighbours) {
  Comparison comparison;
  for (int whole = 0; whole < 5000; ++whole) {
    // Only .25 and .75 are exact in binary. The other fractions fall slightly above or below the
    // tie depending on the whole part, hence the many whole parts.
    for (double fraction : {0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95}) {
      const double value = whole + fraction;
      for (double v : {value, std::nextafter(value, 0.0), std::nextafter(value, 1e300)}) {
        comparison.Check(v);
        comparison.Check(-v);
        // Narrowing to float can move the value across the tie, giving a case the double
        // neighbours miss.
        comparison.Check(static_cast<float>(v));
      }
    }
  }
  comparison.Expect("ties");
}

TEST(IntervalText, FrameIntervalsOfTheProcessClock) {
  // As the frame step forms them: single precision, divided by 1000 and
  // multiplied back, early in the process and past 2^24 ms.
  Comparison comparison;
  for (long ms = 0; ms < (1L << 18); ++ms) {
    // From the second reference the clock reaches 2^24 = 16777216 after 216 ms. Floats are then 2
    // apart, so at 217 ms the sum rounds back to 16777216 and the interval reads 216.
    for (float reference : {0.0f, 16777000.0f}) {
      const float now = reference + static_cast<float>(ms);
      comparison.Check(static_cast<double>(((now - reference) / 1000.0f) * 1000.0f));
    }
  }
  comparison.Expect("intervals");
}

TEST(IntervalText, SpreadOverEveryFloatAndRandomDoubles) {
  Comparison comparison;
  // The counter has 64 bits because a 32-bit one would wrap before reaching 2^32. The odd stride
  // varies the low bits and visits about 261,700 patterns, NaNs among them.
  for (uint64_t pattern = 0; pattern < (uint64_t{1} << 32); pattern += 16411) {
    const uint32_t bits = static_cast<uint32_t>(pattern);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    comparison.Check(value);
  }
  // A fixed seed repeats the same values on every run, so a difference can be reproduced.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    comparison.Check(value);
    // Raw bit patterns are mostly huge or tiny. Keeping 53 bits, which a double holds exactly, and
    // scaling by 2^0 down to 2^-89 puts many values where the tenths digit matters.
    comparison.Check(std::ldexp(static_cast<double>(bits >> 11), -static_cast<int>(rng() % 90)));
  }
  // From 2^52 upwards a double has no fraction, so the digit after the point must be 0; the finite
  // values sit around that boundary and at the ends of the range.
  for (double value :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), 0x1p53,
        0x1p53 - 1, 0x1p52 + 0.5, 0x1p52 - 0.25, 0x1p52 - 0.75})
    comparison.Check(value);
  comparison.Expect("spread");
}

} // namespace
} // namespace tavo
