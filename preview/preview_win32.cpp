#include "preview/preview_win32.h"

namespace tavo {

bool PreviewWindowExists() {
  return false;
}
void StartPreview() {}
void ShowPreviewWindow() {}
void HidePreviewWindow() {}

} // namespace tavo
