#include "controller/frame_link.h"

#include "controller/detection.h"

namespace tavo {

void FrameLink::Start(uint32_t nowMs) {
  started_ = true;
  answering_ = true;
  failure_.clear();
  queue_.Restart(nowMs);
}

void FrameLink::Stop() {
  started_ = false;
  answering_ = false;
  failure_.clear();
}

FrameOutcome FrameLink::Write(LinkPort& port, const uint8_t* bytes, size_t count) {
  if (!started_) {
    failure_ = "no port open";
    return FrameOutcome::NotAnswering;
  }
  if (!answering_) {
    if (!Probe(port))
      return FrameOutcome::NotAnswering;
    answering_ = true;
    failure_.clear();
    queue_.Restart(port.NowMs());
  }
  size_t pending = 0;
  if (port.PendingOutput(pending)) {
    if (!queue_.BoardReads(pending, port.NowMs())) {
      Lose(port, queue_.StallText());
      return FrameOutcome::NotAnswering;
    }
    // The latency stays bounded on a slow line: the frame that would wait
    // behind two others is left out, and the next one is fresher.
    if (pending + count > kMostQueuedFrames * count) {
      failure_ = queue_.StallText();
      return FrameOutcome::Skipped;
    }
  }
  size_t written = 0;
  const bool called = port.Write(bytes, count, written);
  if (called && written == count) {
    queue_.Written(count);
    failure_.clear();
    return FrameOutcome::Written;
  }
  Lose(port, port.CallFailure());
  // A failed call may mean the device is gone: the port is opened afresh
  // (and the board asked who it is) before anything goes out again.
  if (!called)
    port.ClosePort();
  return FrameOutcome::NotAnswering;
}

void FrameLink::Lose(LinkPort& port, const std::string& why) {
  failure_ = why;
  answering_ = false;
  lastProbeMs_ = port.NowMs();
  // What the driver still holds of this or earlier frames is dropped, so
  // that the board never joins the head of one frame to the tail of the
  // next.
  if (port.PortOpen())
    port.Purge();
}

bool FrameLink::Probe(LinkPort& port) {
  const uint32_t now = port.NowMs();
  // Unsigned difference: right across the tick counter's wrap.
  if (now - lastProbeMs_ < kIdentityProbeMs)
    return false;
  lastProbeMs_ = now;
  if (!port.PortOpen() && !port.OpenPort()) {
    failure_ = port.CallFailure();
    return false;
  }
  // Nothing of an earlier request or answer is taken for this one.
  port.Purge();
  const std::string answer = port.QueryIdentity();
  if (IsControllerAnswer(answer))
    return true;
  if (answer.empty()) {
    failure_ = "no answer to the identity request";
    return false;
  }
  // Another device holds the port's name now: it gets no frame, and the
  // port is opened afresh for the next question.
  failure_ = "the port answers \"" + answer + "\", not as the controller";
  port.ClosePort();
  return false;
}

} // namespace tavo
