/*
 * Builds the list of serial ports that detection tries. CandidatePorts first asks
 * ListPortsByClass, which loads the setup API at run time and fills the caller's two lists. If
 * that returns 0, ListSerialPorts picks one of three other listings by Windows version and
 * completes their records. The read helpers return false for a value they cannot get, while
 * failures of the fallback listings travel as EnumerationError up to CandidatePorts, which answers
 * them with an empty list.
 */
#include "controller/port_enum_win32.h"

#include <cstdio>
#include <cstring>
#include <setupapi.h>

#include "controller/port_names.h"
#include "settings/os_failure_win32.h"

namespace tavo {
namespace {

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
const GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// The error's text, with the failing call recorded.
std::string ErrorText(const char* call, const char* format, DWORD code) {
  // The code comes in as an argument, so the caller has read GetLastError before any call made
  // here can change it.
  RecordOsFailure(call, code);
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(code));
  return text;
}

// A registry error's text, with the failing call recorded.
std::string RegistryError(LONG code, const std::string& text) {
  RecordOsFailure("RegOpenKeyExA", static_cast<unsigned long>(code));
  return text;
}

// The setup API entry points the class method needs, found at run time.
struct SetupApi {
  // Null until the library is loaded. The pointers below lead into it, so they may be called only
  // while this object lives.
  HMODULE library = nullptr;
  decltype(&SetupDiOpenDevRegKey) openDevRegKey = nullptr;
  decltype(&SetupDiClassGuidsFromNameA) classGuidsFromName = nullptr;
  decltype(&SetupDiGetClassDevsA) getClassDevs = nullptr;
  decltype(&SetupDiGetDeviceRegistryPropertyA) getDeviceRegistryProperty = nullptr;
  decltype(&SetupDiDestroyDeviceInfoList) destroyDeviceInfoList = nullptr;
  decltype(&SetupDiEnumDeviceInfo) enumDeviceInfo = nullptr;

  bool Load() {
    // By its full path in the system folder: a "SETUPAPI.DLL" beside the
    // host or in its current folder is never the one loaded.
    wchar_t path[MAX_PATH + 16] = {};
    // The call returns 0 on failure and the size it needs when the buffer is too small, so both
    // cases are refused. A path of at most 259 characters, the 13 appended below and the
    // terminator make 273, within the 276 of the buffer.
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      RecordOsFailure("GetSystemDirectoryW");
      return false;
    }
    lstrcatW(path, L"\\SETUPAPI.DLL");
    library = LoadLibraryW(path);
    if (!library) {
      RecordOsFailure("LoadLibraryW");
      return false;
    }
    bool ok = Find("SetupDiOpenDevRegKey", openDevRegKey);
    // With &= instead of && the lookups go on after a miss, so each absent entry point gets
    // recorded.
    ok &= Find("SetupDiClassGuidsFromNameA", classGuidsFromName);
    ok &= Find("SetupDiGetClassDevsA", getClassDevs);
    ok &= Find("SetupDiGetDeviceRegistryPropertyA", getDeviceRegistryProperty);
    ok &= Find("SetupDiDestroyDeviceInfoList", destroyDeviceInfoList);
    ok &= Find("SetupDiEnumDeviceInfo", enumDeviceInfo);
    return ok;
  }
  template <typename F> bool Find(const char* name, F& out) {
    out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (!out)
      RecordOsFailure("GetProcAddress");
    return out != nullptr;
  }
  // Runs on each way out of ListPortsByClass, also when Load found the library but not all of its
  // functions.
  ~SetupApi() {
    if (library)
      FreeLibrary(library);
  }
};

// A plain-string registry property into a 256-byte buffer.
bool ReadStringProperty(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property, std::string& out,
                        decltype(&SetupDiGetDeviceRegistryPropertyA) get) {
  // The call is offered one byte less than the buffer holds, so the last zero ends the text even
  // if the stored string has no terminator. Text that does not fit makes the call fail, and out
  // stays as it was.
  char buffer[256] = {};
  DWORD type = 0;
  if (!get(list, &device, property, &type, reinterpret_cast<BYTE*>(buffer), sizeof buffer - 1,
           nullptr) ||
      type != REG_SZ)
    return false;
  out = buffer;
  return true;
}

bool ReadRegistryString(HKEY key, const char* name, DWORD size, std::string& out) {
  // RegQueryValueExA does not promise a terminated string; the extra zero byte supplies the end. A
  // value longer than size fails the query and leaves out unchanged.
  std::vector<char> buffer(size + 1, '\0');
  DWORD type = 0;
  DWORD bytes = size;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
      ERROR_SUCCESS)
    return false;
  out = buffer.data();
  return true;
}

} // namespace

