// The 3D preview's entry points used by the panel and the exports.
#pragma once

#include <windows.h>

#include "preview/preview_state.h"

namespace tavo {

bool PreviewWindowExists();
// Starts the preview on a thread of its own, unless its thread runs: then
// a minimised preview is restored, a preview being torn down is waited for
// (a quarter of a second) before a new one starts, and otherwise nothing
// starts.
// False when no new preview was started: the preview is already there.
bool StartPreview();
// The panel the preview opens beside, and the two controls it never covers
// as it opens: the status line and the run button. Any thread; read as the
// preview window is created.
void SetPreviewPanel(HWND panel, HWND statusLine, HWND runButton);
// The panel's shutdown: asks the preview to end and wakes its thread.
void RequestPreviewQuit();
// Show and hide the preview window, when it exists, from any thread.
void ShowPreviewWindow();
void HidePreviewWindow();

} // namespace tavo
