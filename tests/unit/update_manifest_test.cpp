// update_manifest_test.cpp: update.sig written and read back with keys made
// by the system's cryptography (OpenSSL here, CNG under Wine): the round
// trip, every kind of change the updater must see, another key, the file cut
// or garbled at each line, paths that leave the update folder and lines over
// their limits.
#include "sign/update_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sign/key_files.h"

namespace {

using update_manifest::Difference;
using update_manifest::Entry;
using update_manifest::Manifest;
using update_manifest::Status;

// Builds an entry as the updater would find it: the path, the byte count of the content and its
// SHA-256. Two entries therefore agree only when both the size and the digest match.
Entry File(const std::string& path, const std::string& bytes) {
  return Entry{path, bytes.size(), kvcrypto::Sha256Of(bytes.data(), bytes.size())};
}

// The profile's profile line is computed from these exact bytes. The ProfileMatches checks below
// compare other bytes against them under the source name "update.ini".
const std::string kProfile = "[update]\nfile=app.exe;data\n";
const int64_t kNow = 1781524800;  // 2026-06-15, noon UTC

Manifest Sample() {
  Manifest m;
  m.profileSize = kProfile.size();
  m.profileSha256 = kvcrypto::Sha256Of(kProfile.data(), kProfile.size());
  m.files = {File("app.exe", "MZ app"), File("data\\a.txt", "alpha"), File("data\\sub\\b.txt", "beta"),
             File("data\\\x83\x5c.txt", "so")};  // ソ: its trail byte is a backslash
  // SortFiles must leave the entries in the order Read demands, because the limits test shows that
  // file lines out of order are refused as malformed.
  EXPECT_TRUE(update_manifest::SortFiles(m.files, nullptr));
  return m;
}

class UpdateManifest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. key_ signs every manifest here, and other_ stands for a valid
  // key that did not sign.
  static void SetUpTestSuite() {
    ASSERT_TRUE(kvcrypto::Available());
    ASSERT_TRUE(kvcrypto::Generate(key_));
    ASSERT_TRUE(kvcrypto::Generate(other_));
  }
  // Produces the complete update.sig text, signature line included, in the form Read takes.
  static std::string Signed(const Manifest& m) {
    std::string sig;
    EXPECT_TRUE(update_manifest::Sign(m, key_, sig));
    return sig;
  }
  // A manifest text of our own making, signed as it stands.
  static std::string SignedText(const std::string& text) {
    kvcrypto::RawSignature raw{};
    // The signature covers the SHA-256 of the text exactly as given. Texts that Sign would never
    // write then carry a valid signature, and Read must refuse them on their content alone.
    EXPECT_TRUE(kvcrypto::Sign(key_, kvcrypto::Sha256Of(text.data(), text.size()), raw));
    return update_manifest::WithSignature(text, raw);
  }
  static kvcrypto::PrivateKey key_, other_;
};
// The static keys need this out-of-class definition; they stay default-constructed until
// SetUpTestSuite fills them.
kvcrypto::PrivateKey UpdateManifest::key_, UpdateManifest::other_;

TEST_F(UpdateManifest, RoundTrip) {
  const Manifest m = Sample();
  const update_manifest::Reading r = update_manifest::Read(Signed(m), key_.pub, kNow);
  ASSERT_EQ(r.status, Status::kOk) << r.reason;
  // Comparing the Text of both manifests checks that every field survived the trip, not just the
  // status.
  EXPECT_EQ(update_manifest::Text(r.manifest), update_manifest::Text(m));
  EXPECT_TRUE(update_manifest::ProfileMatches(r.manifest, "update.ini", kProfile));
  // The found paths differ in case from the signed ones, yet no difference is reported, so Compare
  // matches paths without regard to case.
  EXPECT_TRUE(update_manifest::Compare(r.manifest, "data", {File("data\\a.txt", "alpha"),
      File("DATA\\SUB\\B.TXT", "beta"), File("data\\\x83\x5c.txt", "so")}).empty());
  // The keys survive their files.
  kvcrypto::PrivateKey back;
  kvcrypto::PublicKey pub;
  // The key goes to DER, is wrapped in PEM and is read back. The rebuilt public key must still
  // verify, and the private scalar d must come back unchanged.
  ASSERT_TRUE(key_files::ReadPrivateKey(key_files::Pem(key_files::kPrivateLabel, key_files::PrivateDer(key_)), back));
  ASSERT_TRUE(key_files::ReadPublicKey(key_files::Pem(key_files::kPublicLabel, key_files::PublicDer(key_.pub)), pub));
  EXPECT_EQ(update_manifest::Read(Signed(m), pub, kNow).status, Status::kOk);
  EXPECT_EQ(back.d, key_.d);
}

