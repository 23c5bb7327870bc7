#include "settings/settings_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <cstring>
#include <limits>

#include "settings/ini_values.h"
#include "settings/numeric.h"
#include "settings/servo_calibration.h"

namespace tavo {
namespace {

#define FIELD(expr) [](PlatformSettings& s) -> void* { return &(expr); }

const SettingsKey kKeys[] = {
    {"TAVO_design", "Base_Ratio", ValueKind::Double, FIELD(s.Base_Ratio)},
    {"TAVO_design", "Platform_Ratio", ValueKind::Double, FIELD(s.Platform_Ratio)},
    {"TAVO_design", "Platform_Height", ValueKind::Float, FIELD(s.Platform_Height)},
    {"TAVO_design", "Servo_Arm_length", ValueKind::Double, FIELD(s.Servo_Arm_length)},
    {"TAVO_limiters", "Max_displacement", ValueKind::Double, FIELD(s.Max_displacement)},
    {"TAVO_limiters", "Crossing_Sensitivity", ValueKind::Double, FIELD(s.Crossing_Sensitivity)},
    {"TAVO_limiters", "Knee_Cap_limit", ValueKind::Int16, FIELD(s.Knee_Cap_limit)},
    {"TAVO_limiters", "Servo_Rotate_Limit", ValueKind::Int16, FIELD(s.Servo_Rotate_Limit)},
    {"TAVO_input_limits", "Yaw_Limit", ValueKind::Int16, FIELD(s.inputLimits[kYawLimit])},
    {"TAVO_input_limits", "Pitch_Limit", ValueKind::Int16, FIELD(s.inputLimits[kPitchLimit])},
    {"TAVO_input_limits", "Roll_Limit", ValueKind::Int16, FIELD(s.inputLimits[kRollLimit])},
    {"TAVO_input_limits", "Surge_Limit", ValueKind::Int16, FIELD(s.inputLimits[kSurgeLimit])},
    {"TAVO_input_limits", "Sway_Limit", ValueKind::Int16, FIELD(s.inputLimits[kSwayLimit])},
    {"TAVO_input_limits", "Heave_Limit", ValueKind::Int16, FIELD(s.inputLimits[kHeaveLimit])},
    {"TAVO_Center_of_Gravity", "X", ValueKind::Double, FIELD(s.centerOfGravity[0])},
    {"TAVO_Center_of_Gravity", "Y", ValueKind::Double, FIELD(s.centerOfGravity[1])},
    {"TAVO_Center_of_Gravity", "Z", ValueKind::Double, FIELD(s.centerOfGravity[2])},
    {"Settings", "SW_Simulation", ValueKind::Bool32, FIELD(s.SW_Simulation)},
    {"Settings", "Invert_Servo_Values", ValueKind::Int32, FIELD(s.Invert_Servo_Values)},
    {"Settings", "Session_Log", ValueKind::Bool32, FIELD(s.Session_Log), true},
    {"Settings", "Servo_Speed_Limit", ValueKind::Double, FIELD(s.Servo_Speed_Limit), true},
    {"Settings", "Servo_Accel_Limit", ValueKind::Double, FIELD(s.Servo_Accel_Limit), true},
    {"TAVO_heaveOffset_surgeOffset", "Heave", ValueKind::Float, FIELD(s.heaveOffset)},
    {"TAVO_heaveOffset_surgeOffset", "Surge", ValueKind::Float, FIELD(s.surgeOffset)},
    // Orientation keys name the servo; slot 0 is Servo5.
    {"Servo_Orientation", "Servo5", ValueKind::Double, FIELD(s.servoOrientation[0])},
    {"Servo_Orientation", "Servo6", ValueKind::Double, FIELD(s.servoOrientation[1])},
    {"Servo_Orientation", "Servo1", ValueKind::Double, FIELD(s.servoOrientation[2])},
    {"Servo_Orientation", "Servo2", ValueKind::Double, FIELD(s.servoOrientation[3])},
    {"Servo_Orientation", "Servo3", ValueKind::Double, FIELD(s.servoOrientation[4])},
    {"Servo_Orientation", "Servo4", ValueKind::Double, FIELD(s.servoOrientation[5])},
    // The coordinate keys are crossed: "...y" holds x and "...x" holds y.
    {"Coordinates", "Base_1y", ValueKind::Double, FIELD(s.baseTable[2].x)},
    {"Coordinates", "Base_1x", ValueKind::Double, FIELD(s.baseTable[2].y)},
    {"Coordinates", "Base_2y", ValueKind::Double, FIELD(s.baseTable[3].x)},
    {"Coordinates", "Base_2x", ValueKind::Double, FIELD(s.baseTable[3].y)},
    {"Coordinates", "Base_3y", ValueKind::Double, FIELD(s.baseTable[4].x)},
    {"Coordinates", "Base_3x", ValueKind::Double, FIELD(s.baseTable[4].y)},
    {"Coordinates", "Base_4y", ValueKind::Double, FIELD(s.baseTable[5].x)},
    {"Coordinates", "Base_4x", ValueKind::Double, FIELD(s.baseTable[5].y)},
    {"Coordinates", "Base_5y", ValueKind::Double, FIELD(s.baseTable[0].x)},
    {"Coordinates", "Base_5x", ValueKind::Double, FIELD(s.baseTable[0].y)},
    {"Coordinates", "Base_6y", ValueKind::Double, FIELD(s.baseTable[1].x)},
    {"Coordinates", "Base_6x", ValueKind::Double, FIELD(s.baseTable[1].y)},
    {"Coordinates", "Platform_1y", ValueKind::Double, FIELD(s.platformTable[2].x)},
    {"Coordinates", "Platform_1x", ValueKind::Double, FIELD(s.platformTable[2].y)},
    {"Coordinates", "Platform_2y", ValueKind::Double, FIELD(s.platformTable[3].x)},
    {"Coordinates", "Platform_2x", ValueKind::Double, FIELD(s.platformTable[3].y)},
    {"Coordinates", "Platform_3y", ValueKind::Double, FIELD(s.platformTable[4].x)},
    {"Coordinates", "Platform_3x", ValueKind::Double, FIELD(s.platformTable[4].y)},
    {"Coordinates", "Platform_4y", ValueKind::Double, FIELD(s.platformTable[5].x)},
    {"Coordinates", "Platform_4x", ValueKind::Double, FIELD(s.platformTable[5].y)},
    {"Coordinates", "Platform_5y", ValueKind::Double, FIELD(s.platformTable[0].x)},
    {"Coordinates", "Platform_5x", ValueKind::Double, FIELD(s.platformTable[0].y)},
    {"Coordinates", "Platform_6y", ValueKind::Double, FIELD(s.platformTable[1].x)},
    {"Coordinates", "Platform_6x", ValueKind::Double, FIELD(s.platformTable[1].y)},
    {"Servo_Calibration", "Servo_positive_range_16383-32737", ValueKind::Calibration,
     FIELD(s.servoPositiveEnd)},
    {"Servo_Calibration", "Servo_negative_range_25-16383", ValueKind::Calibration,
     FIELD(s.servoNegativeEnd)},
    {"Servo_Calibration", "Servo_center_16383", ValueKind::Calibration, FIELD(s.servoCentre)},
    {"UseUpperServoLimit", "UseUpperServoLimit", ValueKind::Bool8, FIELD(s.UseUpperServoLimit)},
    {"UseInverseCubePosition", "UseInverseCubePosition", ValueKind::Bool8,
     FIELD(s.UseInverseCubePosition)},
};

#undef FIELD

constexpr const char* kCalibrationSection = "Servo_Calibration";

// One calibration array: its shared key, its field (which also names its
// per-servo keys, "Servo1_center"), its six slots and the value its shared
// key holds. In the order a servo's own keys are written.
struct CalibrationArray {
  const char* sharedKey;
  CalibrationField field;
  int32_t* (*slots)(PlatformSettings&);
  int16_t& (*shared)(PlatformSettings&);
};

const CalibrationArray kCalibrationArrays[] = {
    {"Servo_center_16383", kCentreField, [](PlatformSettings& s) { return s.servoCentre; },
     [](PlatformSettings& s) -> int16_t& { return s.sharedCentre; }},
    {"Servo_positive_range_16383-32737", kPositiveEndField,
     [](PlatformSettings& s) { return s.servoPositiveEnd; },
     [](PlatformSettings& s) -> int16_t& { return s.sharedPositiveEnd; }},
    {"Servo_negative_range_25-16383", kNegativeEndField,
     [](PlatformSettings& s) { return s.servoNegativeEnd; },
     [](PlatformSettings& s) -> int16_t& { return s.sharedNegativeEnd; }},
};

const CalibrationArray& CalibrationArrayOf(const SettingsKey& k) {
  for (const CalibrationArray& a : kCalibrationArrays)
    if (std::strcmp(a.sharedKey, k.key) == 0)
      return a;
  return kCalibrationArrays[0]; // not reached: every calibration key is listed
}

// Marks a key that the file lacks, whatever its value could be.
constexpr char kAbsentValue[] = "\x01"
                                "absent";

int16_t Low16(uint32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFFu));
}

