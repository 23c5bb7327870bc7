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

// A stand-in for the board's port: a line of a given size (the driver's
// output queue, the terminal and the adapter) that a board drains while it
// reads, a driver that reports the line's fill or not, and a board that
// decodes what it takes and answers the identity requests in it, or
// ignores them. Nothing written can be recalled: what the line took reaches
// the board in order. Every byte the board takes is kept, so that the
// messages it decodes can be compared with the frames the link was handed.
struct StandInPort : LinkPort {
  uint32_t now = 5000;
  bool open = true;
  bool reportsQueue = true;
  bool reading = true;
  size_t capacity = 4096;   // bytes the line holds before a write goes short
  size_t readsPerTick = 14; // bytes the board takes every millisecond while reading
  std::string identity = "ZR6600CTRLFW2.1.0"; // empty: the request is ignored
  bool failWrites = false;
  std::vector<uint8_t> queue;
  std::vector<uint8_t> board;
  std::vector<std::string> answers; // the board's answers not yet read
  std::string failure;
  int inputPurges = 0, queries = 0, opens = 0, closes = 0;
  size_t mostQueued = 0;
  BoardStream stream;

  bool PortOpen() override { return open; }
  // What the line took stays on its way to the board across a new open.
  bool OpenPort() override {
    ++opens;
    open = true;
    answers.clear();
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
    written = 0;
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
  void PurgeInput() override {
    ++inputPurges;
    answers.clear();
  }
  // The read waits long enough for a reading board to take what waits and
  // answer.
  std::string ReadIdentityAnswer() override {
    ++queries;
    if (reading)
      Take(queue.size());
    if (answers.empty())
      return "";
    const std::string answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  std::string CallFailure() override { return failure; }
  uint32_t NowMs() override { return now; }
  // The board takes n bytes of the line, whether it reads or not.
  void Take(size_t n) {
    n = std::min(n, queue.size());
    const size_t from = board.size();
    board.insert(board.end(), queue.begin(), queue.begin() + static_cast<long>(n));
    queue.erase(queue.begin(), queue.begin() + static_cast<long>(n));
    stream.Feed(board.data() + from, n,
                {[&] {
                   if (!identity.empty())
                     answers.push_back(identity);
                 },
                 nullptr, nullptr});
  }
  // Time passes; a reading board takes what waits.
  void Pass(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      ++now;
      if (reading)
        Take(readsPerTick);
    }
  }
};

// The messages the board decoded from what it took, and the bytes it could
// place in none.
struct BoardView {
  std::vector<ServoFrame> frames;
  size_t requests = 0;
  size_t skipped = 0;
};
BoardView Decode(const std::vector<uint8_t>& bytes) {
  BoardView view;
  BoardStream stream;
  stream.Feed(bytes.data(), bytes.size(),
              {[&] { ++view.requests; }, [&](const ServoFrame& f) { view.frames.push_back(f); },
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
  std::vector<size_t> queued; // bytes in the line right after each write
  std::vector<size_t> owed;   // bytes the link owed right after each write
  std::vector<bool> headOut;  // the link's word that the frame went out at least in part
  explicit Drive(StandInPort& p) : port(p) { link.Start(p.now); }
  void For(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 25) {
      const ServoFrame f = Numbered(static_cast<unsigned>(made.size()));
      made.push_back(f);
      times.push_back(port.now);
      outcomes.push_back(link.Write(port, f.data(), f.size()));
      queued.push_back(port.queue.size());
      owed.push_back(link.OwedBytes());
      headOut.push_back(link.LastFrameHeadOut());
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

// The board's frames are frames the link was handed and took, in the order
// made: none joined of two or of a frame and a request, none repeated, no
// byte the board could not place. A frame the link took whole, or one whose
// write went short (its tail owed), is the only kind that reaches it.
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
    EXPECT_TRUE(d.outcomes[next] == FrameOutcome::Written || d.owed[next] > 0) << "frame " << next;
    EXPECT_TRUE(d.headOut[next]) << "frame " << next << " reached the board unannounced";
    ++next;
  }
}

// A driver that reports its queue: a board that stops reading is seen
// within a second, the queue never holds more than two frames, and what
// waits there stays (a part of it may already be at the board). No request
// joins a queue that does not drain. Once the board reads again, the
// frames that waited reach it first, then the identity request, and the
// first frame after the answer is the one made then.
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
  const size_t waiting = d.queued[static_cast<size_t>(shown)];
  EXPECT_GT(waiting, 0u);
  EXPECT_EQ(waiting % kFrameBytes, 0u);
  EXPECT_EQ(port.queue.size(), waiting) << "nothing joined the queue while it did not drain";
  for (size_t i = static_cast<size_t>(shown); i < d.outcomes.size(); ++i)
    ASSERT_EQ(d.outcomes[i], FrameOutcome::NotAnswering) << i;
  EXPECT_FALSE(d.link.Answering());
  EXPECT_EQ(d.link.Failure(), std::to_string(waiting) + " bytes wait in the output queue");
  EXPECT_EQ(port.queries, 0);
  EXPECT_EQ(port.opens, 0) << "the port stays open";

  const uint32_t resume = port.now;
  const size_t atResume = port.board.size();
  port.reading = true;
  d.For(2000);
  const int back = d.First(FrameOutcome::Written, resume);
  ASSERT_GE(back, 0);
  EXPECT_LE(d.times[static_cast<size_t>(back)] - resume, 1000u + 25u);
  EXPECT_TRUE(d.link.Answering());
  EXPECT_EQ(port.queries, 1);
  // After the resume: the frames that waited, the request, then the frame
  // made at the resume.
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < static_cast<size_t>(shown); ++i)
    if (d.outcomes[i] == FrameOutcome::Written)
      expected.insert(expected.end(), d.made[i].begin(), d.made[i].end());
  expected.erase(expected.begin(), expected.end() - static_cast<long>(waiting));
  expected.insert(expected.end(), std::begin(kIdentityRequest), std::end(kIdentityRequest));
  const ServoFrame& first = d.made[static_cast<size_t>(back)];
  expected.insert(expected.end(), first.begin(), first.end());
  ASSERT_GE(port.board.size(), atResume + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), port.board.begin() + atResume));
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
    const char* stalled; // the failure while the board does not read
    const char* failure; // while not answering, after the board reads again
  } cases[] = {
      {"queue reported, the controller answers", true, "ZR6600CTRLFW2.1.0", true,
       "28 bytes wait in the output queue", ""},
      {"short write, the controller answers", false, "ZR6600CTRLFW2.1.0", true,
       "WriteFile: short, 0 of 10 bytes", ""},
      {"queue reported, the request is ignored", true, "", false,
       "28 bytes wait in the output queue", "no answer to the identity request"},
      {"short write, another device answers", false, "XR6600CTRLFW2.1.0", false,
       "WriteFile: short, 0 of 10 bytes",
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
    EXPECT_LE(port.mostQueued, port.capacity);
    EXPECT_EQ(d.link.Failure(), c.stalled);
    if (!c.reportsQueue) {
      EXPECT_EQ(d.queued[static_cast<size_t>(lost)], 200u) << "what the line took stays";
      EXPECT_EQ(d.owed[static_cast<size_t>(lost)], 10u) << "the cut frame's tail is owed";
    }
    EXPECT_EQ(port.queries, 0) << "no request while the line holds what it took";
    port.reading = true;
    d.For(3000);
    EXPECT_EQ(d.link.Answering(), c.resumes);
    EXPECT_EQ(d.link.OwedBytes(), 0u);
    if (!c.resumes) {
      EXPECT_EQ(d.link.Failure(), c.failure);
      EXPECT_EQ(d.First(FrameOutcome::Written, static_cast<uint32_t>(d.times[lost])), -1)
          << "no frame went to a board that did not answer as the controller";
    }
    ExpectOnlyWholeFramesInOrder(d);
  }
}

