// update_cert_test.cpp: a signing key certified by the root, its days, and
// an update.sig that carries the certificate; the sequence number and the
// updater's record of it; the former update.sig read as it always was.
#include "sign/update_cert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "sign/update_manifest.h"
#include "sign/update_state.h"
#include "tests/unit/test_support.h"

namespace {

using update_manifest::Status;

// A date ParseDate refuses is reported as a test failure and yields 0, the day number of
// 1970-01-01.
int64_t Day(const char* date) {
  int64_t day = 0;
  EXPECT_TRUE(update_cert::ParseDate(date, day)) << date;
  return day;
}
// Seconds at noon of a day: Day("1970-01-02") is 1, giving 86400 + 43200 = 129600. Tests add or
// subtract up to 43200 to reach a day's first or last second.
int64_t Noon(const char* date) { return Day(date) * 86400 + 43200; }

class UpdateCert : public ::testing::Test {
 protected:
  // The three keys are made once and shared by every test in the suite. A failed ASSERT here fails
  // the whole suite when kvcrypto is unavailable.
  static void SetUpTestSuite() {
    ASSERT_TRUE(kvcrypto::Available());
    ASSERT_TRUE(kvcrypto::Generate(root_));
    ASSERT_TRUE(kvcrypto::Generate(signing_));
    ASSERT_TRUE(kvcrypto::Generate(other_));
  }
  // Certifies key for the days from..until with a fixed serial and returns the signed text. A
  // failed Sign shows up as a test failure.
  static std::string Certify(const kvcrypto::PrivateKey& root, const kvcrypto::PublicKey& key, const char* from,
                             const char* until) {
    update_cert::Certificate cert;
    cert.key = key;
    cert.serial = "0123456789abcdef";
    cert.validFrom = Day(from);
    cert.validUntil = Day(until);
    std::string file;
    EXPECT_TRUE(update_cert::Sign(cert, root, file));
    return file;
  }
  // The profile's size and hash both come from the same ini text, and the one file entry is a.txt
  // holding "a". Only sequence and certificate vary, so two Samples built with equal arguments
  // give equal Text.
  static update_manifest::Manifest Sample(uint64_t sequence, const std::string& certificate) {
    update_manifest::Manifest m;
    m.sequence = sequence;
    m.certificate = certificate;
    const std::string ini = "[update]\nfile=a.txt\n";
    m.profileSize = ini.size();
    m.profileSha256 = kvcrypto::Sha256Of(ini.data(), ini.size());
    m.files = {{"a.txt", 1, kvcrypto::Sha256Of("a", 1)}};
    return m;
  }
  static std::string Signed(const update_manifest::Manifest& m, const kvcrypto::PrivateKey& key) {
    std::string sig;
    EXPECT_TRUE(update_manifest::Sign(m, key, sig));
    return sig;
  }
  static kvcrypto::PrivateKey root_, signing_, other_;
};
// Static members need one definition outside the class. They stay empty until SetUpTestSuite fills
// them.
kvcrypto::PrivateKey UpdateCert::root_, UpdateCert::signing_, UpdateCert::other_;

TEST(UpdateCertDates, OnlyRealDaysInRange) {
  EXPECT_EQ(Day("1970-01-01"), 0);
  // 2000 is divisible by 400, so February 29 lies between these days and the gap is 2.
  EXPECT_EQ(Day("2000-03-01") - Day("2000-02-28"), 2);  // 2000 was a leap year
  EXPECT_EQ(update_cert::DateText(Day("2024-02-29")), "2024-02-29");
  EXPECT_EQ(update_cert::DateText(Day("9999-12-31")), "9999-12-31");
  // DayOf floors: second 86399 is the last second of day 0, and second -1 falls in day -1 rather
  // than being truncated to 0.
  EXPECT_EQ(update_cert::DayOf(86399), 0);
  EXPECT_EQ(update_cert::DayOf(-1), -1);
  int64_t day = 0;
  // Each is refused for its own reason: February 29 in a non-leap year (1900 is divisible by 100
  // but not 400), month 13 or 0, April 31, a day before 1970, an unpadded month, a wrong
  // separator, a trailing space, a sign, or empty text.
  for (const char* bad : {"2023-02-29", "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "1969-12-31",
                          "2026-1-01", "2026/01/01", "2026-01-01 ", "+026-01-01", ""}) {
    EXPECT_FALSE(update_cert::ParseDate(bad, day)) << bad;
  }
}

TEST_F(UpdateCert, RoundTripAndEveryChangeRefused) {
  const std::string file = Certify(root_, signing_.pub, "2026-01-01", "2026-12-31");
  const update_cert::Reading r = update_cert::Parse(file);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.cert.key.x, signing_.pub.x);
  EXPECT_EQ(update_cert::DateText(r.cert.validUntil), "2026-12-31");
  EXPECT_TRUE(update_cert::MadeBy(r, root_.pub));
  EXPECT_FALSE(update_cert::MadeBy(r, other_.pub));
  EXPECT_FALSE(update_cert::MadeBy(update_cert::Parse(Certify(other_, signing_.pub, "2026-01-01", "2026-12-31")),
                                   root_.pub));
  // Each field changed, the signature kept: well formed, but not the root's.
  struct Row { const char* from; const char* to; } rows[] = {
      {"serial 0123456789abcdef", "serial 0123456789abcdee"},
      {"valid-from 2026-01-01", "valid-from 2025-01-01"},
      {"valid-until 2026-12-31", "valid-until 2099-12-31"},
  };
  // Each row changes one field's text but keeps the old signature. Parse must still accept the
  // result, and MadeBy must reject it.
  for (const Row& row : rows) {
    std::string bad = file;
    bad.replace(bad.find(row.from), std::strlen(row.from), row.to);
    const update_cert::Reading b = update_cert::Parse(bad);
    ASSERT_TRUE(b.ok) << row.to << ": " << b.reason;
    EXPECT_FALSE(update_cert::MadeBy(b, root_.pub)) << row.to;
  }
  // The replaced range starts after the newline before "key " and runs through the newline before
  // "serial", which is the whole key line. The result carries other_'s key under a signature made
  // over signing_'s.
  std::string otherKey = Certify(root_, other_.pub, "2026-01-01", "2026-12-31");
  std::string swapped = file;
  swapped.replace(file.find("\nkey ") + 1, file.find("\nserial") - file.find("\nkey "),
                  otherKey.substr(otherKey.find("\nkey ") + 1, otherKey.find("\nserial") - otherKey.find("\nkey ")));
  ASSERT_TRUE(update_cert::Parse(swapped).ok);
  EXPECT_FALSE(update_cert::MadeBy(update_cert::Parse(swapped), root_.pub)) << "another key";
  // Anything the writer would not write is no certificate.
  for (std::size_t n = 0; n < file.size(); ++n) EXPECT_FALSE(update_cert::Parse(file.substr(0, n)).ok) << n;
  // word is the text through the first space, such as "serial ", and the whole line starting with
  // it is replaced. The cases are uppercase hex in the serial, an end day before the start day,
  // and an unpadded month.
  for (const char* bad : {"serial 0123456789ABCDEF", "valid-until 2025-12-31", "valid-from 2026-1-01"}) {
    std::string b = file;
    const std::string word = std::string(bad).substr(0, std::string(bad).find(' ') + 1);
    const std::size_t at = b.find("\n" + word) + 1;
    b.replace(at, b.find('\n', at) - at, bad);
    EXPECT_FALSE(update_cert::Parse(b).ok) << bad;
  }
  EXPECT_FALSE(update_cert::Parse(file + "extra\n").ok);
  EXPECT_FALSE(update_cert::Parse("\n" + file).ok);
}

