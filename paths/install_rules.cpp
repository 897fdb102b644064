// install_rules.cpp: the rule for SubDir and the file list's items, and the
// canonical destination.
#include "paths/install_rules.h"

#include <cstring>
#include <string>

#include "paths/kvpath.h"
#include "platform/platform.h"

namespace {

// Names the system gives to devices, with or without an extension.
const char* const kDeviceNames[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",
                                    "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",
                                    "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",
                                    "LPT9", "CONIN$", "CONOUT$"};

bool IsDeviceName(const std::string& name) {
  const std::string stem = name.substr(0, name.find('.'));
  std::string upper;
  for (char ch : stem) upper.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  for (const char* device : kDeviceNames) {
    if (upper == device) return true;
  }
  return false;
}

// One folder name of a SubDir, its characters already checked.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || IsDeviceName(name)) return false;
  const char last = name.back();
  if (last == '.' || last == ' ') return false;
  return true;
}

// A non-empty relative path of plain names, one trailing backslash allowed:
// what IsPlainSubFolder and IsPlainItem both ask.
bool IsPlainRelativePath(const char* path) {
  std::string name;
  for (const char* p = path; *p != '\0';) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (plat::IsLeadByte(byte)) {
      // A double-byte character: its trail byte (which may be 5C or 7C) is
      // part of the name, never a separator or a forbidden character.
      if (!plat::IsTrailByte(byte, static_cast<unsigned char>(p[1]))) return false;
      name.append(p, 2);
      p += 2;
      continue;
    }
    ++p;
    if (byte == '\\') {
      if (!IsPlainName(name)) return false;  // also a leading or doubled backslash
      name.clear();
      if (*p == '\0') return true;           // one trailing backslash
      continue;
    }
    if (byte < 0x20 || byte == 0x7F || std::strchr("/:*?\"<>|", byte) != nullptr) return false;
    name.push_back(static_cast<char>(byte));
  }
  return IsPlainName(name);
}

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
