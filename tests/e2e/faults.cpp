// faults.cpp: bad inputs and faults, one row each, against the real
// updater.exe. Whatever a row does wrong, every row ends the same way: the
// user is told in Japanese what happened (or the run ends as the user asked),
// the exit code is 0, nothing outside the destination is written, and
// nothing that was in the destination is lost or changed except by the
// update's own files.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "fixture.h"
#include "sample.h"
#include "scenarios.h"
#include "archive/pak_writer.h"
#include "ui.h"

namespace e2e {

namespace {

// --- Bad update.ini -------------------------------------------------------------

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A run with update.ini as given that must deliver the sample as usual,
// under the caption given.
void DeliverWithProfile(Context& c, const std::string& profile, ProfileIn where,
                        const std::string& caption) {
  Sample s(c, ProfileIn::Nowhere);
  s.fixture.AddProfile(profile, where);
  Seed(s.installed);
  Untouched untouched(c.root, s.installed);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, caption, s.installed);
  ConfirmAndFinish(p, dialog, caption);
  ExpectArrived(s.installed);
  untouched.Check();
}

void ProfileWithNul(Context& c) {
  const std::string text = "[update]\r\nGUID=" + Guid(c) + "\r\nTitle=" + kTitle +
                           "\r\nfile=" + kFileList + "\r\n" + std::string("\0", 1) +
                           "Version=" + kVersion + "\r\n";
  DeliverWithProfile(c, text, ProfileIn::LooseFile, Caption(kTitle, kDefaultVersion));
}

void ProfileCrOnly(Context& c) {
  DeliverWithProfile(c, Replaced(Profile(Guid(c), "", kFileList), "\r\n", "\r"),
                     ProfileIn::PakStored, Caption());
}

void ProfileTenMegabytes(Context& c) {
  std::string text = "; other products' settings first\r\n";
  while (text.size() < 10u * 1024 * 1024) text += "[other]\r\nGUID={not this one}\r\nfile=x;y\r\n";
  text += Profile(Guid(c), "", kFileList);
  DWORD start = GetTickCount();
  DeliverWithProfile(c, text, ProfileIn::PakCompressed, Caption());
  c.notes.push_back(Printf("%u bytes of update.ini; the run took %lu ms", unsigned(text.size()),
                           GetTickCount() - start));
}

void ProfileLongLine(Context& c) {
  std::string files;
  for (int i = 0; files.size() < 100000; ++i) files += Printf("missing\\%05d.dat;", i);
  files += kFileList;
  DeliverWithProfile(c, Profile(Guid(c), "", files), ProfileIn::PakCompressed, Caption());
}

// --- Bad archives ---------------------------------------------------------------

void BrokenPak(Context& c) {
  Sample s(c, ProfileIn::Nowhere);
  const std::vector<pak::InputEntry> entries = {
      {"update.ini", Profile(Guid(c), "", kFileList), true}};
  pak::WriteOptions options;
  options.version = 3;
  options.keyBlock = pak::DefaultKeyBlock(entries);
  options.directoryKey = pak::DefaultDirectoryKey(entries);
  options.entryCount = 0xFFFFFFFFu;  // more records than the directory can hold
  s.fixture.AddFile("update.pak", pak::WriteArchive(entries, options));
  Seed(s.installed);
  Untouched untouched(c.root, s.installed);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  ExpectErrorBox(c, p, "アーカイブ " + s.fixture.updateFolder() + "\\update.pak が壊れています。");
  untouched.Check();
}

void TextFilePak(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  s.fixture.AddFile("a.pak", "[update]\r\nGUID={not a pak}\r\n");
  Seed(s.installed);
  Untouched untouched(c.root, s.installed);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  ConfirmAndFinish(p, dialog, Caption());
  ExpectArrived(s.installed);
  untouched.Check();
}

// Another program holds a.pak open and lets nobody in, beside update.pak.
// a.pak sorts first and holds update.ini of version 3.0, update.pak the
// usual one: the prompt names a.pak (not update.ini); Ignore reads
// update.pak, at each of the five lookups; Retry after the other program
// let go reads a.pak; Abort ends the run with a.pak named.
void LockedPak(Context& c, int answer) {
  Sample s(c, ProfileIn::PakStored);
  const std::string profile = Replaced(Profile(Guid(c), "", kFileList),
                                       std::string("Version=") + kVersion, "Version=3.0");
  const std::vector<pak::InputEntry> entries = {{"update.ini", profile, false}};
  pak::WriteOptions options;
  options.version = 1;
  s.fixture.AddFile("a.pak", pak::WriteArchive(entries, options));
  Seed(s.installed);
  Untouched untouched(c.root, s.installed);  // before a.pak is held: it reads it
  const std::string locked = s.fixture.updateFolder() + "\\a.pak";
  HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  Expect(lock != INVALID_HANDLE_VALUE, "cannot hold a.pak open");
  std::unique_ptr<void, decltype(&CloseHandle)> held(lock, &CloseHandle);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  const std::string prompt = "ファイル " + locked + " が開けません。";
  if (answer == IDABORT) {
    Answer(p, ExpectBox(p, "prompt for a.pak", kOpenPromptCaption, prompt), IDABORT,
           "prompt for a.pak");
    ExpectErrorBox(c, p, "ファイル " + locked + " が開けませんでした。");
    held.reset();
    untouched.Check();
    return;
  }
  std::string caption = Caption();
  if (answer == IDRETRY) {
    HWND box = ExpectBox(p, "prompt for a.pak", kOpenPromptCaption, prompt);
    held.reset();
    Answer(p, box, IDRETRY, "prompt for a.pak");
    caption = Caption(kTitle, "3.0");
  } else {
    for (int i = 1; i <= 5; ++i) {
      const std::string what = Printf("prompt %d for a.pak", i);
      Answer(p, ExpectBox(p, what.c_str(), kOpenPromptCaption, prompt), IDIGNORE, what.c_str());
    }
  }
  HWND dialog = ExpectDialog(p, caption, s.installed);
  ConfirmAndFinish(p, dialog, caption);
  ExpectArrived(s.installed);
  held.reset();
  untouched.Check();
}

void LockedPakIgnore(Context& c) { LockedPak(c, IDIGNORE); }
void LockedPakRetry(Context& c) { LockedPak(c, IDRETRY); }
void LockedPakAbort(Context& c) { LockedPak(c, IDABORT); }

// --- Bad destinations ----------------------------------------------------------

// Starts the run, types `destination` into the dialog and presses OK; the
// user must hear once, with the system's code, that the folder could not be
// made or reached, and not item by item.
void TypeAndExpectFolderError(Context& c, Sample& s, const std::string& destination) {
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  TypeInto(dialog, kFolderField, destination);
  Press(dialog, IDOK);
  ExpectErrorBox(c, p, Printf(kFolderError, destination.c_str()));
}

void BelowAFile(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  WriteWholeFile(c.root + "\\blocker", "a file where a folder would go");
  const std::string target = c.root + "\\blocker\\dest";
  Untouched untouched(c.root, target);
  TypeAndExpectFolderError(c, s, target);
  untouched.Check();
}

// The first drive letter from Q: on that this system does not have.
std::string MissingDrive() {
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter) {
    if (!(drives & (1u << (letter - 'A')))) return std::string(1, letter) + ":";
  }
  throw Failure("every drive letter from Q: to Y: is taken");
}

