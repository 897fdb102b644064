// install_rules.cpp: the rule for SubDir and the file list's items, and the
// canonical destination.
#include "paths/install_rules.h"

#include <cstring>
#include <string>

#include "paths/kvpath.h"
#include "paths/plain_path.h"
#include "platform/platform.h"

namespace {

// update.ini is written in the system's code page, as the updater reads it;
// a folder may be written with its one trailing backslash.
constexpr PlainPathRule kInstallRule = {/*systemCodePage=*/true, /*slashSeparates=*/false,
                                        /*trailingSeparator=*/true, /*refuseDevices=*/true,
                                        /*refuseDelete=*/true, /*onlyCharacters=*/false, /*maxBytes=*/0};

// A non-empty relative path of plain names, one trailing backslash allowed:
// what IsPlainSubFolder and IsPlainItem both ask.
bool IsPlainRelativePath(const char* path) { return PlainPathFault(path, kInstallRule) == PathFault::kNone; }

}  // namespace

bool IsPlainSubFolder(const char* subDir) {
  return subDir == nullptr || *subDir == '\0' || IsPlainRelativePath(subDir);
}

bool IsPlainItem(const char* item) {
  return item != nullptr && *item != '\0' && IsPlainRelativePath(item);
}

bool IsFullPath(const char* path) {
  if (path == nullptr) return false;
  const unsigned char first = static_cast<unsigned char>(path[0]);
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (letter && path[1] == ':' && path[2] == '\\') return true;
  // \\server\share: a server name and a share name, both non-empty.
  if (path[0] != '\\' || path[1] != '\\' || path[2] == '\\' || path[2] == '\0') return false;
  const char* share = std::strchr(path + 2, '\\');
  return share != nullptr && share[1] != '\\' && share[1] != '\0';
}

KvString JoinInstallFolder(const char* location, const char* subDir) {
  if (!IsFullPath(location) || !IsPlainSubFolder(subDir)) return KvString();
  std::string joined(location);
  if (subDir != nullptr && *subDir != '\0') {
    if (!HasTrailingBackslash(joined.c_str())) joined.push_back('\\');
    joined.append(subDir);
  }
  std::string full = plat::FullPathName(joined.c_str());
  // The canonical form must still be a full path; the folding of "." and ".."
  // in the registry's own value is the system's, and changes nothing above.
  if (!IsFullPath(full.c_str())) return KvString();
  while (full.size() > 3 && HasTrailingBackslash(full.c_str())) full.pop_back();
  return KvString(full.c_str());
}
