// signed.cpp: updater_signed.exe, the updater built with a test key (made
// when the build was configured, never shipped), against updates signed
// here with its private half: what it delivers and what it refuses. The
// driver finds the private key by KV_TEST_UPDATE_KEY.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// A file of a folder item changed while the dialog is open: that item is
// refused before its copy and named; the others arrive.
void ChangedWhileDialogOpen(Context& c) {
  Sample s(c, ProfileIn::LooseFile);
  SignUpdate(s.fixture);
  UpdaterProcess p(SignedUpdater(c), s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  s.fixture.AddFile("ソフト\\データ.bin", "swapped after the check");
  Press(dialog, IDOK);
  HWND box = ExpectBox(p, "delivery error box", kErrorCaption, std::string(kNotDelivered) + "ソフト");
  Answer(p, box, IDOK, "delivery error box");
  ExpectExitCodeZero(p.WaitExitSilently("the delivery error box"));
  Expect(ReadWholeFile(s.installed + "\\readme.txt").has_value(), "readme.txt did not arrive");
  Expect(!ReadWholeFile(s.installed + "\\ソフト\\データ.bin").has_value(), "the changed file was copied");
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
      {"signed-changed-in-dialog", "a file changed while the dialog is open: its item refused before its copy",
       ChangedWhileDialogOpen},
      {"keyless-ignores-sig", "the updater built without a key reads no update.sig, not even a broken one",
       KeylessIgnoresSig},
  };
  return rows;
}

}  // namespace e2e