void MissingDriveLetter(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  const std::string drive = MissingDrive();
  Untouched untouched(c.root, "");
  TypeAndExpectFolderError(c, s, drive + "\\表計算ソフト");
  Expect(!Exists(drive + "\\"), drive + " exists after the run");
  untouched.Check();
}

void TooLongForTheShell(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  std::string target = c.root + "\\long";
  while (target.size() < MAX_PATH + 20) target += "\\folder-of-a-long-path";
  Untouched untouched(c.root, target);
  TypeAndExpectFolderError(c, s, target);
  Expect(!Exists(c.root + "\\long"), "a folder of the long destination was made");
  untouched.Check();
}

// Listed files whose full paths are longer than the shell takes exist all
// the same: they are named as not delivered, not passed over as missing,
// and nothing of the update is delivered. One is listed by a path that is
// too long by itself; the other by a path that is short by itself and too
// long only with the update folder in front.
void LongItemPaths(Context& c) {
  const std::string update = c.root + "\\update";
  std::string longAlone = "long-alone";
  while (longAlone.size() < MAX_PATH + 20) longAlone += "\\folder-of-a-long-path";
  std::string shortAlone = "long";
  while (update.size() + 1 + shortAlone.size() < MAX_PATH + 20) shortAlone += "\\folder-of-a-long-path";
  const std::string listedLong = longAlone + "\\alone.txt";
  const std::string listedShort = shortAlone + "\\relative.txt";
  Sample s(c, ProfileIn::PakStored, "",
           std::string(kFileList) + ";" + listedLong + ";" + listedShort);
  WriteLongFile(update + "\\" + listedLong, "listed by a path too long by itself");
  WriteLongFile(update + "\\" + listedShort, "listed by a path short by itself");
  Seed(s.installed);
  Untouched untouched(c.root, s.installed);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  Press(dialog, IDOK);
  HWND box = ExpectNotDelivered(p, listedLong + "\n" + listedShort);
  Answer(p, box, IDOK, "error box");
  ExpectExitCodeZero(p.WaitExitSilently("the error box"));
  untouched.CheckAsBefore();
}

