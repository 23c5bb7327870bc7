/*
 * Keeps one process-wide triple buffer, built on first use, through which the control thread's
 * snapshots reach the preview thread.
 */
#include "preview/scene_exchange.h"

#include "preview/snapshot_exchange.h"

namespace tavo {

namespace {

SnapshotExchange<SceneSnapshot>& Exchange() {
  static SnapshotExchange<SceneSnapshot> exchange;
  return exchange;
}

} // namespace

void PublishScene(const Platform& p) {
  Exchange().Publish(TakeSceneSnapshot(p));
}

const SceneSnapshot& NewestScene() {
  return Exchange().Newest();
}

} // namespace tavo