// A line that fills in the middle of a frame or of an identity request:
// whatever byte the cut falls on, the tail goes out before anything else,
// the board places every byte it takes, and every frame it decodes is one
// the link was handed. The line gives up only a few bytes at a time at
// first, so that the owed tail and then the request are themselves cut.
TEST(FrameLink, ACutMessageIsCompletedBeforeAnythingElse) {
  for (size_t cut = 0; cut < kFrameBytes; ++cut) {
    for (size_t trickle : {size_t{0}, size_t{1}, size_t{4}}) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes, the line gives up " +
                   std::to_string(trickle) + " bytes at a time");
      StandInPort port;
      port.reportsQueue = false;
      port.capacity = 10 * kFrameBytes + cut;
      Drive d(port);
      d.For(500);
      port.reading = false;
      d.For(1000);
      ASSERT_NE(d.First(FrameOutcome::NotAnswering, 0), -1);
      const size_t owedAtStall = d.link.OwedBytes();
      EXPECT_EQ(owedAtStall, cut == 0 ? 0 : kFrameBytes - cut);
      for (int i = 0; i < 8 && trickle > 0; ++i) {
        port.Take(trickle);
        d.For(1000);
      }
      port.reading = true;
      d.For(2000);
      EXPECT_TRUE(d.link.Answering()) << d.link.Failure();
      const BoardView view = Decode(port.board);
      EXPECT_EQ(view.skipped, 0u);
      EXPECT_GE(view.requests, 1u);
      ExpectOnlyWholeFramesInOrder(d);
      // The frame cut at the stall reached the board whole, and so did
      // every frame the link said went out at least in part: the motion
      // limits plan from those.
      if (cut > 0) {
        const int cutFrame = d.First(FrameOutcome::NotAnswering, 0);
        EXPECT_NE(std::find(view.frames.begin(), view.frames.end(),
                            d.made[static_cast<size_t>(cutFrame)]),
                  view.frames.end());
        EXPECT_TRUE(d.headOut[static_cast<size_t>(cutFrame)]);
      }
      for (size_t i = 0; i < d.made.size(); ++i) {
        if (!d.headOut[i])
          continue;
        EXPECT_NE(std::find(view.frames.begin(), view.frames.end(), d.made[i]), view.frames.end())
            << "frame " << i << " was said to go out and never reached the board";
      }
    }
  }
}