int ListPortsByClass(std::vector<unsigned>& portNumbers,
                     std::vector<std::string>& portDescriptions) {
  // Emptied before anything can fail: a return of 0 comes with two empty lists, never with ports
  // from an earlier call.
  portNumbers.clear();
  portDescriptions.clear();
  SetupApi api;
  if (!api.Load())
    return 0;

  DWORD count = 0;
  // With no room for results this call only reports how many GUIDs there are, so count is tested
  // and not the return value.
  api.classGuidsFromName("Ports", nullptr, 0, &count);
  if (count == 0) {
    RecordOsFailure("SetupDiClassGuidsFromNameA");
    return 0;
  }
  if (count > 268435455u)
    return 0; // refused as out of memory
  std::vector<GUID> guids(count);
  if (!api.classGuidsFromName("Ports", guids.data(), count, &count)) {
    RecordOsFailure("SetupDiClassGuidsFromNameA");
    return 0;
  }

  // Only the first GUID of the class name is used, and DIGCF_PRESENT leaves out devices that are
  // not there at the moment.
  HDEVINFO list = api.getClassDevs(&guids[0], nullptr, nullptr, DIGCF_PRESENT);
  if (list == INVALID_HANDLE_VALUE) {
    RecordOsFailure("SetupDiGetClassDevsA");
    return 0;
  }
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!api.enumDeviceInfo(list, index, &device))
      break;
    HKEY key = api.openDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE || key == nullptr)
      continue;
    char name[256] = {};
    DWORD type = 0;
    DWORD size = sizeof name - 1;
    const bool read = RegQueryValueExA(key, "PortName", nullptr, &type,
                                       reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    unsigned number = 0;
    // A device without a readable string PortName, or with one that ParseComPortNumber rejects, is
    // left out before either list grows.
    if (!read || type != REG_SZ || !ParseComPortNumber(name, &number))
      continue;
    portNumbers.push_back(number);
    std::string description;
    // A description that cannot be read stays empty and is still pushed: both lists must grow
    // together, since an index stands for the same port in each.
    ReadStringProperty(list, device, SPDRP_DEVICEDESC, description, api.getDeviceRegistryProperty);
    portDescriptions.push_back(description);
  }
  api.destroyDeviceInfoList(list);
  // 1 says that the listing ran, not that it found a port. With 1 and empty lists CandidatePorts
  // does not turn to the other listings.
  return 1;
}

// Appends a record for each present COM interface that has a friendly name, a description and a
// PortName; a device lacking one of them is passed over without an error. When the enumeration
// itself fails, the records added before it stay in ports and the caller has to deal with them.
void ListPortsByInterface(std::vector<SSerInfo>& ports) {
  HDEVINFO list = SetupDiGetClassDevsA(&kComPortInterface, nullptr, nullptr,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE)
    throw EnumerationError(
        ErrorText("SetupDiGetClassDevsA", "SetupDiGetClassDevs failed. (err=%lx)", GetLastError()));

  // 261 bytes: the structure's fixed part and a path of MAX_PATH.
  std::vector<uint8_t> buffer(261, 0);
  // detail points into buffer and is filled anew in each round, so the buffer must not be resized
  // and DevicePath has to be taken out before the next round.
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
#if defined(__i386__)
  // A 4-byte cbSize and one character make 5 only when the structure is packed to single bytes;
  // with another size the API would refuse the detail calls.
  static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "32-bit layout");
#endif
  // This is the size of the fixed structure, not of the buffer, whose full size goes to the detail
  // call as an argument.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);

  std::string error;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    if (!SetupDiEnumDeviceInterfaces(list, nullptr, &kComPortInterface, index, &item)) {
      // Running out of items is the normal end of the loop; other codes become an error.
      if (GetLastError() != ERROR_NO_MORE_ITEMS)
        error = ErrorText("SetupDiEnumDeviceInterfaces",
                          "SetupDiEnumDeviceInterfaces failed. (err=%lx)", GetLastError());
      break;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailA(list, &item, detail, static_cast<DWORD>(buffer.size()),
                                          nullptr, &device)) {
      error = ErrorText("SetupDiGetDeviceInterfaceDetailA",
                        "SetupDiGetDeviceInterfaceDetail failed. (err=%lx)", GetLastError());
      break;
    }
    std::string friendly, description, location;
    const bool names = ReadStringProperty(list, device, SPDRP_FRIENDLYNAME, friendly,
                                          SetupDiGetDeviceRegistryPropertyA) &&
                       ReadStringProperty(list, device, SPDRP_DEVICEDESC, description,
                                          SetupDiGetDeviceRegistryPropertyA);
    // Only the beginning of the location counts: text with "USB" further on, shorter text or no
    // location at all gives false.
    const bool usb = ReadStringProperty(list, device, SPDRP_LOCATION_INFORMATION, location,
                                        SetupDiGetDeviceRegistryPropertyA) &&
                     location.compare(0, 3, "USB") == 0;
    HKEY key = SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key != INVALID_HANDLE_VALUE && key != nullptr) {
      std::string portName;
      if (ReadRegistryString(key, "PortName", 260, portName) && names) {
        SSerInfo port;
        port.devicePath = detail->DevicePath;
        port.portName = portName;
        port.friendlyName = friendly;
        port.usbDevice = usb ? 1 : 0;
        port.description = description;
        ports.push_back(port);
      }
      RegCloseKey(key);
    }
  }
  SetupDiDestroyDeviceInfoList(list);
  // The error is held as text until here because the device list has no owner that would release
  // it; thrown inside the loop, it would leave the list open.
  if (!error.empty())
    throw EnumerationError(error);
}

