// The link to the controller board through the Win32 API: detection on this
// machine's serial ports, and the one owner of the board's open port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include "controller/detection.h"
#include "controller/queue_watch.h"

namespace tavo {

// Enumerates the ports (filling the class method's outputs) and probes them
// for the board; the board's port stays open in the result.
DetectionResult DetectOnThisMachine(std::vector<unsigned>& portNumbers,
                                    std::vector<std::string>& portDescriptions);

// Owns the open port to the controller board (hComPort): opened by detection,
// written by the frame step, closed at the control thread's shutdown. Used
// on one thread at a time: detection on the host's thread before the control
// thread starts, everything else on the control thread.
class ControllerLink {
public:
  ControllerLink() = default;
  ~ControllerLink() { Close(); }
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  // Runs detection; a board that answers keeps its port open here.
  DetectionResult Detect(std::vector<unsigned>& portNumbers,
                         std::vector<std::string>& portDescriptions);
  bool IsOpen() const { return port_ != nullptr; }
  // One synchronous write of a frame; false when no port is open, the
  // write failed (the failing call is recorded), or the board does not take
  // what was written: the port's output queue has held bytes for a second
  // without shrinking (then the frame is not added to the queue). A failed
  // write closes the port; later writes open it again, at most once a
  // second, keeping what still waits in the queue, so a write succeeds again
  // only when the board reads, and frames resume by themselves when it
  // comes back.
  bool WriteFrame(const uint8_t* bytes, size_t count);
  // Where and how the last write failed: "on COM7: WriteFile failed, error 5".
  std::string WriteFailure() const;
  // Closes the port if one is open; a closed port is not opened again until
  // the next detection.
  void Close();

private:
  // Opens the board's port again after a failed write; false while it cannot.
  bool Reopen();

  HANDLE port_ = nullptr;    // null when none is open
  DetectedController board_; // what detection found; devicePath empty when none
  bool lost_ = false;        // a write failed and the port is to be opened again
  DWORD lastReopen_ = 0;     // tick count of the last attempt
  std::string failure_;      // the failing call of the last write
  QueueWatch queue_;         // whether the board takes the frames
};

} // namespace tavo