template <typename T> T& FieldOf(const SettingsKey& k, PlatformSettings& s) {
  return *static_cast<T*>(k.field(s));
}

// The shared key as it always reads: cut toward zero, low 16 bits, the
// built-in value when there is no number. The servos take it here; their
// own keys are read once all three shared values are known
// (ReadServoCalibrations).
void ReadSharedCalibration(CIni& ini, const CalibrationArray& a, PlatformSettings& s,
                           PlatformSettings& defaults) {
  const double read = ini.GetDouble(kCalibrationSection, a.sharedKey, a.shared(defaults));
  const int16_t shared = Low16(static_cast<uint32_t>(TruncateToInt32(read)));
  a.shared(s) = shared;
  for (int slot = 0; slot < kSlotCount; ++slot)
    a.slots(s)[slot] = shared;
}

// Each servo's own keys, which override the shared values for that servo
// alone. A key counts only when its whole text is one calibration number
// (ParseCalibrationNumber) and the servo's three values then follow the
// calibration rule, as the dialog would take them; otherwise that servo
// keeps the shared values and its keys are marked unused (they stay in the
// file as they are: WriteServoCalibration leaves them alone).
void ReadServoCalibrations(CIni& ini, PlatformSettings& s) {
  s.unusedServoKeys = 0;
  for (int servo = 0; servo < kSlotCount; ++servo) {
    const int slot = kServoSlot[servo];
    ServoCalibration own;
    uint32_t present = 0;
    bool readable = true;
    for (const CalibrationArray& a : kCalibrationArrays) {
      // A text as long as the judged bytes is no calibration number; the
      // rest of a longer one is never read.
      const std::string text =
          ini.GetLeadingString(kCalibrationSection, ServoKeyName(servo, a.field).c_str(),
                               kAbsentValue, kValueJudgeBytes);
      own[a.field] = a.shared(s);
      if (text == kAbsentValue)
        continue;
      present |= UnusedServoKeyBit(servo, a.field);
      int32_t value = 0;
      if (text.size() < kValueJudgeBytes && ParseCalibrationNumber(text, &value))
        own[a.field] = value;
      else
        readable = false;
    }
    if (present == 0)
      continue;
    if (!readable || !FollowsCalibrationRule(own)) {
      s.unusedServoKeys |= present;
      continue;
    }
    s.servoCentre[slot] = own.centre;
    s.servoPositiveEnd[slot] = own.positiveEnd;
    s.servoNegativeEnd[slot] = own.negativeEnd;
  }
}

