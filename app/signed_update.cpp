// signed_update.cpp: checking the update against update.sig in the updater
// built with a key. Every rule of the file and of the comparison is
// update_manifest's, the same pak sign and pak check use.
#include "app/signed_update.h"

#include <windows.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "app/update_settings.h"
#include "archive/kvarchive.h"
#include "paths/kvpath.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "profile/update_profile.h"
#include "sign/key_files.h"
#include "sign/update_cert.h"
#include "sign/update_files.h"
#include "text/exceptions.h"

namespace {

constexpr uint32_t kNoSignature = 0x800B0100;   // TRUST_E_NOSIGNATURE
constexpr uint32_t kBadSignature = 0x80090006;  // NTE_BAD_SIGNATURE
constexpr uint32_t kCertificateExpired = 0x800B0101;  // CERT_E_EXPIRED

[[noreturn]] void Refuse(uint32_t code, const char* why) {
  KvString text;
  text.Format("このアップデートは発行元が署名したものではありません。\n%s", why);
  ::SetLastError(code);
  throw KvErrorException(text);
}

// A file of the update through the archive layer, as update.ini is found;
// one that is not there is no question for the user (no Abort, Retry,
// Ignore prompt) but a refusal.
bool ReadUpdateFile(const char* name, std::size_t limit, std::string& bytes, std::string* source) {
  struct Quiet {
    bool before = QuietOpen;
    Quiet() { QuietOpen = true; }
    ~Quiet() { QuietOpen = before; }
  } quiet;
  KvArchive file;
  if (!file.Open(name, OpenRead)) return false;
  if (!update_files::ReadWhole(file, limit, bytes)) return false;
  if (source != nullptr) *source = update_files::ProfileSource(file);
  return true;
}

std::unique_ptr<update_manifest::Manifest> verified;

std::string Bare(const KvString& item) { return WithoutTrailingBackslashes(item.Text()); }

}  // namespace

const update_manifest::Manifest* CheckSignedUpdate(std::vector<KvString>& fileList) {
  const char* pem = BuiltInPublicKey();
  if (pem == nullptr) return nullptr;
  kvcrypto::PublicKey key;
  if (!kvcrypto::Available() || !key_files::ReadPublicKey(pem, key)) {
    Refuse(kBadSignature, "署名を確かめられませんでした。");
  }
  std::string sig;
  if (!ReadUpdateFile(update_manifest::kFileName, update_manifest::kMaxFileBytes, sig, nullptr)) {
    Refuse(kNoSignature, "update.sig がないか、読み込めませんでした。");
  }
  update_manifest::Reading reading = update_manifest::Read(sig, key, static_cast<int64_t>(std::time(nullptr)));
  switch (reading.status) {
    case update_manifest::Status::kOk:
      break;
    case update_manifest::Status::kCertificateExpired: {
      KvString why;
      why.Format("署名した鍵の証明書は %s で期限が切れています。",
                 update_cert::DateText(reading.certificate.validUntil).c_str());
      Refuse(kCertificateExpired, why.Text());
    }
    case update_manifest::Status::kCertificateNotYetValid: {
      KvString why;
      why.Format("署名した鍵の証明書は %s から有効です。",
                 update_cert::DateText(reading.certificate.validFrom).c_str());
      Refuse(kCertificateExpired, why.Text());
    }
    case update_manifest::Status::kCertificateNotByKey:
      Refuse(kBadSignature, "署名した鍵の証明書が発行元のものではありません。");
    default:
      Refuse(kBadSignature, "update.sig の署名が正しくありません。");
  }
  // update.ini no further than its signed size and one byte more.
  const uint64_t signedSize = reading.manifest.profileSize;
  const std::size_t limit = signedSize < update_manifest::kMaxFileBytes ? static_cast<std::size_t>(signedSize) + 1
                                                                        : update_manifest::kMaxFileBytes;
  std::string profile, source;
  if (!ReadUpdateFile(update_profile::kProfileName, limit, profile, &source) ||
      !update_manifest::ProfileMatches(reading.manifest, source, profile)) {
    Refuse(kBadSignature, "update.ini が署名されたものと異なります。");
  }
  // The settings and the file list from the bytes just verified.
  profile.resize(std::strlen(profile.c_str()));
  auto value = [&](const update_profile::Setting& setting, KvString& out) {
    KvString text(profile.c_str());
    text.cursor = text.Buffer();
    FindProfileValue(update_profile::kSection, setting.key, out, text);
  };
  UpdateSettings.SetDefaults();
  value(update_profile::kGuid, UpdateSettings.guid);
  value(update_profile::kSubDir, UpdateSettings.subDir);
  value(update_profile::kTitle, UpdateSettings.title);
  value(update_profile::kVersion, UpdateSettings.updateVersion);
  KvString list;
  value(update_profile::kFileList, list);
  fileList = update_profile::SplitFileList(list);
  verified.reset(new update_manifest::Manifest(std::move(reading.manifest)));
  return verified.get();
}