// A slow board that reads, and a failed write: frames beyond two waiting
// are skipped without a word of a stall; a failed call closes the port, and
// the port is opened again and asked before any frame goes out. A tail owed
// from a short write before the failure goes out first on the new port.
TEST(FrameLink, SlowBoardSkipsFramesAndAFailedWriteReopensAndAsks) {
  StandInPort slow;
  slow.readsPerTick = 0; // set below: one frame every 50 ms
  Drive d(slow);
  for (int i = 0; i < 200; ++i) {
    d.For(25);
    if (i % 2 == 1) // the board takes a frame
      slow.Take(kFrameBytes);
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
  EXPECT_EQ(g.link.OwedBytes(), 0u) << "nothing of the frame went";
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

  // A short write, then the device fails: the reopened port gets the tail
  // first, then the request, and the board decodes the cut frame whole.
  StandInPort cut;
  cut.reportsQueue = false;
  cut.capacity = 5 * kFrameBytes + 6;
  Drive c(cut);
  cut.reading = false;
  c.For(200);
  ASSERT_EQ(c.link.OwedBytes(), kFrameBytes - 6);
  cut.failWrites = true;
  c.For(1000);
  EXPECT_FALSE(cut.open);
  EXPECT_EQ(c.link.OwedBytes(), kFrameBytes - 6);
  cut.failWrites = false;
  cut.reading = true;
  c.For(1500);
  EXPECT_TRUE(c.link.Answering());
  EXPECT_EQ(cut.opens, 1) << "opened again after the failed call";
  const BoardView view = Decode(cut.board);
  EXPECT_EQ(view.skipped, 0u);
  EXPECT_EQ(view.requests, 1u);
  ASSERT_GE(view.frames.size(), 7u);
  EXPECT_EQ(view.frames[5], c.made[5]);
  ExpectOnlyWholeFramesInOrder(c);
}

} // namespace
} // namespace tavo