// A value read into a field, or the field's built-in default when the key
// is missing or holds no usable value: a zero design or a zero servo
// command is never a safe guess.
void ReadKey(CIni& ini, const SettingsKey& k, PlatformSettings& s, PlatformSettings& defaults) {
  switch (k.kind) {
  case ValueKind::Double:
    FieldOf<double>(k, s) = ini.GetDouble(k.section, k.key, FieldOf<double>(k, defaults));
    break;
  case ValueKind::Float: {
    const float fallback = FieldOf<float>(k, defaults);
    const double v = ini.GetDouble(k.section, k.key, fallback);
    // A double beyond single precision's range has no single value.
    const bool fits = std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
    FieldOf<float>(k, s) = fits ? static_cast<float>(v) : fallback;
    break;
  }
  case ValueKind::Int16:
    FieldOf<int16_t>(k, s) = Low16(ini.GetInt(k.section, k.key, FieldOf<int16_t>(k, defaults), 10));
    break;
  case ValueKind::Int32:
    FieldOf<int32_t>(k, s) =
        static_cast<int32_t>(ini.GetInt(k.section, k.key, FieldOf<int32_t>(k, defaults), 10));
    break;
  case ValueKind::Bool32:
    FieldOf<int32_t>(k, s) = ini.GetBool(k.section, k.key, FieldOf<int32_t>(k, defaults) != 0);
    break;
  case ValueKind::Bool8:
    FieldOf<bool>(k, s) = ini.GetBool(k.section, k.key, FieldOf<bool>(k, defaults) ? 1 : 0) != 0;
    break;
  case ValueKind::Calibration:
    ReadSharedCalibration(ini, CalibrationArrayOf(k), s, defaults);
    break;
  }
}

