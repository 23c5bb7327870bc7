// The ten exports the host calls, the shared state behind them, and the
// library's load and unload steps.
#include <cmath>
#include <cstring>
#include <windows.h>

#include "kinematics/geometry.h"
#include "panel/tavo_dlg_win32.h"
#include "plugin/feedback_block.h"
#include "plugin/host_records.h"
#include "plugin/plugin_world_win32.h"
#include "plugin/shared_memory_win32.h"

using tavo::SharedPluginState;

#if defined(__i386__)
static_assert(sizeof(void *) == 4, "the product is 32-bit");
static_assert(sizeof(SharedPluginState) == 4 + 2 + 2 + 4088 + 4 + 24 + 4, "shared state layout");
#endif

// One copy for every process that loads this file; zero at first load.
__attribute__((section("TAVOSeri"), shared)) SharedPluginState gShared = {};

namespace tavo {

PluginWorld &World() {
  static PluginWorld world;
  return world;
}

void PublishFeedback(const std::array<int32_t, 6> &values) {
  auto *block = static_cast<volatile FeedbackBlock *>(FeedbackMemory().view());
  if (!block)
    return;
  for (int i = 0; i < 6; ++i)
    block->servo[i] = values[static_cast<size_t>(i)];
}

} // namespace tavo

namespace {

// The panel of this process, or null where this process did not run
// InitDLL: the shared reference is an address of another process there.
CTavoDlg *OwnPanel() {
  CTavoDlg *own = tavo::World().localPanel;
  return own && gShared.panel == own ? own : nullptr;
}

tavo::AxisInputArray *OwnAxisInputs() {
  CTavoDlg *panel = OwnPanel();
  return panel ? panel->AxisInputs : nullptr;
}

void NameReferences(uint32_t (&refs)[6]) {
  for (int i = 0; i < 6; ++i)
    refs[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tavo::kAxisNames.names[i]));
}

} // namespace

// The three record functions return their record by value in the host's
// terms: the caller passes the storage as a hidden first argument and gets
// its address back, which is exactly a function taking and returning that
// pointer. Taking it explicitly lets GetType leave the caller's bytes past
// the two texts alone.
extern "C" {

void InitDLL() {
  if (gShared.initialised)
    return;
  gShared.initialised = 1;

  auto *panel = new CTavoDlg();
  tavo::World().localPanel = panel;
  gShared.panel = panel;
  panel->hosted = 1;

  tavo::DeriveGeometry(tavo::World().platform);
  panel->ReadSettings();

  if (tavo::World().platform.settings.SW_Simulation) {
    panel->connectedCount = 1;
    gShared.connected = 1;
  } else {
    panel->DetectController();
    gShared.connected = panel->connectedCount;
  }

  uint32_t refs[6];
  NameReferences(refs);
  tavo::BuildInterfaceIO(gShared, panel->connectedCount, refs);
  tavo::ClearAxisInputs(gShared, panel->AxisInputs);
}

tavo::PluginTypeInfo *GetType(tavo::PluginTypeInfo *out) {
  tavo::FillPluginTypeInfo(out);
  return out;
}

tavo::InterfaceIO *GetInterfaceIO(tavo::InterfaceIO *out) {
  std::memcpy(out, &gShared.interfaceIO, sizeof *out);
  return out;
}

tavo::InputRecord *GetInput(tavo::InputRecord *out) {
  std::memset(out, 0, sizeof *out);
  return out;
}

int32_t IsConnected() {
  return gShared.connected;
}

int32_t SetOutput(uint32_t index, uint32_t value) {
  return tavo::StoreOutput(gShared, OwnAxisInputs(), index, value);
}

int32_t SetVirtualOutput(uint32_t index, uint32_t value) {
  return tavo::StoreVirtualOutput(gShared, index, value);
}

int32_t ExecuteVirtual() {
  return tavo::ApplyVirtualOutputs(gShared, OwnAxisInputs());
}

void EnableThread(unsigned char enable) {
  CTavoDlg *panel = OwnPanel();
  if (enable == 1) {
    // The control thread joins with the panel.
    return;
  }
  if (!panel)
    return;
  panel->closeRequest.store(1);
  while (__atomic_load_n(&gShared.threadRunning, __ATOMIC_ACQUIRE))
    Sleep(10);
}

void OpenSettingsDialog() {
  if (!__atomic_load_n(&gShared.threadRunning, __ATOMIC_ACQUIRE) || !OwnPanel())
    return;
  OwnPanel()->shown = 1;
}

} // extern "C"

namespace {

void LibraryLoad() {
  tavo::FeedbackMemory().Create(tavo::kFeedbackBlockName);
}

void LibraryUnload() {
  CTavoDlg *panel = OwnPanel();
  if (gShared.initialised && panel) {
    panel->WriteSettings();
    delete panel;
    tavo::World().localPanel = nullptr;
  }
  tavo::FeedbackMemory().Release();
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    LibraryLoad();
  else if (reason == DLL_PROCESS_DETACH)
    LibraryUnload();
  return TRUE;
}