// Makes files and folders immutable at the Unix level for its lifetime,
// through chattr started from inside Wine: the one way to have a folder
// that even root cannot write to. Wine ignores the read-only attribute of a
// folder, and a root process writes to read-only files.
class ImmutableOnHost {
 public:
  // False in taken() when this system does not allow it.
  ImmutableOnHost(const std::string& folder, const std::vector<std::string>& files)
      : folder_(folder), paths_(files) {
    paths_.push_back(folder);
    taken_ = Chattr("+i") && WaitFor([&] { return !Writable(); });
  }
  ~ImmutableOnHost() {
    Chattr("-i");
    WaitFor([&] { return Writable(); });
  }
  ImmutableOnHost(const ImmutableOnHost&) = delete;
  ImmutableOnHost& operator=(const ImmutableOnHost&) = delete;

  bool taken() const { return taken_; }

 private:
  // A new file can be made in the folder (and is gone again at once).
  bool Writable() const {
    HANDLE probe = CreateFileA((folder_ + "\\write probe").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
  }

  bool Chattr(const char* change) const {
    return RunOnHost(std::string("/usr/bin/chattr ") + change, paths_);
  }

  std::string folder_;
  std::vector<std::string> paths_;
  bool taken_ = false;
};

// Nothing can be made in the install folder: not even the staging folder,
// so the user hears that the folder cannot be written, and nothing changes.
void ReadOnlyDestination(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  Seed(s.installed);
  ImmutableOnHost readOnly(s.installed,
                           {s.installed + "\\readme.txt", s.installed + "\\" + kOwnFile.path});
  if (!readOnly.taken()) {
    c.notes.push_back("not run: this system cannot make a folder read-only for this user");
    return;
  }
  Untouched untouched(c.root, s.installed);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  Press(dialog, IDOK);
  ExpectErrorBox(c, p, Printf(kFolderError, s.installed.c_str()));
  untouched.CheckAsBefore();
}

// The lines of a box below its first line: the names, indented, the first
// ten, then how many more.
std::string NameLines(const std::vector<std::string>& files) {
  std::string lines;
  for (std::size_t i = 0; i < files.size() && i < 10; ++i) lines += "\n  " + files[i];
  if (files.size() > 10) lines += Printf("\n  ほか %u 個のファイル", unsigned(files.size() - 10));
  return lines;
}

// Held open without sharing, as a running program holds its files, until
// the holder goes.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {
    Expect(handle_ != INVALID_HANDLE_VALUE, "cannot hold " + path + " open");
  }
  ~HeldOpen() { Release(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Another program (the product itself, say) holds the old readme.txt open
// and lets nobody else in: before anything is written the user is asked to
// close it. Cancel ends the run with the product as it was; Retry, once the
// file is free, delivers the whole update.
void LockedFile(Context& c, bool retry) {
  Sample s(c, ProfileIn::PakStored);
  Seed(s.installed);
  Untouched untouched(c.root, s.installed);
  HeldOpen held(s.installed + "\\readme.txt");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  Press(dialog, IDOK);
  HWND box = ExpectBox(p, "files-in-use box", Caption(), Printf(kInUse, "\n  readme.txt"));
  for (int id : {IDRETRY, IDCANCEL}) {
    Expect(ItemEnabled(box, id), Printf("the files-in-use box has no button %d:\n", id) + Describe(box));
  }
  if (!retry) {
    Answer(p, box, IDCANCEL, "files-in-use box");
    ExpectExitCodeZero(p.WaitExitSilently("Cancel"));
    held.Release();
    untouched.CheckAsBefore();
    return;
  }
  // Retry while it is still held asks again.
  Answer(p, box, IDRETRY, "files-in-use box");
  p.WaitGone(box, "files-in-use box");
  box = ExpectBox(p, "files-in-use box again", Caption(), Printf(kInUse, "\n  readme.txt"));
  held.Release();
  Answer(p, box, IDRETRY, "files-in-use box");
  HWND done = ExpectBox(p, "completion box", Caption(), kDone);
  Answer(p, done, IDOK, "completion box");
  ExpectExitCodeZero(p.WaitExitSilently("the completion box"));
  ExpectArrived(s.installed);
  untouched.Check();
  Expect(ReadWholeFile(s.installed + "\\" + kOwnFile.path) == std::string(kOwnFile.bytes),
         "the user's own file changed");
}

void LockedFileCancel(Context& c) { LockedFile(c, false); }
void LockedFileRetry(Context& c) { LockedFile(c, true); }

// Another program holds twelve old files of the delivered folder open: the
// box names the first ten, then how many more; Cancel leaves everything as
// it was.
void LockedFilesInFolder(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  std::vector<std::string> locked = {"データ.bin"};
  for (int i = 1; i <= 11; ++i) locked.push_back(Printf("部品%02d.dat", i));
  for (std::size_t i = 1; i < locked.size(); ++i) {
    s.fixture.AddFile("ソフト\\" + locked[i], "part " + locked[i]);
  }
  Seed(s.installed);
  std::vector<std::string> names;
  for (const std::string& name : locked) {
    WriteWholeFile(s.installed + "\\ソフト\\" + name, "the version before");
    names.push_back("ソフト\\" + name);
  }
  std::sort(names.begin(), names.end());
  // Taken before the locks, which keep the snapshot from reading the files.
  Untouched untouched(c.root, s.installed);
  std::vector<std::unique_ptr<HeldOpen>> held;
  for (const std::string& name : locked) {
    held.push_back(std::make_unique<HeldOpen>(s.installed + "\\ソフト\\" + name));
  }
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  Press(dialog, IDOK);
  HWND box = ExpectBox(p, "files-in-use box", Caption(), Printf(kInUse, NameLines(names).c_str()));
  Answer(p, box, IDCANCEL, "files-in-use box");
  ExpectExitCodeZero(p.WaitExitSilently("Cancel"));
  held.clear();
  untouched.CheckAsBefore();
}

// --- Runs the updater does not go through ----------------------------------------

// Waits for the prompt about the missing update.ini and checks its buttons.
HWND ExpectOpenPrompt(UpdaterProcess& p, int which) {
  std::string what = Printf("prompt %d for update.ini", which);
  HWND prompt = ExpectBox(p, what.c_str(), kOpenPromptCaption, kOpenPrompt);
  for (int id : {IDABORT, IDRETRY, IDIGNORE}) {
    Expect(ItemEnabled(prompt, id),
           Printf("%s has no button %d:\n", what.c_str(), id) + Describe(prompt));
  }
  return prompt;
}

// Each of the five lookups asks; after Ignore the defaults stand, and the
// default product is not installed.
void NoProfileIgnore(Context& c) {
  Fixture f(c.root);
  f.AddFiles(kDelivered);
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, f.updateFolder());
  for (int i = 1; i <= 5; ++i) {
    HWND prompt = ExpectOpenPrompt(p, i);
    Answer(p, prompt, IDIGNORE, "prompt for update.ini");
  }
  HWND box = ExpectBox(p, "not-found box", kErrorCaption, Printf(kNotFound, kDefaultTitle));
  Answer(p, box, IDOK, "not-found box");
  HWND dialog = ExpectDialog(p, Caption(kDefaultTitle, kDefaultVersion), ProgramFilesDir());
  Press(dialog, IDCANCEL);
  ExpectExitCodeZero(p.WaitExitSilently("Cancel"));
  untouched.Check();
}

// Retry after the file has appeared reads it: no more prompts.
void NoProfileRetry(Context& c) {
  Sample s(c, ProfileIn::Nowhere);
  Seed(s.installed);
  Untouched untouched(c.root, s.installed);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND prompt = ExpectOpenPrompt(p, 1);
  s.fixture.AddProfile(Profile(Guid(c), "", kFileList), ProfileIn::LooseFile);
  untouched.Changed(s.fixture.updateFolder() + "\\update.ini");
  Answer(p, prompt, IDRETRY, "prompt for update.ini");
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  ConfirmAndFinish(p, dialog, Caption());
  ExpectArrived(s.installed);
  untouched.Check();
}

void NoProfileAbort(Context& c) {
  Fixture f(c.root);
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, f.updateFolder());
  HWND prompt = ExpectOpenPrompt(p, 1);
  Answer(p, prompt, IDABORT, "prompt for update.ini");
  ExpectErrorBox(c, p, "ファイル update.ini が開けませんでした。");
  untouched.Check();
}