// The update.sig an updater built with the root reads: signed by a key the
// root certified for today, or by the root itself.
TEST_F(UpdateCert, UpdateSigThroughTheCertificate) {
  const std::string valid = Certify(root_, signing_.pub, "2026-01-01", "2026-12-31");
  const int64_t now = Noon("2026-06-15");
  struct Row {
    std::string certificate;
    const kvcrypto::PrivateKey* signer;
    int64_t now;
    Status status;
    const char* why;
  } rows[] = {
      {valid, &signing_, now, Status::kOk, "signed by the certified key"},
      {"", &root_, now, Status::kOk, "signed by the root itself"},
      {valid, &signing_, Noon("2026-01-01"), Status::kOk, "on the first day"},
      {valid, &signing_, Noon("2026-12-31") + 43199, Status::kOk, "on the last second of the last day"},
      {valid, &signing_, Noon("2027-01-01") - 43200, Status::kCertificateExpired, "the day after"},
      {valid, &signing_, Noon("2025-12-31"), Status::kCertificateNotYetValid, "the day before"},
      {valid, &other_, now, Status::kBadSignature, "signed by a key the certificate does not name"},
      {valid, &root_, now, Status::kBadSignature, "signed by the root, carrying another key's certificate"},
      {"", &signing_, now, Status::kBadSignature, "signed by the signing key without its certificate"},
      {Certify(other_, signing_.pub, "2026-01-01", "2026-12-31"), &signing_, now, Status::kCertificateNotByKey,
       "certified by another root"},
  };
  // Each row signs a sequence-7 Sample with its signer and reads it against root_ at its time.
  // Only kOk rows go on to compare the manifest with a freshly built Sample.
  for (const Row& row : rows) {
    const std::string sig = Signed(Sample(7, row.certificate), *row.signer);
    const update_manifest::Reading r = update_manifest::Read(sig, root_.pub, row.now);
    EXPECT_EQ(r.status, row.status) << row.why << ": " << r.reason;
    if (r.status != Status::kOk) continue;
    EXPECT_EQ(r.manifest.sequence, 7u) << row.why;
    EXPECT_EQ(update_manifest::Text(r.manifest), update_manifest::Text(Sample(7, row.certificate))) << row.why;
  }
  // Each certificate line as update.sig carries it, cut or doubled.
  const std::string sig = Signed(Sample(7, valid), signing_);
  // first is where the first "certificate " line starts, and second is where the "certificate key"
  // line starts. The first Parse drops the lines in between; the second repeats them.
  const std::size_t first = sig.find("certificate "), second = sig.find("\ncertificate key") + 1;
  EXPECT_EQ(update_manifest::Parse(sig.substr(0, first) + sig.substr(second), nullptr, nullptr).status,
            Status::kMalformed);
  EXPECT_EQ(update_manifest::Parse(sig.substr(0, second) + sig.substr(first), nullptr, nullptr).status,
            Status::kMalformed);
}

