// sample.cpp: the sample update and the shared expectations.
#include "sample.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace e2e {

// A name with a backslash puts the file in a subfolder; AddFile and ListTree use the same form, so
// ExpectDelivered compares like with like.
const std::vector<SampleFile> kDelivered = {
    {"readme.txt", "sample readme\r\n"},
    {"表示設定.dat", "\x01\x02\x5c\x00\xff binary"},
    {"ソフト\\データ.bin", "data in a folder"},
    {"ソフト\\画像\\絵.txt", "a picture's caption"},
};
// Written into the update folder but absent from kFileList, so a correct run leaves it out of the
// destination.
const SampleFile kUnlisted = {"unlisted.txt", "not in the file list"};

// A scenario named "x" gets "{E2E-x}", giving each scenario its own Uninstall key.
std::string Guid(const Context& c) { return "{E2E-" + c.name + "}"; }

std::string Beside(const Context& c, const char* program) {
  return c.updater.substr(0, c.updater.find_last_of('\\') + 1) + program;
}

std::string Profile(const std::string& guid, const std::string& subDir,
                    const std::string& files) {
  // With subDir "data" and empty files the text is "[update]", "GUID=…", "SubDir=data", "Title=…"
  // and "Version=…", each ending in CRLF; empty strings leave out their lines.
  std::string text = "[update]\r\nGUID=" + guid + "\r\n";
  if (!subDir.empty()) text += "SubDir=" + subDir + "\r\n";
  text += std::string("Title=") + kTitle + "\r\nVersion=" + kVersion + "\r\n";
  if (!files.empty()) text += "file=" + files + "\r\n";
  return text;
}

std::string Caption(const char* title, const char* version) {
  return Printf(kDialogCaption, title, version);
}

Sample::Sample(Context& c, ProfileIn where, const std::string& subDir, const std::string& files)
    : fixture(c.root), installed(c.root + "\\installed") {
  fixture.AddFiles(kDelivered);
  fixture.AddFile(kUnlisted.path, kUnlisted.bytes);
  fixture.AddProfile(Profile(Guid(c), subDir, files), where);
  MakeFolders(installed);
  // InstallLocation is REG_SZ in the default view, so the updater should propose installed.
  fixture.Register(HKEY_LOCAL_MACHINE, Guid(c), installed);
}

// --- Expectations --------------------------------------------------------------

void Expect(bool condition, const std::string& message) {
  // Throws instead of returning, so the first unmet expectation ends the scenario.
  if (!condition) throw Failure(message);
}

void ExpectEqual(const std::string& got, const std::string& expected, const char* what) {
  Expect(got == expected, Printf("%s: expected \"%s\", got \"%s\"", what, expected.c_str(),
                                 got.c_str()));
}

HWND ExpectDialog(UpdaterProcess& p, const std::string& caption, const std::string& folder) {
  HWND dialog = p.WaitWindowCaption("destination dialog", caption);
  ExpectEqual(ItemText(dialog, kFolderField), folder, "folder field");
  ExpectEqual(ItemText(dialog, IDOK), "OK", "OK button");
  ExpectEqual(ItemText(dialog, IDCANCEL), "ｷｬﾝｾﾙ", "Cancel button");
  ExpectEqual(ItemText(dialog, kBrowseButton), "参照...", "browse button");
  std::vector<std::string> statics = StaticTexts(dialog);
  // Compared as a whole vector, so an extra, missing or reordered static fails; Describe dumps the
  // dialog for the message.
  Expect(statics == std::vector<std::string>{kFolderLabel, kDialogHint},
         "static texts of the dialog:\n" + Describe(dialog));
  // The default button is expected to be Cancel, so pressing Enter should not start an update.
  Expect(DefaultButton(dialog) == IDCANCEL,
         Printf("default button should be Cancel (2), is %d", DefaultButton(dialog)));
  return dialog;
}

HWND ExpectBox(UpdaterProcess& p, const char* what, const std::string& caption,
               const std::string& text) {
  HWND box = p.WaitWindowCaption(what, caption);
  ExpectEqual(ItemText(box, 0xFFFF), text, what);
  return box;
}

void Answer(UpdaterProcess& p, HWND window, int id, const char* what) {
  Press(window, id);
  // Waiting until the window is gone keeps the next wait from finding this same window again.
  p.WaitGone(window, what);
}

