/*
 * Translates between the host's unsigned axis values and the signed ones the plug-in mixes, and
 * fills the records the host reads. Outputs are staged in the shared state; where this process has
 * a panel, they also reach its axis array, at once or when the staged set is applied.
 */
#include "plugin/host_records.h"

#include <cstring>

namespace tavo {

const AxisNameTable kAxisNames = {
    {"TAVO YAW", "TAVO PITCH", "TAVO ROLL", "TAVO SWAY", "TAVO SURGE", "TAVO HEAVE"}};

int32_t EncodeAxisValue(uint32_t hostValue) {
  return static_cast<int32_t>(hostValue ^ 0x80000000u);
}

uint32_t HostAxisValue(double fraction) {
  // Written as a negated test so that a NaN also becomes -1.
  if (!(fraction > -1.0))
    fraction = -1.0;
  if (fraction > 1.0)
    fraction = 1.0;
  const double offset = fraction * 2147483647.0;
  // The cast truncates toward zero, so the half is added away from zero. Results run from 1 at -1
  // through 0x80000000 at 0 to 0xFFFFFFFF at 1.
  const int64_t rounded = static_cast<int64_t>(offset < 0 ? offset - 0.5 : offset + 0.5);
  return static_cast<uint32_t>(0x80000000ll + rounded);
}

void FillPluginTypeInfo(PluginTypeInfo* out) {
  // Each text with its NUL fills its 11-byte field exactly; a longer one would overrun it.
  std::memcpy(out->interfaceTag, kInterfaceTag, sizeof kInterfaceTag);
  std::memcpy(out->pluginName, kPluginName, sizeof kPluginName);
}

void BuildInterfaceIO(SharedPluginState& state, int32_t connectedCount,
                      const uint32_t (&nameRefs)[6]) {
  InterfaceIO& io = state.interfaceIO;
  io.inputCount = 0;
  if (state.connected > 0 && connectedCount > 0) {
    for (int i = 0; i < kAxisCount; ++i)
      io.outputNames[i] = nameRefs[i];
    io.outputCount = static_cast<uint32_t>(6 * connectedCount);
  } else {
    io.outputCount = 0;
    for (int i = 0; i < kAxisCount; ++i)
      io.outputNames[i] = 0; // a controller that went away leaves no names behind
  }
}

void CopyInterfaceIO(const SharedPluginState& state, const uint32_t (&nameRefs)[6],
                     InterfaceIO* out) {
  std::memcpy(out, &state.interfaceIO, sizeof *out);
  // Clamped in the copy, since two controllers give 12 outputs but there are six names.
  if (out->outputCount > static_cast<uint32_t>(kAxisCount))
    out->outputCount = kAxisCount;
  for (int i = 0; i < kAxisCount; ++i)
    out->outputNames[i] = out->outputCount > 0 ? nameRefs[i] : 0;
}

int32_t StoreOutput(SharedPluginState& state, AxisInputArray* axisInputs, uint32_t index,
                    uint32_t value) {
  if (index <= 5) {
    const int32_t v = EncodeAxisValue(value);
    if (axisInputs)
      axisInputs[index].store(v, std::memory_order_relaxed);
    // Staged as well, or the next ApplyVirtualOutputs would bring back an older value.
    state.virtualOutputs[index] = v;
  }
  return state.connected;
}

int32_t StoreVirtualOutput(SharedPluginState& state, uint32_t index, uint32_t value) {
  if (index <= 5)
    state.virtualOutputs[index] = EncodeAxisValue(value);
  return state.connected;
}

int32_t ApplyVirtualOutputs(SharedPluginState& state, AxisInputArray* axisInputs) {
  if (axisInputs)
    for (int i = 0; i < kAxisCount; ++i)
      axisInputs[i].store(state.virtualOutputs[i], std::memory_order_relaxed);
  return state.connected;
}

void ClearAxisInputs(SharedPluginState& state, AxisInputArray* axisInputs) {
  for (int i = 0; i < kAxisCount; ++i) {
    if (axisInputs)
      axisInputs[i].store(0, std::memory_order_relaxed);
    // Zero is the encoded centre, 0x80000000 to the host.
    state.virtualOutputs[i] = 0;
  }
}

} // namespace tavo