TEST_F(UpdateCert, TheFormerUpdateSigIsReadAsSequenceZero) {
  update_manifest::Manifest former = Sample(0, "");
  former.format = 1;
  const std::string sig = Signed(former, root_);
  // 13 is the length of "update.sig 1\n", the first line of the format-1 layout.
  ASSERT_EQ(sig.compare(0, 13, "update.sig 1\n"), 0);
  ASSERT_EQ(sig.find("sequence"), std::string::npos);
  const update_manifest::Reading r = update_manifest::Read(sig, root_.pub, Noon("2026-06-15"));
  ASSERT_EQ(r.status, Status::kOk) << r.reason;
  EXPECT_EQ(r.manifest.sequence, 0u);
  // Text of the read manifest must equal everything before the signature line, so the former
  // layout is rebuilt byte for byte.
  EXPECT_EQ(update_manifest::Text(r.manifest), sig.substr(0, sig.find("signature ")));
  // Lines of the newer layout have no place in it.
  std::string mixed = sig;
  // Inserted right after the header line, where the newer layout would put it.
  mixed.insert(13, "sequence 9\n");
  EXPECT_EQ(update_manifest::Parse(mixed, nullptr, nullptr).status, Status::kMalformed);
}

TEST(UpdateState, RecordsAndTheSequenceRule) {
  update_state::State s{"{AAAA-01}", 5, "\x83\x65\x83\x58\x83\x67", "1.2"};  // テスト
  update_state::State back;
  // The title's bytes must survive Text and Parse unchanged.
  ASSERT_TRUE(update_state::Parse(update_state::Text(s), back));
  EXPECT_EQ(back.sequence, 5u);
  EXPECT_EQ(back.title, s.title);
  // "{aaaa-01}" with 4 is refused while another product is allowed, so a product name matches its
  // record regardless of case.
  struct Row { const char* product; uint64_t sequence; bool allowed; const char* why; } rows[] = {
      {"{AAAA-01}", 6, true, "a greater sequence"},
      {"{AAAA-01}", 5, false, "the same update again"},
      {"{AAAA-01}", 4, false, "an older update"},
      {"{aaaa-01}", 4, false, "the same product in another case"},
      {"{BBBB-02}", 1, true, "another product's record"},
  };
  for (const Row& row : rows) EXPECT_EQ(update_state::Allows(&back, row.product, row.sequence), row.allowed) << row.why;
  // With no record, even sequence 0 is allowed.
  EXPECT_TRUE(update_state::Allows(nullptr, "{AAAA-01}", 0)) << "nothing recorded";
  const std::string text = update_state::Text(s);
  for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(update_state::Parse(text.substr(0, n), back)) << n;
  // The refused lines are an empty product, a sequence with a leading zero, and a carriage return
  // inside the title.
  for (const char* bad : {"kvupd.state 1\nproduct \nsequence 1\ntitle \nversion \n",
                          "kvupd.state 1\nproduct x\nsequence 01\ntitle \nversion \n",
                          "kvupd.state 1\nproduct x\nsequence 1\ntitle a\rb\nversion \n"}) {
    EXPECT_FALSE(update_state::Parse(bad, back)) << bad;
  }
}

