// platform_win32.cpp: the platform layer on Windows, one Win32 call each.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/host_files.h"

namespace plat {

uint32_t LastError() { return ::GetLastError(); }
void SetLastErrorCode(uint32_t code) { ::SetLastError(code); }

bool IsLeadByte(unsigned char byte) { return ::IsDBCSLeadByte(byte) != FALSE; }

// Returns true only when lead is a lead byte, trail is not zero, and the two bytes decode to
// exactly one wide character in the active code page; MB_ERR_INVALID_CHARS makes an invalid pair
// fail instead of becoming a replacement character.
bool IsTrailByte(unsigned char lead, unsigned char trail) {
  if (!::IsDBCSLeadByte(lead) || trail == 0) return false;
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t wide = 0;
  return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pair, 2, &wide, 1) == 1;
}

const char* NextChar(const char* p) { return ::CharNextA(p); }
const char* PrevChar(const char* start, const char* p) { return ::CharPrevA(start, p); }
unsigned ActiveCodePage() { return ::GetACP(); }
int CompareNoCase(const char* a, const char* b) { return ::lstrcmpiA(a, b); }

uint32_t FileAttributes(const char* path) { return ::GetFileAttributesA(path); }

uint32_t LongPathAttributes(const char* path) {
  // Passing -1 makes the count include the terminating NUL. A path with bytes invalid in the
  // active code page counts as zero and gives kInvalidAttributes.
  const int count = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (count <= 0) return kInvalidAttributes;
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, &wide[0], count) != count) {
    return kInvalidAttributes;
  }
  // The prefix takes only a full path without "." or ".." in it, which is
  // what GetFullPathNameW gives, for any length.
  const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // On a successful call GetFullPathNameW returns the length without the NUL, so it is below need.
  // A result at or above need is the size it asks for a larger buffer, and that is taken as
  // failure.
  if (need == 0) return kInvalidAttributes;
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), need, &full[0], nullptr);
  if (got == 0 || got >= need) return kInvalidAttributes;
  full.resize(got);
  std::wstring prefixed;
  // Examples: "C:\a\b" becomes "\\?\C:\a\b", "\\srv\share\x" becomes "\\?\UNC\srv\share\x", and a
  // path that already has the prefix is kept as it is.
  if (full.compare(0, 4, L"\\\\?\\") == 0) {
    prefixed = full;
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    prefixed = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  } else {
    prefixed = L"\\\\?\\" + full;
  }
  return ::GetFileAttributesW(prefixed.c_str());
}

bool VolumeAnswers(const char* root) {
  DWORD maxComponent = 0;
  DWORD flags = 0;
  return ::GetVolumeInformationA(root, nullptr, 0, nullptr, &maxComponent, &flags, nullptr, 0) !=
         FALSE;
}

bool MakeDirectory(const char* path) { return ::CreateDirectoryA(path, nullptr) != FALSE; }

uint32_t CurrentDirectory(uint32_t size, char* buffer) {
  return ::GetCurrentDirectoryA(size, buffer);
}

bool ChangeDirectory(const char* path) { return ::SetCurrentDirectoryA(path) != FALSE; }

std::string FullPathName(const char* path) {
  // Same two-call sizing as the wide version: ask for the length, then fill, then trim the NUL the
  // first call counted.
  DWORD need = ::GetFullPathNameA(path, 0, nullptr, nullptr);
  if (need == 0) return std::string();
  std::string out(need, '\0');
  DWORD got = ::GetFullPathNameA(path, need, &out[0], nullptr);
  if (got == 0 || got >= need) return std::string();
  out.resize(got);
  return out;
}

std::FILE* OpenStream(const char* path, const char* mode) { return std::fopen(path, mode); }
bool SeekStream(std::FILE* stream, int64_t offset, int origin) {
  return ::_fseeki64(stream, offset, origin) == 0;
}
int64_t TellStream(std::FILE* stream) { return ::_ftelli64(stream); }
bool RemoveFile(const char* path) { return ::DeleteFileA(path) != FALSE; }
bool RemoveFolder(const char* path) { return ::RemoveDirectoryA(path) != FALSE; }
bool MoveReplacing(const char* from, const char* to) {
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}
bool SetAttributes(const char* path, uint32_t attributes) {
  return ::SetFileAttributesA(path, attributes) != FALSE;
}
bool MoveNoReplace(const char* from, const char* to) { return ::MoveFileExA(from, to, 0) != FALSE; }

bool WriteDurably(const char* path, const std::string& bytes) {
  // CREATE_NEW fails if the file exists, and sharing mode 0 keeps others out while writing.
  // Write-through plus FlushFileBuffers means success only once the bytes reached the disk.
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // One WriteFile call takes a DWORD count, so content over 4 GiB fails here. A short write also
  // fails.
  bool ok = bytes.size() <= 0xFFFFFFFFu &&
            ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && ::FlushFileBuffers(file);
  // The code is taken before CloseHandle can change it. When the failure left no code (the size
  // check, or a short write), ERROR_WRITE_FAULT is reported.
  const DWORD code = ::GetLastError();
  ::CloseHandle(file);
  if (!ok) ::SetLastError(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT);
  return ok;
}

