#include "controller/frame_link.h"

#include <algorithm>

#include "controller/detection.h"

namespace tavo {

void FrameLink::Start(uint32_t nowMs) {
  started_ = true;
  answering_ = true;
  owed_.clear();
  failure_.clear();
  queue_.Restart(nowMs);
}

void FrameLink::Stop() {
  started_ = false;
  answering_ = false;
  owed_.clear();
  failure_.clear();
}

FrameOutcome FrameLink::Write(LinkPort& port, const uint8_t* bytes, size_t count) {
  lastHeadOut_ = false;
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
  const Sent sent = Send(port, bytes, count);
  lastHeadOut_ = lastTaken_ > 0;
  if (sent == Sent::Whole) {
    queue_.Written(count);
    failure_.clear();
    return FrameOutcome::Written;
  }
  Lose(port, port.CallFailure());
  if (sent == Sent::Failed)
    Drop(port);
  return FrameOutcome::NotAnswering;
}

FrameLink::Sent FrameLink::Send(LinkPort& port, const uint8_t* bytes, size_t count) {
  size_t written = 0;
  const bool called = port.Write(bytes, count, written);
  written = std::min(written, count);
  lastTaken_ = written;
  // Nothing taken leaves the debt as it was (none for a new message).
  if (written == count)
    owed_.clear();
  else if (written > 0)
    owed_.assign(bytes + written, bytes + count);
  if (!called)
    return Sent::Failed;
  return written == count ? Sent::Whole : Sent::Short;
}

bool FrameLink::SendOwed(LinkPort& port) {
  if (owed_.empty())
    return true;
  const std::vector<uint8_t> tail = owed_;
  const Sent sent = Send(port, tail.data(), tail.size());
  if (sent == Sent::Whole)
    return true;
  failure_ = port.CallFailure();
  if (sent == Sent::Failed)
    Drop(port);
  return false;
}

void FrameLink::Lose(LinkPort& port, const std::string& why) {
  failure_ = why;
  answering_ = false;
  lastProbeMs_ = port.NowMs();
}

void FrameLink::Drop(LinkPort& port) {
  // A failed call may mean the device is gone: the port is opened afresh
  // (and the board asked who it is) before anything goes out again. A tail
  // still owed goes out first on the new port: the board may still hold
  // the head.
  if (port.PortOpen())
    port.ClosePort();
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
  if (!SendOwed(port))
    return false;
  // The request waits until the line has given up what it held: a request
  // queued behind frames would only time out, and pile up.
  size_t pending = 0;
  if (port.PendingOutput(pending) && pending > 0) {
    failure_ = std::to_string(pending) + " bytes wait in the output queue";
    return false;
  }
  // Nothing of an earlier request's answer is taken for this one.
  port.PurgeInput();
  const Sent sent = Send(port, kIdentityRequest, sizeof kIdentityRequest);
  if (sent != Sent::Whole) {
    failure_ = port.CallFailure();
    if (sent == Sent::Failed)
      Drop(port);
    return false;
  }
  const std::string answer = port.ReadIdentityAnswer();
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
