// posix_find.cpp: the POSIX side of the folder search (FindFirstFileA and
// FindNextFileA): a folder read at once, names matched by the Windows
// wildcard rules without regard to case, and listed in the order a Windows
// file system lists them.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace plat {

namespace {

using posix::EntryAttributes;
using posix::Convert;
using posix::SetError;
using posix::ToPosix;

// Windows wildcard match, without regard to case, character by character
// under the double-byte rules.
bool Match(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') {
    while (*pattern == '*') ++pattern;
    if (*pattern == '\0') return true;
    for (const char* n = name;; n = NextChar(n)) {
      if (Match(pattern, n)) return true;
      if (*n == '\0') return false;
    }
  }
  if (*name == '\0') return false;
  const char* pNext = NextChar(pattern);
  const char* nNext = NextChar(name);
  if (*pattern == '?') return Match(pNext, nNext);
  if (pNext - pattern != nNext - name) return false;
  if (pNext - pattern == 1) {
    if (std::tolower(static_cast<unsigned char>(*pattern)) !=
        std::tolower(static_cast<unsigned char>(*name)))
      return false;
  } else if (std::memcmp(pattern, name, 2) != 0) {
    return false;
  }
  return Match(pNext, nNext);
}

struct FindState {
  std::vector<FindData> results;
  std::size_t next = 0;
};

}  // namespace

FileFind::~FileFind() { Close(); }

// The folder is read at once and its matches kept in the order of names
// without regard to case, the order a Windows file system lists them in.
bool FileFind::First(const char* pattern, FindData& out) {
  Close();
  if (pattern == nullptr) {
    SetError(kErrorPathNotFound);
    return false;
  }
  // Split at the last separator, double-byte aware, in the code page form.
  const char* cut = nullptr;
  for (const char* p = pattern; *p != '\0'; p = NextChar(p)) {
    if (*p == '\\' || *p == '/' || (p == pattern + 1 && *p == ':')) cut = p;
  }
  std::string folder = cut ? std::string(pattern, static_cast<std::size_t>(cut - pattern + 1)) : "";
  const std::string namePattern = cut ? std::string(cut + 1) : std::string(pattern);
  std::string posixFolder;
  if (folder.empty()) {
    posixFolder = ".";
  } else if (!ToPosix(folder.c_str(), posixFolder)) {
    return false;
  }
  if (posixFolder.empty()) posixFolder = ".";
  DIR* dir = ::opendir(posixFolder.c_str());
  if (dir == nullptr) {
    SetError(kErrorPathNotFound);
    return false;
  }
  // "*.*" matches every name, with or without a dot.
  const std::string effective = namePattern == "*.*" ? "*" : namePattern;
  auto state = std::make_unique<FindState>();
  while (dirent* e = ::readdir(dir)) {
    std::string name;
    if (!Convert("CP932", "UTF-8", e->d_name, name)) continue;  // no code page form
    if (!Match(effective.c_str(), name.c_str())) continue;
    FindData found{name, 0, 0};
    if (!EntryAttributes(posixFolder + "/" + e->d_name, found.attributes, &found.size)) continue;
    state->results.push_back(found);
  }
  ::closedir(dir);
  std::sort(state->results.begin(), state->results.end(),
            [](const FindData& a, const FindData& b) {
              const int c = CompareNoCase(a.name.c_str(), b.name.c_str());
              return c != 0 ? c < 0 : a.name < b.name;
            });
  if (state->results.empty()) {
    SetError(kErrorFileNotFound);
    return false;
  }
  out = state->results[0];
  state->next = 1;
  handle_ = state.release();
  return true;
}

bool FileFind::Next(FindData& out) {
  auto* state = static_cast<FindState*>(handle_);
  if (state == nullptr || state->next >= state->results.size()) {
    SetError(kErrorNoMoreFiles);
    return false;
  }
  out = state->results[state->next++];
  return true;
}

void FileFind::Close() {
  delete static_cast<FindState*>(handle_);
  handle_ = nullptr;
}

}  // namespace plat
