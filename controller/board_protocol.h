// The controller board's side of the serial link: splits the byte stream
// into identity requests and servo frames, resynchronising on the frame
// header "AB" after anything else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "controller/servo_frame.h"

namespace tavo {

class BoardStream {
public:
  struct Handlers {
    std::function<void()> identityRequest;
    std::function<void(const ServoFrame&)> frame;
    std::function<void(size_t count)> skipped; // bytes that fit neither
  };

  // Takes the next bytes as they arrive; a frame or request split across
  // calls is completed by the later ones.
  void Feed(const uint8_t* data, size_t count, const Handlers& handlers);
  size_t pending() const { return pending_.size(); }

private:
  std::vector<uint8_t> pending_;
};

// The servo angle, in degrees, that a command stands for with a slot's
// calibration (the inverse of the command rule inside the caps).
double AngleForCommand(int32_t command, int16_t centre, int16_t positiveEnd, int16_t negativeEnd);

} // namespace tavo
