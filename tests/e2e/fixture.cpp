// fixture.cpp: update folders, archives and registry entries for the
// scenarios, made fresh for each one.
#include "fixture.h"

#include <algorithm>
#include <cstdio>

#include "archive/pak_writer.h"
#include "ui.h"

namespace e2e {

namespace {

const char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The folder part of a path, found from the end; code page 932 aware, so a
// trail byte 0x5C is not taken for a separator.
std::string ParentOf(const std::string& path) {
  // Walks by character rather than by byte, so for "C:\表\a.txt" only real separators are recorded
  // and the result is "C:\表"; a path without a backslash gives "".
  const char* start = path.c_str();
  const char* last = nullptr;
  for (const char* p = start; *p; p = CharNextA(p)) {
    if (*p == '\\') last = p;
  }
  return last ? std::string(start, last) : std::string();
}

}  // namespace

namespace {

// The path's full form with the "\\?\" prefix, which the wide calls take
// at any length.
std::wstring LongForm(const std::string& path) {
  std::wstring wide(path.size(), L'\0');
  // The source length is given without its terminator, and each code page 932 character is at
  // least one byte, so path.size() wide characters are always enough; the resize trims to what was
  // produced.
  wide.resize(MultiByteToWideChar(932, 0, path.data(), path.size(), &wide[0], wide.size()));
  // Asked with no buffer, GetFullPathNameW returns the size including the terminator; the second
  // call returns the length without it, so the resize drops the terminator.
  DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(need, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), need, &full[0], nullptr));
  return L"\\\\?\\" + full;
}

// The Unix name of a path, as Wine gives it (UTF-8).
std::optional<std::string> UnixName(const std::string& path) {
  using UnixNameFn = char*(CDECL*)(LPCWSTR);
  // The export is looked up at run time, so on a system without it this returns nullopt and
  // RunOnHost reports false.
  auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return std::nullopt;
  // A length of -1 counts the terminator, so the wide buffer ends in one and c_str() is correct.
  std::wstring wide(MultiByteToWideChar(932, 0, path.c_str(), -1, nullptr, 0), L'\0');
  MultiByteToWideChar(932, 0, path.c_str(), -1, &wide[0], wide.size());
  char* name = unixName(wide.c_str());
  if (name == nullptr) return std::nullopt;
  std::string out = name;
  // The name is allocated on the process heap, so it is freed there once copied into out.
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::string Narrow(const std::wstring& wide) {
  std::string out(WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr),
                  '\0');
  WideCharToMultiByte(932, 0, wide.c_str(), -1, &out[0], out.size(), nullptr, nullptr);
  // The -1 length made the count include the terminator; it is dropped here.
  if (!out.empty()) out.pop_back();
  return out;
}

void RemoveLongTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The link itself. Under Wine the host's rm: Wine's RemoveDirectoryW
    // on a Unix link to an empty folder removes that folder and reports
    // success, and DeleteFileW takes no link to a folder.
    const std::string narrow = Narrow(path.substr(4));  // without the long-path prefix
    // RunOnHost does not wait for the process, so the removal is polled for until the path is
    // gone.
    if (RunOnHost("/bin/rm -f", {narrow})) {
      WaitFor([&] { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
    } else if (!RemoveDirectoryW(path.c_str())) {
      DeleteFileW(path.c_str());
    }
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A read-only file would make DeleteFileW fail, so the attribute is cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // Children go before their folder because RemoveDirectoryW removes only empty folders; a
      // link among them is caught by the reparse check on entry, so its target is never walked.
      if (name != L"." && name != L"..") RemoveLongTree(path + L"\\" + name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

// Through the wide calls, so that what a scenario made below a path longer
// than the ANSI calls take goes too.
void RemoveTree(const std::string& path) { RemoveLongTree(LongForm(path)); }

void WriteLongFile(const std::string& path, const std::string& bytes) {
  const std::wstring file = LongForm(path);
  // Every folder along the way, from the first one below the drive.
  for (std::size_t at = file.find(L'\\', 7); at != std::wstring::npos;
       at = file.find(L'\\', at + 1)) {
    CreateDirectoryW(file.substr(0, at).c_str(), nullptr);
  }
  // CREATE_ALWAYS truncates an existing file, so the result holds exactly bytes.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw Failure(Printf("cannot write %s", path.c_str()));
  DWORD written = 0;
  const BOOL ok = WriteFile(handle, bytes.data(), bytes.size(), &written, nullptr);
  CloseHandle(handle);
  if (!ok || written != bytes.size()) throw Failure(Printf("short write to %s", path.c_str()));
}

void MakeFolders(const std::string& path) {
  // Climbs with ParentOf until it reaches an existing folder or an empty parent, then creates on
  // the way back down: "C:\r\a\b" with only "C:\r" present makes "C:\r\a" before "C:\r\a\b".
  if (path.empty() || Exists(path)) return;
  MakeFolders(ParentOf(path));
  CreateDirectoryA(path.c_str(), nullptr);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  fclose(file);
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  MakeFolders(ParentOf(path));
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) throw Failure(Printf("cannot write %s", path.c_str()));
  size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  if (written != bytes.size()) throw Failure(Printf("short write to %s", path.c_str()));
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WalkTree(const std::string& folder,
              const std::function<void(const std::string& path, bool isFolder)>& visit) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    visit(path, isFolder);
    // A reparse point is reported but not descended into, so a link's target never appears in the
    // walk.
    if (isFolder && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) WalkTree(path, visit);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

std::vector<std::string> ListTree(const std::string& folder) {
  std::vector<std::string> out;
  WalkTree(folder, [&](const std::string& path, bool isFolder) {
    // Drops the folder and its backslash: folder "C:\r" and path "C:\r\ソフト\データ.bin" give
    // "ソフト\データ.bin".
    if (!isFolder) out.push_back(path.substr(folder.size() + 1));
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::string ProgramFilesDir(REGSAM view) {
  // Zero-filled, so a missing key or value yields an empty string.
  char buffer[MAX_PATH] = {};
  DWORD size = sizeof buffer;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_READ | view, &key) ==
      ERROR_SUCCESS) {
    RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
  }
  return buffer;
}

namespace {

void SetProgramFilesDir(const std::string* value) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS) {
    throw Failure("cannot open the CurrentVersion key");
  }
  // A null value deletes ProgramFilesDir; otherwise the stored size counts the terminating zero.
  LONG result = value ? RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(value->c_str()),
                                       value->size() + 1)
                      : RegDeleteValueA(key, "ProgramFilesDir");
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) throw Failure("cannot change ProgramFilesDir");
}
}  // namespace

HiddenProgramFilesDir::HiddenProgramFilesDir() : value_(ProgramFilesDir()) {
  // Refusing an empty value means the destructor always has a real value to write back.
  if (value_.empty()) throw Failure("the system has no ProgramFilesDir to hide");
  SetProgramFilesDir(nullptr);
}

HiddenProgramFilesDir::~HiddenProgramFilesDir() {
  // A destructor must not throw, so a failed restore is swallowed.
  try {
    SetProgramFilesDir(&value_);
  } catch (const Failure&) {
  }
}

Fixture::Fixture(const std::string& root) : root_(root), update_(root + "\\update") {
  // Clearing and then checking Exists catches a root that could not be removed, so a scenario
  // never starts on stale files.
  RemoveTree(root_);
  if (Exists(root_)) throw Failure(Printf("cannot clear %s", root_.c_str()));
  // Creating the update folder creates root along the way.
  MakeFolders(update_);
}

Fixture::~Fixture() {
  // Each key is deleted in the registry view it was created in, so a KEY_WOW64_ key is found
  // again.
  for (const Key& k : keys_) RegDeleteKeyExA(k.hive, k.subKey.c_str(), k.view, 0);
}

void Fixture::AddFile(const std::string& relative, const std::string& bytes) const {
  WriteWholeFile(update_ + "\\" + relative, bytes);
}

void Fixture::AddFiles(const std::vector<SampleFile>& files) const {
  for (const SampleFile& f : files) AddFile(f.path, f.bytes);
}

void Fixture::AddProfile(const std::string& text, ProfileIn where) const {
  switch (where) {
    case ProfileIn::Nowhere:
      return;
    case ProfileIn::LooseFile:
      AddFile("update.ini", text);
      return;
    case ProfileIn::PakStored:
    case ProfileIn::PakCompressed: {
      // A second entry first, so the lookup has to walk the directory.
      std::vector<pak::InputEntry> entries = {
          {"notes.txt", "not the profile\r\n", false},
          {"update.ini", text, where == ProfileIn::PakCompressed},
      };
      pak::WriteOptions options;
      options.version = 3;
      options.keyBlock = pak::DefaultKeyBlock(entries);
      options.directoryKey = pak::DefaultDirectoryKey(entries);
      AddFile("update.pak", pak::WriteArchive(entries, options));
      return;
    }
  }
}