// A second start while the first one's dialog is open ends at once.
void SecondInstance(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  Untouched untouched(c.root, s.installed);
  UpdaterProcess first(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(first, Caption(), s.installed);
  {
    UpdaterProcess second(c.updater, s.fixture.updateFolder());
    ExpectExitCodeZero(second.WaitExitSilently("a second start"));
  }
  Expect(IsWindowVisible(dialog), "the first run's dialog went away");
  ConfirmAndFinish(first, dialog, Caption());
  ExpectDelivered(s.installed);
  untouched.Check();
}

// --- What the update and the user's programs may not steer ------------------------

// A SubDir that leaves the install folder ends the run before the dialog,
// with a box that names it; nothing is written anywhere. root\outside is
// where such a SubDir would lead.
void SubDirRefused(Context& c, const std::string& subDir) {
  Sample s(c, ProfileIn::PakStored, subDir);
  Seed(s.installed);
  MakeFolders(c.root + "\\outside");
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  ExpectErrorBox(c, p, Printf(kSubDirRefused, subDir.c_str()));
  untouched.Check();
}

void SubDirClimbsOut(Context& c) { SubDirRefused(c, "データ\\..\\..\\outside"); }
void SubDirWithDrive(Context& c) { SubDirRefused(c, c.root + "\\outside"); }

// An item of the file list that is no plain path below the update folder
// would have the elevated run copy a file only an administrator may read to
// where users can read it. It ends the run before the dialog, with a box
// that names it; nothing is written anywhere. A file the item names below
// root is there, so that the refusal is the rule's and not a missing file's.
void ItemRefused(Context& c, const std::string& item, const std::string& planted) {
  Sample s(c, ProfileIn::PakStored, "", std::string(kFileList) + ";" + item);
  if (!planted.empty()) WriteWholeFile(c.root + "\\" + planted, "only an administrator may read this");
  Seed(s.installed);
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  ExpectErrorBox(c, p, Printf(kItemRefused, item.c_str()));
  untouched.Check();
}

void ItemAbsolute(Context& c) { ItemRefused(c, c.root + "\\secret\\admin only.txt", "secret\\admin only.txt"); }
void ItemUnc(Context& c) { ItemRefused(c, "\\\\server\\share\\x.txt", ""); }
void ItemClimbsOut(Context& c) { ItemRefused(c, "..\\outside.txt", "outside.txt"); }

// An expandable InstallLocation whose variable only the user defines (in
// the environment the updater inherits and in HKCU\Environment, both the
// user's to write) names no folder: the not-found box, and Program Files.
void ExpandableUserVariable(Context& c) {
  Fixture f(c.root);
  f.AddFiles(kDelivered);
  f.AddProfile(Profile(Guid(c), "", kFileList), ProfileIn::PakStored);
  const std::string installed = c.root + "\\installed";
  MakeFolders(installed);
  EnvironmentOverride environment({{"KvE2eInstalled", installed}});
  UserVariable variable("KvE2eInstalled", installed);
  f.Register(HKEY_LOCAL_MACHINE, Guid(c), std::string("%KvE2eInstalled%"), REG_EXPAND_SZ);
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, f.updateFolder());
  HWND box = ExpectBox(p, "not-found box", kErrorCaption, Printf(kNotFound, kTitle));
  Answer(p, box, IDOK, "not-found box");
  HWND dialog = ExpectDialog(p, Caption(), ProgramFilesDir());
  Press(dialog, IDCANCEL);
  ExpectExitCodeZero(p.WaitExitSilently("Cancel"));
  untouched.Check();
}

