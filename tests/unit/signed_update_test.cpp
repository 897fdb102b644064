// signed_update_test.cpp: the updater's checks against update.sig around a
// copy, on real files: an item whose files are not the signed ones, and
// after the copy a delivered file that is not the signed bytes, removed and
// named, while the product's own other files stay.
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

bool Exists(const std::string& path) { return plat::FileAttributes(path.c_str()) != plat::kInvalidAttributes; }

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

TEST(SignedUpdate, ADeliveredFileThatIsNotTheSignedBytesIsRemovedAndNamed) {
  kvtest::ScratchFolder scratch;
  plat::MakeDirectory("data");
  Write("data\\a.txt", "alpha");
  Write("data\\b.txt", "beta");
  Write("app.exe", "MZ");
  const update_manifest::Manifest m = ManifestOf({"data", "app.exe"});
  // What the copy left: b.txt and app.exe swapped after the check, c.txt
  // added to the item meanwhile, old.dat the product's own.
  Write("data\\c.txt", "new");
  const std::string dest = scratch.Path() + "\\dest";
  plat::MakeDirectory(dest.c_str());
  plat::MakeDirectory((dest + "\\data").c_str());
  Write(dest + "\\data\\a.txt", "alpha");
  Write(dest + "\\data\\b.txt", "betX");
  Write(dest + "\\data\\c.txt", "new");
  Write(dest + "\\data\\old.dat", "the product's");
  Write(dest + "\\app.exe", "MZ");

  std::vector<KvString> removed;
  EXPECT_FALSE(DeliveredAsSigned(m, KvString("data"), dest + "\\data", removed));
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_STREQ(removed[0].Text(), (dest + "\\data\\b.txt").c_str());
  EXPECT_STREQ(removed[1].Text(), (dest + "\\data\\c.txt").c_str());
  EXPECT_FALSE(Exists(dest + "\\data\\b.txt"));
  EXPECT_FALSE(Exists(dest + "\\data\\c.txt"));
  EXPECT_TRUE(Exists(dest + "\\data\\a.txt"));
  EXPECT_TRUE(Exists(dest + "\\data\\old.dat")) << "a file of the product's own was removed";

  removed.clear();
  EXPECT_TRUE(DeliveredAsSigned(m, KvString("app.exe"), dest + "\\app.exe", removed));
  EXPECT_TRUE(removed.empty());
  Write(dest + "\\app.exe", "MZ!");
  EXPECT_FALSE(DeliveredAsSigned(m, KvString("app.exe"), dest + "\\app.exe", removed));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_FALSE(Exists(dest + "\\app.exe"));
}

}  // namespace
