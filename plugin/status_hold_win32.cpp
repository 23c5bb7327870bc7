#include "plugin/status_hold_win32.h"

#include <cstdint>

namespace tavo {
namespace {

// The tick count (GetTickCount) until which a message is held; 0 for none.
DWORD gHeldUntil = 0;

} // namespace

void HoldStatus(KinematicsHost& host, const char* text, DWORD heldMs) {
  ReleaseStatus();
  host.SetStatus(text);
  gHeldUntil = GetTickCount() + heldMs;
  if (gHeldUntil == 0)
    gHeldUntil = 1;
}

bool StatusHeld() {
  if (gHeldUntil == 0)
    return false;
  // Tick counts wrap after 49 days: compared as a signed difference.
  if (static_cast<int32_t>(gHeldUntil - GetTickCount()) > 0)
    return true;
  gHeldUntil = 0;
  return false;
}

void ReleaseStatus() {
  gHeldUntil = 0;
}

} // namespace tavo
