// Serial port enumeration: the setup class "Ports" first, a general
// enumeration by Windows version when that cannot run.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

#include "controller/serial_info.h"

namespace tavo {

// An error of the general enumeration, with its text.
class EnumerationError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Present devices of the class "Ports" whose "PortName" is COMn. Non-zero
// when the method ran to its end, even with no port; 0 when it could not run.
int ListPortsByClass(std::vector<unsigned>& portNumbers,
                     std::vector<std::string>& portDescriptions);

// The general enumeration; throws EnumerationError.
void ListSerialPorts(std::vector<SSerInfo>& ports);
void ListPortsByInterface(std::vector<SSerInfo>& ports);
void ListNumberedPorts(std::vector<SSerInfo>& ports);
void ListPortsFromEnumKey(std::vector<SSerInfo>& ports);
void ScanDeviceInstances(HKEY deviceKey, bool usb, std::vector<SSerInfo>& ports);

// Detection's candidate list: the class method, or else the general
// enumeration, whose errors give an empty list.
std::vector<SSerInfo> CandidatePorts(std::vector<unsigned>& portNumbers,
                                     std::vector<std::string>& portDescriptions);

} // namespace tavo
