// install_rules_test.cpp: the SubDir rule and the canonical destination.
#include <gtest/gtest.h>

#include "paths/install_rules.h"
#include "tests/unit/test_support.h"

namespace {

TEST(InstallRules, PlainSubFolder) {
  struct Row { const char* subDir; bool plain; const char* why; };
  const Row rows[] = {
      {"", true, "no SubDir: the install folder itself"},
      {"Data", true, "one folder"},
      {"Data\\Sub", true, "folders below it"},
      {"Data\\", true, "one trailing backslash"},
      {"\x95\x5c\x8e\xa6", true, "表示: a trail byte 5C is no separator"},
      {"\x83\x5c\x83\x74\x83\x67\\\x83\x7c", true, "ソフト\\ポ: a trail byte 7C is no bar"},
      {"v1.2", true, "a dot inside a name"},
      {"..\\x", false, "climbs out"},
      {"Data\\..\\..\\..\\..\\Windows\\System32", false, "climbs out from below"},
      {"Data\\..", false, "a .. at the end"},
      {".", false, "the folder itself by a dot"},
      {"Data\\.\\x", false, "a . part"},
      {"C:\\Windows", false, "a drive"},
      {"C:Windows", false, "a drive-relative path"},
      {"\\Windows", false, "a leading backslash"},
      {"\\\\server\\share", false, "a UNC path"},
      {"Data\\\\x", false, "a doubled backslash"},
      {"Data\\\\", false, "two trailing backslashes"},
      {"Data/../x", false, "a forward slash is a separator too"},
      {"Data:stream", false, "a colon"},
      {"Da*a", false, "a wildcard"},
      {"Dat?", false, "a wildcard"},
      {"a<b", false, "a character no name holds"},
      {"a|b", false, "a bar"},
      {"a\"b", false, "a quote"},
      {"a\tb", false, "a control character"},
      {"Data.", false, "a trailing dot, which the system drops"},
      {"Data ", false, "a trailing blank, which the system drops"},
      {"...", false, "dots only"},
      {"NUL", false, "a device"},
      {"Data\\com1.txt", false, "a device with an extension"},
      {"con", false, "a device in lower case"},
      {"CONSOLE", true, "only the whole name is a device"},
      {"\x95", false, "a lead byte without its trail byte"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsPlainSubFolder(r.subDir), r.plain) << kvtest::Hex(r.subDir) << ": " << r.why;
  }
  EXPECT_TRUE(IsPlainSubFolder(nullptr));
}

// The file list's items: the SubDir rule, where a folder is written with
// its trailing backslash and nothing at all is no item. What is refused
// here would make the elevated run read from outside the update folder.
TEST(InstallRules, PlainItem) {
  struct Row { const char* item; bool plain; const char* why; };
  const Row rows[] = {
      {"readme.txt", true, "a file of the update"},
      {"data\\sub\\b.bin", true, "a file below a folder of it"},
      {"Data\\", true, "a folder written with its backslash"},
      {" b.dat", true, "\"a.dat; b.dat\": the blank belongs to the name"},
      {"\x95\x5c\x8e\xa6.dat", true, "表示.dat: a trail byte 5C is no separator"},
      {"", false, "nothing"},
      {"C:\\AdminOnly\\secret.txt", false, "a drive"},
      {"c:secret.txt", false, "a drive-relative path"},
      {"\\\\server\\share\\x.txt", false, "a UNC path"},
      {"\\\\?\\C:\\x.txt", false, "a path past the system's parsing"},
      {"\\\\.\\PhysicalDrive0", false, "a device path"},
      {"\\secret.txt", false, "the update drive's root"},
      {"..\\outside.txt", false, "climbs out"},
      {"data\\..\\..\\outside.txt", false, "climbs out from below"},
      {".", false, "the update folder itself, update.ini and all"},
      {" ", false, "a blank alone, which the system drops to the update folder"},
      {"readme.txt ", false, "a trailing blank"},
      {"data/../../x", false, "a forward slash is a separator too"},
      {"Data\\\\", false, "two trailing backslashes"},
      {"readme.txt:secret", false, "a stream"},
      {"*.txt", false, "a wildcard"},
      {"NUL", false, "a device"},
      {"data\\com1.txt", false, "a device with an extension"},
      {"a\tb", false, "a control character"},
      {"data\\\x95", false, "a lead byte without its trail byte"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsPlainItem(r.item), r.plain) << kvtest::Hex(r.item) << ": " << r.why;
  }
  EXPECT_FALSE(IsPlainItem(nullptr));
}

TEST(InstallRules, FullPath) {
  struct Row { const char* path; bool full; };
  const Row rows[] = {
      {"C:\\App", true},       {"c:\\", true},          {"\\\\server\\share", true},
      {"\\\\server\\share\\x", true}, {"C:App", false}, {"C:", false},
      {"\\App", false},        {"App", false},          {"\\\\server", false},
      {"\\\\server\\", false}, {"\\\\\\x", false},       {"%ProgramFiles%\\App", false},
      {"", false},             {"1:\\x", false},
  };
  for (const Row& r : rows) EXPECT_EQ(IsFullPath(r.path), r.full) << r.path;
  EXPECT_FALSE(IsFullPath(nullptr));
}

TEST(InstallRules, JoinInstallFolder) {
  struct Row { const char* location; const char* subDir; const char* joined; const char* why; };
  const Row rows[] = {
      {"C:\\App", "", "C:\\App", "the install folder"},
      {"C:\\App", "Data", "C:\\App\\Data", "SubDir below it"},
      {"C:\\App\\", "Data", "C:\\App\\Data", "one separator"},
      {"C:\\App\\", "", "C:\\App", "no trailing backslash"},
      {"C:\\App", "Data\\", "C:\\App\\Data", "no trailing backslash"},
      {"C:\\", "", "C:\\", "a drive root keeps its backslash"},
      {"C:\\Vendor\\..\\App", "Data", "C:\\App\\Data", "the registry's own .. folded"},
      {"C:\\App", "..\\Windows", "", "SubDir climbs out"},
      {"C:\\App", "D:\\x", "", "SubDir with a drive"},
      {"App", "", "", "a location that is no full path"},
      {"%ProgramFiles%\\App", "", "", "a reference that was not expanded"},
      {"\\App", "Data", "", "a root-relative location"},
      {"C:\\\x95\x5c", "Data", "C:\\\x95\x5c\\Data", "表: its trail byte is no separator"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(JoinInstallFolder(r.location, r.subDir).Text(), r.joined)
        << kvtest::Hex(r.location) << " + " << kvtest::Hex(r.subDir) << ": " << r.why;
  }
}

}  // namespace
