#include "preview/preview_win32.h"

#include "preview/preview_window_win32.h"

namespace tavo {

PreviewState& ThePreviewState() {
  static PreviewState state;
  return state;
}

bool PreviewWindowExists() {
  return PreviewWindowHandle() != nullptr;
}

bool StartPreview() {
  if (ThePreviewState().previewActive.load())
    return false;
  LaunchPreviewThread();
  return true;
}

void ShowPreviewWindow() {
  if (HWND window = PreviewWindowHandle())
    ShowWindow(window, SW_SHOW);
}

void HidePreviewWindow() {
  if (HWND window = PreviewWindowHandle())
    ShowWindow(window, SW_HIDE);
}

} // namespace tavo
