// pak_check.cpp: pak check, an update folder seen exactly as the updater
// will see it. This file enters the folder and asks the questions in the
// order the updater meets them, each answered in a file of its own: which
// update.ini it reads and what it takes from it (pak_check_profile.cpp),
// what each item of the file list is and what the items deliver
// (pak_check_items.cpp), and what update.sig says of the update
// (pak_check_signature.cpp); pak_check_report.cpp prints the answers. Every
// answer comes from the updater's own code; what the tool adds is the view
// of everything the updater passes over without a word: the other copies of
// update.ini, the items it skips, and the profile lines its reader never
// matches.
#include "tools/pak/pak_check.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/pak/pak_check_report.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_signature.h"
#include "tools/pak/pak_system.h"

namespace paktool {

namespace {

using checking::CheckDelivered;
using checking::FailCheck;
using checking::Item;
using checking::NameSignatureCopies;
using checking::PrintJson;
using checking::PrintText;
using checking::Report;

std::string CurrentFolder() {
  char buffer[4096];
  const uint32_t n = plat::CurrentDirectory(sizeof buffer, buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

// The installed product's folder of --against, in full; false when it is
// no folder.
bool AgainstFolder(const std::string& typed, std::string& full) {
  std::string system;
  if (!ToSystemPath(typed, system)) throw UsageError("folder has no code page 932 form: " + typed);
  full = plat::FullPathName(system.c_str());
  const uint32_t attributes = plat::FileAttributes(full.c_str());
  return !full.empty() && attributes != plat::kInvalidAttributes && (attributes & plat::kAttrDirectory);
}

int Inspect(const std::string& folder, const std::string& shownFolder, Report& report,
            std::string& raw, std::string& failure);
UpdateView ViewOf(const Report& report, const std::string& profileBytes);

}  // namespace

std::string NoUpdateFolder(const std::string& command, const std::string& typed, uint32_t attributes) {
  if (attributes != plat::kInvalidAttributes && !(attributes & plat::kAttrDirectory)) {
    return typed + " is a file: pak " + command + " takes the update's folder, the one that holds update.ini "
           "and the archives";
  }
  return "no such folder: " + typed;
}

const CommandSpec kCheckCommand = {
    "check", "[DIR]",
    "Shows update.ini, its settings and each item of its file list as the updater will see them "
    "in DIR (default: the current folder); exit 1 when an item will not be delivered (an item that is no "
    "plain path below DIR makes the updater refuse the whole update), 2 when update.ini cannot be read.",
    {{"--strict", nullptr, "warnings count too: exit 1 when there are any"},
     {"--json", nullptr, "print the report as one JSON object, and no progress line"},
     {"--against", "INSTALLDIR",
      "compare each delivered file with the installed product in INSTALLDIR: new, changed or same"},
     {"--key", "PUBLIC", "the publisher's public key: update.sig must be there and signed by it"}},
    0, 1, &Check};

int Check(const Invocation& inv) {
  const bool strict = inv.Has("--strict"), json = inv.Has("--json");
  std::unique_ptr<CheckKey> key;
  if (inv.Has("--key")) key.reset(new CheckKey(ReadCheckKey(inv.Value("--key"))));
  // Made full before DIR becomes the current folder.
  std::string installFolder;
  if (inv.Has("--against") && !AgainstFolder(inv.Value("--against"), installFolder)) {
    return FailCheck("no such folder: " + inv.Value("--against"), json, strict);
  }
  if (!inv.operands.empty()) {
    const std::string& dir = inv.operands[0];
    std::string ansi;
    if (!ToSystemPath(dir, ansi)) throw UsageError("folder has no code page 932 form: " + dir);
    const uint32_t attributes = plat::FileAttributes(ansi.c_str());
    if (attributes == plat::kInvalidAttributes || !(attributes & plat::kAttrDirectory) ||
        !plat::ChangeDirectory(ansi.c_str())) {
      return FailCheck(NoUpdateFolder(inv.command, dir, attributes), json, strict);
    }
  }
  const std::string folder = CurrentFolder();
  // The folder as the user named it, for messages.
  const std::string shownFolder = inv.operands.empty() ? std::string("the current folder") : inv.operands[0];

  Report report;
  std::string profileBytes, failure;
  if (Inspect(folder, shownFolder, report, profileBytes, failure) != 0) {
    return FailCheck(failure, json, strict);
  }
  // update.sig, when there is one, against the update as read above.
  // Progress lines (hashing, comparing) only for people: never with --json.
  const bool quietWork = inv.quiet || json;
  CheckSignature(ViewOf(report, profileBytes), key.get(), quietWork, report.errors, report.signature);
  report.signatureChecked = true;
  if (report.signature.found) NameSignatureCopies(folder, report);
  CheckDelivered(inv, installFolder, quietWork, report);

  const int status = !report.errors.empty() || (strict && !report.warnings.empty()) ? 1 : 0;
  if (json) PrintJson(report, strict, status);
  else PrintText(report, strict, inv.quiet, status);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "pak: cannot write the report\n");
    return 2;
  }
  return status;
}

int ReadUpdate(UpdateView& view) {
  Report report;
  std::string profileBytes, failure;
  if (Inspect(CurrentFolder(), "the update folder", report, profileBytes, failure) != 0) {
    std::fprintf(stderr, "pak: %s\n", failure.c_str());
    return 2;
  }
  view = ViewOf(report, profileBytes);
  return 0;
}

namespace {

// update.ini, its settings and items in folder (the current one, named
// shownFolder in messages) as the updater reads them, with raw update.ini's
// bytes as the archive layer gives them; 0, or 2 with failure saying why.
int Inspect(const std::string& folder, const std::string& shownFolder, Report& report,
            std::string& raw, std::string& failure) {
  std::string text;
  if (checking::OpenProfile(folder, shownFolder, report, raw, text, failure) != 0) return 2;
  checking::ReadSettings(text, report);
  checking::ReadItems(folder, report);
  return 0;
}

UpdateView ViewOf(const Report& report, const std::string& profileBytes) {
  UpdateView view;
  view.source = report.profileSource;
  view.profileBytes = profileBytes;
  for (const Item& item : report.items) view.items.push_back(UpdateView::ItemView{item.text, item.local, item.status});
  view.errors = report.errors;
  return view;
}

}  // namespace

}  // namespace paktool

