// test_support.cpp
#include "tests/unit/test_support.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace kvtest {

namespace {
int gScratchCount = 0;

// Throws rather than returning an empty name, because ScratchFolder needs this path to return to.
// A result of zero, or one that reaches the buffer's size, is treated as failure or as a name that
// did not fit.
std::string CurrentFolder() {
  char buffer[4096];
  const uint32_t n = plat::CurrentDirectory(sizeof buffer, buffer);
  if (n == 0 || n >= sizeof buffer) throw std::runtime_error("no current folder");
  return buffer;
}
}  // namespace

// previous_ is filled in the initializer, before any folder is made, so the destructor always has
// a place to go back to.
ScratchFolder::ScratchFolder() : previous_(CurrentFolder()) {
  std::string name;
  // Tries kvscratch_<count>_<attempt> until MakeDirectory succeeds. The shared counter also
  // advances on every retry: with a count of 2, the tries are kvscratch_3_0, then kvscratch_4_1.
  // It throws once attempt 1001 has failed too.
  for (int attempt = 0;; ++attempt) {
    char n[64];
    std::snprintf(n, sizeof n, "kvscratch_%d_%d", ++gScratchCount, attempt);
    name = previous_ + "\\" + n;
    if (plat::MakeDirectory(name.c_str())) break;
    if (attempt > 1000) throw std::runtime_error("cannot make a scratch folder");
  }
  path_ = name;
  if (!plat::ChangeDirectory(path_.c_str())) throw std::runtime_error("cannot enter " + path_);
}

// Leaves the folder before removing it, since Windows does not remove a folder that is a process's
// current one.
ScratchFolder::~ScratchFolder() {
  plat::ChangeDirectory(previous_.c_str());
  RemoveTree(path_);
}

namespace {
void RemoveLink(const std::string& path);
}  // namespace

// Collects every entry and closes the search before deleting anything, so no removal changes a
// listing that is still being read. The folder itself goes last, once its contents are gone.
void RemoveTree(const std::string& path) {
  plat::FileFind find;
  plat::FindData data;
  std::vector<plat::FindData> entries;
  // path + "\\*" matches every entry. "." and ".." are skipped because recursing into them would
  // climb out of the tree or loop on itself.
  for (bool ok = find.First((path + "\\*").c_str(), data); ok; ok = find.Next(data)) {
    if (data.name != "." && data.name != "..") entries.push_back(data);
  }
  find.Close();
  for (const auto& e : entries) {
    const std::string child = path + "\\" + e.name;
    // The reparse test must come before the directory test: a link to a folder carries both
    // attributes, and recursing into it would delete the target's contents.
    if (e.attributes & plat::kAttrReparsePoint) {
      RemoveLink(child);  // the link itself, never what it leads to
    } else if (e.attributes & plat::kAttrDirectory) {
      RemoveTree(child);
    } else {
      plat::RemoveFile(child.c_str());
    }
  }
  plat::RemoveFolder(path.c_str());
}

