// The one hand-over of the scene from the control thread, which publishes a
// snapshot after every solve and every change the preview shows, to the
// preview thread, which draws the newest one. The preview never reads the
// live kinematics arrays.
#pragma once

#include "preview/preview_scene.h"

namespace tavo {

// Control thread: a snapshot of p becomes the newest scene.
void PublishScene(const Platform& p);
// Preview thread: the newest scene published (an empty scene before the
// first one); valid until the next call.
const SceneSnapshot& NewestScene();

} // namespace tavo
