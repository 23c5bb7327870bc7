/*
 * Turns a motion session into text lines and back. A record opens with a header line holding a
 * fingerprint of the settings and the intensities, then an optional line of setting values and the
 * column names; after that comes one CSV line per tick. Writers and readers come in pairs that
 * share signatures, separators and field positions, so a change to one side needs the same change
 * on the other. The fingerprint hashes the same "Section.Key=value" lines that DifferingSettings
 * compares one by one to tell which settings changed. SessionBuffer collects finished lines up to
 * a byte bound until Take hands them over.
 */
#include "plugin/session_record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/settings_file.h"

namespace tavo {

const char* const kRecordColumns =
    "time_s,yaw_axis,pitch_axis,roll_axis,sway_axis,surge_axis,heave_axis,"
    "yaw_deg,pitch_deg,roll_deg,sway_cm,surge_cm,heave_cm,verdict,"
    "Servo1,Servo2,Servo3,Servo4,Servo5,Servo6,frame_interval_ms";

namespace {

// Time, six axes, six pose values, the verdict, six commands and the interval: 1 + 6 + 6 + 1 + 6 +
// 1. ParseTick finds them at 0, 1 to 6, 7 to 12, 13, 14 to 19 and 20, in the order of
// kRecordColumns.
constexpr int kTickFields = 21;

// Sections whose keys do not change a verdict: the intensities (the record
// carries them itself) and the switches of [Settings].
bool LeftOutOfFingerprint(const SettingsKey& k) {
  return std::strcmp(k.section, "TAVO_input_limits") == 0 ||
         std::strcmp(k.section, "Settings") == 0;
}

// The calibration turns angles into commands after the solve has judged
// the pose: a recalibrated platform still reads its earlier records.
bool CalibrationKey(const SettingsKey& k) {
  return std::strcmp(k.section, "Servo_Calibration") == 0;
}

// This text goes into the fingerprint and is compared as text by DifferingSettings. A changed
// number format, even one more decimal, makes earlier records look as if their settings differed.
std::string ValueText(const SettingsKey& k, PlatformSettings& s) {
  char text[64];
  void* field = k.field(s);
  switch (k.kind) {
  case ValueKind::Double:
    std::snprintf(text, sizeof text, "%.6f", *static_cast<double*>(field));
    return text;
  case ValueKind::Float:
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(*static_cast<float*>(field)));
    return text;
  case ValueKind::Int16:
    return std::to_string(*static_cast<int16_t*>(field));
  case ValueKind::Int32:
  case ValueKind::Bool32:
    return std::to_string(*static_cast<int32_t*>(field));
  case ValueKind::Bool8:
    return *static_cast<bool*>(field) ? "1" : "0";
  case ValueKind::Calibration: {
    const int32_t* slots = static_cast<int32_t*>(field);
    std::string all;
    for (int i = 0; i < kSlotCount; ++i)
      all += std::to_string(slots[i]) + " ";
    return all;
  }
  }
  return "";
}

// The fields of a CSV line; a field in double quotes may hold commas, and
// two double quotes stand for one.
bool SplitFields(const std::string& line, std::vector<std::string>& fields) {
  // The loop pushes a field before it looks for the end, so an empty line gives one empty field
  // and "a," gives two, the last one empty. FormatTick relies on this when it leaves the interval
  // blank.
  fields.clear();
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    std::string field;
    if (i < n && line[i] == '"') {
      ++i;
      while (true) {
        if (i >= n)
          return false; // an open quote
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      // After the closing quote only a comma or the end of the line may follow; "ab"c is refused
      // rather than joined.
      if (i < n && line[i] != ',')
        return false;
    } else {
      while (i < n && line[i] != ',')
        field += line[i++];
    }
    fields.push_back(field);
    if (i >= n)
      return true;
    ++i; // the comma
  }
}

bool ParseDouble(const std::string& text, double& v) {
  if (text.empty())
    return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so text left over, such as the x in "1.5x",
  // fails here. The finite test turns away "inf", "nan" and numbers too large for a double, all of
  // which strtod accepts.
  return *end == '\0' && std::isfinite(v);
}

bool ParseInt32(const std::string& text, int32_t& v) {
  if (text.empty())
    return false;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  // strtoll returns its own 64-bit limit on overflow, which lies outside the 32-bit range too, so
  // overlong numbers fail here without a look at errno.
  if (*end != '\0' || n < INT32_MIN || n > INT32_MAX)
    return false;
  v = static_cast<int32_t>(n);
  return true;
}

// A host axis value: a fraction of full deflection, or the raw integer of
// a record written before the fractions. Ten decimals of a fraction give
// the integer back exactly.
bool ParseAxis(const std::string& text, int32_t& v) {
  // FormatTick prints each fraction with a decimal point, and that alone tells the two forms
  // apart: "1.0000000000" is full deflection, a bare "1" is the raw integer one.
  if (text.find_first_of(".eE") == std::string::npos)
    return ParseInt32(text, v);
  double fraction = 0.0;
  if (!ParseDouble(text, fraction))
    return false;
  // The decimals may put the product a hair below the integer, and a plain cast would then drop to
  // the next one toward zero. The range is tested before the cast because converting a double that
  // does not fit is undefined.
  const double value = std::round(fraction * kRecordFullDeflection);
  if (value < INT32_MIN || value > INT32_MAX)
    return false;
  v = static_cast<int32_t>(value);
  return true;
}

// The inverse of the quoted branch in SplitFields: a"b becomes "a""b", so commas and quotes in a
// verdict's reason survive the trip.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text)
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The text after "name " in a header part, or empty.
bool PartValue(const std::string& part, const char* name, std::string& value) {
  const size_t length = std::strlen(name);
  // Demanding the space right after the name keeps a longer word that merely begins with it from
  // matching.
  if (part.compare(0, length, name) != 0 || part.size() <= length || part[length] != ' ')
    return false;
  value = part.substr(length + 1);
  return true;
}

// Six intensities separated by spaces, nothing after them.
bool ParseLimits(const std::string& text, int16_t (&limits)[6]) {
  int v[6];
  char extra = 0;
  // The seventh conversion is there to fail: exactly 6 means six numbers and at most blanks after
  // them, while "1 2 3 4 5 6 x" gives 7 and "1 2 3" gives 3. A line's own newline counts as a
  // blank.
  if (std::sscanf(text.c_str(), "%d %d %d %d %d %d %c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &extra) != 6)
    return false;
  for (int i = 0; i < 6; ++i)
    limits[i] = static_cast<int16_t>(v[i]);
  return true;
}

std::string LimitsText(const int16_t (&limits)[6]) {
  char text[64];
  std::snprintf(text, sizeof text, "%d %d %d %d %d %d", limits[0], limits[1], limits[2], limits[3],
                limits[4], limits[5]);
  return text;
}

// The parts of a "# ..." line after its signature, each one after "; ".
// False when the line has another signature or text between the parts.
bool SplitRecordLine(const std::string& line, const char* signature,
                     std::vector<std::string>& parts) {
  const size_t length = std::strlen(signature);
  if (line.compare(0, length, signature) != 0)
    return false;
  parts.clear();
  size_t at = length;
  while (at < line.size()) {
    // Each later part starts where find saw a "; ", so this can fail only right behind the
    // signature, where it turns away a longer signature that begins with this one. A value that
    // itself holds "; " would come back as two parts.
    if (line.compare(at, 2, "; ") != 0)
      return false;
    at += 2;
    const size_t next = line.find("; ", at);
    parts.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next == std::string::npos ? line.size() : next;
  }
  return true;
}

// The start of an intensity line.
constexpr const char* kIntensityLineStart = "# intensities ";

} // namespace

std::string AcceptedWithoutFrame(const std::string& why) {
  return kVerdictNoFramePrefix + why;
}

bool IsAcceptedVerdict(const std::string& verdict) {
  // A limited verdict counts only if its fraction parses, while any reason may follow the no-frame
  // prefix.
  return verdict == kVerdictAccepted || IsLimitedVerdict(verdict) ||
         verdict.compare(0, std::strlen(kVerdictNoFramePrefix), kVerdictNoFramePrefix) == 0;
}

namespace {

// "Section.Key=value" of each key the fingerprint is made of.
std::vector<std::string> FingerprintLines(const PlatformSettings& settings, bool withCalibration) {
  // The key table's field accessor takes settings it may write to, so it works on a copy and the
  // caller's stay const.
  PlatformSettings s = settings;
  size_t count = 0;
  const SettingsKey* keys = SettingsKeys(&count);
  std::vector<std::string> lines;
  // Lines keep the order of the key table, and the hash depends on that order: moving or renaming
  // a key there changes the fingerprint.
  for (size_t i = 0; i < count; ++i)
    if (!LeftOutOfFingerprint(keys[i]) && (withCalibration || !CalibrationKey(keys[i])))
      lines.push_back(std::string(keys[i].section) + "." + keys[i].key + "=" +
                      ValueText(keys[i], s));
  return lines;
}

// 64-bit FNV-1a over the lines, each with a newline.
std::string Fingerprint(const std::vector<std::string>& lines) {
  uint64_t hash = 1469598103934665603ull;
  for (const std::string& line : lines) {
    // Bytes are taken as unsigned because a negative char would be sign-extended and flip the
    // upper bits of the hash. The newline keeps the lines "ab", "c" apart from "a", "bc".
    for (unsigned char c : line + "\n") {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  }
  // Sixteen hex digits, zero-padded, and the terminator; ParseRecordHeader accepts a fingerprint
  // of just that length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

} // namespace

std::string SettingsFingerprint(const PlatformSettings& settings) {
  return Fingerprint(FingerprintLines(settings, false));
}

std::string SettingsFingerprintWithCalibration(const PlatformSettings& settings) {
  return Fingerprint(FingerprintLines(settings, true));
}

std::vector<std::string> FingerprintValues(const PlatformSettings& s) {
  return FingerprintLines(s, false);
}

// Reports in the record's order, then adds the keys that only the present settings have. With
// "A.x=1" recorded and "A.x=2" now, the result is "A.x: 1 in the record, 2 now".
std::vector<std::string> DifferingSettings(const std::vector<std::string>& recorded,
                                           const std::vector<std::string>& now) {
  auto split = [](const std::string& part, std::string& key, std::string& value) {
    const size_t equals = part.find('=');
    key = part.substr(0, equals);
    value = equals == std::string::npos ? "" : part.substr(equals + 1);
  };
  std::vector<std::string> out;
  std::vector<bool> matched(now.size(), false);
  for (const std::string& r : recorded) {
    std::string key, was;
    split(r, key, was);
    bool found = false;
    for (size_t i = 0; i < now.size() && !found; ++i) {
      std::string nowKey, is;
      split(now[i], nowKey, is);
      if (nowKey != key)
        continue;
      found = true;
      matched[i] = true;
      if (is != was)
        out.push_back(key + ": " + was + " in the record, " + is + " now");
    }
    if (!found)
      out.push_back(key + ": " + was + " in the record, not in these settings");
  }
  for (size_t i = 0; i < now.size(); ++i) {
    if (matched[i])
      continue;
    std::string key, is;
    split(now[i], key, is);
    out.push_back(key + ": not in the record, " + is + " now");
  }
  return out;
}

bool ParseRecordSettings(const std::string& line, std::vector<std::string>& values) {
  return SplitRecordLine(line, kRecordSettingsSignature, values);
}

std::string LimitedVerdict(double fraction) {
  char text[48];
  std::snprintf(text, sizeof text, "%s %.3f", kVerdictLimited, fraction);
  return text;
}

bool IsLimitedVerdict(const std::string& verdict, double* fraction) {
  const size_t length = std::strlen(kVerdictLimited);
  double value = 0.0;
  // The size test comes before verdict[length] is read and also demands at least one character
  // after the space. The caller's fraction is written only on success and may be null.
  if (verdict.compare(0, length, kVerdictLimited) != 0 || verdict.size() <= length + 1 ||
      verdict[length] != ' ' || !ParseDouble(verdict.substr(length + 1), value))
    return false;
  if (fraction)
    *fraction = value;
  return true;
}

std::string FormatRecordHeader(const RecordHeader& h) {
  std::string settings;
  // Without values the settings line is left out altogether, and the column names follow the
  // header line directly.
  if (!h.settingsValues.empty()) {
    settings = kRecordSettingsSignature;
    for (const std::string& value : h.settingsValues)
      settings += "; " + value;
    settings += "\n";
  }
  return std::string(kRecordSignature) + "; started " + h.started + "; settings " + h.fingerprint +
         "; intensities " + LimitsText(h.inputLimits) + "; plug-in " + h.version + "\n" + settings +
         kRecordColumns + "\n";
}

std::string FormatIntensityLine(const int16_t (&inputLimits)[6]) {
  return kIntensityLineStart + LimitsText(inputLimits) + "\n";
}

bool ParseIntensityLine(const std::string& line, int16_t (&inputLimits)[6]) {
  const size_t start = std::strlen(kIntensityLineStart);
  return line.compare(0, start, kIntensityLineStart) == 0 &&
         ParseLimits(line.substr(start), inputLimits);
}

bool ParseRecordHeader(const std::string& line, RecordHeader& h) {
  std::vector<std::string> parts;
  if (!SplitRecordLine(line, kRecordSignature, parts))
    return false;
  bool haveFingerprint = false, haveLimits = false;
  for (const std::string& part : parts) {
    std::string value;
    if (PartValue(part, "started", value)) {
      h.started = value;
    } else if (PartValue(part, "settings", value)) {
      h.fingerprint = value;
      haveFingerprint = value.size() == 16;
    } else if (PartValue(part, "plug-in", value)) {
      h.version = value;
    } else if (PartValue(part, "intensities", value)) {
      haveLimits = ParseLimits(value, h.inputLimits);
    }
  }
  // The start time and version may be missing and unknown parts are skipped, but a replay needs
  // the fingerprint and the intensities. On false, h may already hold some of the parts.
  return haveFingerprint && haveLimits;
}

std::string FormatTick(const SessionTick& t) {
  char text[512];
  // To the microsecond of the ticks' clock (a replay times the motion
  // limits by it); zeros past the millisecond are left off.
  int n = std::snprintf(text, sizeof text, "%.6f", t.seconds);
  // At most three zeros go, so 1.250000 becomes 1.250 and 0.025500 becomes 0.0255.
  for (int k = 0; k < 3 && n > 0 && text[n - 1] == '0'; ++k)
    text[--n] = '\0';
  for (int i = 0; i < 6; ++i)
    n += std::snprintf(text + n, sizeof text - n, ",%.10f", t.axes[i] / kRecordFullDeflection);
  for (int i = 0; i < 6; ++i)
    n += std::snprintf(text + n, sizeof text - n, ",%.4f", t.pose[i]);
  std::string line(text, static_cast<size_t>(n));
  line += "," + Quoted(t.verdict);
  // The buffer is used again for the tail; the verdict, whose length has no bound here, went
  // through the string instead.
  n = 0;
  for (int i = 0; i < 6; ++i)
    n += t.frameSent ? std::snprintf(text + n, sizeof text - n, ",%d", t.commands[i])
                     : std::snprintf(text + n, sizeof text - n, ",");
  if (t.frameSent && t.intervalMs >= 0)
    n += std::snprintf(text + n, sizeof text - n, ",%.1f\n", t.intervalMs);
  else
    n += std::snprintf(text + n, sizeof text - n, ",\n");
  return line + std::string(text, static_cast<size_t>(n));
}

// Expects the line without its newline, which would otherwise stick to the last field and fail the
// number test. On false, t may be partly overwritten.
bool ParseTick(const std::string& line, SessionTick& t) {
  std::vector<std::string> f;
  if (!SplitFields(line, f) || f.size() != kTickFields)
    return false;
  if (!ParseDouble(f[0], t.seconds))
    return false;
  for (int i = 0; i < 6; ++i)
    if (!ParseAxis(f[1 + i], t.axes[i]) || !ParseDouble(f[7 + i], t.pose[i]))
      return false;
  t.verdict = f[13];
  if (t.verdict.empty())
    return false;
  // The first command decides whether a frame was sent, and the other five must agree: a line with
  // only some commands filled in is refused.
  t.frameSent = !f[14].empty();
  for (int i = 0; i < 6; ++i) {
    if (!t.frameSent) {
      if (!f[14 + i].empty())
        return false;
      t.commands[i] = 0;
    } else if (!ParseInt32(f[14 + i], t.commands[i])) {
      return false;
    }
  }
  t.intervalMs = -1.0;
  if (!f[20].empty() && !ParseDouble(f[20], t.intervalMs))
    return false;
  return true;
}

bool SessionBuffer::Append(const std::string& line) {
  if (closed_)
    return false;
  // Room for the closing line is held back from each append, so that line still fits within the
  // bound. If it took 41 bytes with its newline and the bound were 1000, lines could fill 959. The
  // line that does not fit is dropped and the buffer closes.
  const size_t closing = std::strlen(kRecordBoundLine) + 1;
  if (bytes_ + line.size() + closing > bound_) {
    Close(kRecordBoundLine);
    return false;
  }
  pending_ += line;
  bytes_ += line.size();
  return true;
}

void SessionBuffer::Close(const char* closingLine) {
  if (closed_)
    return;
  pending_ += closingLine;
  pending_ += '\n';
  bytes_ += std::strlen(closingLine) + 1;
  closed_ = true;
}

void SessionBuffer::Take(std::string& out) {
  out.clear();
  // Only the pending text leaves; bytes_ stays, so the bound covers the whole record and not just
  // what waits. It works on a closed buffer too, which is how the closing line gets out.
  out.swap(pending_);
}

// An empty result means no objection to the folder.
std::string SessionFolderRefusal(uint32_t attributes) {
  if (attributes == kAttributesUnknown)
    return "cannot be examined";
  if (attributes & kAttributeReparsePoint)
    return "is a junction or a link";
  return "";
}

} // namespace tavo