void Fixture::Register(HKEY hive, const std::string& guid,
                       const std::optional<std::string>& location, DWORD type, REGSAM view) {
  // kUninstall ends in a backslash, so the GUID is appended directly, e.g.
  // "...\Uninstall\{E2E-name}".
  std::string subKey = kUninstall + guid;
  HKEY key;
  if (RegCreateKeyExA(hive, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    throw Failure(Printf("cannot create registry key %s", subKey.c_str()));
  }
  // Recorded right after creation, before any value is written, so the destructor removes it even
  // when no InstallLocation is set.
  keys_.push_back({hive, subKey, view});
  if (location) {
    RegSetValueExA(key, "InstallLocation", 0, type,
                   reinterpret_cast<const BYTE*>(location->c_str()), location->size() + 1);
  }
  RegCloseKey(key);
}

bool RunOnHost(const std::string& command, const std::vector<std::string>& paths) {
  std::string line8 = command;
  for (const std::string& path : paths) {
    std::optional<std::string> name = UnixName(path);
    // A path without a Unix name stops here, and nothing is started.
    if (!name) return false;
    // Each name is quoted so spaces and Japanese names reach the program as one argument.
    line8 += " \"" + *name + "\"";
  }
  // The command line goes to the Unix program as UTF-8, the way Wine
  // hands Unix paths out.
  std::wstring line(MultiByteToWideChar(CP_UTF8, 0, line8.c_str(), -1, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line8.c_str(), -1, &line[0], line.size());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may modify its command line, so it is given the writable buffer, which ends in
  // the terminator counted by the -1 length.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return false;
  }
  // Both handles are closed at once and the exit is not awaited; callers poll for the effect.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

void MakeHostLink(const std::string& link, const std::string& target) {
  // ln takes the target first and the link name second, hence this argument order.
  if (!RunOnHost("/bin/ln -s", {target, link}) || !WaitFor([&] { return Exists(link); })) {
    throw Failure("cannot make the link " + link);
  }
  const DWORD attributes = GetFileAttributesA(link.c_str());
  // Wine is expected to show the Unix link as a reparse point; a plain file or folder here means
  // the link was not made as one.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw Failure(Printf("the link %s shows as 0x%lx, not as a reparse point", link.c_str(),
                         attributes));
  }
}

namespace {
void WriteVariable(HKEY hive, const char* key, const std::string& name,
                   const std::optional<std::string>& value) {
  HKEY handle;
  // Creates HKCU\Environment if it does not exist yet.
  if (RegCreateKeyExA(hive, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS) {
    throw Failure(Printf("cannot open %s", key));
  }
  // With a value the variable is written as REG_SZ including its terminator; without one it is
  // deleted.
  if (value) {
    RegSetValueExA(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                   value->size() + 1);
  } else {
    RegDeleteValueA(handle, name.c_str());
  }
  RegCloseKey(handle);
}
}  // namespace

UserVariable::UserVariable(const std::string& name, const std::string& value) : name_(name) {
  WriteVariable(HKEY_CURRENT_USER, "Environment", name, value);
}

UserVariable::~UserVariable() {
  try {
    // Runs from a destructor, so a Failure is swallowed.
    WriteVariable(HKEY_CURRENT_USER, "Environment", name_, std::nullopt);
  } catch (const Failure&) {
  }
}

EnvironmentOverride::EnvironmentOverride(
    const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    // Large enough for the longest value an environment variable can hold.
    char buffer[32768];
    DWORD got = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
    // A value is kept only when GetEnvironmentVariableA reported a non-zero length that fit the
    // buffer; otherwise nullopt is recorded.
    before_.emplace_back(name, got > 0 && got < sizeof buffer
                                   ? std::optional<std::string>(std::string(buffer, got))
                                   : std::nullopt);
    SetEnvironmentVariableA(name.c_str(), value.c_str());
  }
}

EnvironmentOverride::~EnvironmentOverride() {
  for (const auto& [name, value] : before_) {
    // A null value makes SetEnvironmentVariableA delete the variable, so a name that was not set
    // before is unset again.
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
  }
}

}  // namespace e2e