void ExpectExitCodeZero(DWORD code) {
  Expect(code == 0, Printf("exit code should be 0, is %lu", code));
}

void ExpectDelivered(const std::string& destination) {
  // Both lists are sorted by std::sort, as ListTree's is, so equal sets compare equal.
  std::vector<std::string> expected;
  for (const SampleFile& f : kDelivered) expected.push_back(f.path);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> got = ListTree(destination);
  std::string listing;
  for (const std::string& name : got) listing += "    " + name + "\n";
  // Any extra file, such as kUnlisted, or any missing one fails here before contents are read.
  Expect(got == expected, "files in " + destination + ":\n" + listing);
  for (const SampleFile& f : kDelivered) {
    std::optional<std::string> bytes = ReadWholeFile(destination + "\\" + f.path);
    Expect(bytes && *bytes == std::string(f.bytes),
           Printf("%s\\%s differs from the update's file", destination.c_str(), f.path));
  }
}

void ConfirmAndFinish(UpdaterProcess& p, HWND dialog, const std::string& caption) {
  Press(dialog, IDOK);
  HWND done = ExpectBox(p, "completion box", caption, kDone);
  Answer(p, done, IDOK, "completion box");
  ExpectExitCodeZero(p.WaitExitSilently("the completion box"));
}

// --- What may change ------------------------------------------------------------

Tree Snapshot(const std::string& root) {
  Tree tree;
  // Folders map to nullopt; an unreadable file maps to "<unreadable>", so it still counts as a
  // file with contents.
  WalkTree(root, [&](const std::string& path, bool isFolder) {
    if (isFolder) {
      tree[path] = std::nullopt;
      return;
    }
    std::optional<std::string> bytes = ReadWholeFile(path);
    tree[path] = bytes ? *bytes : std::string("<unreadable>");
  });
  return tree;
}

namespace {
// The bytes of the update's file at `relative` below the destination, if
// it is one.
std::optional<std::string> DeliveredBytes(const std::string& relative) {
  for (const SampleFile& f : kDelivered) {
    if (relative == f.path) return std::string(f.bytes);
  }
  return std::nullopt;
}
}  // namespace

void Untouched::Changed(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  // The bytes as they are now replace the snapshot's entry, so Check and CheckAsBefore accept the
  // scenario's own change.
  before_[path] = bytes;
}

void Untouched::Check() const {
  const Tree after = Snapshot(root_);
  for (const auto& [path, bytes] : before_) {
    auto now = after.find(path);
    // Expect throws on a missing path, so the end iterator is never dereferenced below.
    Expect(now != after.end(), "lost: " + path);
    if (now->second == bytes) continue;
    std::optional<std::string> relative = Relative(path);
    // A changed entry passes only if it lies below the destination, is now a file, and holds
    // exactly the update's bytes for its relative path.
    Expect(relative && now->second && now->second == DeliveredBytes(*relative),
           "changed, and not into the update's file: " + path);
  }
  for (const auto& [path, bytes] : after) {
    if (before_.count(path)) continue;
    std::optional<std::string> relative = Relative(path);
    Expect(relative.has_value(), "written outside the destination: " + path);
    // A new folder below the destination passes; a new file must equal the update's file of that
    // name.
    Expect(!bytes || bytes == DeliveredBytes(*relative),
           "written into the destination, and not the update's file: " + path);
  }
}

void Untouched::CheckAsBefore() const {
  const Tree after = Snapshot(root_);
  for (const auto& [path, bytes] : before_) {
    auto now = after.find(path);
    Expect(now != after.end(), "lost: " + path);
    Expect(now->second == bytes, "changed: " + path);
  }
  // Any path not in the snapshot fails, a folder included.
  for (const auto& [path, bytes] : after) Expect(before_.count(path) != 0, "new: " + path);
}