// Runs the sample into s.installed (or below it), where `refused` are the
// items that must be named as not delivered: nothing of the update is, and
// nothing changes.
void DeliverExpectRefused(Context& c, Sample& s, const std::string& destination,
                          const std::string& refused) {
  Untouched untouched(c.root, destination);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), destination);
  Press(dialog, IDOK);
  HWND box = ExpectNotDelivered(p, refused);
  Answer(p, box, IDOK, "error box");
  ExpectExitCodeZero(p.WaitExitSilently("the error box"));
  untouched.CheckAsBefore();
}

// A link inside a delivered folder that leads back to its parent: the copy
// would loop, the comparison list folders without end. The folder is named
// as not delivered, and nothing of the update is.
void LinkLoopInItem(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  const std::string item = s.fixture.updateFolder() + "\\ソフト";
  MakeHostLink(item + "\\画像\\loop", item);
  Seed(s.installed);
  DeliverExpectRefused(c, s, s.installed, "ソフト");
}

// A link planted in the install folder under the name of a delivered
// folder would lead the files elsewhere: the update stops before any move,
// and nothing is written where the link leads.
void LinkInDestination(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  const std::string outside = c.root + "\\outside";
  WriteWholeFile(outside + "\\kept.txt", "not the update's");
  Seed(s.installed);
  MakeHostLink(s.installed + "\\ソフト", outside);
  Untouched untouched(c.root, s.installed);
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed);
  Press(dialog, IDOK);
  ExpectErrorBox(c, p, Printf(kCannotReplace, "ソフト") + kProductUnchanged);
  untouched.CheckAsBefore();
}

