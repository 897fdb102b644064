// pak_check_report.h: what pak check finds, shared by its files: the report
// each question adds to (where update.ini lies and its settings,
// pak_check_profile.cpp; the items, pak_check_items.cpp; update.sig,
// pak_check_signature.cpp), and the text and JSON that show it
// (pak_check_report.cpp). pak_check.cpp asks the questions in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/kvstring.h"
#include "tools/pak/pak_cli.h"
#include "tools/pak/pak_delivered.h"
#include "tools/pak/pak_signature.h"

namespace paktool {
namespace checking {

// A setting as the updater will take it.
struct Setting {
  const char* key;
  KvString value;
  bool byDefault = true;
};

// One place that holds a profile: an archive (its file name) and entry, or
// the loose file when archive is empty.
struct Place {
  std::string archive;
  std::string archivePath;  // full path, as the lookup sorts it
  std::string entry;
  bool haveText = false;    // text holds the entry's bytes
  std::string text;
};

struct Item {
  std::string text;
  std::string local;  // the path the updater copies from
  const char* status = "";
  bool haveBytes = false;
  uint64_t bytes = 0;
  uint64_t files = 0;
};

struct Report {
  Place source;
  bool loose = false;
  std::vector<Place> shadowed;
  std::vector<Setting> settings;
  std::vector<Item> items;
  std::vector<std::string> errors;    // what stops the update working as meant
  std::vector<std::string> warnings;  // what may
  std::optional<Against> against;     // --against INSTALLDIR
  SignatureReport signature;          // what update.sig says (pak_signature.h)
  bool signatureChecked = false;      // update.sig was looked at
  std::vector<Place> signatureShadowed;  // copies of update.sig the lookup passes over
  std::string profileSource;          // update.ini's source as update.sig names it
};

// --- the profile (pak_check_profile.cpp)

// The last part of a path, after its last backslash.
std::string FileNameOf(const std::string& path);
// Every entry of every archive in folder whose name begins with name
// (update.ini or update.sig), in the order the lookup reaches them.
std::vector<Place> ArchivedCopies(const std::string& folder, const char* name, bool warn, Report& report);
// The archived copies the lookup passes over.
std::vector<Place> Shadowed(const std::vector<Place>& archived, bool loose, const Place& source);
// A warning for each copy passed over that differs from the one read.
void WarnDifferentCopies(const char* name, const std::string& read, bool loose, const Place& source,
                         const std::vector<Place>& shadowed, Report& report);
// update.ini as the updater opens it in folder; 0, or 2 with failure.
int OpenProfile(const std::string& folder, const std::string& shownFolder, Report& report, std::string& raw,
                std::string& text, std::string& failure);
// The settings as the updater's reader takes them from text, and the
// lines it never matches.
void ReadSettings(const std::string& text, Report& report);

// --- the items (pak_check_items.cpp)

// Each item of the file list, and what it is.
void ReadItems(const std::string& folder, Report& report);
// The files the items deliver, and with --against what they do there.
void CheckDelivered(const Invocation& inv, const std::string& installFolder, bool quiet, Report& report);

// --- the signature (pak_check_signature.cpp)

// The copies of update.sig the lookup passed over.
void NameSignatureCopies(const std::string& folder, Report& report);
// update.sig's part of the text report, and its JSON member.
void PrintSignature(const Report& report);
std::string JsonSignature(const Report& report);

// --- the report (pak_check_report.cpp)

// A text on one line: line feeds and TABs as \n and \t.
std::string Visible(const std::string& ansi);
std::string JsonPlace(const Place& p);
std::string JsonSource(bool loose, const std::string& archive, const std::string& entry);
void PrintText(const Report& report, bool strict, bool quiet, int status);
void PrintJson(const Report& report, bool strict, int status);
// The report of an update.ini that cannot be read at all; returns 2.
int FailCheck(const std::string& message, bool json, bool strict);

}  // namespace checking
}  // namespace paktool
