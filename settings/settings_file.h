// The settings file "TAVOsetup.ini": every section, key and kind, in the
// order in which the file is read and written.
#pragma once

#include <string>
#include <vector>

#include "settings/ini.h"
#include "settings/platform_settings.h"

namespace tavo {

enum class ValueKind {
  Double,
  Float, // single precision, stored as a double
  Int16, // read unsigned, low 16 bits kept
  Int32,
  Bool32,
  Bool8,
  Calibration, // six slots under one shared 16-bit key and a key per servo
               // ("Servo1_center" ...), stored as doubles
};

struct SettingsKey {
  const char* section;
  const char* key;
  ValueKind kind;
  void* (*field)(PlatformSettings&);
  // An optional key is written only when it is on or the file holds it
  // already, so that a file without it stays as it was.
  bool optional = false;
};

// The table of every key, in file order.
const SettingsKey* SettingsKeys(size_t* count);

constexpr const char* kSettingsFolder = "Interfaceplugins";
constexpr const char* kSettingsFileName = "TAVOsetup.ini";

// hostDirectory ends in a backslash; the file lies in its "Interfaceplugins"
// folder.
std::string SettingsFilePath(const std::string& hostDirectory);

// True when the file opens for reading and is not empty.
bool SettingsFileHasContent(const std::string& path);

// Reads every key. A key that is missing from a non-empty file, or whose
// value holds no number or one that is not finite, gives the field's
// built-in default. A per-servo calibration key counts only as the
// calibration dialog would take it (servo_calibration.h); otherwise that
// servo keeps the shared values and unusedServoKeys names the key. Does nothing when the file is
// missing, empty or cannot be read (the back-end says why). ini must have its path set.
void ReadSettings(CIni& ini, PlatformSettings& settings);
// The same without looking at the file first: for a profile whose text has
// already been read (ProfileText).
void ReadSettingsKeys(CIni& ini, PlatformSettings& settings);
// Writes every key in table order, then commits the file (whole, once);
// ini.AllWritten() tells whether the file was written.
void WriteSettings(CIni& ini, const PlatformSettings& settings);
// Writes one key of the table alone (by its name), keeping every other key
// of the file, and commits; an optional key as WriteSettings writes it.
void WriteSettingsKey(CIni& ini, const PlatformSettings& settings, const char* key);

// Every key whose value in the file is not wholly a number ("sixteen",
// "12,5"), as "Key=value" in file order: the reading above takes the
// built-in value or the number the text starts with instead, silently.
std::vector<std::string> UnreadableSettings(CIni& ini);
// The status line's words for them: the first named, and how many more.
std::string UnreadableSettingsStatus(const std::vector<std::string>& unreadable);
// Writes the [Servo_Calibration] section alone (shared keys and the
// per-servo keys that differ), keeping every other key of the file.
//
// The shared keys get the values they were read with (sharedCentre,
// sharedPositiveEnd, sharedNegativeEnd), whatever the slots hold; each
// servo whose value differs from its shared value gets its own key
// ("Servo1_center", "Servo1_positive_end", "Servo1_negative_end" ... Servo6),
// and a servo key whose value equals the shared one is removed, except a
// key that was not used (unusedServoKeys), which stays as the user wrote it.
// So a file without servo keys never gains one, and a load and a write give
// back the file's values exactly. Commits the file.
void WriteServoCalibration(CIni& ini, const PlatformSettings& settings);
// The same without the commit, for a pass that writes more.
void WriteServoCalibrationKeys(CIni& ini, const PlatformSettings& settings);

} // namespace tavo
