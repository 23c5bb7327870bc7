// The portable rules of the controller link: port names, enumeration
// records, the detection order, and the board's side of the stream.
#include <gtest/gtest.h>

#include "controller/queue_watch.h"

#include <algorithm>
#include <map>

#include "controller/board_protocol.h"
#include "controller/detection.h"
#include "controller/frame_link.h"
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
      {"a board that reads each frame before the next: the fill never passes one frame",
       std::vector<size_t>(80, 14), std::vector<bool>(80, true)},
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

namespace tavo {
namespace {

// A stand-in for the board's port: an output queue of a given size that a
// board drains while it reads, a driver that reports the queue's fill or
// not, and a board that answers the identity request or ignores it. Every
// byte the board takes is kept, so that the frames it decodes can be
// compared with the frames the link was handed.
struct StandInPort : LinkPort {
  uint32_t now = 5000;
  bool open = true;
  bool reportsQueue = true;
  bool reading = true;
  size_t capacity = 4096;   // bytes the queue holds before a write goes short
  size_t readsPerTick = 14; // bytes the board takes every millisecond while reading
  std::string identity = "ZR6600CTRLFW2.1.0"; // empty: the request is ignored
  bool failWrites = false;
  std::vector<uint8_t> queue;
  std::vector<uint8_t> board;
  std::string failure;
  int purges = 0, queries = 0, opens = 0, closes = 0;
  size_t mostQueued = 0;

  bool PortOpen() override { return open; }
  bool OpenPort() override {
    ++opens;
    open = true;
    queue.clear();
    return true;
  }
  void ClosePort() override {
    ++closes;
    open = false;
  }
  bool PendingOutput(size_t& bytes) override {
    bytes = queue.size();
    return reportsQueue;
  }
  bool Write(const uint8_t* bytes, size_t count, size_t& written) override {
    if (failWrites) {
      failure = "WriteFile failed, error 22";
      return false;
    }
    written = std::min(count, capacity - queue.size());
    queue.insert(queue.end(), bytes, bytes + written);
    mostQueued = std::max(mostQueued, queue.size());
    if (written < count)
      failure = "WriteFile: short, " + std::to_string(written) + " of " + std::to_string(count) +
                " bytes";
    return true;
  }
  void Purge() override {
    ++purges;
    queue.clear();
  }
  std::string QueryIdentity() override {
    ++queries;
    return reading ? identity : std::string();
  }
  std::string CallFailure() override { return failure; }
  uint32_t NowMs() override { return now; }
  // Time passes; a reading board takes what waits.
  void Pass(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      ++now;
      if (!reading)
        continue;
      const size_t n = std::min(readsPerTick, queue.size());
      board.insert(board.end(), queue.begin(), queue.begin() + static_cast<long>(n));
      queue.erase(queue.begin(), queue.begin() + static_cast<long>(n));
    }
  }
};

// The frames the board decoded from what it took, and the bytes it could
// place in none.
struct BoardView {
  std::vector<ServoFrame> frames;
  size_t skipped = 0;
};
BoardView Decode(const std::vector<uint8_t>& bytes) {
  BoardView view;
  BoardStream stream;
  stream.Feed(bytes.data(), bytes.size(),
              {[] {}, [&](const ServoFrame& f) { view.frames.push_back(f); },
               [&](size_t n) { view.skipped += n; }});
  return view;
}

// Frame number n: Servo1 counts, so that every frame differs.
ServoFrame Numbered(unsigned n) {
  ServoFrame f{0x41, 0x42};
  for (int k = 0; k < 6; ++k) {
    const uint32_t wire = 2 * (1000 + n + 100u * static_cast<uint32_t>(k));
    f[2 + 2 * k] = static_cast<uint8_t>(wire >> 8);
    f[3 + 2 * k] = static_cast<uint8_t>(wire & 0xFF);
  }
  return f;
}

// One frame every 25 ms for a while, as the control thread sends them.
struct Drive {
  StandInPort& port;
  FrameLink link;
  std::vector<ServoFrame> made;
  std::vector<FrameOutcome> outcomes;
  std::vector<uint32_t> times;
  std::vector<size_t> queued; // bytes in the queue right after each write
  explicit Drive(StandInPort& p) : port(p) { link.Start(p.now); }
  void For(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 25) {
      const ServoFrame f = Numbered(static_cast<unsigned>(made.size()));
      made.push_back(f);
      times.push_back(port.now);
      outcomes.push_back(link.Write(port, f.data(), f.size()));
      queued.push_back(port.queue.size());
      port.Pass(25);
    }
  }
  // The first frame at or after a time whose outcome is the one given; -1
  // when none.
  int First(FrameOutcome outcome, uint32_t from) const {
    for (size_t i = 0; i < outcomes.size(); ++i)
      if (times[i] >= from && outcomes[i] == outcome)
        return static_cast<int>(i);
    return -1;
  }
};