#ifdef _WIN32
namespace {
// Starts a Unix program under Wine with the Unix names of paths as its
// arguments; false when this is no Wine or it cannot be started. It runs on
// its own: the caller waits for its effect.
bool RunOnHost(const std::string& program, const std::vector<std::string>& paths) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  // wine_get_unix_file_name is looked up by name, and a null result ends the attempt. The cast
  // through void* turns the FARPROC into the function type.
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return false;
  std::string command = program;
  for (const std::string& path : paths) {
    // The first call measures the wide length including the terminator (source length -1), and the
    // second fills it in.
    std::wstring wide(::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    // Each Unix name is wrapped in double quotes so that a path with spaces stays one argument.
    // The returned buffer is released with HeapFree once it has been appended.
    char* name = unixName(wide.c_str());
    if (name == nullptr) return false;
    command += std::string(" \"") + name + "\"";
    ::HeapFree(::GetProcessHeap(), 0, name);
  }
  // The command is converted from UTF-8, not from the ANSI page used for the paths, because it now
  // holds the Unix names.
  std::wstring line(::MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, &line[0], static_cast<int>(line.size()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Nothing waits for the child and both handles are closed at once, so callers poll with
  // WaitUntil for its effect.
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

// Waits up to five seconds for the path to be there, or to be gone.
bool WaitUntil(const std::string& path, bool there) {
  // 200 checks, 25 ms apart, give the five seconds.
  for (int i = 0; i < 200; ++i) {
    // A path counts as there when its attributes can be read. Comparing that with there serves
    // both waiting for creation and waiting for removal.
    if ((plat::FileAttributes(path.c_str()) != plat::kInvalidAttributes) == there) return true;
    ::Sleep(25);
  }
  return false;
}

bool IsLink(const std::string& path) {
  const uint32_t attributes = plat::FileAttributes(path.c_str());
  return attributes != plat::kInvalidAttributes && (attributes & plat::kAttrReparsePoint) != 0;
}

// Wine's CreateSymbolicLinkA reports success and makes nothing, and its
// RemoveDirectoryA on a Unix link to an empty folder removes that folder
// and keeps the link; the host's ln and rm do what is asked.
void RemoveLink(const std::string& path) {
  // The host's rm runs on its own, so its result is awaited. Without Wine, RemoveFolder is tried
  // first and then RemoveFile, because folder links and file links need different calls.
  if (RunOnHost("/bin/rm -f", {path})) {
    WaitUntil(path, false);
    return;
  }
  if (!plat::RemoveFolder(path.c_str())) plat::RemoveFile(path.c_str());
}
}  // namespace

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

bool MakeLink(const std::string& link, const std::string& target) {
  // A folder target needs SYMBOLIC_LINK_FLAG_DIRECTORY, so the flag is chosen from the target's
  // attributes.
  const DWORD folder = (plat::FileAttributes(target.c_str()) & plat::kAttrDirectory) != 0
                           ? SYMBOLIC_LINK_FLAG_DIRECTORY
                           : 0;
  // Success is confirmed with IsLink before it is trusted. Only otherwise is the host's ln -s
  // tried, with the target first as ln expects, and then awaited and checked in the same way.
  if (::CreateSymbolicLinkA(link.c_str(), target.c_str(), folder) && IsLink(link)) return true;
  return RunOnHost("/bin/ln -s", {target, link}) && WaitUntil(link, true) && IsLink(link);
}
#else
bool UnderWine() { return false; }

namespace {
void RemoveLink(const std::string& path) { plat::RemoveFile(path.c_str()); }
}  // namespace

bool MakeLink(const std::string& link, const std::string& target) {
  // C: is the root of the POSIX side; the tests' names are ASCII.
  auto posix = [](std::string path) {
    // For example, "C:\\tmp\\kv\\a.txt" becomes "/tmp/kv/a.txt": the drive prefix is dropped and
    // backslashes turn into slashes.
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    for (char& ch : path) {
      if (ch == '\\') ch = '/';
    }
    return path;
  };
  return ::symlink(posix(target).c_str(), posix(link).c_str()) == 0;
}
#endif

// The stream is closed before the count is checked, so a short write still releases it before
// throwing.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = plat::OpenStream(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (n != bytes.size()) throw std::runtime_error("short write " + path);
}

// bytes is cleared only after the open succeeds, so on false the caller's old contents stay.
// Reading stops when fread returns 0.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::FILE* f = plat::OpenStream(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes.clear();
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return true;
}

UnopenableFile::UnopenableFile(const std::string& name) : name_(name) {
#ifdef _WIN32
  // Share mode 0 makes every other open fail while this handle is held. CREATE_ALWAYS creates the
  // file or truncates an existing one.
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot lock " + name);
  handle_ = reinterpret_cast<intptr_t>(h);
#else
  // The scratch folders are entered, so the name is relative to this
  // process's folder, which the socket's address is too.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy takes name.size() + 1 bytes including the terminator, so a name of sizeof sun_path
  // bytes or more is refused.
  if (name.size() >= sizeof address.sun_path) throw std::runtime_error("name too long: " + name);
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("no socket for " + name);
  // bind creates the socket's file at the name. On failure the socket is closed before throwing.
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    throw std::runtime_error("cannot bind " + name);
  }
  handle_ = s;
#endif
  held_ = true;
}

UnopenableFile::~UnopenableFile() {
  End();
  plat::RemoveFile(name_.c_str());
}

// held_ makes a second End do nothing, so Release followed by the destructor closes the handle
// only once. On Linux the socket file is unlinked so that a plain file can take its name.
void UnopenableFile::End() {
  if (!held_) return;
  held_ = false;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
  ::close(static_cast<int>(handle_));
  ::unlink(name_.c_str());
#endif
}

void UnopenableFile::Release(const std::string& bytes) {
  End();
  WriteFile(name_, bytes);
}

PromptAnswers::PromptAnswers(std::vector<int> answers) : answers_(std::move(answers)) {
  // The handler captures this, so it must not outlive the object, and the destructor puts
  // previous_ back. Box i gets answers_[i], or the last answer once i passes the end: with answers
  // {1,2}, the boxes get 1, 2, 2, 2. With no answers, every box gets kIdIgnore.
  previous_ = plat::SetMessageHandler([this](const char* text, const char* caption, unsigned style) {
    boxes_.push_back(Box{text ? text : "", caption ? caption : "", style});
    const std::size_t i = boxes_.size() - 1;
    if (answers_.empty()) return plat::kIdIgnore;
    return answers_[i < answers_.size() ? i : answers_.size() - 1];
  });
}

PromptAnswers::~PromptAnswers() { plat::SetMessageHandler(previous_); }

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    // The 4-byte buffer holds a space, two digits and the terminator. Iterating as unsigned char
    // keeps a byte above 0x7f at two digits. For example, "\x01\xff" gives "01 ff".
    std::snprintf(b, sizeof b, out.empty() ? "%02x" : " %02x", c);
    out += b;
  }
  return out;
}

}  // namespace kvtest
