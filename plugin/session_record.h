// The session record: one CSV line per mixing tick while the axes are
// linked, kept in a "sessions" folder beside the settings file when
// Session_Log is on. This part is portable: the lines, the buffer that
// holds them until they are written, its size bound, and reading a record
// back. Writing the file is the Windows side's (session_record_win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/platform_settings.h"

namespace tavo {

// The folder of the records, beside the settings file.
constexpr const char* kSessionFolder = "sessions";

// The attributes the system reports for the sessions folder (the values
// of the FILE_ATTRIBUTE_ flags; all bits set when it could not be asked).
constexpr uint32_t kAttributesUnknown = 0xFFFFFFFFu;
constexpr uint32_t kAttributeReparsePoint = 0x400u;

// Why no record may be created in a sessions folder with these attributes;
// empty when records may go there. A reparse point (a junction or a
// symbolic link) is refused: it would send the records to another place
// than the folder beside the settings; so are attributes that could not be
// read. Anything else is left to the record's creation, which says so when
// it fails (a file named "sessions", for one).
std::string SessionFolderRefusal(uint32_t attributes);
// A record ends with a closing line once it would grow past this; the
// session goes on unrecorded.
constexpr size_t kSessionRecordBound = 100u * 1000u * 1000u;

// The first line of every record starts with this.
constexpr const char* kRecordSignature = "# TAVO session record";
// The closing lines: a stop of the cycle, and the size bound.
constexpr const char* kRecordEndLine = "# end of session";
constexpr const char* kRecordBoundLine =
    "# record ended: size bound reached, the session went on unrecorded";

// Verdicts of a tick besides a refusal's status text.
constexpr const char* kVerdictAccepted = "accepted";
constexpr const char* kVerdictUnchanged = "unchanged"; // no solve: the pose had not moved
// An accepted pose short of the host's, where a motion limit held the
// platform back: "limited 0.250", with the fraction of the way it went.
constexpr const char* kVerdictLimited = "limited";
std::string LimitedVerdict(double fraction);
// True for a limited tick's verdict, with its fraction.
bool IsLimitedVerdict(const std::string& verdict, double* fraction = nullptr);
// An accepted solve whose frame did not go out whole, followed by why:
// "accepted; no frame: Controller not answering on COM7: WriteFile: short,
// 8 of 14 bytes". Such a tick records no commands.
constexpr const char* kVerdictNoFramePrefix = "accepted; no frame: ";
std::string AcceptedWithoutFrame(const std::string& why);
// kVerdictAccepted, a limited tick, or an accepted solve whose frame did
// not go out.
bool IsAcceptedVerdict(const std::string& verdict);

// The column names, one line.
extern const char* const kRecordColumns;

// The host's full deflection: an axis value of this size is written as 1,
// a fraction of it as that fraction (the mixing's full scale).
constexpr double kRecordFullDeflection = 2147483646.0;

// The line after the first that names the settings the fingerprint is
// made of, "Section.Key=value" parts separated by "; ".
constexpr const char* kRecordSettingsSignature = "# settings";

// What the first lines say about the session.
struct RecordHeader {
  std::string started;         // local time, "2026-12-15 12:45:01"
  std::string fingerprint;     // of the settings the verdicts depend on, 16 hex digits
  int16_t inputLimits[6] = {}; // the intensities in effect, inputLimits order
  std::string version;         // the plug-in's
  // "Section.Key=value" of every setting in the fingerprint; empty in a
  // record made before the record named them.
  std::vector<std::string> settingsValues;
};

struct SessionTick {
  double seconds = 0.0; // since the record started
  // Host axis values as received (AxisInputs); the line holds them as
  // fractions of full deflection (-1..1, ten decimals, which give the
  // value back exactly), and a record of raw integers reads as well.
  int32_t axes[6] = {};
  double pose[6] = {}; // the pose the mixing made of them
  // kVerdictAccepted (or AcceptedWithoutFrame), kVerdictUnchanged, or the
  // status text of a refusal.
  std::string verdict;
  bool frameSent = false;
  int32_t commands[6] = {}; // the frame's servo commands, Servo1 to Servo6
  double intervalMs = -1.0; // since the previous frame; below 0: none
};

// A hash of every setting the solve's verdicts depend on (design, limiters,
// centre of gravity, offsets, orientations, coordinates, switches); not
// the intensities, the simulation switch, this key, or the servo
// calibration (which makes the commands but decides no verdict).
std::string SettingsFingerprint(const PlatformSettings& s);
// The fingerprint records made before the calibration was left out carry:
// the same with the calibration keys.
std::string SettingsFingerprintWithCalibration(const PlatformSettings& s);
// "Section.Key=value" of each setting in the fingerprint, file order.
std::vector<std::string> FingerprintValues(const PlatformSettings& s);
// The parts of recorded that differ from now, "Section.Key: <recorded>
// in the record, <now> now"; a key in one list only is named as well.
std::vector<std::string> DifferingSettings(const std::vector<std::string>& recorded,
                                           const std::vector<std::string>& now);

// The first line, the settings line when settingsValues holds any, and the
// column header.
std::string FormatRecordHeader(const RecordHeader& header);
// False when the line is not a record's first line.
bool ParseRecordHeader(const std::string& line, RecordHeader& header);
// False when the line is not a settings line; else its parts into values.
bool ParseRecordSettings(const std::string& line, std::vector<std::string>& values);

// The intensities changed during the drive: a line of its own, with its
// newline, before the first tick mixed with the new ones.
std::string FormatIntensityLine(const int16_t (&inputLimits)[6]);
// False when the line is not an intensity line.
bool ParseIntensityLine(const std::string& line, int16_t (&inputLimits)[6]);

// One line, with its newline.
std::string FormatTick(const SessionTick& tick);
// False when the line does not hold the columns of a tick.
bool ParseTick(const std::string& line, SessionTick& tick);

// Lines waiting to be written. Not synchronised: its owner locks.
class SessionBuffer {
public:
  explicit SessionBuffer(size_t bound = kSessionRecordBound) : bound_(bound) {}
  // Takes a line unless the record is closed. A line that would carry the
  // record past the bound closes it with the bound's closing line instead.
  bool Append(const std::string& line);
  // Closes the record with a last line (a newline is added).
  void Close(const char* closingLine);
  // Hands over the lines not yet taken, whole lines only.
  void Take(std::string& out);
  bool closed() const { return closed_; }
  size_t bytes() const { return bytes_; }

private:
  size_t bound_;
  size_t bytes_ = 0; // every byte taken in so far
  bool closed_ = false;
  std::string pending_;
};

} // namespace tavo
