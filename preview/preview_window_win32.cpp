// The preview thread, its window and rendering context, the window's keys,
// the full-screen toggle and the teardown.
#include "preview/preview_window_win32.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <GL/gl.h>

#include "preview/frame_pacing.h"
#include "preview/preview_keys.h"
#include "preview/preview_placement.h"
#include "preview/preview_state.h"
#include "tavo_version.h"

namespace tavo {

namespace {

constexpr const char* kClassName = "OpenGL";
constexpr const char* kFirstTitle = "Quorin TAVO Stewart Platform 3D Preview " TAVO_VERSION;
constexpr const char* kToggledTitle = "Quorin Stewart Platform 3D Simulator";
constexpr int kFirstWidth = 800;
constexpr int kFirstHeight = 900;
constexpr int kToggledWidth = 800;
constexpr int kToggledHeight = 600;
constexpr int kColourBits = 16;

PreviewContext gContext;
// The window handle for other threads (show, hide, the start action).
std::atomic<HWND> gWindow{nullptr};
// While the preview draws nothing it wakes at least this often to look at
// the quit request, also when that came without the quit event.
constexpr DWORD kIdlePollMs = 250;

#if defined(__i386__)
static_assert(sizeof(DEVMODEA) == 156, "the display mode record of 32-bit Windows");
#endif
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "pixel format descriptor");

// Where the windowed preview was last, moved or closed, in this process:
// the next window opens there. Preview thread only.
std::optional<ScreenRect> gLastPlaced;

ScreenRect ToScreenRect(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

ScreenRect WindowRectOf(HWND window) {
  RECT r = {};
  if (window)
    GetWindowRect(window, &r);
  return ToScreenRect(r);
}

// Remembers where the windowed preview is, unless minimised or maximised.
void RememberPlace(HWND window) {
  if (ThePreviewState().previewFullscreen.load() || !window || IsIconic(window) || IsZoomed(window))
    return;
  gLastPlaced = WindowRectOf(window);
}

// The windowed preview's outer rectangle for a picture of width x height
// whose frame adds frameWidth x frameHeight: beside the panel and clear of
// its status line and run button, at a smaller size of the same shape
// where the screen has no room beside the panel for this one; where it was
// last, at this size, when no panel is known.
ScreenRect PreviewRect(int width, int height, int frameWidth, int frameHeight) {
  const PreviewPanelWindows panel = PreviewPanel();
  if (!panel.window || !IsWindow(panel.window) || IsIconic(panel.window)) {
    const POINT at = gLastPlaced ? POINT{gLastPlaced->left, gLastPlaced->top} : POINT{0, 0};
    return {at.x, at.y, at.x + width + frameWidth, at.y + height + frameHeight};
  }
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromWindow(panel.window, MONITOR_DEFAULTTONEAREST), &monitor);
  const PanelOutline outline = {WindowRectOf(panel.window), WindowRectOf(panel.statusLine),
                                WindowRectOf(panel.runButton)};
  const ScreenRect area = ToScreenRect(monitor.rcWork);
  const PreviewSize size = FitPreview(outline, {width, height, frameWidth, frameHeight}, area);
  return PlacePreview(outline, size.OuterWidth(), size.OuterHeight(), area, gLastPlaced);
}

void CreationFailure(const char* text) {
  DestroyPreviewWindow();
  MessageBoxA(nullptr, text, "ERROR", MB_OK | MB_ICONEXCLAMATION);
}

void ShutdownFailure(const char* text) {
  MessageBoxA(nullptr, text, "SHUTDOWN ERROR", MB_OK | MB_ICONINFORMATION);
}

bool RegisterPreviewClass(HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  wc.lpfnWndProc = PreviewWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32517));     // IDI_WINLOGO
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
  wc.lpszClassName = kClassName;
  return RegisterClassA(&wc) != 0;
}