void CheckSignedItems(const update_manifest::Manifest& manifest, const std::vector<KvString>& fileList) {
  // Every item as it is now, so that a changed update stops before the
  // dialog; what is staged of each is checked again before the switch.
  for (const KvString& item : fileList) {
    if (ItemIsSigned(manifest, item)) continue;
    KvString why;
    why.Format("%s が署名されたものと異なります。", item.Text());
    Refuse(kBadSignature, why.Text());
  }
}

void CheckProduct(const KvString& guid) {
  const std::vector<const char*>& products = BuiltInProducts();
  if (products.empty()) return;
  for (const char* product : products) {
    if (update_state::SameProduct(product, guid.Text())) return;
  }
  KvString text;
  text.Format("このアップデートは、このアップデートプログラムの対象の製品のものではありません。\n"
              "(update.ini の GUID: %s)",
              guid.Text());
  ::SetLastError(ERROR_INVALID_DATA);
  throw KvErrorException(text);
}

update_state::State RecordOf(const update_manifest::Manifest& manifest) {
  return update_state::State{UpdateSettings.guid.Text(), manifest.sequence, UpdateSettings.title.Text(),
                             UpdateSettings.updateVersion.Text()};
}

std::string SequenceRefusal(const update_state::State& installed, const update_state::State& offered) {
  KvString text;
  text.Format(
      "同じか、より新しいアップデートがすでに適用されているため、このアップデートは適用できません。\n"
      "適用済み: %s Version %s (番号 %s)\nこのアップデート: %s Version %s (番号 %s)",
      installed.title.c_str(), installed.version.c_str(), std::to_string(installed.sequence).c_str(),
      offered.title.c_str(), offered.version.c_str(), std::to_string(offered.sequence).c_str());
  return text.Text();
}

void CheckSequence(const update_manifest::Manifest& manifest, const KvString& folder) {
  update_state::State installed;
  if (folder.IsEmpty() || !update_state::ReadFrom(Bare(folder), installed)) return;
  if (update_state::Allows(&installed, UpdateSettings.guid.Text(), manifest.sequence)) return;
  ::SetLastError(ERROR_PRODUCT_VERSION);
  throw KvErrorException(KvString(SequenceRefusal(installed, RecordOf(manifest)).c_str()));
}

bool ItemIsSigned(const update_manifest::Manifest& manifest, const KvString& item) {
  const std::string path = Bare(item);
  // An item that is gone is the signed one only when nothing of it was
  // signed: taking a signed file away changes the update as surely as
  // changing its bytes.
  if (!PathExists(item.Text())) return update_manifest::FilesOf(manifest, path).empty();
  std::vector<update_manifest::Entry> found;
  std::string problem;
  if (!update_files::ItemFiles(path, found, problem, nullptr, &manifest)) return false;
  return update_manifest::Compare(manifest, path, found).empty();
}
