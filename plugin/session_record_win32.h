// The session record's Windows side: the file in the "sessions" folder
// beside the settings file and the thread that writes it. The mixing tick
// only formats its line into a buffer; the writer thread hands what has
// gathered to the system four times a second, so a slow disk never holds
// up the cycle, and flushes the file to the disk at the stop.
#pragma once

#include <cstdint>
#include <string>

#include "controller/frame_step.h"
#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

// One mixing tick. With Session_Log off and no record open it is the plain
// mixing step. With it on, the first linked tick opens a record (named by
// the local time, in hostDirectory's "Interfaceplugins\sessions" folder;
// the writer thread creates the folder and the file, so a slow share never
// holds back a frame) and every linked tick adds its line. A record that
// cannot be written, or whose folder is a junction or a link, ends with one
// status-line message; the cycle goes on either way. frames
// is the frame step the solve's frame goes through: a tick's commands are
// recorded only when it wrote that frame whole.
void MixAxesAndRecord(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host,
                      const std::string& hostDirectory, const FrameStep& frames);

// Ends the open record, if any: the closing line, everything written and
// flushed, the writer thread ended, the file closed. Called on the control
// thread as the cycle stops.
void EndSessionRecord();

// The name, less the process id in decimal, of the event a test creates
// to hold the record's writes back as a stalled disk would.
constexpr const char* kWriterHoldPrefix = "TAVO-session-writer-hold-";

// The path of the open or last record; empty when none was opened.
std::string SessionRecordPath();

} // namespace tavo
