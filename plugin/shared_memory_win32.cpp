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
// administrators, as a descriptor to free with LocalFree; null on failure.
PSECURITY_DESCRIPTOR ReadersRule(const std::string& user) {
  std::string sddl = "D:P(A;;GA;;;BA)(A;;GR;;;AU)";
  if (!user.empty())
    sddl += "(A;;GA;;;" + user + ")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return nullptr;
  return descriptor;
}

// Whether the block's rule lets anyone but the administrators, the system
// and this user write it, or map it for writing. A block without a rule
// lets everyone.
bool OthersMayWrite(HANDLE mapping, const std::string& user) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return true;
  PSID self = nullptr;
  if (!user.empty())
    ConvertStringSidToSidA(user.c_str(), &self);
  constexpr DWORD kWriting =
      SECTION_MAP_WRITE | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
  bool open = dacl == nullptr;
  for (DWORD i = 0; !open && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace))
      continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = &allowed->SidStart;
    const bool trusted = IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                         IsWellKnownSid(sid, WinLocalSystemSid) || (self && EqualSid(sid, self));
    open = (allowed->Mask & kWriting) != 0 && !trusted;
  }
  if (self)
    LocalFree(self);
  LocalFree(descriptor);
  return open;
}

} // namespace

void SharedMemory::Fail(const char* call) {
  lastError_ = GetLastError();
  failedCall_ = call;
}

bool SharedMemory::Create(const char* blockName) {
  size_ = 0;
  // The rule is part of the creation: there is no moment in which another
  // process could open the new block with the system's default access.
  const std::string user = CurrentUserSid();
  PSECURITY_DESCRIPTOR rule = ReadersRule(user);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, rule, FALSE};
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, rule ? &attributes : nullptr,
                                      PAGE_READWRITE, 0, kBlockBytes, blockName);
  const DWORD created = GetLastError();
  if (rule)
    LocalFree(rule);
  if (!mapping) {
    Fail("CreateFileMappingA");
    return false;
  }
  // Another plug-in process made the block with the same rule; a block that
  // some other program made first with a looser rule is left alone, since
  // its writers would go on changing the published values.
  if (created == ERROR_ALREADY_EXISTS && OthersMayWrite(mapping, user)) {
    lastError_ = ERROR_ALREADY_EXISTS;
    failedCall_ = "CreateFileMappingA";
    CloseHandle(mapping);
    return false;
  }
  mapping_ = mapping;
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
