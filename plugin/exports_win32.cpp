// The ten exports the host calls, the shared state behind them, and the
// library's load and unload steps.
#include <atomic>
#include <cstring>
#include <windows.h>
#include <commctrl.h>

#include "kinematics/geometry.h"
#include "panel/tavo_dlg_win32.h"
#include "plugin/feedback_block.h"
#include "plugin/host_records.h"
#include "plugin/plugin_world_win32.h"
#include "plugin/shared_memory_win32.h"
#include "preview/preview_win32.h"
#include "settings/os_failure_win32.h"

using tavo::SharedPluginState;

#if defined(__i386__)
static_assert(sizeof(void*) == 4, "the product is 32-bit");
static_assert(sizeof(SharedPluginState) == 4 + 2 + 2 + 4088 + 4 + 24 + 4, "shared state layout");
#endif

// One copy for every process that loads this file; zero at first load.
__attribute__((section("TAVOSeri"), shared)) SharedPluginState gShared = {};

namespace {

// Set from EnableThread(1) until the control thread has ended, so that a
// second start while it runs starts no second loop. Host threads and the
// control thread; tested at each start.
std::atomic<bool> gControlThreadActive{false};
// The panel this process created in InitDLL; null in every other process.
CTavoDlg* gLocalPanel = nullptr;

// The panel of this process, or null where this process did not run
// InitDLL: the shared reference is an address of another process there.
CTavoDlg* OwnPanel() {
  return gLocalPanel && gShared.panel == gLocalPanel ? gLocalPanel : nullptr;
}

tavo::AxisInputArray* OwnAxisInputs() {
  CTavoDlg* panel = OwnPanel();
  return panel ? panel->AxisInputs : nullptr;
}

void NameReferences(uint32_t (&refs)[6]) {
  for (int i = 0; i < 6; ++i)
    refs[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tavo::kAxisNames.names[i]));
}

} // namespace

// The control thread: the panel's modal loop. It holds a reference to this
// library while it runs, so that a host that unloads the library right after
// EnableThread(0) returned does not pull the code from under its last steps.
DWORD WINAPI ControlThreadProc(LPVOID parameter) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&ControlThreadProc), &self))
    tavo::RecordOsFailure("GetModuleHandleExA");
  auto* panel = static_cast<CTavoDlg*>(parameter);
  gShared.threadRunning.store(1);
  panel->DoModal();
  // Free for a new start before the host's stop sees the loop ended, so that
  // an EnableThread(1) right after EnableThread(0) is not taken for a second
  // start of this loop.
  gControlThreadActive = false;
  gShared.threadRunning.store(0);
  if (self)
    FreeLibraryAndExitThread(self, 0);
  return 0;
}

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

  auto* panel = new CTavoDlg();
  gLocalPanel = panel;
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

tavo::PluginTypeInfo* GetType(tavo::PluginTypeInfo* out) {
  tavo::FillPluginTypeInfo(out);
  return out;
}

tavo::InterfaceIO* GetInterfaceIO(tavo::InterfaceIO* out) {
  std::memcpy(out, &gShared.interfaceIO, sizeof *out);
  return out;
}

tavo::InputRecord* GetInput(tavo::InputRecord* out) {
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
  CTavoDlg* panel = OwnPanel();
  if (enable == 1) {
    if (gShared.connected > 0 && panel && !gControlThreadActive.exchange(true)) {
      HANDLE thread = CreateThread(nullptr, 0, ControlThreadProc, panel, 0, nullptr);
      if (thread) {
        CloseHandle(thread);
      } else {
        tavo::RecordOsFailure("CreateThread");
        gControlThreadActive = false;
      }
    }
    return;
  }
  if (!panel)
    return;
  panel->closeRequest.store(1);
  while (gShared.threadRunning.load())
    Sleep(10);
}

void OpenSettingsDialog() {
  CTavoDlg* panel = OwnPanel();
  if (!gShared.threadRunning.load() || !panel)
    return;
  panel->ShowFromHost();
  if (gShared.previewLaunched.load() == 0 && tavo::World().platform.settings.SW_Simulation &&
      !tavo::PreviewWindowExists()) {
    gShared.previewLaunched.store(1);
    panel->StartPreviewAction();
  }
}

} // extern "C"

namespace {

void LibraryLoad() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  tavo::FeedbackMemory().Create(tavo::kFeedbackBlockName);
}

void LibraryUnload() {
  CTavoDlg* panel = OwnPanel();
  if (gShared.initialised && panel) {
    panel->WriteSettings();
    delete panel;
    gLocalPanel = nullptr;
  }
  tavo::FeedbackMemory().Release();
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    tavo::SetPluginInstance(instance);
    LibraryLoad();
  } else if (reason == DLL_PROCESS_DETACH)
    LibraryUnload();
  return TRUE;
}
