// A simulated controller board for the Wine tests: the native board-sim on a
// pseudo-terminal that the prefix's com device links to, and a port device
// registered for it, so that detection runs as on Windows.
#pragma once

#include <string>
#include <vector>

#include "tools/common/json_fields.h"

namespace tavo::wine {

class SimulatedBoard {
public:
  // Starts board-sim for COM<number> with extra options; registers the port
  // unless register is false.
  SimulatedBoard(int number, const std::string& options = "", bool registerPort = true);
  ~SimulatedBoard();
  bool ready() const { return ready_; }
  std::string portName() const { return "COM" + std::to_string(number_); }
  // The board's log, one JSON line per event.
  std::vector<std::string> Events(const std::string& kind) const;
  // Ends the board now (as unplugging it would), its link removed; false
  // when it did not end within 3 s.
  bool Stop();
  // Waits until the log holds at least count events of a kind.
  bool WaitForEvents(const std::string& kind, size_t count, unsigned timeoutMs) const;
  std::string error;

private:
  int number_;
  std::string unixDir_;
  std::string windowsDir_;
  bool ready_ = false;
};

// Removes every registered port device (the prefix is shared by the tests).
void RemoveAllPorts();

using tavo::JsonField;

} // namespace tavo::wine
