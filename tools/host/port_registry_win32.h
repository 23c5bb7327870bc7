// Registers serial port devices of the setup class "Ports", so that port
// enumeration finds them as on Windows. Used by tavo-register-port and the
// Wine tests.
#pragma once

#include <string>

namespace tavo {

// A device with the value "PortName" = portName and the description (none
// when empty). error names the failing call and its error code.
bool RegisterPortDevice(const std::string& portName, const std::string& description,
                        std::string& error);
// Removes every device of the class; the number removed.
int RemovePortDevices();
// Removes the devices whose "PortName" is portName (any case); the number
// removed.
int RemovePortDevicesNamed(const std::string& portName);

} // namespace tavo
