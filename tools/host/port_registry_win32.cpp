/*
 * Creates and removes device entries of the ports setup class through SetupAPI. RegisterPortDevice
 * works in a fixed order: device list, device, registration, registry key with the port name, then
 * description. Both removal functions go through RemoveMatching, which finds devices by the same
 * "PortName" value that registration wrote.
 */
#include "tools/host/port_registry_win32.h"

#include <windows.h>
#include <setupapi.h>

namespace tavo {
namespace {

// {4D36E978-E325-11CE-BFC1-08002BE10318}
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Reads the thread's last error, so it must be called directly after the failing call.
std::string Failure(const char* call) {
  return std::string(call) + " failed, error " + std::to_string(GetLastError());
}

} // namespace

bool RegisterPortDevice(const std::string& portName, const std::string& description,
                        std::string& error) {
  HDEVINFO list = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
  if (list == INVALID_HANDLE_VALUE) {
    error = Failure("SetupDiCreateDeviceInfoList");
    return false;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  bool ok = false;
  // DICD_GENERATE_ID makes Windows append a unique number to "PORTS", so registering a name again
  // adds another device instead of replacing the first.
  if (!SetupDiCreateDeviceInfoA(list, "PORTS", &kPortsClass, nullptr, nullptr, DICD_GENERATE_ID,
                                &device)) {
    error = Failure("SetupDiCreateDeviceInfoA");
  } else if (!SetupDiRegisterDeviceInfo(list, &device, 0, nullptr, nullptr, nullptr)) {
    error = Failure("SetupDiRegisterDeviceInfo");
  } else {
    HKEY key =
        SetupDiCreateDevRegKeyA(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) {
      error = Failure("SetupDiCreateDevRegKeyA");
    } else {
      // The size counts the terminating zero: "COM5" is stored as 5 bytes.
      RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                     static_cast<DWORD>(portName.size() + 1));
      RegCloseKey(key);
      ok = description.empty() ||
           SetupDiSetDeviceRegistryPropertyA(list, &device, SPDRP_DEVICEDESC,
                                             reinterpret_cast<const BYTE*>(description.c_str()),
                                             static_cast<DWORD>(description.size() + 1));
      if (!ok)
        error = Failure("SetupDiSetDeviceRegistryPropertyA");
    }
  }
  // Frees only the list in memory; a registered device stays in the system.
  SetupDiDestroyDeviceInfoList(list);
  return ok;
}

namespace {

// The device's "PortName", or empty.
std::string PortNameOf(HDEVINFO list, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE)
    return "";
  char name[64] = {};
  // Holding back one byte of the zeroed buffer keeps name terminated even if the stored value is
  // not. A value over 63 bytes fails the query and reads as empty.
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const bool read = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                                     &size) == ERROR_SUCCESS &&
                    type == REG_SZ;
  RegCloseKey(key);
  return read ? name : "";
}

// Removes the devices of the class that match (all when portName is
// empty); the number removed.
int RemoveMatching(const std::string& portName) {
  // Without DIGCF_PRESENT the list also includes devices that are registered but not present.
  HDEVINFO list = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, 0);
  if (list == INVALID_HANDLE_VALUE)
    return 0;
  int removed = 0;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(list, index, &device))
      break;
    // A device with no readable name yields "", which matches no requested name and is left alone.
    if (!portName.empty() && lstrcmpiA(PortNameOf(list, device).c_str(), portName.c_str()) != 0)
      continue;
    if (SetupDiRemoveDevice(list, &device))
      ++removed;
  }
  SetupDiDestroyDeviceInfoList(list);
  return removed;
}

} // namespace

int RemovePortDevices() {
  return RemoveMatching("");
}

int RemovePortDevicesNamed(const std::string& portName) {
  // RemoveMatching takes an empty name to mean all devices, so an empty request must stop here.
  return portName.empty() ? 0 : RemoveMatching(portName);
}

} // namespace tavo