// The board's frames are frames the link was handed and took whole, in the
// order made: none joined of two, none repeated.
void ExpectOnlyWholeFramesInOrder(const Drive& d) {
  const BoardView view = Decode(d.port.board);
  EXPECT_EQ(view.skipped, 0u);
  size_t next = 0;
  for (const ServoFrame& f : view.frames) {
    while (next < d.made.size() && d.made[next] != f)
      ++next;
    ASSERT_LT(next, d.made.size()) << "a frame at the board that the link was not handed, "
                                      "or one out of order: "
                                   << FrameHex(f);
    EXPECT_EQ(d.outcomes[next], FrameOutcome::Written) << "frame " << next;
    ++next;
  }
}

// A driver that reports its queue: a board that stops reading is seen
// within a second, the queue never holds more than two frames, the
// identity is asked about once a second, and the first frame after the
// board answers again is the one made then.
TEST(FrameLink, AStallIsSeenFromTheQueueAndFramesResumeOnTheIdentity) {
  StandInPort port;
  Drive d(port);
  d.For(2000);
  const uint32_t stall = port.now;
  port.reading = false;
  d.For(10000);
  const int shown = d.First(FrameOutcome::NotAnswering, stall);
  ASSERT_GE(shown, 0);
  EXPECT_LE(d.times[static_cast<size_t>(shown)] - stall, 1000u + 25u);
  EXPECT_LE(port.mostQueued, 2u * kFrameBytes);
  EXPECT_EQ(d.queued[static_cast<size_t>(shown)], 0u) << "what waited was dropped at once";
  for (size_t i = static_cast<size_t>(shown); i < d.outcomes.size(); ++i)
    ASSERT_EQ(d.outcomes[i], FrameOutcome::NotAnswering) << i;
  EXPECT_FALSE(d.link.Answering());
  EXPECT_GE(port.queries, 8);
  EXPECT_LE(port.queries, 10);
  EXPECT_EQ(port.opens, 0) << "the port stays open";

  const uint32_t resume = port.now;
  const size_t atResume = port.board.size();
  port.reading = true;
  d.For(2000);
  const int back = d.First(FrameOutcome::Written, resume);
  ASSERT_GE(back, 0);
  EXPECT_LE(d.times[static_cast<size_t>(back)] - resume, 1000u + 25u);
  EXPECT_TRUE(d.link.Answering());
  // The first bytes after the resume are the frame made at the resume.
  ASSERT_GE(port.board.size(), atResume + kFrameBytes);
  EXPECT_TRUE(std::equal(d.made[static_cast<size_t>(back)].begin(),
                         d.made[static_cast<size_t>(back)].end(), port.board.begin() + atResume));
  ExpectOnlyWholeFramesInOrder(d);
}