// A link on the way to the destination, from the volume's root down (the
// SubDir folder, the install folder, a folder above it): the user hears
// which, and nothing is written, neither there nor where it leads.
void LinkOnTheWay(Context& c, const std::string& subDir, const std::string& linked,
                  const std::string& installedBelow) {
  const std::string outside = c.root + "\\outside";
  MakeFolders(outside + "\\" + installedBelow);
  Fixture f(c.root + "\\run");
  f.AddFiles(kDelivered);
  f.AddProfile(Profile(Guid(c), subDir, kFileList), ProfileIn::PakStored);
  MakeHostLink(linked, outside);
  const std::string installed = linked + (installedBelow.empty() ? "" : "\\" + installedBelow);
  f.Register(HKEY_LOCAL_MACHINE, Guid(c), installed);
  const std::string destination = installed + (subDir.empty() ? "" : "\\" + subDir);
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, f.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), destination);
  Press(dialog, IDOK);
  ExpectErrorBox(c, p, Printf(kLinkOnTheWay, destination.c_str(), linked.c_str()));
  untouched.CheckAsBefore();
}

void SubDirIsLink(Context& c) {
  Sample s(c, ProfileIn::PakStored, "Data");
  const std::string outside = c.root + "\\outside";
  MakeFolders(outside);
  MakeHostLink(s.installed + "\\Data", outside);
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed + "\\Data");
  Press(dialog, IDOK);
  const std::string link = s.installed + "\\Data";
  ExpectErrorBox(c, p, Printf(kLinkOnTheWay, link.c_str(), link.c_str()));
  untouched.CheckAsBefore();
}

void InstallFolderIsLink(Context& c) { LinkOnTheWay(c, "", c.root + "\\installed", ""); }
void FolderAboveIsLink(Context& c) { LinkOnTheWay(c, "", c.root + "\\vendor", "installed"); }

