// The link to the controller board through the Win32 API: detection on this
// machine's serial ports, and the one owner of the board's open port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include "controller/detection.h"
#include "controller/frame_link.h"

namespace tavo {

// Enumerates the ports (filling the class method's outputs) and probes them
// for the board; the board's port stays open in the result.
DetectionResult DetectOnThisMachine(std::vector<unsigned>& portNumbers,
                                    std::vector<std::string>& portDescriptions);

// Owns the open port to the controller board (hComPort): opened by detection,
// written by the frame step, closed at the control thread's shutdown. Used
// on one thread at a time: detection on the host's thread before the control
// thread starts, everything else on the control thread.
class ControllerLink : private LinkPort {
public:
  ControllerLink() = default;
  ~ControllerLink() { Close(); }
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  // Runs detection; a board that answers keeps its port open here.
  DetectionResult Detect(std::vector<unsigned>& portNumbers,
                         std::vector<std::string>& portDescriptions);
  bool IsOpen() const { return port_ != nullptr; }
  // One synchronous write of a frame, by the rules of FrameLink: written
  // whole; skipped while two frames still wait in the driver's queue (where
  // it reports one); or refused while the controller is not answering,
  // from a short or failed write or a queue that stopped draining until the
  // board, asked about once a second, answers as the controller again. The
  // tail of a frame cut by a short write goes out before anything else.
  FrameOutcome WriteFrame(const uint8_t* bytes, size_t count);
  // False from a short or failed write or a stalled queue until the
  // controller answers again; false when no board was detected.
  bool Answering() const { return frames_.Answering(); }
  // The last frame went into the port whole, or its head did and its tail
  // goes out before anything else: the board's servos end on it.
  bool LastFrameHeadOut() const { return frames_.LastFrameHeadOut(); }
  // Why the last frame did not go out, and where: "on COM7: WriteFile:
  // short, 8 of 14 bytes".
  std::string WriteFailure() const;
  // Closes the port if one is open; a closed port is not opened again until
  // the next detection.
  void Close();

private:
  // The board's port as the frame rules see it.
  bool PortOpen() override { return port_ != nullptr; }
  bool OpenPort() override;
  void ClosePort() override;
  bool PendingOutput(size_t& bytes) override;
  bool Write(const uint8_t* bytes, size_t count, size_t& written) override;
  void PurgeInput() override;
  std::string ReadIdentityAnswer() override;
  std::string CallFailure() override;
  uint32_t NowMs() override { return GetTickCount(); }

  HANDLE port_ = nullptr;    // null when none is open
  DetectedController board_; // what detection found; devicePath empty when none
  FrameLink frames_;         // when a frame may go out
};

} // namespace tavo