void ListNumberedPorts(std::vector<SSerInfo>& ports) {
  AppendNumberedPorts(ports);
}

// Adds the ports found among the subkeys of one device key, which stays the caller's to close. A
// subkey without PORTNAME is no port and is skipped, while a missing FRIENDLYNAME just leaves that
// field empty. Registry value names ignore case, so a value stored as "PortName" is found too.
void ScanDeviceInstances(HKEY deviceKey, bool usb, std::vector<SSerInfo>& ports) {
  for (DWORD index = 0;; ++index) {
    char name[129] = {};
    // Set again in each round, because RegEnumKeyExA replaces it with the length of the name it
    // returned.
    DWORD length = sizeof name - 1;
    if (RegEnumKeyExA(deviceKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY instance = nullptr;
    if (const LONG rc = RegOpenKeyExA(deviceKey, name, 0, KEY_READ, &instance); rc != ERROR_SUCCESS)
      throw EnumerationError(
          RegistryError(rc, std::string("Could not read from HKLM\\Enum\\...\\") + name));
    SSerInfo record;
    if (ReadRegistryString(instance, "PORTNAME", 128, record.portName)) {
      ReadRegistryString(instance, "FRIENDLYNAME", 128, record.friendlyName);
      record.devicePath = kDevicePrefix + record.portName;
      record.usbDevice = usb ? 1 : 0;
      MergeEnumRecord(ports, record);
    }
    RegCloseKey(instance);
  }
}

void ListPortsFromEnumKey(std::vector<SSerInfo>& ports) {
  HKEY root = nullptr;
  if (const LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Enum", 0, KEY_READ, &root);
      rc != ERROR_SUCCESS)
    throw EnumerationError(RegistryError(rc, "Could not read from HKLM\\Enum"));
  // Every key still open is closed before an error leaves.
  struct Closer {
    HKEY key;
    ~Closer() {
      if (key)
        RegCloseKey(key);
    }
  } closeRoot{root};
  for (DWORD i = 0;; ++i) {
    char enumerator[129] = {};
    DWORD length = sizeof enumerator - 1;
    if (RegEnumKeyExA(root, i, enumerator, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY enumKey = nullptr;
    if (const LONG rc = RegOpenKeyExA(root, enumerator, 0, KEY_READ, &enumKey); rc != ERROR_SUCCESS)
      throw EnumerationError(
          RegistryError(rc, std::string("Could not read from HKLM\\Enum\\") + enumerator));
    // Scoped to one round of the loop, so the key is closed before the next enumerator is opened,
    // and also when an error passes through.
    Closer closeEnum{enumKey};
    const bool usb = std::strcmp(enumerator, "USBPORTS") == 0;
    for (DWORD j = 0;; ++j) {
      char device[129] = {};
      DWORD deviceLength = sizeof device - 1;
      if (RegEnumKeyExA(enumKey, j, device, &deviceLength, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      // Under USBPORTS each device is scanned; under other enumerators only the two plug and play
      // ids of standard serial ports are.
      if (!usb && std::strcmp(device, "*PNP0500") != 0 && std::strcmp(device, "*PNP0501") != 0)
        continue;
      HKEY deviceKey = nullptr;
      if (const LONG rc = RegOpenKeyExA(enumKey, device, 0, KEY_READ, &deviceKey);
          rc != ERROR_SUCCESS)
        throw EnumerationError(RegistryError(rc, std::string("Could not read from HKLM\\Enum\\") +
                                                     enumerator + "\\" + device));
      Closer closeDevice{deviceKey};
      ScanDeviceInstances(deviceKey, usb, ports);
    }
  }
}

// Replaces the contents of ports. CompletePortRecords runs only after a listing that ended without
// an error.
void ListSerialPorts(std::vector<SSerInfo>& ports) {
  ports.clear();
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version))
    throw EnumerationError(
        ErrorText("GetVersionExA", "Could not get OS version. (err=%lx)", GetLastError()));
  // Major version 5 begins with Windows 2000. Below it, the platform id separates NT from Windows
  // 95, 98 and Me, which keep their devices under HKLM\Enum.
  if (version.dwMajorVersion >= 5)
    ListPortsByInterface(ports);
  else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT)
    ListNumberedPorts(ports);
  else
    ListPortsFromEnumKey(ports);
  CompletePortRecords(ports);
}

// After a fallback both output lists are empty even if the returned vector holds ports, so they
// cannot be used to count the candidates.
std::vector<SSerInfo> CandidatePorts(std::vector<unsigned>& portNumbers,
                                     std::vector<std::string>& portDescriptions) {
  if (ListPortsByClass(portNumbers, portDescriptions))
    return PortsFromClassNumbers(portNumbers, portDescriptions);
  std::vector<SSerInfo> ports;
  try {
    ListSerialPorts(ports);
  } catch (const EnumerationError&) {
    // This also drops ports that were listed before the failure: the result is a complete listing
    // or none.
    ports.clear(); // no port is as good as an error to the host
  }
  return ports;
}

} // namespace tavo
