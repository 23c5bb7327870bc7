#include "preview/preview_win32.h"

namespace tavo {

PreviewState& ThePreviewState() {
  static PreviewState state;
  return state;
}

bool PreviewWindowExists() {
  return false;
}
void StartPreview() {}
void ShowPreviewWindow() {}
void HidePreviewWindow() {}

} // namespace tavo
