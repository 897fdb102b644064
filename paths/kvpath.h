// kvpath.h: the path holder and the path tests shared by the update run,
// the archive layer, the signed manifest and the pak tool. Paths are code page 932 bytes with "\" as the only
// separator; no trail byte 0x5C is ever taken for one.
#pragma once

#include <cstddef>
#include <string>

#include "text/kvstring.h"

// The longest path the shell's copy takes: MAX_PATH (260) bytes with the
// NUL. The updater reports a longer one as not delivered; pak check warns
// of it before the update ships.
constexpr std::size_t kShellPathLimit = 259;

class KvPath {
 public:
  KvPath() = default;
  virtual ~KvPath() = default;

  // A copy of text (null gives an empty text), the cursor at its start.
  void Assign(const char* text);
  // The directory part: the whole text when it ends in a backslash, else the
  // text before its last backslash (from the cursor on), else the whole text.
  void GetDirectory(KvString& out);

  KvString text;
};

bool HasTrailingBackslash(const char* text);
// path without its trailing backslashes (whole characters: the trail byte of
// a double-byte character is no backslash).
std::string WithoutTrailingBackslashes(std::string path);
// A name or path for comparing as Windows names compare and as the archive's
// reader matches names: ASCII and full-width letters upper-cased, by code
// page 932's rule whatever the system's code page, double-byte characters
// kept whole. Two names are the same exactly when these are equal.
std::string FoldedName(const std::string& text);
bool IsRootedPath(const char* text);
// True when the path names an existing file or folder, however long the
// path; a path that begins with a drive letter must first be on a volume
// that answers.
bool PathExists(const char* path);
// How CreateDirectoryChain meets a junction or symbolic link on the way.
enum class KvLinks {
  Refuse,  // nothing is made in or below it: the chain ends there
  Follow,  // folders are made where it leads (a tool at its user's own keyboard)
};

// Makes every missing folder along path. A UNC root (\\server\share) and the
// root of a root-relative path (\) are kept as they are; only the folders
// below them are made. With KvLinks::Refuse a folder along the path that is
// a reparse point ends the chain: nothing is made through it.
void CreateDirectoryChain(const char* path, KvLinks links = KvLinks::Refuse);
