// signed.cpp: updater_signed.exe, the updater built with a test key (made
// when the build was configured, never shipped), against updates signed
// here with its private half: what it delivers and what it refuses. The
// driver finds the private key by KV_TEST_UPDATE_KEY.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/kvarchive.h"
#include "profile/profile.h"
#include "profile/update_profile.h"
#include "sample.h"
#include "sign/key_files.h"
#include "sign/update_files.h"
#include "sign/update_manifest.h"

namespace e2e {

namespace {

inline constexpr char kRefused[] =
    "エラーが発生しました。\nCode 0x%lx :このアップデートは発行元が署名したものではありません。\n%s";
constexpr unsigned long kNoSignature = 0x800B0100;
constexpr unsigned long kBadSignature = 0x80090006;

std::string SignedUpdater(const Context& c) {
  const std::size_t cut = c.updater.find_last_of('\\');
  return c.updater.substr(0, cut + 1) + "updater_signed.exe";
}

// Writes update.sig for the update in f as pak sign does: update.ini found
// by the archive layer, its file list's items read whole.
void SignUpdate(const Fixture& f) {
  const char* keyPath = std::getenv("KV_TEST_UPDATE_KEY");
  Expect(keyPath != nullptr, "KV_TEST_UPDATE_KEY names no key file");
  std::optional<std::string> pem = ReadWholeFile(keyPath);
  kvcrypto::PrivateKey key;
  Expect(pem && key_files::ReadPrivateKey(*pem, key), std::string("no private key in ") + keyPath);
  char previous[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  Expect(::SetCurrentDirectoryA(f.updateFolder().c_str()) != 0, "cannot enter the update folder");
  update_manifest::Manifest m;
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

void SignedDelivered(Context& c, ProfileIn where) {
  Sample s(c, where);
  SignUpdate(s.fixture);
  UpdaterProcess p(SignedUpdater(c), s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  ConfirmAndFinish(p, dialog, Caption());
  ExpectDelivered(s.installed);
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
  const std::size_t cut = c.updater.find_last_of('\\');
  const std::string faults = c.updater.substr(0, cut + 1) + "updater_signed_faults.exe";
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
  const std::size_t cut = c.updater.find_last_of('\\');
  const std::string faults = c.updater.substr(0, cut + 1) + "updater_signed_faults.exe";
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
      {"keyless-ignores-sig", "the updater built without a key reads no update.sig, not even a broken one",
       KeylessIgnoresSig},
  };
  return rows;
}

}  // namespace e2e