// Asks for width x height x bits full screen; on refusal offers the window
// instead. False when the user declines both.
bool EnterFullscreen(int width, int height, int bits) {
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmBitsPerPel = static_cast<DWORD>(bits);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL)
    return true;
  ThePreviewState().previewFullscreen = false;
  if (MessageBoxA(nullptr,
                  "The Requested Fullscreen Mode Is Not Supported By\nYour Video Card. Use "
                  "Windowed Mode Instead?",
                  "Pyra GL", MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
    return true;
  // Nothing of this window stays behind, so that a later start can
  // register the class again.
  DestroyPreviewWindow();
  MessageBoxA(nullptr, "Program Will Now Close.", "ERROR", MB_OK | MB_ICONSTOP);
  return false;
}

bool CreateRenderingContext(int bits) {
  PreviewContext& c = gContext;
  if (!(c.deviceContext = GetDC(c.window))) {
    CreationFailure("Can't Create A GL Device Context.");
    return false;
  }
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = static_cast<BYTE>(bits);
  pfd.cDepthBits = 16;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(c.deviceContext, &pfd);
  if (!format) {
    CreationFailure("Can't Find A Suitable PixelFormat.");
    return false;
  }
  if (!SetPixelFormat(c.deviceContext, format, &pfd)) {
    CreationFailure("Can't Set The PixelFormat.");
    return false;
  }
  if (!(c.renderingContext = wglCreateContext(c.deviceContext))) {
    CreationFailure("Can't Create A GL Rendering Context.");
    return false;
  }
  if (!wglMakeCurrent(c.deviceContext, c.renderingContext)) {
    CreationFailure("Can't Activate The GL Rendering Context.");
    return false;
  }
  return true;
}

#ifdef TAVO_TEST_HOOKS
// The test build lets tests count frames, read the view and read back the
// pixels of a drawn frame.
std::atomic<long> gFramesDrawn{0};
struct Capture {
  unsigned char* pixels; // RGBA, bottom row first
  int capacity;
  int width;
  int height;
};
std::atomic<Capture*> gCaptureRequest{nullptr};
std::atomic<bool> gCaptureDone{false};

// After a frame is drawn into the back buffer, before the swap.
void ServeProbe() {
  gFramesDrawn.fetch_add(1);
  Capture* c = gCaptureRequest.exchange(nullptr);
  if (!c)
    return;
  RECT client = {};
  GetClientRect(gContext.window, &client);
  c->width = client.right;
  c->height = client.bottom;
  if (c->width * c->height * 4 <= c->capacity) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, c->width, c->height, GL_RGBA, GL_UNSIGNED_BYTE, c->pixels);
  } else {
    c->width = c->height = 0;
  }
  gCaptureDone = true;
}
#else
void ServeProbe() {}
#endif

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether a frame drawn now would be seen: the window is shown and neither
// minimised nor hidden.
bool PreviewVisible() {
  HWND window = gContext.window;
  return ThePreviewState().previewActive.load() && window && IsWindowVisible(window) &&
         !IsIconic(window);
}

// Sleeps until a message for this thread, the quit request or the timeout.
void WaitForWork(DWORD timeoutMs) {
  HANDLE quit = PreviewQuitEvent();
  MsgWaitForMultipleObjectsEx(quit ? 1 : 0, &quit, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

// A drawing pass: draw, swap, the full-screen toggle and the view keys,
// elapsedSeconds after the previous one. False when the loop must end at
// once.
bool DrawingPass(bool& done, double elapsedSeconds) {
  if (!DrawPreviewScene()) {
    done = true;
  } else {
    ServeProbe();
    SwapBuffers(gContext.deviceContext);
  }
  if (ThePreviewState().keyDown[kKeyF1]) {
    ThePreviewState().keyDown[kKeyF1] = false;
    DestroyPreviewWindow();
    const bool fullScreen = !ThePreviewState().previewFullscreen.load();
    ThePreviewState().previewFullscreen = fullScreen;
    if (!CreatePreviewWindow(kToggledTitle, kToggledWidth, kToggledHeight, kColourBits, fullScreen))
      return false;
  }
  PreviewView view = ThePreviewState().View();
  if (ApplyViewKeys(ThePreviewState().keyDown, view, elapsedSeconds))
    ThePreviewState().SetView(view);
  return true;
}

// Messages first; then, while the window can be seen, a frame whenever the
// pacer says one is due; otherwise the thread sleeps until a message or the
// quit request wakes it, and draws at once when the window shows again.
void RunPreviewLoop() {
  FramePacer pacer(kFramePeriodSeconds);
  double lastPass = 0.0;
  bool drawing = false;
  bool done = false;
  while (!done) {
    if (ThePreviewState().previewQuitRequested.load() == 1)
      done = true;
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (ThePreviewState().previewQuitRequested.load() == 1)
        done = true;
      if (message.message == WM_QUIT)
        return;
      TranslateMessage(&message);
      DispatchMessageA(&message);
      continue;
    }
    if (!PreviewVisible()) {
      drawing = false;
      if (!done)
        WaitForWork(kIdlePollMs);
      continue;
    }
    const double now = Seconds();
    if (!drawing) {
      drawing = true;
      pacer.Restart(now);
      lastPass = now;
    }
    const double wait = pacer.Wait(now);
    if (wait > 0 && !done) {
      WaitForWork(static_cast<DWORD>(std::ceil(wait * 1000)));
      continue;
    }
    pacer.Drawn(now);
    const double elapsed = now - lastPass;
    lastPass = now;
    if (!DrawingPass(done, elapsed))
      return;
  }
}

} // namespace

