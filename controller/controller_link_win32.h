// Detection on this machine's serial ports through the Win32 API.
#pragma once

#include <string>
#include <vector>

#include "controller/detection.h"

namespace tavo {

// Enumerates the ports (filling the class method's outputs) and probes them
// for the board; the board's port stays open in the result.
DetectionResult DetectOnThisMachine(std::vector<unsigned>& portNumbers,
                                    std::vector<std::string>& portDescriptions);

} // namespace tavo
