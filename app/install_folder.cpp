// install_folder.cpp: the install-folder lookup and its fallback.
#include "app/install_folder.h"

#include <windows.h>

#include <utility>

#include "app/registry_key.h"
#include "paths/install_rules.h"

namespace {
// Both views, named: 32-bit products register in the one, 64-bit products
// in the other, whatever the width of this build. A 32-bit system has one
// view and ignores the flags.
const REGSAM kUninstallViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
}  // namespace

bool FindInstallFolder(const KvString& guid, const KvString& subDir, KvString& installFolder,
                       KvString& destination) {
  KvString keyName;
  keyName.Format("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s", guid.Text());
  for (const REGSAM view : kUninstallViews) {
    KvRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, keyName.Text(), view)) continue;
    KvString location;
    // A key without a location, or with one that is no full path (a
    // reference the system's variables do not define), tells nothing about
    // where the product is.
    if (!key.QueryString("InstallLocation", location) || location.IsEmpty()) continue;
    KvString folder = JoinInstallFolder(location.Text(), "");
    KvString target = JoinInstallFolder(location.Text(), subDir.Text());
    if (folder.IsEmpty() || target.IsEmpty()) continue;
    installFolder = std::move(folder);
    destination = std::move(target);
    return true;
  }
  return false;
}

void ReadProgramFilesFolder(KvString& destination) {
  destination.Empty();
  KvRegistryKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion")) {
    key.QueryString("ProgramFilesDir", destination);
  }
}
