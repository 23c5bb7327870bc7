// The portable rules of the controller link: port names, enumeration
// records, the detection order, and the board's side of the stream.
#include <gtest/gtest.h>

#include "controller/queue_watch.h"

#include <map>

#include "controller/board_protocol.h"
#include "controller/detection.h"
#include "controller/port_names.h"

namespace tavo {
namespace {

TEST(PortNames, ShortNamesPlainFirstLongNamesPrefixedFirst) {
  EXPECT_EQ(ComPortCandidates("COM3").first, "COM3");
  EXPECT_EQ(ComPortCandidates("COM3").second, "\\\\.\\COM3");
  EXPECT_EQ(ComPortCandidates("COM10").first, "\\\\.\\COM10");
  EXPECT_EQ(ComPortCandidates("COM10").second, "COM10");
  const std::string path = "\\\\?\\usb#vid_0403&pid_6001#{86e0d1e0}";
  EXPECT_EQ(ComPortCandidates(path).first, "\\\\.\\" + path);
}

TEST(PortNames, ClassMethodFilter) {
  const struct {
    const char* name;
    bool listed;
    unsigned number;
  } cases[] = {{"COM7", true, 7},  {"com7", true, 7},   {"Com12", true, 12}, {"COM", false, 0},
               {"COMX", false, 0}, {"COM1A", false, 0}, {"LPT1", false, 0},  {"", false, 0}};
  for (const auto& c : cases) {
    unsigned n = 0;
    EXPECT_EQ(ParseComPortNumber(c.name, &n), c.listed) << c.name;
    if (c.listed) {
      EXPECT_EQ(n, c.number);
    }
  }
  EXPECT_FALSE(AllDigits(""));
  EXPECT_TRUE(AllDigits("0123"));
}

TEST(PortNames, DescriptionTrimming) {
  EXPECT_EQ(TrimPortSuffix("USB Serial Port (COM5)"), "USB Serial Port");
  EXPECT_EQ(TrimPortSuffix("Port (COM5) B"), "Port (COM5) B");
  EXPECT_EQ(TrimPortSuffix(" (COM5)"), " (COM5)");
  EXPECT_EQ(TrimPortSuffix("Plain"), "Plain");
  std::vector<SSerInfo> ports(2);
  ports[0].portName = "COM3";
  ports[1].portName = "COM4";
  ports[1].friendlyName = "Board (COM4)";
  CompletePortRecords(ports);
  EXPECT_EQ(ports[0].friendlyName, "COM3");
  EXPECT_EQ(ports[0].description, "COM3");
  EXPECT_EQ(ports[1].description, "Board");
}

TEST(PortNames, NumberedListAndEnumMerging) {
  std::vector<SSerInfo> ports;
  AppendNumberedPorts(ports);
  ASSERT_EQ(ports.size(), 16u);
  EXPECT_EQ(ports[0].portName, "COM1");
  EXPECT_EQ(ports[15].devicePath, "\\\\.\\COM16");

  std::vector<SSerInfo> found;
  SSerInfo a;
  a.portName = "COM2";
  a.friendlyName = "first";
  SSerInfo b = a;
  b.friendlyName = "later";
  MergeEnumRecord(found, a);
  MergeEnumRecord(found, b);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].friendlyName, "later");

  const std::vector<SSerInfo> classPorts = PortsFromClassNumbers({5, 12}, {"Board", ""});
  ASSERT_EQ(classPorts.size(), 2u);
  EXPECT_EQ(classPorts[1].devicePath, "COM12");
  EXPECT_EQ(classPorts[1].friendlyName, "");
}