// The record in a product's folder: written whole over the one before, and
// nothing planted by its names is read or written through.
TEST(UpdateState, WrittenInPlaceOfTheOneBefore) {
  kvtest::ScratchFolder scratch;
  const std::string folder = scratch.Path();
  update_state::State back;
  EXPECT_FALSE(update_state::ReadFrom(folder, back)) << "no record yet";
  ASSERT_TRUE(update_state::WriteTo(folder, {"{P}", 5, "t", "1"}));
  // The second write must replace the first record whole, as the following read shows sequence 6
  // and version 2.
  ASSERT_TRUE(update_state::WriteTo(folder, {"{P}", 6, "t", "2"}));
  ASSERT_TRUE(update_state::ReadFrom(folder, back));
  EXPECT_EQ(back.sequence, 6u);
  EXPECT_EQ(back.version, "2");
  // A link by the temporary name is removed as a link; its target stays.
  kvtest::WriteFile(folder + "\\target.txt", "someone else's");
  // Where no link can be made, this part is skipped. Otherwise the write must succeed past the
  // link without touching its target.
  if (kvtest::MakeLink(folder + "\\" + update_state::kTemporaryName, folder + "\\target.txt")) {
    ASSERT_TRUE(update_state::WriteTo(folder, {"{P}", 7, "t", "3"}));
    std::string target;
    ASSERT_TRUE(kvtest::ReadFile(folder + "\\target.txt", target));
    EXPECT_EQ(target, "someone else's");
    ASSERT_TRUE(update_state::ReadFrom(folder, back));
    EXPECT_EQ(back.sequence, 7u);
  }
  // A folder by the record's name is no record, and is not replaced.
  ASSERT_TRUE(plat::RemoveFile((folder + "\\" + update_state::kFileName).c_str()));
  ASSERT_TRUE(plat::MakeDirectory((folder + "\\" + update_state::kFileName).c_str()));
  EXPECT_FALSE(update_state::ReadFrom(folder, back));
  EXPECT_FALSE(update_state::WriteTo(folder, {"{P}", 8, "t", "4"}));
}

}  // namespace
