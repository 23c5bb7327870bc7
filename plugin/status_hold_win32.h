// A status-line message that must be read (a session record that stopped,
// settings that were not saved): shown, then kept for a while against the
// texts every solve writes, or until the user acts. One per process; used
// on the control thread only.
#pragma once

#include <windows.h>

#include "kinematics/kinematics_host.h"

namespace tavo {

// Shows text on host's status line and keeps it there for heldMs.
void HoldStatus(KinematicsHost& host, const char* text, DWORD heldMs);
// True while a held message stands: the status line takes no other text.
bool StatusHeld();
// The user acted (a button, a moved slider): the held message has been seen.
void ReleaseStatus();

} // namespace tavo
