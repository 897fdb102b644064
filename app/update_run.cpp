// update_run.cpp: the update run, from the settings to the completion box.
#include "app/update_run.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/delivery.h"
#include "app/dialog.h"
#include "app/event.h"
#include "app/install_folder.h"
#include "app/messages.h"
#include "app/signed_update.h"
#include "app/update_settings.h"
#include "archive/encryption.h"
#include "archive/kvarchive.h"
#include "paths/install_rules.h"
#include "profile/profile.h"
#include "profile/update_profile.h"
#include "text/exceptions.h"

KvUpdateSettings UpdateSettings;

void KvUpdateSettings::SetDefaults() {
  guid.Assign(update_profile::kGuid.byDefault);
  subDir.Assign(update_profile::kSubDir.byDefault);
  title.Assign(update_profile::kTitle.byDefault);
  updateVersion.Assign(update_profile::kVersion.byDefault);
  destination.Empty();
  installFolder.Empty();
  // Every run uses this name, so that a second run finds the first one's event.
  instanceName.Assign("KvDataUpdater.Running");
}

KvString KvUpdateSettings::Caption() const {
  KvString caption;
  caption.Format("%s Version %s アップデート", title.Text(), updateVersion.Text());
  return caption;
}

namespace {

using update_profile::kSection;
constexpr const char* kProfile = update_profile::kProfileName;
constexpr const char* kNoMemory = "メモリが不足しています。";
// ERROR_STOPPED_ON_SYMLINK
constexpr uint32_t kStoppedOnLink = 681;

std::vector<KvString> ReadFileList() {
  KvString value;
  GetProfileValue(kSection, update_profile::kFileList.key, value, kProfile);
  return update_profile::SplitFileList(value);
}

// update.ini comes with the update, from a folder anyone can write: its
// SubDir may only name folders below the install folder. Any other ends the
// run before the dialog, and nothing is copied.
void CheckSubDir() {
  if (IsPlainSubFolder(UpdateSettings.subDir.Text())) return;
  KvString text;
  text.Format("update.ini の SubDir %s はインストール先の中のフォルダを指していません。",
              UpdateSettings.subDir.Text());
  ::SetLastError(ERROR_BAD_PATHNAME);
  throw KvErrorException(text);
}

// The file list comes with update.ini too: each item may only name a file
// or folder below the update folder, or the elevated run would copy what
// only an administrator may read (C:\..., \\server\...) to where users
// can read it. Any other item ends the run before the dialog, and nothing
// is copied.
void CheckItems(const std::vector<KvString>& fileList) {
  for (const KvString& item : fileList) {
    if (IsPlainItem(item.Text())) continue;
    KvString text;
    text.Format("update.ini の file に指定された %s はアップデートのフォルダの中のファイルを指していません。",
                item.Text());
    ::SetLastError(ERROR_BAD_PATHNAME);
    throw KvErrorException(text);
  }
}

void FindDestination() {
  if (FindInstallFolder(UpdateSettings.guid, UpdateSettings.subDir, UpdateSettings.installFolder,
                        UpdateSettings.destination)) {
    return;
  }
  KvString text;
  text.Format(
      "%s のインストール先が見つかりませんでした。\n"
      "インストール済みの場合、お手数ですがインストール先を指定してください。",
      UpdateSettings.title.Text());
  text.ShowMessage(nullptr, "エラー", MB_OK);
  ReadProgramFilesFolder(UpdateSettings.destination);
  UpdateSettings.installFolder = UpdateSettings.destination;
}

// Below a folder item's name, indented, the files in it that did not
// arrive: the first kNamedMissingFiles, then how many more, so that the box
// stays on the screen.
constexpr std::size_t kNamedMissingFiles = 10;
// Every box after a delivery that did not go through ends with this.
constexpr char kProductUnchanged[] = "アップデート先のファイルは何も変更していません。";

void AppendMissingFiles(const std::vector<std::string>& files, KvString& names) {
  for (std::size_t i = 0; i < files.size() && i < kNamedMissingFiles; ++i) {
    names.Append("\n  ");
    names.Append(files[i].c_str());
  }
  if (files.size() > kNamedMissingFiles) {
    names.AppendFormat("\n  ほか %u 個のファイル",
                       static_cast<unsigned>(files.size() - kNamedMissingFiles));
  }
}

// A byte count as a person reads it, and exactly: "1.5 MB (1,572,864 バイト)".
std::string SizeText(uint64_t bytes) {
  std::string digits = std::to_string(bytes);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  const char* unit = "KB";
  double scaled = static_cast<double>(bytes) / 1024;
  if (bytes >= (1ull << 30)) {
    unit = "GB";
    scaled = static_cast<double>(bytes) / (1ull << 30);
  } else if (bytes >= (1ull << 20)) {
    unit = "MB";
    scaled = static_cast<double>(bytes) / (1ull << 20);
  }
  char head[32];
  std::snprintf(head, sizeof head, "%.1f %s", scaled, unit);
  return std::string(head) + " (" + digits + " バイト)";
}

uint32_t ProblemCode(const swap::Problem& problem) {
  switch (problem.kind) {
    case swap::Problem::kLink: return kStoppedOnLink;
    case swap::Problem::kNotAFile:
    case swap::Problem::kNotAFolder: return ERROR_DIRECTORY;
    case swap::Problem::kUnreadable: return ERROR_ACCESS_DENIED;
    default: return problem.code != 0 ? problem.code : ERROR_GEN_FAILURE;
  }
}

void ReportSwapProblem(const DeliveryResult& result) {
  const swap::Problem& problem = result.problem;
  KvString text;
  const bool moved = problem.kind == swap::Problem::kMove || problem.kind == swap::Problem::kJournal;
  if (!result.undone) {
    text.Format(
        "アップデート先の %s を置き換えられず、アップデート前の状態にも戻せませんでした。\n"
        "もう一度アップデートを実行すると、アップデート前の状態に戻します。",
        problem.path.c_str());
  } else if (moved) {
    text.Format(
        "アップデート先の %s を置き換えられなかったため、すべてのファイルをアップデート前の状態に戻しました。",
        problem.path.c_str());
  } else {
    text.Format("アップデート先の %s を置き換えられないため、アップデートを中止しました。\n%s",
                problem.path.c_str(), kProductUnchanged);
  }
  ReportFailure(ProblemCode(problem), text.Text(), nullptr);
}

void ReportDelivery(const DeliveryResult& result) {
  const char* destination = UpdateSettings.destination.Text();
  KvString text;
  if (!result.link.empty()) {
    text.Format(
        "アップデート先 %s の途中にある %s はジャンクションまたはシンボリックリンクです。\n"
        "リンクの先には書き込まないため、アップデートを中止しました。",
        destination, result.link.c_str());
    ReportFailure(kStoppedOnLink, text.Text(), nullptr);
  } else if (result.folderError != 0) {
    text.Format("アップデート先のフォルダ %s を作成できないか、アクセスできませんでした。", destination);
    ReportFailure(result.folderError, text.Text(), nullptr);
  } else if (result.recoveryError != 0) {
    text.Format("前回中断されたアップデートを %s で元に戻せませんでした。", destination);
    ReportFailure(result.recoveryError, text.Text(), nullptr);
  } else if (result.notNewer) {
    ::SetLastError(ERROR_PRODUCT_VERSION);
    ReportError(KvErrorException(KvString(SequenceRefusal(result.installed, result.offered).c_str())), nullptr);
  } else if (result.cancelled) {
    // The user said so in the box about the files in use.
  } else if (result.cancelledInCopy) {
    text.Format("アップデートを中止しました。\n%s", kProductUnchanged);
    text.ShowMessage(nullptr, UpdateSettings.Caption().Text(), MB_OK);
  } else if (result.needed != 0) {
    text.Format("アップデート先 %s のドライブの空き容量が足りません。\n必要な容量: %s\n空き容量: %s\n%s",
                destination, SizeText(result.needed).c_str(), SizeText(result.available).c_str(),
                kProductUnchanged);
    ReportFailure(ERROR_DISK_FULL, text.Text(), nullptr);
  } else if (!result.notDelivered.empty()) {
    KvString names;
    for (const DeliveryResult::Item& item : result.notDelivered) {
      if (!names.IsEmpty()) names.Append("\n");
      names.Append(item.item.Text());
      AppendMissingFiles(item.missingFiles, names);
    }
    text.Format("次のファイルをアップデートできませんでした。\n%s\n\n%s", names.Text(), kProductUnchanged);
    text.ShowMessage(nullptr, "エラー", MB_OK);
  } else if (result.problem.kind != swap::Problem::kNone) {
    ReportSwapProblem(result);
  } else {
    KvString("アップデートが終了しました。").ShowMessage(nullptr, UpdateSettings.Caption().Text(), MB_OK);
  }
}

void Run(KvEvent& instance) {
  // Built with the publisher's key: update.sig is verified before anything
  // else of the update is read, and the settings and the file list come
  // from the bytes it vouches for. Without a key, from update.ini.
  std::vector<KvString> fileList;
  const update_manifest::Manifest* manifest = CheckSignedUpdate(fileList);
  if (manifest == nullptr) {
    GetProfileValue(kSection, update_profile::kGuid.key, UpdateSettings.guid, kProfile);
    GetProfileValue(kSection, update_profile::kSubDir.key, UpdateSettings.subDir, kProfile);
    GetProfileValue(kSection, update_profile::kTitle.key, UpdateSettings.title, kProfile);
    GetProfileValue(kSection, update_profile::kVersion.key, UpdateSettings.updateVersion, kProfile);
  }

  if (!instance.Create(UpdateSettings.instanceName.Text())) return;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return;  // another run is on screen

  CheckProduct(UpdateSettings.guid);
  if (manifest == nullptr) fileList = ReadFileList();
  CheckItems(fileList);
  if (manifest != nullptr) CheckSignedItems(*manifest, fileList);
  CheckSubDir();
  FindDestination();
  // An update no newer than the one delivered there last is refused now;
  // a folder the user picks is asked the same before anything is written.
  if (manifest != nullptr) CheckSequence(*manifest, UpdateSettings.destination);

  KvDialog dialog(MAKEINTRESOURCEA(kDestinationDialog), nullptr, nullptr, DestinationDialogProc);
  if (dialog.DoModal() != IDOK || UpdateSettings.destination.IsEmpty()) return;

  update_state::State record;
  if (manifest != nullptr) record = RecordOf(*manifest);
  ReportDelivery(DeliverFiles(fileList, UpdateSettings.destination, UpdateSettings.Caption().Text(), manifest,
                              manifest != nullptr ? &record : nullptr));
}

}  // namespace

int RunUpdate() {
  QuietOpen = false;
  KvEvent instance;
  // Whatever reaches this point ends the run with one box, never a crash.
  try {
    UpdateSettings.SetDefaults();
    Run(instance);
  } catch (const KvErrorException& error) {
    ReportError(error, nullptr);
  } catch (const KvException&) {
    // The rest of the family: the archive's and the transforms' markers.
    ReportFailure(::GetLastError(), "アーカイブの形式に対応していません。", nullptr);
  } catch (const std::bad_alloc&) {
    ReportFailure(ERROR_NOT_ENOUGH_MEMORY, kNoMemory, nullptr);
  } catch (...) {
    ReportFailure(::GetLastError(), "処理を続けられませんでした。", nullptr);
  }
  return 0;
}
