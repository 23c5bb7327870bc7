// The 3D preview's window, its thread and its rendering context. One preview
// window at most; its handles live in one module-wide context.
#pragma once

#include <windows.h>

namespace tavo {

struct PreviewContext {
  HWND window = nullptr;
  HDC deviceContext = nullptr;
  HGLRC renderingContext = nullptr;
  // The host executable's instance, under which the class "OpenGL" is
  // registered; null while no class is registered.
  HINSTANCE instance = nullptr;
};

// The preview's life: create, loop until asked to end, tear down; then
// gives back the reference to this library (the HMODULE it is passed) and
// ends.
DWORD WINAPI PreviewThreadProc(LPVOID library);

// Creates class, window, device and rendering contexts, shows the window,
// sets projection and GL state. On failure everything acquired is released
// again, a message box names the failure, and the result is false.
bool CreatePreviewWindow(const char* title, int width, int height, int bits, bool fullScreen);
// Releases all that CreatePreviewWindow acquired and restores the display.
void DestroyPreviewWindow();
LRESULT CALLBACK PreviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// GL state, projection and one frame (preview_draw_win32.cpp); they run on
// the preview thread with its rendering context current.
bool InitPreviewGL();
void ResizePreviewScene(int width, int height);
bool DrawPreviewScene();

// The preview window, or null; read from any thread.
HWND PreviewWindowHandle();
// Starts the preview thread (no guard), with a reference to this library
// for it. Its handle, or null when no thread could start.
HANDLE LaunchPreviewThread();
// The panel's window and controls that placement keeps clear of; null
// before the panel names them.
struct PreviewPanelWindows {
  HWND window = nullptr;
  HWND statusLine = nullptr;
  HWND runButton = nullptr;
};
PreviewPanelWindows PreviewPanel();
// Set by the quit request; wakes the preview thread while it draws nothing.
HANDLE PreviewQuitEvent();

} // namespace tavo