// Ports that answer per (path, baud); every open and close is recorded.
struct FakePorts {
  std::map<std::pair<std::string, uint32_t>, std::string> answers;
  std::vector<std::string> log;
  int open = 0;
  PortAccess Access() {
    PortAccess a;
    a.open = [this](const std::string& path, uint32_t baud) -> void* {
      log.push_back("open " + path + " " + std::to_string(baud));
      if (path == "MISSING")
        return nullptr;
      ++open;
      return new std::pair<std::string, uint32_t>(path, baud);
    };
    a.queryId = [this](void* port) {
      auto* key = static_cast<std::pair<std::string, uint32_t>*>(port);
      return answers.count(*key) ? answers[*key] : std::string();
    };
    a.close = [this](void* port) {
      --open;
      delete static_cast<std::pair<std::string, uint32_t>*>(port);
    };
    return a;
  }
};

std::vector<SSerInfo> Ports(std::initializer_list<const char*> names) {
  std::vector<SSerInfo> ports;
  for (const char* n : names) {
    SSerInfo p;
    p.devicePath = p.portName = n;
    ports.push_back(p);
  }
  return ports;
}

TEST(Detection, OrderOfRatesAndCandidates) {
  FakePorts fake;
  fake.answers[{"COM4", 230400}] = "ZR6600CTRLFW1.0.0";
  fake.answers[{"COM3", 250000}] = "OTHERBOARD0000000";
  DetectionResult r = DetectOnPorts(Ports({"MISSING", "COM3", "COM4", "COM5"}), fake.Access());
  EXPECT_EQ(fake.log, (std::vector<std::string>{"open MISSING 250000", "open MISSING 230400",
                                                "open COM3 250000", "open COM3 230400",
                                                "open COM4 250000", "open COM4 230400"}));
  ASSERT_EQ(r.controllers.size(), 1u);
  EXPECT_EQ(r.controllers[0].statusText, "ZR6600CTRLFW1.0.0 on COM4");
  EXPECT_EQ(fake.open, 1) << "only the board's port stays open";
  fake.Access().close(r.port);
}

TEST(Detection, AnswerRules) {
  EXPECT_TRUE(IsControllerAnswer("ZR6600CTRL"));
  EXPECT_TRUE(IsControllerAnswer("ZR6600CTRLanything"));
  EXPECT_FALSE(IsControllerAnswer("ZR6600CTR"));
  EXPECT_FALSE(IsControllerAnswer("zr6600ctrlFW"));
  const uint8_t withZero[17] = {'Z', 'R', '6', '6', 0, '0', 'C', 'T', 'R', 'L'};
  EXPECT_EQ(AnswerText(withZero, 17), "ZR66");
  EXPECT_FALSE(IsControllerAnswer(AnswerText(withZero, 17)));
}

class Stream : public ::testing::Test {
protected:
  void Feed(const std::vector<uint8_t>& bytes) {
    stream.Feed(bytes.data(), bytes.size(),
                {[this] { ++requests; }, [this](const ServoFrame& f) { frames.push_back(f); },
                 [this](size_t n) { skipped += n; }});
  }
  BoardStream stream;
  std::vector<ServoFrame> frames;
  int requests = 0;
  size_t skipped = 0;
};

const std::vector<uint8_t> kFrame = {0x41, 0x42, 0x7F, 0xFE, 0x7F, 0xFE, 0x7F,
                                     0xFE, 0x7F, 0xFE, 0x7F, 0xFE, 0x7F, 0xFE};

TEST_F(Stream, ResynchronisesAfterGarbage) {
  std::vector<uint8_t> bytes = {0x00, 0x41, 0x41, 0xFF, 0x52, 0x52, 0x51};
  bytes.insert(bytes.end(), kFrame.begin(), kFrame.end());
  bytes.insert(bytes.end(), {'R', 'Q', 'M'});
  Feed(bytes);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(frames[0].begin(), frames[0].end()), kFrame);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(skipped, 7u);
}

TEST_F(Stream, FramesSplitAcrossReads) {
  for (size_t split = 1; split < kFrame.size(); ++split) {
    Feed(std::vector<uint8_t>(kFrame.begin(), kFrame.begin() + split));
    EXPECT_EQ(frames.size(), split - 1) << split;
    Feed(std::vector<uint8_t>(kFrame.begin() + split, kFrame.end()));
    EXPECT_EQ(frames.size(), split) << split;
  }
  Feed({'R'});
  Feed({'Q'});
  EXPECT_EQ(requests, 0);
  Feed({'M'});
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(stream.pending(), 0u);
}