std::optional<std::string> Untouched::Relative(const std::string& path) const {
  const std::string prefix = destination_ + "\\";
  // The trailing backslash keeps "C:\r\dest2\x" from counting as below "C:\r\dest"; an empty
  // destination puts nothing inside.
  if (destination_.empty() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return path.substr(prefix.size());
}

// What a user already keeps in the install folder: an own file, and an
// older copy of a file the update brings.
const SampleFile kOwnFile = {"own notes.txt", "the user's own notes"};
// Differs from the delivered readme.txt, so ExpectArrived can tell a replaced file from the old
// one.
const char kOldReadme[] = "readme of the version before";

void Seed(const std::string& destination) {
  WriteWholeFile(destination + "\\" + kOwnFile.path, kOwnFile.bytes);
  // Overwrites readme.txt with the old text after the own file is written.
  WriteWholeFile(destination + "\\readme.txt", kOldReadme);
}

// The update's files are in the destination, byte for byte.
void ExpectArrived(const std::string& destination) {
  // Only the update's files are checked; unlike ExpectDelivered, other files in the destination
  // are allowed.
  for (const SampleFile& f : kDelivered) {
    std::optional<std::string> bytes = ReadWholeFile(destination + "\\" + f.path);
    Expect(bytes && *bytes == f.bytes,
           Printf("%s\\%s is not the update's file", destination.c_str(), f.path));
  }
}

HWND ExpectNotDelivered(UpdaterProcess& p, const std::string& items) {
  // The text is kNotDelivered, the items, a blank line, then kProductUnchanged.
  return ExpectBox(p, "delivery error box", kErrorCaption,
                   kNotDelivered + items + "\n\n" + kProductUnchanged);
}

// The updater's own error box: "エラーが発生しました。\nCode 0x<hex> :" and
// the message; the caption is the system's word for an error.
void ExpectErrorBox(Context& c, UpdaterProcess& p, const std::string& message) {
  HWND box = p.WaitWindow("error box");
  const std::string caption = WindowText(box);
  const std::string text = ItemText(box, 0xFFFF);
  const std::string head = kAbortErrorHead;
  const std::string tail = " :" + message;
  // The text must be strictly longer than head and tail together, so at least one character of
  // code lies between them: head + "1f" + " :" + message passes.
  const bool shaped = text.size() > head.size() + tail.size() &&
                      text.compare(0, head.size(), head) == 0 &&
                      text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  const std::string code =
      shaped ? text.substr(head.size(), text.size() - head.size() - tail.size()) : "";
  // The code may hold only lowercase hex digits.
  Expect(shaped && !code.empty() && code.find_first_not_of("0123456789abcdef") == std::string::npos,
         "error box text: \"" + text + "\", expected \"" + head + "<code>" + tail + "\"");
  Expect(caption == "エラー" || caption == "Error", "error box caption: \"" + caption + "\"");
  c.notes.push_back("error box caption \"" + caption + "\", code 0x" + code);
  Answer(p, box, IDOK, "error box");
  ExpectExitCodeZero(p.WaitExitSilently("the error box"));
}

constexpr char kLeftover[] = "~kvupd.";

namespace {
bool IsLeftover(const std::string& path, const std::string& installed) {
  // Compares the first characters of path with installed, a backslash and "~kvupd.", so
  // "…\installed\~kvupd.x" and anything below it match, while deeper files elsewhere do not.
  return path.compare(0, installed.size() + 1 + std::strlen(kLeftover), installed + "\\" + kLeftover) == 0;
}

}  // namespace

// The product holds what it held before, and at most what a cut-off run
// leaves of its own beside it (staging, backup, journal).
void ExpectOld(const Tree& before, const std::string& installed, bool leftoversAllowed) {
  const Tree now = Snapshot(installed);
  for (const auto& [path, bytes] : before) {
    auto there = now.find(path);
    // Every earlier path must still be there with the same bytes, folders included.
    Expect(there != now.end() && there->second == bytes, "not as before: " + path);
  }
  for (const auto& [path, bytes] : now) {
    if (before.count(path) != 0) continue;
    // A new path passes only when leftovers are allowed and it begins with the leftover prefix
    // directly below installed.
    Expect(leftoversAllowed && IsLeftover(path, installed), "new in the product: " + path);
  }
}

// The product holds the update's files and the user's own, nothing else.
void ExpectNew(const std::string& installed) {
  ExpectArrived(installed);
  // The own file placed by Seed must survive with its bytes unchanged.
  Expect(ReadWholeFile(installed + "\\" + kOwnFile.path) == std::string(kOwnFile.bytes),
         "the user's own file changed");
  for (const auto& [path, bytes] : Snapshot(installed)) {
    // Any path with the leftover prefix, at any moment after the run, means a run left its own
    // files behind.
    Expect(!IsLeftover(path, installed), "left behind: " + path);
  }
}

}  // namespace e2e