HWND PreviewWindowHandle() {
  return gWindow.load();
}

HANDLE PreviewQuitEvent() {
  // Manual reset: set by the quit request, cleared when a preview starts.
  // Closed as the library unloads, which no preview thread outlives.
  static const struct Event {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event() {
      if (handle)
        CloseHandle(handle);
    }
  } event;
  return event.handle;
}

// library: the reference to this library that LaunchPreviewThread took for
// the thread; given back as the thread ends, so that a host unloading the
// library right after the shutdown does not pull the code from under the
// preview's last steps.
DWORD WINAPI PreviewThreadProc(LPVOID library) {
  ThePreviewState().previewFullscreen = false;
  if (CreatePreviewWindow(kFirstTitle, kFirstWidth, kFirstHeight, kColourBits, false)) {
    RunPreviewLoop();
    DestroyPreviewWindow();
  }
  FreeLibraryAndExitThread(static_cast<HMODULE>(library), 0);
  return 0;
}

HANDLE LaunchPreviewThread() {
  // Cleared here, before the thread exists, so that a shutdown that follows
  // at once is not undone by the new thread.
  ThePreviewState().previewQuitRequested = 0;
  ResetEvent(PreviewQuitEvent());
  // The thread's reference to this library is taken before the thread
  // exists, so that a stop and unload right after the start cannot unload
  // the code the thread is about to run.
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&PreviewThreadProc), &self))
    return nullptr;
  HANDLE thread = CreateThread(nullptr, 0, PreviewThreadProc, self, 0, nullptr);
  if (!thread)
    FreeLibrary(self);
  return thread;
}

