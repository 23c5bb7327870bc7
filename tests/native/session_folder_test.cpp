// Which sessions folders take a record: the attributes the system reports
// for the folder decide, before any record file is created in it.
#include <gtest/gtest.h>

#include "plugin/session_record.h"

namespace tavo {
namespace {

// FILE_ATTRIBUTE_ values besides those the decision names.
constexpr uint32_t kDirectory = 0x10u;
constexpr uint32_t kReadOnly = 0x1u;
constexpr uint32_t kHidden = 0x2u;
constexpr uint32_t kArchive = 0x20u;
constexpr uint32_t kNormal = 0x80u;
constexpr uint32_t kNotIndexed = 0x2000u;

TEST(SessionFolder, AJunctionOrLinkOrAFolderNotExaminedIsRefused) {
  struct Case {
    const char* what;
    uint32_t attributes;
    const char* refusal;
  };
  const Case cases[] = {
      {"plain folder", kDirectory, ""},
      {"read-only, hidden, not indexed folder", kDirectory | kReadOnly | kHidden | kNotIndexed, ""},
      {"junction", kDirectory | kAttributeReparsePoint, "is a junction or a link"},
      {"symbolic link to a folder", kDirectory | kAttributeReparsePoint | kReadOnly,
       "is a junction or a link"},
      {"symbolic link to a file", kAttributeReparsePoint | kArchive, "is a junction or a link"},
      // A file is left to the record's creation, which fails and says so.
      {"file named sessions", kArchive, ""},
      {"normal file", kNormal, ""},
      {"attributes not available", kAttributesUnknown, "cannot be examined"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SessionFolderRefusal(c.attributes), c.refusal) << c.what;
}

} // namespace
} // namespace tavo
