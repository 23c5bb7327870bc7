#include "settings/settings_file.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "settings/ini_values.h"
#include "settings/numeric.h"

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

int16_t Low16(uint32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFFu));
}

template <typename T> T& FieldOf(const SettingsKey& k, PlatformSettings& s) {
  return *static_cast<T*>(k.field(s));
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
  case ValueKind::Calibration: {
    int16_t* slots = static_cast<int16_t*>(k.field(s));
    const int16_t* fallback = static_cast<int16_t*>(k.field(defaults));
    for (int i = 0; i < kSlotCount; ++i) {
      const double v = ini.GetDouble(k.section, k.key, fallback[i]);
      slots[i] = Low16(static_cast<uint32_t>(TruncateToInt32(v)));
    }
    break;
  }
  }
}

// Whether the file holds the key, with any value.
bool FileHoldsKey(CIni& ini, const SettingsKey& k) {
  static const char kAbsent[] = "\x01"
                                "absent";
  return ini.GetString(k.section, k.key, kAbsent) != kAbsent;
}

void WriteKey(CIni& ini, const SettingsKey& k, PlatformSettings& s) {
  void* field = k.field(s);
  // Optional keys are all booleans held in 32 bits.
  if (k.optional && *static_cast<int32_t*>(field) == 0 && !FileHoldsKey(ini, k))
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
  case ValueKind::Calibration: {
    // Every slot goes to the same key in turn; the file keeps the last.
    const int16_t* slots = static_cast<int16_t*>(field);
    for (int i = 0; i < kSlotCount; ++i)
      ini.WriteDouble(k.section, k.key, static_cast<double>(slots[i]), -1);
    break;
  }
  }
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
  if (!SettingsFileHasContent(ini.PathName()))
    return;
  ReadSettingsKeys(ini, settings);
}

void ReadSettingsKeys(CIni& ini, PlatformSettings& settings) {
  PlatformSettings defaults;
  size_t count = 0;
  const SettingsKey* keys = SettingsKeys(&count);
  for (size_t i = 0; i < count; ++i)
    ReadKey(ini, keys[i], settings, defaults);
}

void WriteSettings(CIni& ini, const PlatformSettings& settings) {
  PlatformSettings copy = settings;
  size_t count = 0;
  const SettingsKey* keys = SettingsKeys(&count);
  for (size_t i = 0; i < count; ++i)
    WriteKey(ini, keys[i], copy);
}

} // namespace tavo
