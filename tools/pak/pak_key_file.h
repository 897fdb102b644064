// pak_key_file.h: creating a key file, which is never put over a file that
// exists. Each system has its own (pak_key_file_posix.cpp, _win32.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace paktool {

// Creates path (system form) for writing, failing when anything is there;
// a secret file only its owner may read (mode 0600 on Linux; on Windows the
// folder's permissions apply). Null with errno set on failure.
std::FILE* CreateNewFile(const std::string& path, bool secret);

}  // namespace paktool