// Whether the file holds the key, with any value.
bool FileHoldsKey(CIni& ini, const SettingsKey& k) {
  return ini.GetString(k.section, k.key, kAbsentValue) != kAbsentValue;
}

// An optional key's field at 0, its "off": a 32-bit switch or a limit.
bool IsOff(const SettingsKey& k, const void* field) {
  if (k.kind == ValueKind::Double)
    return *static_cast<const double*>(field) == 0.0;
  return *static_cast<const int32_t*>(field) == 0;
}

void WriteKey(CIni& ini, const SettingsKey& k, PlatformSettings& s) {
  void* field = k.field(s);
  if (k.optional && IsOff(k, field) && !FileHoldsKey(ini, k))
    return;
  switch (k.kind) {
  case ValueKind::Double:
    ini.WriteDouble(k.section, k.key, *static_cast<double*>(field), -1);
    break;
  case ValueKind::Float:
    ini.WriteFloat(k.section, k.key, *static_cast<float*>(field));
    break;
  case ValueKind::Int16:
    ini.WriteInt(k.section, k.key, *static_cast<int16_t*>(field), 10);
    break;
  case ValueKind::Int32:
    ini.WriteInt(k.section, k.key, *static_cast<int32_t*>(field), 10);
    break;
  case ValueKind::Bool32:
    ini.WriteBool(k.section, k.key, *static_cast<int32_t*>(field));
    break;
  case ValueKind::Bool8:
    ini.WriteBool(k.section, k.key, *static_cast<bool*>(field) ? 1 : 0);
    break;
  case ValueKind::Calibration:
    break; // the whole section at once: WriteServoCalibration
  }
}

bool IsCalibration(const SettingsKey& k) {
  return k.kind == ValueKind::Calibration;
}

} // namespace

const SettingsKey* SettingsKeys(size_t* count) {
  *count = sizeof kKeys / sizeof kKeys[0];
  return kKeys;
}

std::string SettingsFilePath(const std::string& hostDirectory) {
  return hostDirectory + kSettingsFolder + "\\" + kSettingsFileName;
}

bool SettingsFileHasContent(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  const bool hasByte = std::fgetc(f) != EOF;
  std::fclose(f);
  return hasByte;
}

void ReadSettings(CIni& ini, PlatformSettings& settings) {
  if (!ini.FileHasContent())
    return;
  ReadSettingsKeys(ini, settings);
}

void ReadSettingsKeys(CIni& ini, PlatformSettings& settings) {
  PlatformSettings defaults;
  size_t count = 0;
  const SettingsKey* keys = SettingsKeys(&count);
  for (size_t i = 0; i < count; ++i)
    ReadKey(ini, keys[i], settings, defaults);
  ReadServoCalibrations(ini, settings);
}