// The resume rule, with a port that does or does not report its queue (a
// pseudo-terminal under Wine does not: a short write shows the stall), and a
// board that answers as the controller, as something else, or not at all.
TEST(FrameLink, FramesResumeOnlyWhenTheControllerAnswers) {
  const struct {
    const char* what;
    bool reportsQueue;
    const char* identity;
    bool resumes;
    const char* failure; // while not answering, after the board reads again
  } cases[] = {
      {"queue reported, the controller answers", true, "ZR6600CTRLFW2.1.0", true, ""},
      {"short write, the controller answers", false, "ZR6600CTRLFW2.1.0", true, ""},
      {"queue reported, the request is ignored", true, "", false,
       "no answer to the identity request"},
      {"short write, another device answers", false, "XR6600CTRLFW2.1.0", false,
       "the port answers \"XR6600CTRLFW2.1.0\", not as the controller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandInPort port;
    port.reportsQueue = c.reportsQueue;
    port.capacity = 200; // the line fills after 14 frames and a part of one
    port.identity = c.identity;
    Drive d(port);
    d.For(1000);
    port.reading = false;
    d.For(3000);
    const int lost = d.First(FrameOutcome::NotAnswering, 0);
    ASSERT_GE(lost, 0);
    if (!c.reportsQueue) {
      EXPECT_EQ(d.link.Failure().rfind("no answer", 0), 0u) << d.link.Failure();
      EXPECT_LE(port.mostQueued, port.capacity);
    }
    EXPECT_EQ(d.queued[static_cast<size_t>(lost)], 0u)
        << "what waited, the part of a frame a short write left included, was dropped at once";
    port.reading = true;
    d.For(3000);
    EXPECT_EQ(d.link.Answering(), c.resumes);
    if (!c.resumes) {
      EXPECT_EQ(d.link.Failure(), c.failure);
      EXPECT_EQ(d.First(FrameOutcome::Written, static_cast<uint32_t>(d.times[lost])), -1)
          << "no frame went to a board that did not answer as the controller";
    }
    ExpectOnlyWholeFramesInOrder(d);
  }
}

// A slow board that reads, and a failed write: frames beyond two waiting
// are skipped without a word of a stall; a failed call closes the port, and
// the port is opened again and asked before any frame goes out.
TEST(FrameLink, SlowBoardSkipsFramesAndAFailedWriteReopensAndAsks) {
  StandInPort slow;
  slow.readsPerTick = 0; // set below: one frame every 50 ms
  Drive d(slow);
  for (int i = 0; i < 200; ++i) {
    d.For(25);
    if (i % 2 == 1) { // the board takes a frame
      const size_t n = std::min<size_t>(kFrameBytes, slow.queue.size());
      slow.board.insert(slow.board.end(), slow.queue.begin(), slow.queue.begin() + n);
      slow.queue.erase(slow.queue.begin(), slow.queue.begin() + n);
    }
  }
  EXPECT_EQ(d.First(FrameOutcome::NotAnswering, 0), -1);
  EXPECT_NE(d.First(FrameOutcome::Skipped, 0), -1);
  EXPECT_LE(slow.mostQueued, 2u * kFrameBytes);
  EXPECT_TRUE(d.link.Answering());
  ExpectOnlyWholeFramesInOrder(d);

  StandInPort gone;
  Drive g(gone);
  g.For(500);
  gone.failWrites = true;
  g.For(100);
  EXPECT_FALSE(gone.open) << "a failed call closes the port";
  EXPECT_EQ(g.link.Failure(), "WriteFile failed, error 22");
  gone.failWrites = false;
  gone.identity = "OTHERBOARD";
  g.For(2100);
  EXPECT_EQ(gone.opens, 2) << "opened again once a second";
  EXPECT_EQ(gone.queries, 2);
  EXPECT_FALSE(gone.open) << "a stranger's port is closed again";
  EXPECT_FALSE(g.link.Answering());
  gone.identity = "ZR6600CTRLFW2.1.0";
  g.For(1000);
  EXPECT_TRUE(g.link.Answering());
  EXPECT_TRUE(gone.open);
  ExpectOnlyWholeFramesInOrder(g);
}

} // namespace
} // namespace tavo
