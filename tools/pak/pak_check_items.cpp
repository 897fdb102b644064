// pak_check_items.cpp: what each item of update.ini's file list is, and
// what the items deliver. SplitFileList splits the list; the updater's own
// rules decide which items it refuses (IsPlainItem, its own files), which
// exist (PathExists), which it delivers (WalkTree, its walk of an item) and
// which paths the shell's copy takes (kShellPathLimit). The delivered files
// are then measured in the install folder and, with --against, compared
// with the installed product (pak_delivered.h).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "paths/install_rules.h"
#include "paths/kvpath.h"
#include "paths/tree_walk.h"
#include "platform/platform.h"
#include "profile/update_profile.h"
#include "sign/update_files.h"
#include "text/kvstring.h"
#include "tools/pak/pak_check_report.h"
#include "tools/pak/pak_delivered.h"
#include "tools/pak/pak_signature.h"

namespace paktool {
namespace checking {

namespace {

// The error for an item that is not there.
std::string MissingText(const std::string& text) {
  return "item \"" + Visible(text) + "\" does not exist: the updater skips it without a word";
}

// Whether s holds a "*" or "?" of its own (never a trail byte).
bool HasWildcard(const std::string& s) {
  for (const char* p = s.c_str(); *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '*' || *p == '?') return true;
  }
  return false;
}

// The kind of path an item is that the updater refuses, for the report.
const char* RefusedKind(const std::string& text) {
  if (IsRootedPath(text.c_str())) return "absolute";  // a drive, UNC, \\?\ or the root
  if (HasWildcard(text)) return "wildcard";
  return "not-plain";
}

Item Classify(const std::string& text, const std::string& folder, Report& report) {
  Item item;
  item.text = text;
  item.local = text;
  std::string prefix = folder;
  if (!HasTrailingBackslash(prefix.c_str())) prefix += "\\";
  const std::size_t fullLength = prefix.size() + text.size();
  if (!IsPlainItem(text.c_str())) {
    // The same rule as the updater's, which refuses the whole update for it.
    item.status = RefusedKind(text);
    report.errors.push_back("item \"" + Visible(text) + "\" is no plain path below the update folder: "
                            "the updater refuses it and delivers nothing");
  } else if (update_files::IsOwnFile(text)) {
    item.status = "own-file";
    report.errors.push_back(update_files::OwnFileText(text));
  } else if (fullLength > kShellPathLimit) {
    item.status = "too-long";
    report.errors.push_back("item \"" + Visible(text) + "\" makes a path of " + std::to_string(fullLength) +
                            " bytes here, more than the " + std::to_string(kShellPathLimit) +
                            " the shell's copy takes");
  } else if (!PathExists(text.c_str())) {
    item.status = "missing";
    report.errors.push_back(MissingText(text));
  } else {
    const bool folderItem = (plat::FileAttributes(text.c_str()) & plat::kAttrDirectory) != 0;
    if (folderItem) {
      item.local = WithoutTrailingBackslashes(item.local);
    }
    // The walk the updater delivers the item by: every path below a folder
    // is measured as the item itself is (the shell's copy of the folder
    // stops at the first one it cannot take).
    const WalkEnd end = WalkTree(item.local, [&](const TreeEntry& entry) {
      if (!entry.relative.empty()) {
        const std::string child = item.local + "\\" + entry.relative;
        if (prefix.size() + child.size() > kShellPathLimit) {
          report.errors.push_back("folder \"" + Visible(text) + "\" holds " + child + ", a path of " +
                                  std::to_string(prefix.size() + child.size()) + " bytes here, more than the " +
                                  std::to_string(kShellPathLimit) + " the shell's copy takes");
        }
      }
      if (!(entry.attributes & plat::kAttrDirectory)) {
        item.bytes += entry.size;
        ++item.files;
      }
      return true;
    });
    if (end.kind == WalkEnd::kWhole) {
      item.status = folderItem ? "folder" : "file";
      item.haveBytes = true;
    } else if (end.kind == WalkEnd::kMissing) {
      item.status = "missing";
      report.errors.push_back(MissingText(text));
    } else {
      item.status = end.kind == WalkEnd::kReparsePoint ? "link" : "unlisted";
      report.errors.push_back(update_files::NotDelivered(text, end));
    }
  }
  return item;
}

}  // namespace

// Each item of the file list as Classify finds it (folder is the update
// folder, the current one).
void ReadItems(const std::string& folder, Report& report) {
  for (const KvString& item : update_profile::SplitFileList(report.settings[4].value)) {
    report.items.push_back(Classify(item.Text(), folder, report));
  }
  if (report.items.empty()) report.errors.push_back("the file list is empty: the update delivers nothing");
}

// The files the items deliver: names Windows cannot keep, paths too long in
// the install folder (the installed product's, else a typical one), and
// with --against what the update does there (a progress line on a terminal
// unless quiet).
void CheckDelivered(const Invocation& inv, const std::string& installFolder, bool quiet, Report& report) {
  const std::string subDir = report.settings[1].value.Text();
  if (!IsPlainSubFolder(subDir.c_str())) return;
  std::vector<DeliveredItem> items;
  for (const Item& item : report.items) {
    const bool folder = std::strcmp(item.status, "folder") == 0;
    if (folder || std::strcmp(item.status, "file") == 0) items.push_back(DeliveredItem{item.local, folder});
  }
  const std::vector<DeliveredFile> files = DeliveredFiles(items, subDir, report.warnings);
  const bool against = inv.Has("--against");
  WarnLongPaths(files, against ? installFolder : TypicalInstallFolder(report.settings[0].value.Text()),
                report.warnings);
  if (!against) return;
  report.against = CompareAgainst(files, inv.Value("--against"), installFolder, quiet, report.warnings);
  const SignatureReport& sig = report.signature;
  CompareRecord(installFolder, report.settings[0].value.Text(), sig.parsed ? &sig.sequence : nullptr,
                *report.against, report.errors, report.warnings);
}

}  // namespace checking
}  // namespace paktool
