/*
 * Holds the text and record steps of serial port enumeration, with no system calls and no state
 * kept between calls. Port lists are built or merged record by record, and fields a source cannot
 * supply stay empty. CompletePortRecords fills only those gaps, so it belongs after the steps that
 * add records.
 */
#include "controller/port_names.h"

#include <cctype>
#include <cstdio>

namespace tavo {

PortNameCandidates ComPortCandidates(const std::string& name) {
  const std::string prefixed = kDevicePrefix + name;
  if (name.size() > 4)
    return {prefixed, name};
  return {name, prefixed};
}

bool AllDigits(const std::string& text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

bool ParseComPortNumber(const std::string& portName, unsigned* number) {
  if (portName.size() <= 3)
    return false;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(portName[i])) != "COM"[i])
      return false;
  const std::string digits = portName.substr(3);
  // Nine digits give at most 999999999, which fits 32 bits, so stoul cannot throw. On every false
  // return *number is left untouched.
  if (!AllDigits(digits) || digits.size() > 9)
    return false;
  *number = static_cast<unsigned>(std::stoul(digits));
  return true;
}

std::string TrimPortSuffix(const std::string& description) {
  const size_t open = description.find(" (");
  // "USB Port (COM3)" becomes "USB Port", but "Port (A) (COM3)" stays whole because its first ")"
  // is not its last character.
  const size_t close = description.find(')');
  if (open != std::string::npos && open > 0 && close != std::string::npos &&
      close == description.size() - 1)
    return description.substr(0, open);
  return description;
}

void CompletePortRecords(std::vector<SSerInfo>& ports) {
  for (SSerInfo& port : ports) {
    // The friendly name must be settled first, since an empty description is derived from it.
    if (port.friendlyName.empty())
      port.friendlyName = port.portName;
    if (port.description.empty())
      port.description = TrimPortSuffix(port.friendlyName);
  }
}

std::vector<SSerInfo> PortsFromClassNumbers(const std::vector<unsigned>& numbers,
                                            const std::vector<std::string>& descriptions) {
  std::vector<SSerInfo> ports;
  for (size_t i = 0; i < numbers.size(); ++i) {
    SSerInfo port;
    port.devicePath = port.portName = "COM" + std::to_string(numbers[i]);
    // A shorter description list is allowed; the ports beyond it keep an empty friendly name.
    if (i < descriptions.size())
      port.friendlyName = descriptions[i];
    ports.push_back(port);
  }
  return ports;
}

void AppendNumberedPorts(std::vector<SSerInfo>& ports) {
  for (int n = 1; n <= 16; ++n) {
    SSerInfo port;
    port.portName = "COM" + std::to_string(n);
    port.devicePath = kDevicePrefix + port.portName;
    ports.push_back(port);
  }
}

void MergeEnumRecord(std::vector<SSerInfo>& ports, const SSerInfo& record) {
  for (SSerInfo& port : ports) {
    if (port.portName == record.portName) {
      // The whole record is replaced, device path included, not only its empty fields.
      port = record;
      return;
    }
  }
  ports.push_back(record);
}

} // namespace tavo
