// CIni: typed access to one private-profile file for one read or write pass.
// Where the text lives is up to a ProfileBackend: the operating system's
// private-profile functions in the plug-in, a portable reader/writer in the
// native tools. Both judge the same text the same way.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

// maxBytes of a Read that wants the whole value.
constexpr size_t kWholeValue = static_cast<size_t>(-1);

class ProfileBackend {
public:
  virtual ~ProfileBackend() = default;
  // The value of key in section, or fallback when there is none; at most
  // its first maxBytes bytes, so that a huge value costs no more than
  // those to read.
  virtual std::string Read(const std::string& path, const char* section, const char* key,
                           const char* fallback, size_t maxBytes) = 0;
  // Stores key=value in section; false when the file could not be written.
  virtual bool Write(const std::string& path, const char* section, const char* key,
                     const std::string& value) = 0;
  // Removes key from section; a file without the key is left as it is.
  // False when the file could not be written.
  virtual bool Remove(const std::string& path, const char* section, const char* key) = 0;
  // True when the file opens for reading and is not empty.
  virtual bool HasContent(const std::string& path);
  // Makes the writes and removals so far reach the file; for a back-end
  // that keeps the text in memory, the one write of the whole file. False
  // when the file could not be written (it then stays as it was).
  virtual bool Commit(const std::string& path);
  // Ends a pass: a back-end that keeps the text forgets it, so the next
  // pass reads the file again.
  virtual void EndPass() {}
};

class CIni {
public:
  explicit CIni(ProfileBackend& backend) : backend_(backend) {}
  // One CIni is one pass over the file: it commits what was not committed
  // yet (a pass that ends without Commit still leaves a whole file), and
  // the back-end forgets the text.
  virtual ~CIni();
  CIni(const CIni&) = delete;
  CIni& operator=(const CIni&) = delete;

  // With a path, keeps a copy; with none, an existing path is emptied.
  void SetPathName(const char* path);
  const std::string& PathName() const { return path_; }

  std::string GetString(const char* section, const char* key, const char* fallback);
  // The same, at most the first maxBytes bytes: what a value is judged by
  // costs no more for a value of megabytes.
  std::string GetLeadingString(const char* section, const char* key, const char* fallback,
                               size_t maxBytes);
  // The typed reads give the fallback for a missing or empty key, and
  // GetDouble and GetInt also for a value without a number (GetDouble also
  // for one that is not finite, such as 1e999).
  int GetBool(const char* section, const char* key, int fallback);
  double GetDouble(const char* section, const char* key, double fallback);
  uint32_t GetInt(const char* section, const char* key, int fallback, int radix);

  int WriteBool(const char* section, const char* key, int value);
  // A precision of 0 or less writes text that reads back as exactly the
  // value ("%f" where that does). A value that is not finite is not
  // written (result 0): the key keeps what the file holds.
  int WriteDouble(const char* section, const char* key, double value, int precision);
  // A single-precision value, written as a double whose text reads back as
  // exactly the value once rounded to single precision.
  int WriteFloat(const char* section, const char* key, float value);
  int WriteInt(const char* section, const char* key, int value, int radix);
  // Removes the key when the file holds it (result 1 when it did and the
  // file was written); a file without the key is not touched.
  int RemoveKey(const char* section, const char* key);

  // True when the file opens for reading and is not empty.
  bool FileHasContent() { return backend_.HasContent(path_); }
  // Writes the changes so far to the file (whole, once); false when that
  // failed, which AllWritten then tells too.
  bool Commit();
  // False once a write, a removal or a commit of this object could not
  // change the file (a value that is not a number, never written, is no
  // failure).
  bool AllWritten() const { return failedWrites_ == 0; }

private:
  // The first bytes of a value, as the typed reads judge it; empty when the
  // key is missing or empty.
  std::string JudgedText(const char* section, const char* key);
  int WriteText(const char* section, const char* key, const std::string& text);

  ProfileBackend& backend_;
  std::string path_;
  int failedWrites_ = 0;
};

} // namespace tavo
