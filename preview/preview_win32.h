// The 3D preview's entry points used by the panel and the exports.
#pragma once

#include "preview/preview_state.h"

namespace tavo {

bool PreviewWindowExists();
// Starts the preview on a thread of its own, unless a preview window is
// active (open and not minimised); false then, and nothing starts.
bool StartPreview();
// Show and hide the preview window, when it exists, from any thread.
void ShowPreviewWindow();
void HidePreviewWindow();

} // namespace tavo