FileFind::~FileFind() { Close(); }

static void Fill(const WIN32_FIND_DATAA& data, FindData& out) {
  out.name = data.cFileName;
  out.attributes = data.dwFileAttributes;
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
  out.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool FileFind::First(const char* pattern, FindData& out) {
  // Any earlier search is closed first so its handle is not lost. handle_ stays null when
  // FindFirstFileA fails, so Next then returns false.
  Close();
  WIN32_FIND_DATAA data;
  HANDLE h = ::FindFirstFileA(pattern, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  Fill(data, out);
  return true;
}

bool FileFind::Next(FindData& out) {
  if (handle_ == nullptr) return false;
  WIN32_FIND_DATAA data;
  if (!::FindNextFileA(static_cast<HANDLE>(handle_), &data)) return false;
  Fill(data, out);
  return true;
}

void FileFind::Close() {
  if (handle_ != nullptr) {
    ::FindClose(static_cast<HANDLE>(handle_));
    // Resetting to null lets Close run again, from the destructor or First, without closing twice.
    handle_ = nullptr;
  }
}

void* VirtualAllocate(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
}

void VirtualRelease(void* address) {
  // MEM_RELEASE needs size 0 and frees the whole region that VirtualAllocate committed.
  if (address != nullptr) ::VirtualFree(address, 0, MEM_RELEASE);
}

// The runtime's own formatter (msvcrt), which knows the I64 prefix. _vsnprintf
// reports -1 when the room is too small, so the length comes from _vscprintf.
int FormatBounded(char* buffer, std::size_t size, const char* format, std::va_list args) {
  std::va_list counting;
  // _vscprintf consumes the list it reads, so it gets a copy and args stays fresh for the write
  // below.
  va_copy(counting, args);
  int need = ::_vscprintf(format, counting);
  va_end(counting);
  if (need < 0) return -1;
  if (size > 0) {
    // Writes at most size-1 characters. On truncation _vsnprintf leaves no NUL, so one is put at
    // the end. Example: size 4 and text "hello" give "hel" with a NUL and return 5.
    int wrote = ::_vsnprintf(buffer, size - 1, format, args);
    if (wrote < 0 || static_cast<std::size_t>(wrote) >= size) buffer[size - 1] = '\0';
    else buffer[wrote] = '\0';
  }
  return need;
}

static MessageHandler& Handler() {
  // A function-local static is built on first use, so SetMessageHandler works even before any
  // message is shown.
  static MessageHandler handler;
  return handler;
}

int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  const MessageHandler& handler = Handler();
  // An installed handler replaces the system dialog. Without one, MessageBoxA shows the message
  // with no owner window.
  if (handler) return handler(text, caption, style);
  return ::MessageBoxA(nullptr, text, caption, style);
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  // The previous handler is returned so the caller can put it back.
  MessageHandler previous = Handler();
  Handler() = std::move(handler);
  return previous;
}

bool AnsiToUtf8(const std::string& ansi, std::string& utf8) {
  // Copies the bytes unchanged and always reports success.
  utf8 = ansi;
  return true;
}

bool Utf8ToAnsi(const std::string& utf8, std::string& ansi) {
  ansi = utf8;
  return true;
}

void SetDriveRoot(char, const char*) {}
struct FolderListingCache::Listings {};
FolderListingCache::FolderListingCache() = default;
FolderListingCache::~FolderListingCache() = default;

// --- host_files.h

bool HostPath(const char* path, std::string& host) {
  // A null path becomes empty and gives false.
  host = path != nullptr ? path : "";
  return !host.empty();
}

// _O_EXCL; Windows has no mode bits: the file takes its folder's
// permissions, which is why pak help keygen says where to keep the private
// key.
std::FILE* CreateNewFile(const char* path, bool /*secret*/) {
  // _O_EXCL makes the open fail if the name exists. The secret flag is ignored here.
  const int fd = ::_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = ::_fdopen(fd, "wb");
  if (f == nullptr) ::_close(fd);
  return f;
}

// Windows has no unnamed file to name later: the caller writes under a
// temporary name and moves it into place.
UnnamedFile::UnnamedFile(const char*) {}
UnnamedFile::~UnnamedFile() = default;
bool UnnamedFile::Write(const char*, std::size_t) {
  // Always fails with EBADF, so a caller falls back to another way of writing.
  errno = EBADF;
  return false;
}
bool UnnamedFile::Name() {
  // Naming always fails with EBADF, like Write.
  errno = EBADF;
  return false;
}

}  // namespace plat
