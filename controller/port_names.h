// Text rules of serial port enumeration and opening.
#pragma once

#include <string>
#include <vector>

#include "controller/serial_info.h"

namespace tavo {

constexpr const char* kDevicePrefix = "\\\\.\\";

// The two names OpenComPort tries: names longer than 4 characters (COM10,
// device paths) with the device-namespace prefix first, short ones (COM3)
// plain first.
struct PortNameCandidates {
  std::string first;
  std::string second;
};
PortNameCandidates ComPortCandidates(const std::string& name);

// Not empty and every character a decimal digit.
bool AllDigits(const std::string& text);

// A "PortName" value that the class method lists: COM (any case) followed
// by digits only; the number after COM.
bool ParseComPortNumber(const std::string& portName, unsigned* number);

// The description without a trailing " (...)", cut only when the first " ("
// lies after the first character and the first ")" is the last character.
std::string TrimPortSuffix(const std::string& description);

// Fills empty friendly names from the port name and empty descriptions
// from the friendly name, trimmed.
void CompletePortRecords(std::vector<SSerInfo>& ports);

// The candidate list of the class method: "COMn" for every number.
std::vector<SSerInfo> PortsFromClassNumbers(const std::vector<unsigned>& numbers,
                                            const std::vector<std::string>& descriptions);

// The fixed list of Windows NT 4: COM1 to COM16.
void AppendNumberedPorts(std::vector<SSerInfo>& ports);

// Adds a record found under HKLM\Enum, overwriting the first record of the
// same port name.
void MergeEnumRecord(std::vector<SSerInfo>& ports, const SSerInfo& record);

} // namespace tavo