// A folder "updater.exe.local" beside the program, with what the loader
// would take from it for the common controls: the run ends with a box
// before any other window, and nothing is written.
void RedirectionBesideProgram(Context& c) {
  Sample s(c, ProfileIn::PakStored);
  Seed(s.installed);
  const std::string local = c.updater + ".local";
  struct Planted {
    std::string folder;
    ~Planted() { RemoveTree(folder); }
  } planted{local};
  WriteWholeFile(local + "\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.0.0.0_none"
                         "\\comctl32.dll",
                 "not a DLL: the run must not get as far as loading it");
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  ExpectErrorBox(c, p, Printf(kRedirectionRefused, local.c_str()));
  untouched.Check();
}

// A folder of SubDir that is not there yet lies below a link: nothing is
// made, neither there nor where the link leads, and the user hears which
// folder is the link.
void SubDirBelowLink(Context& c) {
  Sample s(c, ProfileIn::PakStored, "Data\\Sub");
  const std::string outside = c.root + "\\outside";
  MakeFolders(outside);
  MakeHostLink(s.installed + "\\Data", outside);
  Untouched untouched(c.root, "");
  UpdaterProcess p(c.updater, s.fixture.updateFolder());
  HWND dialog = ExpectDialog(p, Caption(), s.installed + "\\Data\\Sub");
  Press(dialog, IDOK);
  ExpectErrorBox(c, p, Printf(kLinkOnTheWay, (s.installed + "\\Data\\Sub").c_str(),
                              (s.installed + "\\Data").c_str()));
  untouched.CheckAsBefore();
}

// --- The table ----------------------------------------------------------------------

struct FaultRow {
  const char* name;
  const char* input;
  const char* outcome;
  const char* why;
  void (*run)(Context&);
};

