// signed.cpp: updater_signed.exe, the updater built with a test key (made
// when the build was configured, never shipped), against updates signed
// here with its private half: what it delivers and what it refuses; and
// updater_product.exe, built with the same key and one product's GUID,
// against certified signing keys and sequence numbers. The driver finds
// the private key by KV_TEST_UPDATE_KEY.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "archive/kvarchive.h"
#include "profile/profile.h"
#include "profile/update_profile.h"
#include "sample.h"
#include "sign/key_files.h"
#include "sign/update_files.h"
#include "sign/update_cert.h"
#include "sign/update_manifest.h"
#include "sign/update_state.h"

namespace e2e {

namespace {

inline constexpr char kRefused[] =
    "エラーが発生しました。\nCode 0x%lx :このアップデートは発行元が署名したものではありません。\n%s";
constexpr unsigned long kNoSignature = 0x800B0100;
constexpr unsigned long kBadSignature = 0x80090006;

std::string SignedUpdater(const Context& c) { return Beside(c, "updater_signed.exe"); }

const kvcrypto::PrivateKey& TestRootKey() {
  static kvcrypto::PrivateKey key;
  static bool read = false;
  if (!read) {
    const char* keyPath = std::getenv("KV_TEST_UPDATE_KEY");
    Expect(keyPath != nullptr, "KV_TEST_UPDATE_KEY names no key file");
    std::optional<std::string> pem = ReadWholeFile(keyPath);
    Expect(pem && key_files::ReadPrivateKey(*pem, key), std::string("no private key in ") + keyPath);
    read = true;
  }
  return key;
}

// How an update is signed: by the test key the updaters are built with, or
// by signer with the certificate it carries; with a sequence number.
struct Signing {
  explicit Signing(uint64_t n = 0, const kvcrypto::PrivateKey* key = nullptr, std::string cert = std::string())
      : sequence(n), signer(key), certificate(std::move(cert)) {}
  uint64_t sequence;
  const kvcrypto::PrivateKey* signer;
  std::string certificate;
};

// Writes update.sig for the update in f as pak sign does: update.ini found
// by the archive layer, its file list's items read whole.
void SignUpdate(const Fixture& f, const Signing& how = Signing()) {
  const kvcrypto::PrivateKey& key = how.signer != nullptr ? *how.signer : TestRootKey();
  char previous[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  Expect(::SetCurrentDirectoryA(f.updateFolder().c_str()) != 0, "cannot enter the update folder");
  update_manifest::Manifest m;
  m.sequence = how.sequence;
  m.certificate = how.certificate;
  std::string profile;
  {
    QuietOpen = true;
    KvArchive file;
    Expect(file.Open(update_profile::kProfileName, OpenRead) &&
               update_files::ReadWhole(file, update_manifest::kMaxFileBytes, profile),
           "no update.ini to sign");
    m.profileSource = update_files::ProfileSource(file);
  }
  m.profileSize = profile.size();
  m.profileSha256 = kvcrypto::Sha256Of(profile.data(), profile.size());
  KvString text(profile.c_str());
  text.cursor = text.Buffer();
  KvString list;
  FindProfileValue(update_profile::kSection, update_profile::kFileList.key, list, text);
  for (const KvString& item : update_profile::SplitFileList(list)) {
    std::string problem;
    Expect(update_files::ItemFiles(item.Text(), m.files, problem), "cannot sign: " + problem);
  }
  Expect(update_manifest::SortFiles(m.files, nullptr), "a path twice");
  std::string sig;
  Expect(update_manifest::Sign(m, key, sig), "the system did not sign");
  std::FILE* out = std::fopen(update_manifest::kFileName, "wb");
  Expect(out != nullptr && std::fwrite(sig.data(), 1, sig.size(), out) == sig.size() && std::fclose(out) == 0,
         "cannot write update.sig");
  ::SetCurrentDirectoryA(previous);
}

void ExpectNothingIn(const std::string& installed) {
  Expect(ListTree(installed).empty(), installed + " received files from an update that was refused");
}

void Refused(Context& c, ProfileIn where, const std::function<void(Sample&)>& change, unsigned long code,
             const std::string& why) {
  Sample s(c, where);
  change(s);
  UpdaterProcess p(SignedUpdater(c), s.fixture.updateFolder());
  HWND box = ExpectBox(p, "refusal box", kErrorCaption, Printf(kRefused, code, why.c_str()));
  Answer(p, box, IDOK, "refusal box");
  ExpectExitCodeZero(p.WaitExitSilently("the refusal box"));
  ExpectNothingIn(s.installed);
}

// The record a signed delivery leaves in the product's folder: its product
// and sequence. It is taken away, so that the folder holds the update.
void ExpectRecord(const std::string& installed, const std::string& guid, uint64_t sequence) {
  const std::string path = installed + "\\" + update_state::kFileName;
  std::optional<std::string> bytes = ReadWholeFile(path);
  update_state::State record;
  Expect(bytes && update_state::Parse(*bytes, record), "no record of the signed update in " + installed);
  Expect(record.product == guid && record.sequence == sequence && record.title == kTitle &&
             record.version == kVersion,
         "the record of the signed update: " + *bytes);
  Expect(::DeleteFileA(path.c_str()) != 0, "cannot remove " + path);
}

void SignedDelivered(Context& c, ProfileIn where) {
  Sample s(c, where);
  SignUpdate(s.fixture);
  UpdaterProcess p(SignedUpdater(c), s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  ConfirmAndFinish(p, dialog, Caption());
  ExpectRecord(s.installed, Guid(c), 0);
  ExpectDelivered(s.installed);
}

// --- updater_product.exe: the test key as the root of signing keys, and one
// product.

constexpr char kProduct[] = "{E2E-PRODUCT}";
constexpr char kBoxHead[] = "エラーが発生しました。\nCode 0x%lx :%s";
constexpr unsigned long kOtherProduct = ERROR_INVALID_DATA;
constexpr unsigned long kNotNewer = ERROR_PRODUCT_VERSION;
constexpr unsigned long kCertificateExpired = 0x800B0101;

std::string ProductUpdater(const Context& c) { return Beside(c, "updater_product.exe"); }

// The sample update of the product the updater serves.
struct ProductSample : Sample {
  explicit ProductSample(Context& c) : Sample(c, ProfileIn::LooseFile) {
    fixture.AddProfile(Profile(kProduct, "", kFileList), ProfileIn::LooseFile);
    fixture.Register(HKEY_LOCAL_MACHINE, kProduct, installed);
  }
};

std::string Certificate(const kvcrypto::PublicKey& key, int fromDays, int untilDays) {
  const int64_t today = update_cert::DayOf(static_cast<int64_t>(std::time(nullptr)));
  update_cert::Certificate cert;
  cert.key = key;
  cert.serial = "00000000000e2e01";
  cert.validFrom = today + fromDays;
  cert.validUntil = today + untilDays;
  std::string file;
  Expect(update_cert::Sign(cert, TestRootKey(), file), "the system did not certify");
  return file;
}

kvcrypto::PrivateKey NewKey() {
  kvcrypto::PrivateKey key;
  Expect(kvcrypto::Generate(key), "the system made no key");
  return key;
}

// One run of updater_product.exe over s as signed by how: delivered (the
// record checked and kept), or refused before the dialog with box.
void ProductRun(Context& c, ProductSample& s, const Signing& how, const std::optional<std::string>& box) {
  SignUpdate(s.fixture, how);
  const Tree before = Snapshot(s.installed);
  UpdaterProcess p(ProductUpdater(c), s.fixture.updateFolder());
  if (box) {
    Answer(p, ExpectBox(p, "refusal box", kErrorCaption, *box), IDOK, "refusal box");
    ExpectExitCodeZero(p.WaitExitSilently("the refusal box"));
    ExpectOld(before, s.installed, false);
    return;
  }
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  ConfirmAndFinish(p, dialog, Caption());
  const std::optional<std::string> record = ReadWholeFile(s.installed + "\\" + update_state::kFileName);
  update_state::State state;
  Expect(record && update_state::Parse(*record, state) && state.product == kProduct &&
             state.sequence == how.sequence,
         "the record after sequence " + std::to_string(how.sequence) + ": " + record.value_or("(none)"));
  ExpectArrived(s.installed);
}

std::string NotNewerBox(uint64_t installed, uint64_t offered) {
  return Printf(kBoxHead, kNotNewer,
                Printf("同じか、より新しいアップデートがすでに適用されているため、このアップデートは適用できません。\n"
                       "適用済み: %s Version %s (番号 %llu)\nこのアップデート: %s Version %s (番号 %llu)",
                       kTitle, kVersion, static_cast<unsigned long long>(installed), kTitle, kVersion,
                       static_cast<unsigned long long>(offered))
                    .c_str());
}

void OtherProduct(Context& c) {
  Sample s(c, ProfileIn::LooseFile);
  SignUpdate(s.fixture);
  UpdaterProcess p(ProductUpdater(c), s.fixture.updateFolder());
  const std::string why = "このアップデートは、このアップデートプログラムの対象の製品のものではありません。\n"
                          "(update.ini の GUID: " + Guid(c) + ")";
  Answer(p, ExpectBox(p, "refusal box", kErrorCaption, Printf(kBoxHead, kOtherProduct, why.c_str())), IDOK,
         "refusal box");
  ExpectExitCodeZero(p.WaitExitSilently("the refusal box"));
  ExpectNothingIn(s.installed);
}

void Sequences(Context& c) {
  ProductSample s(c);
  ProductRun(c, s, Signing{5}, std::nullopt);
  ProductRun(c, s, Signing{4}, NotNewerBox(5, 4));
  ProductRun(c, s, Signing{5}, NotNewerBox(5, 5));
  // Registered elsewhere, the older update reaches the dialog; the folder
  // the user picks there is asked before anything is written.
  const std::string elsewhere = c.root + "\\elsewhere";
  MakeFolders(elsewhere);
  s.fixture.Register(HKEY_LOCAL_MACHINE, kProduct, elsewhere);
  SignUpdate(s.fixture, Signing{4});
  const Tree before = Snapshot(s.installed);
  {
    UpdaterProcess p(ProductUpdater(c), s.fixture.updateFolder());
    HWND dialog = ExpectDialog(p, Caption(), elsewhere);
    TypeInto(dialog, kFolderField, s.installed);
    Press(dialog, IDOK);
    Answer(p, ExpectBox(p, "refusal box", kErrorCaption, NotNewerBox(5, 4)), IDOK, "refusal box");
    ExpectExitCodeZero(p.WaitExitSilently("the refusal box"));
  }
  ExpectOld(before, s.installed, false);
  s.fixture.Register(HKEY_LOCAL_MACHINE, kProduct, s.installed);
  ProductRun(c, s, Signing{6}, std::nullopt);
}

void Certified(Context& c) {
  ProductSample s(c);
  const kvcrypto::PrivateKey signing = NewKey(), stranger = NewKey();
  ProductRun(c, s, Signing{1, &signing, Certificate(signing.pub, -1, 30)}, std::nullopt);
  ProductRun(c, s, Signing{2, &stranger, Certificate(signing.pub, -1, 30)},
             Printf(kRefused, kBadSignature, "update.sig の署名が正しくありません。"));
  ProductRun(c, s, Signing{2, &stranger}, Printf(kRefused, kBadSignature, "update.sig の署名が正しくありません。"));
  const std::string expired = Certificate(signing.pub, -30, -1);
  ProductRun(c, s, Signing{2, &signing, expired},
             Printf(kRefused, kCertificateExpired,
                    Printf("署名した鍵の証明書は %s で期限が切れています。",
                           update_cert::DateText(update_cert::Parse(expired).cert.validUntil).c_str())
                        .c_str()));
  // Signed by the root itself, as before certificates: still delivered.
  ProductRun(c, s, Signing{3}, std::nullopt);
}

void Unsigned(Context& c) {
  Refused(c, ProfileIn::LooseFile, [](Sample&) {}, kNoSignature, "update.sig がないか、読み込めませんでした。");
}

void FileChanged(Context& c) {
  Refused(c, ProfileIn::LooseFile, [](Sample& s) {
    SignUpdate(s.fixture);
    s.fixture.AddFile("readme.txt", "sample readme, changed\r\n");
  }, kBadSignature, "readme.txt が署名されたものと異なります。");
}

void FileAdded(Context& c) {
  Refused(c, ProfileIn::PakStored, [](Sample& s) {
    SignUpdate(s.fixture);
    s.fixture.AddFile("ソフト\\planted.dll", "MZ");
  }, kBadSignature, "ソフト が署名されたものと異なります。");
}

void ItemRemoved(Context& c) {
  Refused(c, ProfileIn::PakStored, [](Sample& s) {
    SignUpdate(s.fixture);
    RemoveTree(s.fixture.updateFolder() + "\\ソフト");
  }, kBadSignature, "ソフト が署名されたものと異なります。");
}

void ProfileChanged(Context& c) {
  Refused(c, ProfileIn::LooseFile, [&c](Sample& s) {
    SignUpdate(s.fixture);
    s.fixture.AddProfile(Profile(Guid(c), "", "readme.txt"), ProfileIn::LooseFile);
  }, kBadSignature, "update.ini が署名されたものと異なります。");
}

// After the check before the dialog, a file of a folder item is swapped,
// and put back once the run is over: the staged copy is what is checked, so
// that item is named with the file, and nothing of the update is delivered.
void ChangedAfterTheCheck(Context& c, const std::string& file, const std::string& bytes) {
  Sample s(c, ProfileIn::LooseFile);
  Seed(s.installed);
  SignUpdate(s.fixture);
  const std::optional<std::string> signedBytes = ReadWholeFile(s.fixture.updateFolder() + "\\" + file);
  Untouched untouched(c.root, s.installed);
  UpdaterProcess p(SignedUpdater(c), s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  s.fixture.AddFile(file, bytes);
  Press(dialog, IDOK);
  HWND box = ExpectNotDelivered(p, "ソフト\n  " + file.substr(std::string("ソフト\\").size()));
  if (signedBytes) s.fixture.AddFile(file, *signedBytes);
  else RemoveTree(s.fixture.updateFolder() + "\\" + file);
  Answer(p, box, IDOK, "delivery error box");
  ExpectExitCodeZero(p.WaitExitSilently("the delivery error box"));
  untouched.CheckAsBefore();
}

void SwappedAfterTheCheck(Context& c) { ChangedAfterTheCheck(c, "ソフト\\データ.bin", "swapped after the check"); }
// A file planted in a subfolder of the folder item while the update is
// being copied (the test build pauses once the first item is staged, the
// folder item, listed third, not yet): the staged tree holds a file nobody
// signed, so the item is named with it and nothing is delivered.
void PlantedDuringTheCopy(Context& c) {
  Sample s(c, ProfileIn::LooseFile);
  Seed(s.installed);
  SignUpdate(s.fixture);
  const Tree before = Snapshot(s.installed);
  const std::string faults = Beside(c, "updater_signed_faults.exe");
  UpdaterProcess p(faults, s.fixture.updateFolder(), "--pause-after-staging=1");
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  PausedRun pause;
  Press(dialog, IDOK);
  pause.WaitPaused();
  s.fixture.AddFile("ソフト\\画像\\planted.dll", "MZ");
  pause.Resume();
  HWND box = ExpectNotDelivered(p, "ソフト\n  画像\\planted.dll");
  Answer(p, box, IDOK, "delivery error box");
  ExpectExitCodeZero(p.WaitExitSilently("the delivery error box"));
  ExpectOld(before, s.installed, false);
}

// A staged file that another program holds open with the right to write
// (paused by the test build once the folder item is staged): it cannot be
// vouched for, so it is named and nothing is delivered.
void StagedFileHeld(Context& c) {
  Sample s(c, ProfileIn::LooseFile);
  Seed(s.installed);
  SignUpdate(s.fixture);
  const Tree before = Snapshot(s.installed);
  const std::string faults = Beside(c, "updater_signed_faults.exe");
  UpdaterProcess p(faults, s.fixture.updateFolder(), "--pause-after-staging=3");
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  PausedRun pause;
  Press(dialog, IDOK);
  pause.WaitPaused();
  const std::string staged = s.installed + "\\~kvupd.stage\\ソフト\\データ.bin";
  HANDLE held = CreateFileA(staged.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  Expect(held != INVALID_HANDLE_VALUE, "cannot open the staged " + staged);
  std::unique_ptr<void, decltype(&CloseHandle)> holder(held, &CloseHandle);
  pause.Resume();
  HWND box = ExpectNotDelivered(p, "ソフト\n  データ.bin");
  holder.reset();
  Answer(p, box, IDOK, "delivery error box");
  ExpectExitCodeZero(p.WaitExitSilently("the delivery error box"));
  // The staged file held open could not be removed with the staging
  // folder: the next run removes what is left of it.
  ExpectOld(before, s.installed, true);
}

// The updater built without a key reads no update.sig, even a broken one.
void KeylessIgnoresSig(Context& c) {
  Sample s(c, ProfileIn::LooseFile);
  s.fixture.AddFile(update_manifest::kFileName, "not a signature");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  ConfirmAndFinish(p, dialog, Caption());
  ExpectDelivered(s.installed);
}

}  // namespace

const std::vector<Scenario>& SignedScenarios() {
  static const std::vector<Scenario> rows = {
      {"signed-delivered", "an updater built with a key delivers the update signed by it",
       [](Context& c) { SignedDelivered(c, ProfileIn::LooseFile); }},
      {"signed-in-pak", "the same with update.ini inside an archive",
       [](Context& c) { SignedDelivered(c, ProfileIn::PakCompressed); }},
      {"signed-missing", "no update.sig: the refusal box before the dialog, nothing copied", Unsigned},
      {"signed-file-changed", "a file changed after signing: refused before the dialog", FileChanged},
      {"signed-file-added", "a file added to a folder item: refused before the dialog", FileAdded},
      {"signed-item-removed", "a signed folder item taken away: refused before the dialog", ItemRemoved},
      {"signed-profile-changed", "update.ini changed after signing: refused before the dialog", ProfileChanged},
      {"signed-swapped-after-check", "a file swapped after the check, put back after the run: its item refused",
       SwappedAfterTheCheck},
      {"signed-planted-during-copy", "a file planted in a subfolder of a folder item while the update is copied: "
       "refused", PlantedDuringTheCopy},
      {"signed-staged-file-held", "a staged file held open by another program with write access: refused",
       StagedFileHeld},
      {"product-other-refused", "an updater built for one product refuses another product's signed update",
       OtherProduct},
      {"product-sequences", "sequence 5 delivered, then 4 and 5 refused with both named (also in a folder picked in the "
       "dialog), then 6 delivered",
       Sequences},
      {"product-certified", "a certified signing key's update delivered; an uncertified key's and one whose "
       "certificate expired refused; the root's own still delivered", Certified},
      {"keyless-ignores-sig", "the updater built without a key reads no update.sig, not even a broken one",
       KeylessIgnoresSig},
  };
  return rows;
}

}  // namespace e2e
