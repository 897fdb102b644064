// signed_update_test.cpp: the updater's check against update.sig before the
// dialog, on real files: an item whose files are not the signed ones. (What
// was staged is checked against it by the delivery, in the end-to-end
// tests.)
#include "app/signed_update.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "sign/update_files.h"
#include "tests/unit/test_support.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::FILE* f = plat::OpenStream(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}


update_manifest::Manifest ManifestOf(const std::vector<const char*>& items) {
  update_manifest::Manifest m;
  for (const char* item : items) {
    std::string problem;
    EXPECT_TRUE(update_files::ItemFiles(item, m.files, problem)) << problem;
  }
  EXPECT_TRUE(update_manifest::SortFiles(m.files, nullptr));
  return m;
}

TEST(SignedUpdate, ItemsAreCheckedBeforeTheirCopy) {
  kvtest::ScratchFolder scratch;
  plat::MakeDirectory("data");
  Write("data\\a.txt", "alpha");
  Write("app.exe", "MZ");
  const update_manifest::Manifest m = ManifestOf({"data", "app.exe"});
  EXPECT_TRUE(ItemIsSigned(m, KvString("data")));
  EXPECT_TRUE(ItemIsSigned(m, KvString("data\\")));
  EXPECT_TRUE(ItemIsSigned(m, KvString("app.exe")));
  Write("data\\new.dll", "x");
  EXPECT_FALSE(ItemIsSigned(m, KvString("data"))) << "a file added to a folder item";
  plat::RemoveFile("data\\new.dll");
  Write("app.exe", "MZ!");
  EXPECT_FALSE(ItemIsSigned(m, KvString("app.exe"))) << "a changed file";
  Write("other.txt", "unsigned");
  EXPECT_FALSE(ItemIsSigned(m, KvString("other.txt"))) << "an item the manifest lacks";
  EXPECT_TRUE(ItemIsSigned(m, KvString("gone.txt"))) << "an item that is not there and was never signed";
  plat::RemoveFile("data\\a.txt");
  plat::RemoveFolder("data");
  EXPECT_FALSE(ItemIsSigned(m, KvString("data"))) << "a signed item taken away";
}

// Against the manifest each file is read no further than its signed size
// and one byte more, and a file it does not list not at all.
TEST(SignedUpdate, FilesAreReadNoFurtherThanSigned) {
  kvtest::ScratchFolder scratch;
  plat::MakeDirectory("data");
  Write("data\\a.txt", "alpha");
  const update_manifest::Manifest m = ManifestOf({"data"});
  Write("data\\a.txt", "alpha" + std::string(1 << 20, 'x'));
  Write("data\\planted.bin", std::string(1 << 20, 'y'));
  std::vector<update_manifest::Entry> found;
  std::string problem;
  ASSERT_TRUE(update_files::ItemFiles("data", found, problem, nullptr, &m)) << problem;
  ASSERT_EQ(found.size(), 2u);
  for (const update_manifest::Entry& e : found) {
    EXPECT_EQ(e.size, e.path == "data\\a.txt" ? 6u : UINT64_MAX) << e.path;
  }
  EXPECT_FALSE(ItemIsSigned(m, KvString("data")));
  uint64_t size = 0;
  kvcrypto::Digest digest{};
  ASSERT_TRUE(update_files::HashFile("data\\a.txt", size, digest, nullptr, 5));
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(update_files::HashFile("data\\a.txt", size, digest, nullptr, 0));
  EXPECT_EQ(size, 1u);
  ASSERT_TRUE(update_files::HashFile("data\\a.txt", size, digest));
  EXPECT_EQ(size, 5u + (1 << 20));
}

}  // namespace
