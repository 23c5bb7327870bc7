// When a servo frame may go to the controller board, portable: the stream
// stays frame-aligned (a frame or request whose head the driver took is
// completed before anything else goes out), nothing queued while the board
// is not answering, and frames resume only once the board answers as the
// controller. The port itself is a LinkPort (the Win32 calls on Windows, a
// stand-in in the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/queue_watch.h"

namespace tavo {

// How often the identity is asked while the controller is not answering.
constexpr uint32_t kIdentityProbeMs = 1000;
// Frames that may wait in the driver's output queue, where it reports one;
// a frame that would be a third is skipped.
constexpr size_t kMostQueuedFrames = 2;

// What the link needs of the board's port.
class LinkPort {
public:
  virtual ~LinkPort() = default;
  virtual bool PortOpen() = 0;
  // One attempt to open the board's port again, its buffers emptied.
  virtual bool OpenPort() = 0;
  virtual void ClosePort() = 0;
  // Bytes waiting in the driver's output queue; false when the driver does
  // not tell.
  virtual bool PendingOutput(size_t& bytes) = 0;
  // One write: false when the call failed; written is what it took.
  virtual bool Write(const uint8_t* bytes, size_t count, size_t& written) = 0;
  // Drops whatever waits in the input queue (earlier answers). The output
  // is never dropped: what the driver took may already be in part at the
  // board, out of any purge's reach.
  virtual void PurgeInput() = 0;
  // Reads the answer to an identity request just written; its text, empty
  // when none came.
  virtual std::string ReadIdentityAnswer() = 0;
  // The failing call of the last Write, Open or Purge with its error code.
  virtual std::string CallFailure() = 0;
  // A millisecond tick count (wraps).
  virtual uint32_t NowMs() = 0;
};

enum class FrameOutcome {
  Written,      // the whole frame went into the port
  Skipped,      // the board reads, but two frames still wait: this one is left out
  NotAnswering, // no frame goes out until the board answers as the controller
};

class FrameLink {
public:
  // A port just opened and found to hold the controller.
  void Start(uint32_t nowMs);
  // The port is closed for good (shutdown, or a new detection to come).
  void Stop();
  // One frame: written whole, skipped, or refused while the controller is
  // not answering. A short or failed write, or an output queue that held
  // bytes for a second without shrinking, starts the not answering state.
  // What the driver took stays where it is, and the unwritten tail of a
  // frame cut by a short write is owed: it goes out first, before any
  // identity request or later frame, so the board never joins the head of
  // one message to another. From then on, about once a second, the tail is
  // offered to the line (the port opened again first when a failed write
  // closed it); once it is out and the driver's queue is empty the identity
  // is asked, and only an answer naming the controller ends the state; the
  // frame of that call is then the first to go out. A frame whose write
  // went short reaches the board whole once its tail is out, so the board
  // ends on it, not on the frame before.
  FrameOutcome Write(LinkPort& port, const uint8_t* bytes, size_t count);
  bool Answering() const { return answering_; }
  // Bytes of a cut frame or request still to go out before anything else.
  size_t OwedBytes() const { return owed_.size(); }
  // Whether the last frame handed to Write went into the port at least in
  // part: whole, or its head with the tail owed. Either way it is the next
  // frame the board takes whole, so the servos end on it, not on the one
  // before (what the motion limits plan from).
  bool LastFrameHeadOut() const { return lastHeadOut_; }
  // Why the last frame did not go out: "WriteFile: short, 8 of 14 bytes".
  const std::string& Failure() const { return failure_; }

private:
  enum class Sent { Whole, Short, Failed };
  // One message through the port; what the driver did not take of it is
  // owed.
  Sent Send(LinkPort& port, const uint8_t* bytes, size_t count);
  // Offers the owed tail to the line: true when nothing is owed any more.
  bool SendOwed(LinkPort& port);
  void Lose(LinkPort& port, const std::string& why);
  // Asks the identity if a probe is due; true when the controller answered.
  bool Probe(LinkPort& port);
  // A failed write: the port is closed, to be opened again by a probe.
  void Drop(LinkPort& port);

  bool started_ = false;   // a board was detected and its port is ours
  bool answering_ = false; // frames may go out
  uint32_t lastProbeMs_ = 0;
  std::vector<uint8_t> owed_; // the unwritten tail of a cut message
  size_t lastTaken_ = 0;      // bytes the port took of the last message sent
  bool lastHeadOut_ = false;
  std::string failure_;
  QueueWatch queue_;
};

} // namespace tavo