bool CreatePreviewWindow(const char* title, int width, int height, int bits, bool fullScreen) {
  PreviewContext& c = gContext;
  ThePreviewState().previewFullscreen = fullScreen;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!RegisterPreviewClass(instance)) {
    MessageBoxA(nullptr, "Failed To Register The Window Class.", "ERROR",
                MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  c.instance = instance;
  if (fullScreen && !EnterFullscreen(width, height, bits))
    return false;

  DWORD exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (ThePreviewState().previewFullscreen.load()) {
    exStyle = WS_EX_APPWINDOW;
    style = WS_POPUP;
    ShowCursor(FALSE);
  }
  style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  RECT rect = {0, 0, width, height};
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  const int frameWidth = rect.right - rect.left - width;
  const int frameHeight = rect.bottom - rect.top - height;
  // Full screen covers the display from its corner.
  ScreenRect outer = {0, 0, width + frameWidth, height + frameHeight};
  if (!ThePreviewState().previewFullscreen.load()) {
    outer = PreviewRect(width, height, frameWidth, frameHeight);
    width = outer.Width() - frameWidth;
    height = outer.Height() - frameHeight;
  }
  c.window = CreateWindowExA(exStyle, kClassName, title, style, outer.left, outer.top,
                             outer.Width(), outer.Height(), nullptr, nullptr, instance, nullptr);
  if (!c.window) {
    CreationFailure("Window Creation Error.");
    return false;
  }
  gWindow = c.window;
  if (!CreateRenderingContext(bits))
    return false;

  ShowWindow(c.window, SW_SHOW);
  SetForegroundWindow(c.window);
  SetFocus(c.window);
  ResizePreviewScene(width, height);
  if (!InitPreviewGL()) {
    CreationFailure("Initialization Failed.");
    return false;
  }
  return true;
}

void DestroyPreviewWindow() {
  PreviewContext& c = gContext;
  if (ThePreviewState().previewFullscreen.load()) {
    ChangeDisplaySettingsA(nullptr, 0);
    ShowCursor(TRUE);
  }
  if (c.renderingContext) {
    if (!wglMakeCurrent(nullptr, nullptr))
      ShutdownFailure("Release Of DC And RC Failed.");
    if (!wglDeleteContext(c.renderingContext))
      ShutdownFailure("Release Rendering Context Failed.");
    c.renderingContext = nullptr;
  }
  if (c.deviceContext) {
    if (!ReleaseDC(c.window, c.deviceContext))
      ShutdownFailure("Release Device Context Failed.");
    c.deviceContext = nullptr;
  }
  if (c.window) {
    RememberPlace(c.window);
    gWindow = nullptr;
    if (!DestroyWindow(c.window))
      ShutdownFailure("Could Not Release hWnd.");
    c.window = nullptr;
  }
  if (c.instance) {
    if (!UnregisterClassA(kClassName, c.instance))
      ShutdownFailure("Could Not Unregister Class.");
    c.instance = nullptr;
  }
  ThePreviewState().previewActive = false;
}

LRESULT CALLBACK PreviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ACTIVATE:
    // The high word is the minimised flag. A window that loses the
    // activation sees no key-up for the keys held now.
    ThePreviewState().previewActive = HIWORD(wParam) == 0;
    if (LOWORD(wParam) == WA_INACTIVE)
      ReleaseAllKeys(ThePreviewState().keyDown);
    return 0;
  case WM_KILLFOCUS:
    ReleaseAllKeys(ThePreviewState().keyDown);
    return 0;
  case WM_SYSCOMMAND:
    // No screen saver and no monitor power-down while the preview has the
    // focus.
    if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER)
      return 0;
    break;
  case WM_CLOSE:
    PostQuitMessage(0);
    return 0;
  case WM_KEYDOWN:
    // Esc ends the preview in either mode; it never enters the key table.
    if (wParam == VK_ESCAPE)
      PostQuitMessage(0);
    else if (wParam < kKeyCount)
      ThePreviewState().keyDown[wParam] = true;
    return 0;
  case WM_KEYUP:
    if (wParam < kKeyCount)
      ThePreviewState().keyDown[wParam] = false;
    return 0;
  case WM_MOVE:
    RememberPlace(window);
    break;
  case WM_SIZE:
    // A window restored from the taskbar is activated while still
    // minimised; its restoring size says it can be seen again.
    if (wParam == SIZE_MINIMIZED)
      ThePreviewState().previewActive = false;
    else if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)
      ThePreviewState().previewActive = true;
    // Also sent while the window is created, before it has a context.
    if (gContext.renderingContext)
      ResizePreviewScene(LOWORD(lParam), HIWORD(lParam));
    return 0;
  default:
    break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace tavo

#ifdef TAVO_TEST_HOOKS
extern "C" {

__declspec(dllexport) long TavoPreviewFramesDrawn() {
  return tavo::gFramesDrawn.load();
}

// azimuth, elevation, height, distance
__declspec(dllexport) void TavoPreviewView(float* out) {
  const tavo::PreviewView view = tavo::ThePreviewState().View();
  out[0] = view.viewAzimuth;
  out[1] = view.viewElevation;
  out[2] = view.viewHeight;
  out[3] = view.viewDistance;
}

// The pixels of the next frame drawn; 0 when none was drawn within timeoutMs
// or the buffer is too small.
__declspec(dllexport) int TavoPreviewCapture(unsigned char* rgba, int capacity, int* width,
                                             int* height, unsigned timeoutMs) {
  tavo::Capture capture = {rgba, capacity, 0, 0};
  tavo::gCaptureDone = false;
  tavo::gCaptureRequest = &capture;
  const DWORD start = GetTickCount();
  while (!tavo::gCaptureDone.load()) {
    // Taken back before the preview took it: nothing writes the buffer.
    if (GetTickCount() - start > timeoutMs && tavo::gCaptureRequest.exchange(nullptr))
      return 0;
    Sleep(1);
  }
  *width = capture.width;
  *height = capture.height;
  return capture.width > 0;
}

} // extern "C"
#endif
