// The records the host exchanges with the plug-in, byte for byte, and the
// exports' state that every process loading the library shares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class CTavoDlg;

namespace tavo {

constexpr int kAxisCount = 6;

// The panel's AxisInputs: written by host threads, read by the control
// thread; each value is stored and read whole.
using AxisInputArray = std::atomic<int32_t>;

// Filled by GetType: two NUL-terminated 11-byte texts. The host's record is
// larger; nothing after byte 21 is written.
struct PluginTypeInfo {
  char interfaceTag[11];
  char pluginName[11];
};
static_assert(sizeof(PluginTypeInfo) == 22, "PluginTypeInfo is 22 bytes");

// Copied out by GetInterfaceIO. Name references are 32-bit addresses.
struct InterfaceIO {
  uint32_t outputCount;
  uint32_t inputCount;
  uint32_t outputNames[6];
  uint8_t reserved[4056];
};
static_assert(sizeof(InterfaceIO) == 4088, "InterfaceIO is 4088 bytes");
static_assert(offsetof(InterfaceIO, outputNames) == 8, "names at offset 8");

// Filled by GetInput: all zero.
struct InputRecord {
  uint8_t bytes[1024];
};
static_assert(sizeof(InputRecord) == 1024, "InputRecord is 1024 bytes");

// One copy for all processes (the shared section); all zero at first load.
//
// Cross-thread flags of the section, each one std::atomic stored and loaded
// whole, no lock:
//
// name             width    written by                     read by                   polled
// threadRunning    8 bits   the control thread (set at     EnableThread(0) on a      every 10 ms
// while a stop
//                           its start, cleared at its      host thread;              waits; once
//                           per call of end)                           OpenSettingsDialog
//                           OpenSettingsDialog
// previewLaunched  32 bits  OpenSettingsDialog, once       OpenSettingsDialog        once per call
struct SharedPluginState {
  int32_t connected;
  uint8_t initialised;
  std::atomic<uint8_t> threadRunning;
  InterfaceIO interfaceIO;
  // Valid only in the process that ran InitDLL.
  CTavoDlg* panel;
  int32_t virtualOutputs[6];
  std::atomic<uint32_t> previewLaunched;
};
static_assert(sizeof(std::atomic<uint8_t>) == 1 && sizeof(std::atomic<uint32_t>) == 4,
              "the shared section's flags keep their widths");

constexpr char kInterfaceTag[] = "Interface3";
constexpr char kPluginName[] = "QuorinTAVO";

// The axis names, each at the start of its own 32-byte slot.
struct AxisNameTable {
  char names[6][32];
};
extern const AxisNameTable kAxisNames;

// Host value (centre 0x80000000) to the stored signed value: the top bit
// flipped.
int32_t EncodeAxisValue(uint32_t hostValue);

// The host's value for a fraction of full deflection from -1 to 1.
uint32_t HostAxisValue(double fraction);

void FillPluginTypeInfo(PluginTypeInfo* out);

// Builds interfaceIO from the state's connected count and the panel's.
// nameRefs are the 32-bit addresses of the six axis names.
void BuildInterfaceIO(SharedPluginState& state, int32_t connectedCount,
                      const uint32_t (&nameRefs)[6]);

// GetInterfaceIO's copy of the shared record. Any process of the session
// can write the shared section, so the host gets an output count held to
// 0..6 and this library's own name references (nameRefs), whatever the
// section holds.
void CopyInterfaceIO(const SharedPluginState& state, const uint32_t (&nameRefs)[6],
                     InterfaceIO* out);

// The axis exports. axisInputs is the panel's array, or null where this
// process has no panel; the state is still staged then.
int32_t StoreOutput(SharedPluginState& state, AxisInputArray* axisInputs, uint32_t index,
                    uint32_t value);
int32_t StoreVirtualOutput(SharedPluginState& state, uint32_t index, uint32_t value);
int32_t ApplyVirtualOutputs(SharedPluginState& state, AxisInputArray* axisInputs);
void ClearAxisInputs(SharedPluginState& state, AxisInputArray* axisInputs);

} // namespace tavo
