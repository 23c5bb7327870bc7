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
// name                  width      written by                   read by                     polled
// previewActive         bool       preview thread: activation   control thread: the start   at each
// start; without
//                                  and minimise messages, the   guard and the shutdown's    pause
//                                  while the shutdown teardown                     wait waits
// previewQuitRequested  32 bits    control thread: 1 at its     preview thread              every
// pass of the preview
//                                  shutdown; preview thread: 0                              loop
//                                  (about 5 ms) when a preview starts
// previewFullscreen     bool       preview thread: creation     preview thread: teardown    at each
// teardown
//                                  and F1
// keyDown[256]          bool each  preview window procedure     preview loop                every
// pass of the loop
//                                  (key messages)
// view parameters       4 floats   preview thread: keys;        preview thread: camera      every
// frame
//                                  control thread: Reset
//                                  Position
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