void WriteSettings(CIni& ini, const PlatformSettings& settings) {
  PlatformSettings copy = settings;
  size_t count = 0;
  const SettingsKey* keys = SettingsKeys(&count);
  bool calibrationWritten = false;
  for (size_t i = 0; i < count; ++i) {
    if (IsCalibration(keys[i]) && !calibrationWritten) {
      WriteServoCalibrationKeys(ini, settings);
      calibrationWritten = true;
    }
    WriteKey(ini, keys[i], copy);
  }
  ini.Commit();
}

void WriteSettingsKey(CIni& ini, const PlatformSettings& settings, const char* key) {
  PlatformSettings copy = settings;
  for (const SettingsKey& k : kKeys)
    if (std::strcmp(k.key, key) == 0 && !IsCalibration(k))
      WriteKey(ini, k, copy);
  ini.Commit();
}

void WriteServoCalibration(CIni& ini, const PlatformSettings& settings) {
  WriteServoCalibrationKeys(ini, settings);
  ini.Commit();
}

void WriteServoCalibrationKeys(CIni& ini, const PlatformSettings& settings) {
  PlatformSettings copy = settings;
  size_t count = 0;
  const SettingsKey* keys = SettingsKeys(&count);
  // The shared keys, in file order, with the values they were read with.
  for (size_t i = 0; i < count; ++i)
    if (IsCalibration(keys[i]))
      ini.WriteDouble(kCalibrationSection, keys[i].key,
                      static_cast<double>(CalibrationArrayOf(keys[i]).shared(copy)), -1);
  // A key of its own for each servo value that differs from the shared one;
  // one that no longer differs loses its key. A servo whose keys were not
  // used keeps its lines as they were written.
  for (int servo = 0; servo < kSlotCount; ++servo) {
    for (const CalibrationArray& a : kCalibrationArrays) {
      const int32_t value = a.slots(copy)[kServoSlot[servo]];
      const std::string key = ServoKeyName(servo, a.field);
      if (value != a.shared(copy))
        ini.WriteDouble(kCalibrationSection, key.c_str(), static_cast<double>(value), -1);
      else if (!(copy.unusedServoKeys & UnusedServoKeyBit(servo, a.field)))
        ini.RemoveKey(kCalibrationSection, key.c_str());
    }
  }
}

namespace {

// A value text that is a decimal number from its first character to its
// last, blanks around it allowed (no hexadecimal, "inf" or "nan", which the
// reading counts as no number either).
bool WhollyNumber(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  auto blanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
      ++i;
  };
  auto digits = [&] {
    const size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i - from;
  };
  blanks();
  if (i < n && (text[i] == '+' || text[i] == '-'))
    ++i;
  size_t count = digits();
  if (i < n && text[i] == '.') {
    ++i;
    count += digits();
  }
  if (count == 0)
    return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (digits() == 0)
      return false;
  }
  blanks();
  return i == n;
}

void NoteIfUnreadable(CIni& ini, const char* section, const char* key, bool boolean,
                      std::vector<std::string>& out) {
  static const char kAbsent[] = "\x01"
                                "absent";
  const std::string value = ini.GetString(section, key, kAbsent);
  const bool word =
      boolean && (strcasecmp(value.c_str(), "true") == 0 || strcasecmp(value.c_str(), "yes") == 0);
  if (value != kAbsent && !word && !WhollyNumber(value))
    out.push_back(std::string(key) + "=" + value);
}

} // namespace

std::vector<std::string> UnreadableSettings(CIni& ini) {
  std::vector<std::string> out;
  for (const SettingsKey& k : kKeys) {
    const bool boolean = k.kind == ValueKind::Bool32 || k.kind == ValueKind::Bool8;
    // A servo's own calibration keys are named with the rule they are read
    // by (UnusedServoKeysText), which is stricter than "a number".
    NoteIfUnreadable(ini, k.section, k.key, boolean, out);
  }
  return out;
}

std::string UnreadableSettingsStatus(const std::vector<std::string>& unreadable) {
  if (unreadable.empty())
    return "";
  std::string text = "Not a number: " + unreadable[0];
  if (unreadable.size() > 1)
    text += " and " + std::to_string(unreadable.size() - 1) + " more";
  return text + " (built-in value or leading number used)";
}

} // namespace tavo
