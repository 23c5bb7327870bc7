// SharedMemory: one named 24-byte block backed by the paging file. Every
// local user may open it for reading; writing stays with its creator and
// the administrators.
#pragma once

#include <cstdint>

namespace tavo {

class SharedMemory {
public:
  SharedMemory() = default;
  ~SharedMemory() { Release(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the block, or opens it when another process already has; true
  // when it exists and is mapped.
  bool Create(const char* blockName);
  // Unmaps the view and closes the mapping, each if there is one.
  void Release();

  void* view() const { return view_; }
  uint32_t size() const { return size_; }
  const char* name() const { return name_; }
  // The system error of the call that failed last, and its name.
  unsigned long lastError() const { return lastError_; }
  const char* failedCall() const { return failedCall_; }

private:
  void Fail(const char* call);

  void* mapping_ = nullptr;
  char name_[260] = {};
  uint32_t size_ = 0;
  void* view_ = nullptr;
  unsigned long lastError_ = 0;
  const char* failedCall_ = "";
};

// The plug-in's block, created at library load.
SharedMemory& FeedbackMemory();

} // namespace tavo
