// The 3D preview's state that other threads see: the camera's view
// parameters and the preview's flags. Portable; the single instance lives
// with the preview (ThePreviewState).
#pragma once

#include <atomic>
#include <cstdint>

namespace tavo {

// The camera of the preview, in single precision. The preview's keys change
// it; the Reset Position tool puts it back to these values.
struct PreviewView {
  float viewAzimuth = 0.0f;     // radians about the vertical
  float viewElevation = 0.0f;   // radians
  float viewHeight = 0.0f;      // cm
  float viewDistance = 1400.0f; // cm from the scene's centre
};

// Cross-thread values of the preview. Each is one std::atomic, stored and
// loaded whole; no lock is taken.
//
// clang-format off
// - previewActive (bool)
//     written by the preview thread: activation, minimise and restore
//       messages; false after the teardown
//     read by the control thread: the shutdown's wait, at each pause;
//       the preview thread: whether to draw, every pass
// - previewQuitRequested (32 bits)
//     written by the control thread: 1 at its shutdown, with the quit event
//       set; 0 when a preview starts
//     read by the preview thread at every pass; the event wakes a preview
//       that draws nothing
// - previewFullscreen (bool)
//     written and read by the preview thread: creation, F1, teardown
// - keyDown[256] (bool each)
//     written by the preview window procedure: key messages; all up when
//       the window loses the focus
//     read by the preview loop at every frame
// - view parameters (4 floats)
//     written by the preview thread: keys; the control thread: Reset Position
//     read by the preview thread: the camera, at every frame
// clang-format on
struct PreviewState {
  std::atomic<bool> previewActive{false};
  std::atomic<int32_t> previewQuitRequested{0};
  std::atomic<bool> previewFullscreen{false};
  std::atomic<bool> keyDown[256] = {};
  std::atomic<float> viewAzimuth{0.0f};
  std::atomic<float> viewElevation{0.0f};
  std::atomic<float> viewHeight{0.0f};
  std::atomic<float> viewDistance{1400.0f};

  // The four view parameters, each read whole; a frame may mix two writes.
  PreviewView View() const {
    return {viewAzimuth.load(), viewElevation.load(), viewHeight.load(), viewDistance.load()};
  }
  void SetView(const PreviewView& v) {
    viewAzimuth.store(v.viewAzimuth);
    viewElevation.store(v.viewElevation);
    viewHeight.store(v.viewHeight);
    viewDistance.store(v.viewDistance);
  }
  void ResetView() { SetView(PreviewView()); }
};

// The preview of this process.
PreviewState& ThePreviewState();

} // namespace tavo