TEST_F(UpdateManifest, AnotherKeyOrAnotherProfileIsRefused) {
  const std::string sig = Signed(Sample());
  // A valid signature made by a different key reads as kBadSignature, not as malformed.
  EXPECT_EQ(update_manifest::Read(sig, other_.pub, kNow).status, Status::kBadSignature);
  const update_manifest::Reading r = update_manifest::Read(sig, key_.pub, kNow);
  // Each row changes one thing only. The archive row keeps the bytes identical, so the source name
  // itself takes part in the match.
  struct Row { const char* source; std::string bytes; const char* why; } rows[] = {
      {"update.ini", "[update]\nfile=app.exe;datA\n", "one byte changed"},
      {"update.ini", kProfile + "\n", "one byte added"},
      {"u.pak>update.ini", kProfile, "the same bytes from an archive"},
  };
  for (const Row& row : rows) EXPECT_FALSE(update_manifest::ProfileMatches(r.manifest, row.source, row.bytes)) << row.why;
}

TEST_F(UpdateManifest, EveryChangeToAnItemIsADifference) {
  const Manifest m = Sample();
  const std::vector<Entry> data = {File("data\\a.txt", "alpha"), File("data\\sub\\b.txt", "beta"),
                                   File("data\\\x83\x5c.txt", "so")};
  struct Row {
    const char* item;
    std::vector<Entry> found;
    Difference::Kind kind;
    const char* path;
    const char* why;
  } rows[] = {
      {"app.exe", {File("app.exe", "MZ apq")}, Difference::kChanged, "app.exe", "one byte changed"},
      {"app.exe", {File("app.exe", "MZ app ")}, Difference::kChanged, "app.exe", "one byte added"},
      {"data", {data[0], File("data\\sub\\b.txt", "betA"), data[2]}, Difference::kChanged, "data\\sub\\b.txt",
       "a byte changed deep in a folder item"},
      {"data", {data[0], data[1], data[2], File("data\\new.dll", "x")}, Difference::kNotSigned, "data\\new.dll",
       "a file added to a folder item"},
      {"data", {data[0], data[2]}, Difference::kMissing, "data\\sub\\b.txt", "a file removed from a folder item"},
      {"app.exe", {}, Difference::kMissing, "app.exe", "the item is gone"},
      {"other", {File("other", "x")}, Difference::kNotSigned, "other", "an item the manifest lacks"},
      {"dat", {File("dat", "x")}, Difference::kNotSigned, "dat", "a name that only begins like a signed folder"},
  };
  for (const Row& row : rows) {
    const std::vector<Difference> d = update_manifest::Compare(m, row.item, row.found);
    // Each change must produce exactly one difference. A second, spurious difference fails the row
    // just as a wrong kind or path does.
    ASSERT_EQ(d.size(), 1u) << row.why;
    EXPECT_EQ(d[0].kind, row.kind) << row.why;
    EXPECT_EQ(d[0].path, row.path) << row.why;
  }
}

// A folder item of many files, found in another order and another case:
// each matched to its signed file, only the changed one named.
TEST_F(UpdateManifest, AFolderOfManyFilesIsMatchedFileByFile) {
  Manifest m = Sample();
  std::vector<Entry> found;
  // Each signed file's content is its own name, so only file 123, found with "changed", differs
  // from its signature. The found list is reversed and upper-cased, so the match cannot rely on
  // order or case.
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "data\\many\\f" + std::to_string(i) + ".txt";
    m.files.push_back(File(name, name));
    found.push_back(File("DATA\\MANY\\F" + std::to_string(i) + ".TXT", i == 123 ? "changed" : name));
  }
  ASSERT_TRUE(update_manifest::SortFiles(m.files, nullptr));
  std::reverse(found.begin(), found.end());
  const std::vector<Difference> d = update_manifest::Compare(m, "data\\many", found);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, Difference::kChanged);
  // The reported path keeps the spelling of the found file, not the signed one.
  EXPECT_EQ(d[0].path, "DATA\\MANY\\F123.TXT");
}

// Cut short after every byte, and each line garbled: never taken as signed.
TEST_F(UpdateManifest, CutOrGarbledAtEachLineIsRefused) {
  const std::string sig = Signed(Sample());
  // Every proper prefix fails, down to the empty text at n = 0; only the full length is left out.
  for (std::size_t n = 0; n < sig.size(); ++n) {
    EXPECT_NE(update_manifest::Read(sig.substr(0, n), key_.pub, kNow).status, Status::kOk) << "cut at " << n;
  }
  int line = 1;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    // Each byte is replaced in turn by each of six values, skipping a value equal to the byte. The
    // line counter serves only the failure message.
    for (const char garble : {'\x01', 'X', '0', ' ', '\r', '\n'}) {
      if (sig[i] == garble) continue;
      std::string bad = sig;
      bad[i] = garble;
      EXPECT_NE(update_manifest::Read(bad, key_.pub, kNow).status, Status::kOk) << "line " << line << " byte " << i;
    }
    if (sig[i] == '\n') ++line;
  }
  // A well-formed file line placed after the signature line makes the file malformed; it is not
  // ignored.
  EXPECT_EQ(update_manifest::Read(sig + "file 1 " + std::string(64, '0') + " x\n", key_.pub, kNow).status,
            Status::kMalformed);
}