TEST_F(Stream, NeverGrowsOnEndlessGarbage) {
  std::vector<uint8_t> noise(100000);
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<uint8_t>((i * 7919u) % 251u);
  Feed(noise);
  EXPECT_LE(stream.pending(), kFrame.size());
}

TEST(BoardAngles, InverseOfTheCommandRule) {
  for (double degrees : {-70.0, -12.5, 0.0, 3.0, 45.0, 79.0}) {
    const int32_t c = ServoCommandForAngle(degrees * kPi / 180, 16383, 32737, 25);
    EXPECT_NEAR(AngleForCommand(c, 16383, 32737, 25), degrees, 0.01) << degrees;
  }
}

} // namespace
} // namespace tavo

namespace tavo {
namespace {

// A board that takes two frames every 35 frames (875 ms): the fill grows by
// a frame each time, and now and then drops.
std::vector<size_t> SlowBoard() {
  std::vector<size_t> fills;
  size_t fill = 0;
  for (int i = 0; i < 200; ++i) {
    fills.push_back(fill);
    fill = i % 35 == 34 ? fill - 14 : fill + 14;
  }
  return fills;
}

// The output queue's fill before each frame (14 bytes a frame, one every
// 25 ms): a board that reads keeps it empty or shrinking; one that stops
// leaves it growing and is not reading once a second has passed without
// the queue giving anything up; a reading board is seen again at once.
TEST(QueueWatch, TellsAStalledBoardFromTheQueueFill) {
  const struct {
    const char* what;
    std::vector<size_t> fills; // before each frame
    std::vector<bool> reads;   // the verdict on each
  } cases[] = {
      {"a board that reads: the queue stays empty", std::vector<size_t>(60, 0),
       std::vector<bool>(60, true)},
      {"a slow board: the queue grows, but gives up bytes within every second", SlowBoard(),
       std::vector<bool>(SlowBoard().size(), true)},
      {"a driver that cannot tell reports nothing waiting", std::vector<size_t>(80, 0),
       std::vector<bool>(80, true)},
  };
  for (const auto& c : cases) {
    QueueWatch watch;
    watch.Restart(1000);
    for (size_t i = 0; i < c.fills.size(); ++i) {
      EXPECT_EQ(watch.BoardReads(c.fills[i], 1000 + 25 * static_cast<uint32_t>(i)), c.reads[i])
          << c.what << ", frame " << i;
      watch.Written(14);
    }
  }
  // A board that stops after frame 10: the fill grows by a frame each time.
  QueueWatch watch;
  const uint32_t start = 0xFFFFFF00u; // across the tick counter's wrap
  watch.Restart(start);
  size_t fill = 0;
  int firstStalled = -1;
  for (int i = 0; i < 120; ++i) {
    const uint32_t now = start + 25u * static_cast<uint32_t>(i);
    const bool reads = watch.BoardReads(fill, now);
    if (!reads && firstStalled < 0)
      firstStalled = i;
    if (firstStalled >= 0) {
      EXPECT_FALSE(reads) << "frame " << i;
      EXPECT_EQ(watch.StallText(), std::to_string(fill) + " bytes wait in the output queue");
    }
    if (reads) {
      watch.Written(14);
      fill = i < 10 ? 0 : fill + 14; // not added while stalled
    }
  }
  // The queue was last seen empty at frame 10; 40 frames of 25 ms later it
  // has held bytes for a second.
  EXPECT_EQ(firstStalled, 10 + 40);
  // The board reads again: the queue shrinks, and frames are taken at once.
  EXPECT_TRUE(watch.BoardReads(fill - 100, start + 25u * 121));
  EXPECT_TRUE(watch.BoardReads(0, start + 25u * 122));
}

} // namespace
} // namespace tavo
