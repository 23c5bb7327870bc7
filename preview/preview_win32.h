// The 3D preview's entry points used by the panel and the exports. The
// preview window itself joins with its own work; until then there is never a
// preview window, and starting one starts nothing.
#pragma once

#include "preview/preview_state.h"

namespace tavo {

bool PreviewWindowExists();
// The start action of the "3D Simulation" button, after its guard.
void StartPreview();
void ShowPreviewWindow();
void HidePreviewWindow();

} // namespace tavo