TEST_F(UpdateManifest, PathsOutsideTheUpdateFolderAreMalformedEvenWhenSigned) {
  // Everything up to the path is well formed and the text is then truly signed, so only the path
  // check can refuse these rows.
  const std::string head = std::string(update_manifest::kFormatLine) + "\nsequence 1\nprofile 0 " + std::string(64, 'a') +
                           " update.ini\nfile 1 " + std::string(64, 'b') + " ";
  const char* rows[] = {"..\\x", "a\\..\\b", "a\\.\\b", ".", "C:\\x", "C:x", "\\x", "\\\\server\\share\\x",
                        "a\\\\b", "a\\", "a/../b", "a*b", "a?b", "a\tb", "x.", "x ", "\x83"};
  for (const char* path : rows) {
    EXPECT_FALSE(update_manifest::IsPlainPath(path)) << path;
    const update_manifest::Reading r = update_manifest::Read(SignedText(head + path + "\n"), key_.pub, kNow);
    EXPECT_EQ(r.status, Status::kMalformed) << path;
  }
  // This path has a space inside and ends in a double-byte character whose trail byte equals a
  // backslash. It is accepted, so the trailing-separator check must step by characters rather than
  // by bytes.
  EXPECT_EQ(update_manifest::Read(SignedText(head + "a\\b c\\\x83\x5c\n"), key_.pub, kNow).status, Status::kOk);
}

TEST_F(UpdateManifest, EveryLimitHolds) {
  const std::string head = std::string(update_manifest::kFormatLine) + "\nsequence 1\nprofile 0 " + std::string(64, 'a') +
                           " update.ini\n";
  // The digest field, with the single spaces that separate it from the size and the path.
  const std::string sha = " " + std::string(64, 'b') + " ";
  // Each row breaks exactly one rule. For example, "A" after "a" shows that duplicate names are
  // detected without regard to case.
  struct Row { std::string body; const char* why; } rows[] = {
      {"file 1" + sha + std::string(update_manifest::kMaxPathBytes + 1, 'p') + "\n", "a path over its limit"},
      {"file 1" + sha + std::string(update_manifest::kMaxLineBytes, 'p') + "\n", "a line over its limit"},
      {"file 18446744073709551616" + sha + "x\n", "a size over 64 bits"},
      {"file 012" + sha + "x\n", "a size with a leading zero"},
      {"file 1" + sha + "b\nfile 1" + sha + "a\n", "out of order"},
      {"file 1" + sha + "a\nfile 1" + sha + "A\n", "the same name twice"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(update_manifest::Read(SignedText(head + row.body), key_.pub, kNow).status, Status::kMalformed) << row.why;
  }
  std::string many = head;
  // The names count up from 1000000 at equal width, so their string order follows i and only the
  // count can be at fault.
  for (std::size_t i = 0; i <= update_manifest::kMaxFiles; ++i) many += "file 1" + sha + std::to_string(1000000 + i) + "\n";
  // Parse runs on the unsigned text with a "signature 00" line; the reason must name the count
  // limit.
  const update_manifest::Reading r = update_manifest::Parse(many + "signature 00\n", nullptr, nullptr);
  EXPECT_EQ(r.status, Status::kMalformed);
  EXPECT_NE(r.reason.find("more than"), std::string::npos) << r.reason;
  // A file just one byte over the size limit is refused even though it holds nothing but newlines.
  EXPECT_EQ(update_manifest::Read(std::string(update_manifest::kMaxFileBytes + 1, '\n'), key_.pub, kNow).status,
            Status::kMalformed);
}

TEST(KeyFiles, SignatureDerIsStrict) {
  kvcrypto::RawSignature raw{};
  raw[0] = 0x80;  // r needs a zero byte in front
  raw[63] = 1;    // s is one byte
  // Encoding and then parsing must give back exactly the raw signature, including the padded r and
  // the one-byte s.
  const std::vector<uint8_t> der = key_files::SignatureDer(raw);
  kvcrypto::RawSignature back{};
  ASSERT_TRUE(key_files::ParseSignatureDer(der, back));
  EXPECT_EQ(back, raw);
  struct Row { std::vector<uint8_t> der; const char* why; } rows[] = {
      {{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x81}, "a negative s"},
      {{0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01}, "an integer not minimal"},
      {{0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00}, "a byte after the sequence"},
      {{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01}, "an integer past the end"},
  };
  // Each row is a DER signature that a lenient parser might accept; ParseSignatureDer must refuse
  // every one.
  for (const Row& row : rows) EXPECT_FALSE(key_files::ParseSignatureDer(row.der, back)) << row.why;
}

}  // namespace
