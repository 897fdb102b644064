// posix_internal.h: what the files of the POSIX side of the platform layer
// share among themselves (posix_paths.cpp, posix_find.cpp, posix_text.cpp,
// posix_runtime.cpp, posix_host_files.cpp); nothing outside platform/
// includes it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

namespace plat {
namespace posix {

// The last-error value of this thread, as GetLastError would give it.
void SetError(uint32_t code);
// The last-error value for errno's.
void SetErrno();

// Converts in between two iconv encodings ("UTF-8", "CP932"); false when
// some byte has no form in the other.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out);

// The POSIX form of a Windows path in code page 932. False (with the last
// error set) when it has none: a name without a UTF-8 form, a drive that does
// not exist, or a network path.
bool ToPosix(const char* path, std::string& posix);

// The attributes a Windows file system would report for what stat said.
uint32_t AttributesOf(const struct stat& st);

// The attributes of the entry itself: a symbolic link is a reparse point,
// with the directory bit when it leads to a folder (a link that leads
// nowhere is a reparse point all the same). False when there is no entry.
bool EntryAttributes(const std::string& posix, uint32_t& attributes, uint64_t* size = nullptr);

// Runs give, which gives a file the name posix (a resolved path) outside
// this layer, and, when it returns true, keeps the folder listings that a
// FolderListingCache holds in step with the new name. give runs unlocked,
// so threads may name files side by side; a look-up on another thread
// meanwhile uses the listing as it is, without reading the changed folder
// again (it may miss only the names being given).
bool AddNamed(const std::string& posix, const std::function<bool()>& give);

}  // namespace posix
}  // namespace plat
