#include "plugin/shared_memory_win32.h"

#include <cstring>
#include <string>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "plugin/feedback_block.h"

namespace tavo {
namespace {

constexpr DWORD kBlockBytes = sizeof(FeedbackBlock);

// The string form of the calling process's user SID, empty on failure.
std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return "";
  std::string result;
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed > 0) {
    std::string buffer(needed, '\0');
    if (GetTokenInformation(token, TokenUser, &buffer[0], needed, &needed)) {
      char* text = nullptr;
      if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &text)) {
        result = text;
        LocalFree(text);
      }
    }
  }
  CloseHandle(token);
  return result;
}

// Read for authenticated local users, everything for the creator and the
// administrators. The block keeps the system's default rule when this fails.
void RestrictToReaders(HANDLE mapping) {
  const std::string user = CurrentUserSid();
  std::string sddl = "D:P(A;;GA;;;BA)(A;;GR;;;AU)";
  if (!user.empty())
    sddl += "(A;;GA;;;" + user + ")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present)
    SetSecurityInfo(mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                    nullptr);
  LocalFree(descriptor);
}

} // namespace

void SharedMemory::Fail(const char* call) {
  lastError_ = GetLastError();
  failedCall_ = call;
}

bool SharedMemory::Create(const char* blockName) {
  size_ = 0;
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockBytes, blockName);
  if (!mapping) {
    Fail("CreateFileMappingA");
    return false;
  }
  mapping_ = mapping;
  RestrictToReaders(mapping);
  size_ = kBlockBytes;
  std::strncpy(name_, blockName, sizeof name_ - 1);
  name_[sizeof name_ - 1] = '\0';
  view_ = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kBlockBytes);
  if (!view_) {
    Fail("MapViewOfFile");
    CloseHandle(mapping);
    mapping_ = nullptr;
    return false;
  }
  return true;
}

void SharedMemory::Release() {
  if (view_) {
    UnmapViewOfFile(view_);
    view_ = nullptr;
  }
  if (mapping_) {
    CloseHandle(static_cast<HANDLE>(mapping_));
    mapping_ = nullptr;
  }
}

SharedMemory& FeedbackMemory() {
  static SharedMemory memory;
  return memory;
}

} // namespace tavo
