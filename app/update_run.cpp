// update_run.cpp: the update run, from the settings to the completion box.
#include "app/update_run.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "app/delivery.h"
#include "app/dialog.h"
#include "app/install_folder.h"
#include "app/install_rules.h"
#include "app/messages.h"
#include "app/signed_update.h"
#include "app/update_settings.h"
#include "archive/encryption.h"
#include "archive/kvarchive.h"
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

// The single-instance event, closed on destruction.
class KvEvent {
 public:
  KvEvent() = default;
  ~KvEvent() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  KvEvent(const KvEvent&) = delete;
  KvEvent& operator=(const KvEvent&) = delete;

  // Manual reset, signalled. False when no handle could be had.
  bool Create(const char* name) {
    handle_ = ::CreateEventA(nullptr, TRUE, TRUE, name);
    return handle_ != nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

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

void ReportDelivery(const DeliveryResult& result) {
  if (result.folderError != 0) {
    KvString text;
    text.Format("アップデート先のフォルダ %s を作成できないか、アクセスできませんでした。",
                UpdateSettings.destination.Text());
    ReportFailure(result.folderError, text.Text(), nullptr);
    return;
  }
  const std::vector<DeliveryResult::Item>& notDelivered = result.notDelivered;
  if (notDelivered.empty()) {
    KvString("アップデートが終了しました。")
        .ShowMessage(nullptr, UpdateSettings.Caption().Text(), MB_OK);
    return;
  }
  KvString names;
  for (const DeliveryResult::Item& item : notDelivered) {
    if (!names.IsEmpty()) names.Append("\n");
    names.Append(item.item.Text());
    AppendMissingFiles(item.missingFiles, names);
  }
  KvString text;
  text.Format("次のファイルをアップデートできませんでした。\n%s", names.Text());
  text.ShowMessage(nullptr, "エラー", MB_OK);
}

void Run(KvEvent& instance) {
  GetProfileValue(kSection, update_profile::kGuid.key, UpdateSettings.guid, kProfile);
  GetProfileValue(kSection, update_profile::kSubDir.key, UpdateSettings.subDir, kProfile);
  GetProfileValue(kSection, update_profile::kTitle.key, UpdateSettings.title, kProfile);
  GetProfileValue(kSection, update_profile::kVersion.key, UpdateSettings.updateVersion, kProfile);

  if (!instance.Create(UpdateSettings.instanceName.Text())) return;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return;  // another run is on screen

  std::vector<KvString> fileList = ReadFileList();
  // Built with the publisher's key: only the update it signed goes on.
  const update_manifest::Manifest* manifest = CheckSignedUpdate(fileList);
  CheckItems(fileList);
  CheckSubDir();
  FindDestination();

  KvDialog dialog(MAKEINTRESOURCEA(kDestinationDialog), nullptr, nullptr, DestinationDialogProc);
  if (dialog.DoModal() != IDOK || UpdateSettings.destination.IsEmpty()) return;

  ReportDelivery(
      DeliverFiles(fileList, UpdateSettings.destination, UpdateSettings.installFolder,
                   UpdateSettings.Caption().Text(), manifest));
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