const FaultRow kFaults[] = {
    {"profile-nul", "update.ini with a NUL byte before its Version line",
     "the caption shows the default version 1.01; files delivered",
     "the text ends at the NUL, as the reader reads a string", ProfileWithNul},
    {"profile-cr-only", "update.ini with only CR line ends", "read as usual; files delivered",
     "a lone CR ends a line", ProfileCrOnly},
    {"profile-10mb", "update.ini of 10 MB, the product's section last",
     "read as usual within the wait limit; files delivered",
     "each of the five lookups scans the text once", ProfileTenMegabytes},
    {"profile-long-line", "a file line of 100 000 bytes, mostly names that do not exist",
     "the names that exist are delivered, the others passed over",
     "a listed name that is not in the update is no error", ProfileLongLine},
    {"pak-broken", "update.pak whose entry count the directory cannot hold",
     "the error box names the archive; nothing delivered",
     "a broken archive is refused, not read", BrokenPak},
    {"pak-text-file", "a text file named a.pak beside update.pak",
     "passed over; files delivered", "a file that is no pak is not an error", TextFilePak},
    {"pak-locked-ignore", "a.pak held open by another program, Ignore at each prompt",
     "each prompt names a.pak; update.pak read; files delivered",
     "an archive that cannot be opened is named, and Ignore passes over it", LockedPakIgnore},
    {"pak-locked-retry", "a.pak held open by another program, let go before Retry",
     "the prompt names a.pak; Retry reads a.pak's update.ini; files delivered",
     "Retry opens the archive again", LockedPakRetry},
    {"pak-locked-abort", "a.pak held open by another program, Abort",
     "the error box names a.pak, with the code; nothing delivered", "Abort ends the run",
     LockedPakAbort},
    {"destination-below-file", "a destination below a file",
     "the error box names the folder once, with the code; no folder made",
     "the folder cannot be made", BelowAFile},
    {"destination-missing-drive", "a destination on a drive the system does not have",
     "the error box names the folder once, with the code", "the folder cannot be made",
     MissingDriveLetter},
    {"destination-too-long", "a destination longer than the shell's paths",
     "the error box names the folder once, with the code; no folder made",
     "a path the shell cannot take is not cut short", TooLongForTheShell},
    {"item-path-too-long", "listed files whose full paths are longer than the shell's paths",
     "the error box names them; nothing delivered",
     "a file that exists is never passed over as missing", LongItemPaths},
    {"destination-read-only", "a destination folder and its files nobody may write",
     "the error box names the folder, with the code; nothing changes",
     "not even the staging folder can be made", ReadOnlyDestination},
    {"destination-locked-file", "an old readme.txt held open by another program, Cancel",
     "a box names readme.txt with Retry and Cancel; Cancel leaves the product as it was",
     "a file in use is found before anything is written", LockedFileCancel},
    {"destination-locked-file-retry", "an old readme.txt held open, Retry, released, Retry",
     "asked again while it is held; once free, the whole update delivered",
     "Retry looks again", LockedFileRetry},
    {"destination-locked-files-in-folder", "twelve old files of a delivered folder held open, Cancel",
     "the box names the first ten files in use, then how many more; nothing changes",
     "the user can tell what to close", LockedFilesInFolder},
    {"no-profile-ignore", "no update.ini, Ignore at each of the five prompts",
     "the defaults, the not-found box, Program Files offered", "Ignore keeps the default",
     NoProfileIgnore},
    {"no-profile-retry", "no update.ini, which appears before Retry", "read; files delivered",
     "Retry opens it again", NoProfileRetry},
    {"no-profile-abort", "no update.ini, Abort", "the error box with the code; nothing delivered",
     "Abort ends the run", NoProfileAbort},
    {"subdir-climbs-out", "SubDir=データ\\..\\..\\outside in update.ini",
     "the error box names it before the dialog; nothing written",
     "update.ini may only name folders below the install folder", SubDirClimbsOut},
    {"subdir-drive", "SubDir with a drive in update.ini",
     "the error box names it before the dialog; nothing written",
     "update.ini may only name folders below the install folder", SubDirWithDrive},
    {"item-absolute", "an item of file that is a full path to a file outside the update folder",
     "the error box names it before the dialog; nothing written",
     "the file list may only name files below the update folder", ItemAbsolute},
    {"item-unc", "an item of file that is a network path (\\\\server\\share\\x.txt)",
     "the error box names it before the dialog; nothing written",
     "the file list may only name files below the update folder", ItemUnc},
    {"item-climbs-out", "an item of file that climbs out of the update folder (..\\outside.txt)",
     "the error box names it before the dialog; nothing written",
     "the file list may only name files below the update folder", ItemClimbsOut},
    {"expandable-user-variable", "an expandable entry whose variable only the user defines",
     "the not-found box, Program Files offered; nothing written",
     "the elevated run expands with the system's variables alone", ExpandableUserVariable},
    {"link-loop-in-item", "a link in a delivered folder that leads back to its parent",
     "the folder is named as not delivered; nothing delivered; no hang",
     "no walk follows a reparse point", LinkLoopInItem},
    {"link-in-destination", "a link in the install folder named as a delivered folder",
     "the error box names it before any move; nothing written, nor where the link leads",
     "no file is placed through a reparse point", LinkInDestination},
    {"subdir-is-link", "the SubDir folder in the install folder is a link",
     "the error box names the link; nothing written where it leads",
     "the way to the destination is checked from the volume's root", SubDirIsLink},
    {"subdir-below-link", "SubDir=Data\\Sub where the install folder's Data is a link",
     "the error box names Data as the link; nothing made where it leads",
     "no folder is made through a reparse point", SubDirBelowLink},
    {"install-folder-is-link", "the install folder itself is a link to another folder",
     "the error box names the install folder as the link; nothing written where it leads",
     "the dialog's folder is where the files would go, or nothing is written", InstallFolderIsLink},
    {"folder-above-is-link", "a folder above the install folder is a link",
     "the error box names that folder; nothing written where it leads",
     "a link above the install folder leads as surely as one in it", FolderAboveIsLink},
    {"dot-local-beside-program", "a folder updater.exe.local beside the program",
     "the error box names it before any other window; nothing written",
     "nothing is loaded from the program's folder", RedirectionBesideProgram},
    {"second-instance", "a second start while the first one's dialog is open",
     "the second ends at once without a window; the first delivers",
     "one run at a time", SecondInstance},
};

}  // namespace

const std::vector<Scenario>& FaultScenarios() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const FaultRow& r : kFaults) {
      out.push_back(std::string(r.input) + " -> " + r.outcome + " (" + r.why + ")");
    }
    return out;
  }();
  static const std::vector<Scenario> rows = [] {
    std::vector<Scenario> out;
    for (std::size_t i = 0; i < std::size(kFaults); ++i) {
      out.push_back({kFaults[i].name, texts[i].c_str(), kFaults[i].run});
    }
    return out;
  }();
  return rows;
}

}  // namespace e2e
