// The ten exports the host calls, the shared state behind them, and the
// library's load and unload steps.
#include <atomic>
#include <cstring>
#include <mutex>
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

// Host threads inside EnableThread(0)'s wait for the control thread. A host
// may let go of the library before it stops the thread; the thread's end
// then unloads the library, which must not happen under a stop that is
// still looking at the thread from the library's own code.
std::atomic<int32_t> gStopWaiters{0};

} // namespace

// The control thread: the panel's modal loop. EnableThread(1) has marked it
// running and taken a reference to this library for it before creating it,
// so that a stop or an unload right after the start waits for it; it gives
// both back as it ends, once no stop waits for it in the library's code
// (bounded: a host thread that never returns does not keep it).
DWORD WINAPI ControlThreadProc(LPVOID parameter) {
  auto* panel = static_cast<CTavoDlg*>(parameter);
  panel->DoModal();
  gShared.threadRunning.store(0);
  for (int i = 0; i < 1000 && gStopWaiters.load() > 0; ++i)
    Sleep(1);
  Sleep(1); // a stop that has left the wait leaves the function too
  FreeLibraryAndExitThread(tavo::PluginInstance(), 0);
  return 0;
}

namespace {

// The controller's port is closed at every stop: a start after one finds the
// controller again, so that the restarted panel drives it, and the host's
// count and axis table say whether it is still there.
void RefindController(CTavoDlg& panel) {
  if (gShared.connected <= 0 || tavo::World().platform.settings.SW_Simulation ||
      tavo::World().link.IsOpen())
    return;
  panel.DetectController();
  gShared.connected = panel.connectedCount;
  uint32_t refs[6];
  NameReferences(refs);
  tavo::BuildInterfaceIO(gShared, panel.connectedCount, refs);
}

// A start's clearing of the stop request and a stop's request, in one order
// for every host thread of this process: a stop that comes while a start
// runs is never wiped out by it.
std::mutex gStartStop;
// Control threads started by this process: a stop waits for the run it
// asked to end, not for a later one.
std::atomic<uint32_t> gRuns{0};

// Starts the control thread unless it runs already. threadRunning and the
// library reference are taken here, on the host's thread, and given back if
// the thread cannot be created.
void StartControlThread(CTavoDlg& panel) {
  {
    std::lock_guard<std::mutex> lock(gStartStop);
    uint8_t idle = 0;
    if (!gShared.threadRunning.compare_exchange_strong(idle, 1))
      return; // a second start while the loop runs starts nothing
    // A stop's request is over once it has been served: the new panel runs.
    // A stop from here on asks this run to end.
    panel.closeRequest.store(0);
    gRuns.fetch_add(1);
  }
  RefindController(panel);
  if (gShared.connected <= 0) {
    gShared.threadRunning.store(0);
    return;
  }
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&ControlThreadProc), &self)) {
    tavo::RecordOsFailure("GetModuleHandleExA");
    gShared.threadRunning.store(0);
    return;
  }
  HANDLE thread = CreateThread(nullptr, 0, ControlThreadProc, &panel, 0, nullptr);
  if (!thread) {
    tavo::RecordOsFailure("CreateThread");
    FreeLibrary(self);
    gShared.threadRunning.store(0);
    return;
  }
  CloseHandle(thread);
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
  uint32_t refs[6];
  NameReferences(refs);
  tavo::CopyInterfaceIO(gShared, refs, out);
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
    if (panel)
      StartControlThread(*panel);
    return;
  }
  if (!panel)
    return;
  bool running = false;
  uint32_t run = 0;
  gStopWaiters.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(gStartStop);
    panel->closeRequest.store(1);
    running = gShared.threadRunning.load() != 0;
    run = gRuns.load();
  }
  while (running && gShared.threadRunning.load() && gRuns.load() == run)
    Sleep(10);
  gStopWaiters.fetch_sub(1);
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
