// The platform's persisted parameters and their built-in defaults.
// Lengths in cm, angles in degrees, except servoOrientation (radians).
#pragma once

#include <cstdint>

namespace tavo {

struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

constexpr int kSlotCount = 6;

// The slot of each servo: Servo1 .. Servo6, as the panel, the settings file
// and the frame name them, sit in slots 2, 3, 4, 5, 0, 1.
constexpr int kServoSlot[6] = {2, 3, 4, 5, 0, 1};

// Index order of inputLimits. Surge comes before sway here, while the pose
// puts sway (3) before surge (4).
enum InputLimitIndex { kYawLimit, kPitchLimit, kRollLimit, kSurgeLimit, kSwayLimit, kHeaveLimit };

struct PlatformSettings {
  // Design
  double Base_Ratio = 0.9;
  double Platform_Ratio = 0.78;
  float Platform_Height = 50.0f;  // cm, servo shafts lie this far below the platform plane
  double Servo_Arm_length = 16.0; // cm

  // Limiters
  double Max_displacement = 80.0;    // cm per solve
  double Crossing_Sensitivity = 6.0; // cm
  int16_t Knee_Cap_limit = 80;       // degrees
  int16_t Servo_Rotate_Limit = 90;   // degrees, signed

  int16_t inputLimits[6] = {30, 25, 25, 25, 25, 15};

  double centerOfGravity[3] = {0.0, -8.0, 20.0}; // X (sway), Y (surge), Z (heave), cm

  float heaveOffset = 7.0f; // cm, added to the platform height in every solve
  float surgeOffset = 0.0f; // cm, added to the surge position in every solve

  int32_t SW_Simulation = 0;       // boolean
  int32_t Invert_Servo_Values = 0; // only 1 inverts
  int32_t Session_Log = 0;         // boolean: keep a record of every mixing tick
  // Coordinated motion of the mixing step: the fastest any servo arm may
  // turn (degrees per second) and change its speed (degrees per second
  // squared); 0 is off.
  double Servo_Speed_Limit = 0.0;
  double Servo_Accel_Limit = 0.0;

  double servoOrientation[6] = {1.047198, -2.094395, 3.141593, 0.0, 5.235988, 2.094395};

  Point3 baseTable[6] = {{-25, 43.3, 0}, {-50, 0, 0}, {-25, -43.3, 0},
                         {25, -43.3, 0}, {50, 0, 0},  {25, 43.3, 0}};
  Point3 platformTable[6] = {{-40.58, 29.2, 0}, {-45.58, 20.54, 0}, {-5, -49.74, 0},
                             {5, -49.74, 0},    {45.58, 20.54, 0},  {40.58, 29.2, 0}};

  // Each slot's own calibration, held in 32 bits: an end may lie beyond
  // 0 .. 32767 (a horn a few degrees off its spline); the commands made from
  // them are held within the working range.
  int32_t servoCentre[6] = {16383, 16383, 16383, 16383, 16383, 16383};
  int32_t servoPositiveEnd[6] = {32737, 32737, 32737, 32737, 32737, 32737};
  int32_t servoNegativeEnd[6] = {25, 25, 25, 25, 25, 25};
  // The values of the three shared calibration keys as last read (built in
  // until then). They are written back to those keys as they are, and a
  // servo whose value differs gets a key of its own, so a file round-trips
  // exactly and a file without per-servo keys never gains one.
  int16_t sharedCentre = 16383;
  int16_t sharedPositiveEnd = 32737;
  int16_t sharedNegativeEnd = 25;
  // The per-servo keys the file holds that were not used (not one number,
  // or values the calibration rule refuses): one bit per key
  // (UnusedServoKeyBit). Such a servo keeps the shared values, and its keys
  // stay in the file as they were written until the servo is calibrated
  // anew.
  uint32_t unusedServoKeys = 0;

  bool UseUpperServoLimit = true;
  bool UseInverseCubePosition = false;
};

// The built-in design, also loaded by the Reset Position tool.
extern const double kBuiltInOrientation[6];
extern const Point3 kBuiltInBaseTable[6];
extern const Point3 kBuiltInPlatformTable[6];

// The hardware button's caution rule: true when the limiters are risky.
bool LimitersAreRisky(const PlatformSettings& s);

} // namespace tavo
