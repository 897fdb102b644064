// platform_test.cpp: the double-byte rules and file calls the core relies on,
// checked natively against the stand-in and under Wine against Win32.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <string>

#include "platform/host_files.h"
#include "platform/platform.h"
#include "tests/unit/test_support.h"

namespace {

TEST(Platform, CodePageIs932) {
  // Under Wine this needs LANG=ja_JP.UTF-8; without it every double-byte
  // case below would quietly test code page 1252 instead.
  ASSERT_EQ(plat::ActiveCodePage(), 932u);
  EXPECT_TRUE(plat::IsLeadByte(0x83));
  EXPECT_TRUE(plat::IsLeadByte(0x95));
  EXPECT_TRUE(plat::IsLeadByte(0xE0));
  EXPECT_FALSE(plat::IsLeadByte('\\'));
  EXPECT_FALSE(plat::IsLeadByte(0xB7)) << "half-width katakana are single bytes";
  EXPECT_FALSE(plat::IsLeadByte(0xA0));
  EXPECT_TRUE(plat::IsTrailByte(0x83, 0x5C));
  EXPECT_FALSE(plat::IsTrailByte(0x83, 0x00));
  EXPECT_FALSE(plat::IsTrailByte(0x83, 0x20));
}

TEST(Platform, CharNextAndPrev) {
  const char text[] = "a\x83\x5c" "b\x83";
  EXPECT_EQ(plat::NextChar(text), text + 1);
  EXPECT_EQ(plat::NextChar(text + 1), text + 3);
  EXPECT_EQ(plat::NextChar(text + 4), text + 5) << "a lead byte before the NUL";
  EXPECT_EQ(plat::NextChar(text + 5), text + 5) << "the NUL does not move";
  EXPECT_EQ(plat::PrevChar(text, text + 4), text + 3);
  EXPECT_EQ(plat::PrevChar(text, text + 3), text + 1);
  EXPECT_EQ(plat::PrevChar(text, text), text);
  const char hyo[] = "x\x95\x5c";
  EXPECT_EQ(plat::PrevChar(hyo, hyo + 3), hyo + 1) << "the last character of ...表 is 表";
}

TEST(Platform, CompareNoCase) {
  EXPECT_EQ(plat::CompareNoCase("A.pak", "a.PAK"), 0);
  EXPECT_LT(plat::CompareNoCase("A.pak", "b.pak"), 0);
  EXPECT_LT(plat::CompareNoCase("b.pak", "C.PAK"), 0);
  EXPECT_GT(plat::CompareNoCase("data2", "data10"), 0);
}

TEST(Platform, FilesFoldersAndFind) {
  kvtest::ScratchFolder scratch;
  kvtest::WriteFile("one.pak", "1");
  kvtest::WriteFile("Two.PAK", "2");
  kvtest::WriteFile("three.txt", "3");
  ASSERT_TRUE(plat::MakeDirectory("old.pak"));
  EXPECT_FALSE(plat::MakeDirectory("old.pak"));
  EXPECT_EQ(plat::LastError(), plat::kErrorAlreadyExists);

  EXPECT_EQ(plat::FileAttributes("old.pak") & plat::kAttrDirectory, plat::kAttrDirectory);
  EXPECT_EQ(plat::FileAttributes("one.pak") & plat::kAttrDirectory, 0u);
  EXPECT_EQ(plat::FileAttributes((scratch.Path() + "\\three.txt").c_str()) & plat::kAttrDirectory, 0u);
  EXPECT_EQ(plat::FileAttributes("missing.txt"), plat::kInvalidAttributes);
  EXPECT_EQ(plat::LastError(), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::FileAttributes("*.pak"), plat::kInvalidAttributes);

  plat::FileFind find;
  plat::FindData data;
  std::vector<std::string> names;
  for (bool ok = find.First((scratch.Path() + "\\*.pak").c_str(), data); ok; ok = find.Next(data)) {
    names.push_back(data.name + ((data.attributes & plat::kAttrDirectory) ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Two.PAK", "old.pak/", "one.pak"}));
  EXPECT_FALSE(find.First("*.none", data));
  EXPECT_EQ(plat::LastError(), plat::kErrorFileNotFound);

  char cwd[1024];
  const uint32_t n = plat::CurrentDirectory(sizeof cwd, cwd);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(cwd, n), scratch.Path());
  EXPECT_EQ(plat::CurrentDirectory(2, cwd), n + 1) << "too small: the room needed";
  EXPECT_EQ(cwd[1], ':') << "a drive path";
}

TEST(Platform, JapaneseNamesRoundTrip) {
  kvtest::ScratchFolder scratch;
  const std::string name = "表ソ予定.txt";  // two names with trail byte 5C
  kvtest::WriteFile(name, "data");
  std::string back;
  ASSERT_TRUE(kvtest::ReadFile(scratch.Path() + "\\" + name, back));
  EXPECT_EQ(back, "data");
  plat::FileFind find;
  plat::FindData data;
  ASSERT_TRUE(find.First("*.txt", data));
  EXPECT_EQ(data.name, name) << kvtest::Hex(data.name);
}

TEST(Platform, VolumesAndVirtualMemory) {
  EXPECT_TRUE(plat::VolumeAnswers("C:\\"));
  EXPECT_FALSE(plat::VolumeAnswers("C:a"));
  void* block = plat::VirtualAllocate(10000);
  ASSERT_NE(block, nullptr);
  static_cast<char*>(block)[9999] = 1;
  EXPECT_EQ(static_cast<char*>(block)[0], 0) << "committed memory starts zeroed";
  plat::VirtualRelease(block);
  EXPECT_EQ(plat::VirtualAllocate(0), nullptr);
}

}  // namespace

namespace {

// The full form folds "." and ".." by characters: the trail byte 5C of 表
// is no separator.
TEST(Platform, FullPathNameFoldsByCharacters) {
  struct Row { const char* path; const char* full; };
  const Row rows[] = {
      {"C:\\a\\..\\b", "C:\\b"},
      {"C:\\a\\.\\b\\", "C:\\a\\b\\"},
      {"C:\\\x95\x5c\\x\\..", "C:\\\x95\x5c"},
      {"C:\\\x95\x5c", "C:\\\x95\x5c"},
      {"C:\\\x95\x5c\\", "C:\\\x95\x5c\\"},
      {"C:\\..\\..", "C:\\"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(plat::FullPathName(r.path), r.full) << kvtest::Hex(r.path);
  }
}

}  // namespace

namespace {

// What the tools that write the user's files ask of the layer
// (host_files.h), and the folder listings extract keeps.

TEST(Platform, HostPathIsTheNameOnTheDisk) {
  kvtest::ScratchFolder scratch;
  kvtest::WriteFile("Case.txt", "1");
  std::string host;
  ASSERT_TRUE(plat::HostPath((scratch.Path() + "\\CASE.TXT").c_str(), host));
#ifdef _WIN32
  EXPECT_EQ(host, scratch.Path() + "\\CASE.TXT") << "the path itself";
#else
  EXPECT_EQ(host.substr(host.rfind('/')), "/Case.txt") << "the POSIX path, in the case found";
#endif
}

TEST(Platform, CreateNewFileNeverOverwrites) {
  kvtest::ScratchFolder scratch;
  std::string host;
  ASSERT_TRUE(plat::HostPath((scratch.Path() + "\\new.key").c_str(), host));
  plat::OwnedStream made(plat::CreateNewFile(host.c_str(), true));
  ASSERT_TRUE(made);
  made.reset();
  errno = 0;
  EXPECT_EQ(plat::CreateNewFile(host.c_str(), false), nullptr) << "a file is there";
  EXPECT_EQ(errno, EEXIST);
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a secret only its owner may read, from the start";
#endif
}

// A file written without a name shows under its target's name only once
// named, whole, and replaces a file of that name in one step.
TEST(Platform, UnnamedFileAppearsWhenNamed) {
  kvtest::ScratchFolder scratch;
  struct Row {
    const char* before;  // the file there first, or null
    const char* target;
    const char* why;
  };
  const Row rows[] = {
      {nullptr, "Target.bin", "a new name"},
      {"old", "TARGET.BIN", "over a file of that name in another case"},
  };
  for (const Row& r : rows) {
    if (r.before != nullptr) kvtest::WriteFile("Target.bin", r.before);
    plat::UnnamedFile file((scratch.Path() + "\\" + r.target).c_str());
#ifdef _WIN32
    EXPECT_FALSE(file.IsOpen()) << "Windows has no unnamed file: the caller writes under a temporary name";
    continue;
#endif
    if (!file.IsOpen()) GTEST_SKIP() << "no unnamed files on this file system";
    ASSERT_TRUE(file.Write("new", 3)) << r.why;
    std::string back;
    EXPECT_EQ(kvtest::ReadFile("Target.bin", back) ? back : "(none)", r.before != nullptr ? r.before : "(none)")
        << r.why << ": nothing of it shows before it is named";
    ASSERT_TRUE(file.Name()) << r.why;
    ASSERT_TRUE(kvtest::ReadFile("Target.bin", back)) << r.why;
    EXPECT_EQ(back, "new") << r.why;
  }
}

// While a cache lives, names are found in any case, those made and removed
// through the layer included; when it goes the next one starts afresh.
TEST(Platform, FolderListingCacheKeepsInStepWithTheLayer) {
  kvtest::ScratchFolder scratch;
  kvtest::WriteFile("Before.txt", "1");
  for (int run = 0; run < 2; ++run) {
    plat::FolderListingCache listings;
    plat::FolderListingCache second;  // the first stays the one in use
    EXPECT_NE(plat::FileAttributes("before.TXT"), plat::kInvalidAttributes) << "read from the folder";
    kvtest::WriteFile("Made.txt", "2");
    EXPECT_NE(plat::FileAttributes("MADE.txt"), plat::kInvalidAttributes) << "made through the layer";
    ASSERT_TRUE(plat::RemoveFile("made.TXT"));
    EXPECT_EQ(plat::FileAttributes("Made.txt"), plat::kInvalidAttributes) << "removed through the layer";
  }
}

}  // namespace
