// pak_check.cpp: pak check. Every answer comes from the updater's own code:
// KvArchive::Open finds update.ini (a loose file, else the first entry whose
// name begins with it in the folder's archives, in lstrcmpiA order, listed by
// CandidateArchives), FindProfileValue reads the settings named in
// update_profile.h with their defaults, SplitFileList splits the file list,
// PathExists decides which items exist, WalkTree (the updater's walk of an
// item) which it delivers, and kShellPathLimit which paths the shell's copy
// takes. The profile's lines are classified by the reader's
// own classifier (profile_line.h). What the tool adds is the
// view of everything the updater passes over without a word: the other
// copies of update.ini, the items it skips, and the profile lines its
// reader never matches.
#include "tools/pak/pak_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/kvarchive.h"
#include "archive/pak_format.h"
#include "archive/records.h"
#include "paths/install_rules.h"
#include "paths/kvpath.h"
#include "paths/tree_walk.h"
#include "platform/collation.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "profile/profile_line.h"
#include "profile/update_profile.h"
#include "sign/key_files.h"
#include "sign/update_cert.h"
#include "sign/update_files.h"
#include "sign/update_manifest.h"
#include "text/exceptions.h"
#include "text/kvstring.h"
#include "tools/pak/pak_delivered.h"
#include "tools/pak/pak_failure.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_inputs.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_reader.h"
#include "tools/pak/pak_signature.h"
#include "tools/pak/pak_system.h"

namespace paktool {

namespace {

using update_profile::kSection;
constexpr const char* kProfile = update_profile::kProfileName;
constexpr const char* kSignature = update_manifest::kFileName;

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

// A text on one line: line feeds and TABs as \n and \t.
std::string Visible(const std::string& ansi) {
  std::string out;
  for (const char c : ansi) {
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

bool EqualNoCase(const std::string& a, const char* b) { return profile_line::NameEquals(a.data(), a.size(), b); }

bool BeginsNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  return a.size() >= n && kvtext::CompareNoCaseN(a.c_str(), b, static_cast<int32_t>(n)) == 0;
}

std::string FileNameOf(const std::string& path) {
  std::size_t cut = 0;
  for (const char* p = path.c_str(); *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '\\') cut = static_cast<std::size_t>(p - path.c_str()) + 1;
  }
  return path.substr(cut);
}

std::string CurrentFolder() {
  char buffer[4096];
  const uint32_t n = plat::CurrentDirectory(sizeof buffer, buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

// --- where update.ini lies

// The folder's *.pak files in the order the lookup tries them.
std::vector<std::string> Candidates(const std::string& folder) {
  std::string dir = folder;
  if (HasTrailingBackslash(dir.c_str())) dir.pop_back();
  std::vector<std::string> out;
  for (const KvString& path : pak_format::CandidateArchives(KvString(dir.c_str()))) out.push_back(path.Text());
  return out;
}

// Every entry of every archive whose name begins with name (update.ini or
// update.sig), in the order the lookup would reach them; an archive that
// cannot be read is a warning when warn is set.
std::vector<Place> ArchivedCopies(const std::string& folder, const char* name, bool warn, Report& report) {
  std::vector<Place> places;
  for (const std::string& path : Candidates(folder)) {
    try {
      PakReader reader(path);
      for (std::size_t i = 0; i < reader.Records().size(); ++i) {
        const std::string entry = reader.Records()[i].name.Text();
        if (!BeginsNoCase(entry, name)) continue;
        Place place{FileNameOf(path), path, entry, false, {}};
        try {
          place.text = reader.ReadEntry(i);
          place.haveText = true;
        } catch (...) {
          // A copy that cannot be read is compared with nothing.
        }
        places.push_back(std::move(place));
      }
    } catch (...) {
      if (warn) {
        report.warnings.push_back("archive " + FileNameOf(path) + " cannot be read: " +
                                  FailureText(std::current_exception()));
      }
    }
  }
  return places;
}

// The archived copies the lookup passes over: all of them but the one read
// (source; none when the loose file is read).
std::vector<Place> Shadowed(const std::vector<Place>& archived, bool loose, const Place& source) {
  std::vector<Place> shadowed;
  bool sourceSeen = loose;
  for (const Place& p : archived) {
    if (!sourceSeen && plat::CompareNoCase(p.archivePath.c_str(), source.archivePath.c_str()) == 0 &&
        p.entry == source.entry) {
      sourceSeen = true;
      continue;
    }
    shadowed.push_back(p);
  }
  return shadowed;
}

// The archive update.ini is read from (places[0]) and another that holds it
// too, whose order this system may not see as Windows does: the other one
// might be read on Windows.
void WarnUncertainOrder(const std::vector<Place>& places, Report& report) {
  for (std::size_t j = 1; j < places.size(); ++j) {
    const Place& source = places[0];
    if (source.archivePath == places[j].archivePath) continue;
    bool exact = true;
    const int model =
        plat::CollateNoCase932(source.archivePath.c_str(), places[j].archivePath.c_str(), &exact);
    const int here = plat::CompareNoCase(source.archivePath.c_str(), places[j].archivePath.c_str());
    const bool agree = (model < 0) == (here < 0) && (model > 0) == (here > 0);
    if (!exact || !agree || model == 0) {
      report.warnings.push_back("archives " + source.archive + " and " + places[j].archive +
                                " both hold update.ini and may be tried in the other order on "
                                "Windows: keep update.ini in one archive");
    }
  }
}

// A copy of update.ini or update.sig (name) that the updater never reads
// but that says something else than the one it reads (read, from source):
// the publisher may have edited the wrong one.
void WarnDifferentCopies(const char* name, const std::string& read, bool loose, const Place& source,
                         const std::vector<Place>& shadowed, Report& report) {
  const std::string from = loose ? std::string("the loose file") : "entry " + source.entry + " of " + source.archive;
  for (const Place& p : shadowed) {
    if (!p.haveText || p.text == read) continue;
    report.warnings.push_back("entry " + p.entry + " of " + p.archive + " differs from the " + name + " read (" +
                              from + "): the updater never reads it; keep one copy");
  }
}

// --- the text's encoding

// Whether text is valid UTF-8 and holds a character beyond ASCII. Code page
// 932 text almost never is: its trail bytes 40-7E and lead bytes 81-9F break
// UTF-8's sequences.
bool LooksLikeUtf8(const std::string& text) {
  bool beyondAscii = false;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // How many continuation bytes follow; 4: no lead byte of UTF-8.
    const std::size_t n = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                        : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
    if (n == 4 || i + n >= text.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    beyondAscii = beyondAscii || n > 0;
    i += n + 1;
  }
  return beyondAscii;
}

// The updater reads update.ini as code page 932; a profile saved otherwise
// passes its header or its texts over without a word.
void WarnEncoding(const std::string& raw, Report& report) {
  const auto begins = [&raw](const char* mark) { return raw.compare(0, std::strlen(mark), mark) == 0; };
  if (begins("\xEF\xBB\xBF")) {
    report.warnings.push_back("update.ini is UTF-8 with a byte-order mark: the reader takes the mark for "
                              "part of the first line (a header there is no header); save it as code "
                              "page 932 without a mark");
  } else if (begins("\xFF\xFE") || begins("\xFE\xFF")) {
    report.warnings.push_back("update.ini is UTF-16: the reader stops at its first NUL byte; save it as "
                              "code page 932");
  } else if (LooksLikeUtf8(raw)) {
    report.warnings.push_back("update.ini is UTF-8, not code page 932: the updater shows its texts "
                              "garbled and finds no path that holds them; save it as code page 932");
  }
}

// --- the profile's lines

struct Line {
  int number;
  std::string text;
};

// Physical lines, numbered from 1, without their CR and LF.
std::vector<Line> LinesOf(const std::string& text) {
  std::vector<Line> lines;
  int number = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      if (i > start) lines.push_back(Line{number, text.substr(start, i - start)});
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++number;
      start = i + 1;
    }
  }
  return lines;
}

std::string Trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

std::string LineRef(const Line& line) {
  return "line " + std::to_string(line.number) + " \"" + Visible(line.text) + "\"";
}

// Where the raw line's value holds "\n" or "\t", which the reader turns
// into a line feed and a TAB (a TAB ends the value): "data\textures" is
// read as "data". The escapes are lower case only and Windows paths ignore
// case, so the same letter in upper case keeps the backslash.
void WarnEscapedValue(const Line& line, const char* keyName, const std::string& read, Report& report) {
  const char* begin = line.text.data();
  const char* end = begin + line.text.size();
  const profile_line::KeyLine raw = profile_line::SplitKeyLine(begin, end);
  if (!raw.hasDelimiter || raw.value.Empty()) return;
  const std::size_t valueAt = static_cast<std::size_t>(raw.value.begin - begin);
  std::string written = line.text.substr(valueAt);
  bool escaped = false;
  for (char* p = &written[0]; *p != '\0'; p = const_cast<char*>(plat::NextChar(p))) {
    if (p[0] == '\\' && (p[1] == 'n' || p[1] == 't')) {
      p[1] = p[1] == 'n' ? 'N' : 'T';
      escaped = true;
    }
  }
  if (!escaped) return;
  report.warnings.push_back(LineRef(line) + ": the reader turns \\n into a line feed and \\t into a "
                            "TAB, which ends the value: " + keyName + " is read as \"" + Visible(read) +
                            "\"; for a path write " + keyName + "=" + Visible(written) +
                            " (the escapes are lower case, Windows paths ignore case)");
}

// The lines that look like settings but that the reader never matches, or
// matches where the publisher would not expect it.
void ScanProfile(const std::string& text, std::vector<Setting>& settings, Report& report) {
  enum class Where { AboveHeaders, Update, Other };
  Where where = Where::AboveHeaders;
  std::string otherName;
  bool sawUpdate = false;
  std::vector<int> firstLine(settings.size(), 0);
  for (const Line& line : LinesOf(text)) {
    const char* begin = line.text.data();
    const char* end = begin + line.text.size();
    const profile_line::Kind kind = profile_line::KindOf(begin);
    if (kind == profile_line::Kind::kSectionHeader) {
      const profile_line::SectionHeader header = profile_line::ReadSectionHeader(begin, end);
      const std::string name(header.name.begin, header.name.end);
      if (!header.closed && BeginsNoCase(line.text.substr(1), kSection)) {
        report.warnings.push_back(LineRef(line) + ": a section header without \"]\" names [" +
                                  Visible(name) + "], not [update]");
      }
      if (EqualNoCase(name, kSection)) {
        where = Where::Update;
        sawUpdate = true;
      } else {
        if (EqualNoCase(Trimmed(name), kSection)) {
          report.warnings.push_back(LineRef(line) + ": the section name has blanks; the reader "
                                    "takes it for [" + Visible(name) + "], not [update]");
        }
        where = Where::Other;
        otherName = name;
      }
      continue;
    }
    if (kind == profile_line::Kind::kComment) continue;
    // The reader turns \n and \t into a line feed and a TAB before it
    // splits a key line.
    KvString expanded;
    ExpandProfileEscapes(begin, end, expanded);
    const std::string s = expanded.Text();
    const profile_line::KeyLine keyLine = profile_line::SplitKeyLine(s.data(), s.data() + s.size());
    if (!keyLine.hasDelimiter) {
      const std::string t = Trimmed(s);
      if (!t.empty() && t[0] == '[' && BeginsNoCase(t.substr(1), kSection)) {
        report.warnings.push_back(LineRef(line) + ": a section header must begin the line; the "
                                  "reader takes this for a key line");
      }
      continue;
    }
    const std::string key(keyLine.key.begin, keyLine.key.end);
    std::size_t index = settings.size();
    for (std::size_t k = 0; k < settings.size(); ++k) {
      if (EqualNoCase(key, settings[k].key)) index = k;
    }
    if (index == settings.size()) {
      for (std::size_t k = 0; k < settings.size(); ++k) {
        if (EqualNoCase(Trimmed(key), settings[k].key)) {
          report.warnings.push_back(LineRef(line) + ": the key is \"" + Visible(key) +
                                    "\" with its blanks, which matches no setting; write " +
                                    settings[k].key + "=");
        }
      }
      continue;
    }
    const bool empty = keyLine.value.Empty();
    const char* keyName = settings[index].key;
    if (where == Where::Other) {
      report.warnings.push_back(LineRef(line) + ": " + keyName + " is in section [" +
                                Visible(otherName) + "], which the updater never reads");
      continue;
    }
    WarnEscapedValue(line, keyName, std::string(keyLine.value.begin, keyLine.value.end), report);
    if (where == Where::AboveHeaders && !empty) {
      report.warnings.push_back(LineRef(line) + ": " + keyName +
                                " stands above every section header; the reader takes it for "
                                "[update] and before [update]'s own");
    }
    if (empty) {
      report.warnings.push_back(LineRef(line) + ": the empty value is passed over, it clears "
                                "nothing: " + keyName + " keeps " +
                                (firstLine[index] != 0 ? "the value of line " + std::to_string(firstLine[index])
                                                       : "a later line's value or its default"));
      continue;
    }
    if (firstLine[index] != 0) {
      report.warnings.push_back(LineRef(line) + ": " + keyName + " was given on line " +
                                std::to_string(firstLine[index]) + "; the reader takes that one");
    } else {
      firstLine[index] = line.number;
    }
  }
  if (!sawUpdate) report.warnings.push_back("the profile has no [update] section header");
}

// --- the items of the file list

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
      while (HasTrailingBackslash(item.local.c_str())) item.local.pop_back();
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

// --- output

// update.sig's part of the text report: where it was read, the copies
// passed over, its status and the key's fingerprint. Nothing for an update
// without update.sig checked without a key.
void PrintSignature(const Report& report) {
  const SignatureReport& sig = report.signature;
  if (!report.signatureChecked || (!sig.found && sig.fingerprint.empty() && std::strcmp(sig.status, "missing") == 0)) {
    return;
  }
  if (sig.found && sig.inArchive) {
    std::printf("update.sig: entry %s of %s\n", Shown(sig.entry).c_str(), Shown(FileNameOf(sig.archivePath)).c_str());
  } else if (sig.found) {
    std::printf("update.sig: the loose file\n");
  } else {
    std::printf("update.sig: %s\n", std::strcmp(sig.status, "missing") == 0 ? "none" : "cannot be read");
  }
  for (const Place& p : report.signatureShadowed) {
    std::printf("  also (not read): entry %s of %s\n", Shown(p.entry).c_str(), Shown(p.archive).c_str());
  }
  std::printf("  %s%s%s\n", sig.status, sig.summary.empty() ? "" : ": ", Shown(sig.summary).c_str());
  if (!sig.fingerprint.empty()) std::printf("  key fingerprint: %s\n", sig.fingerprint.c_str());
  if (sig.certified) {
    const update_cert::Certificate& c = sig.certificate;
    std::printf("  certificate: serial %s, key fingerprint %s, valid from %s until %s\n", c.serial.c_str(),
                key_files::Fingerprint(c.key).c_str(), update_cert::DateText(c.validFrom).c_str(),
                update_cert::DateText(c.validUntil).c_str());
  } else if (sig.parsed) {
    std::printf("  certificate: none (signed directly)\n");
  }
  if (sig.parsed) std::printf("  sequence: %llu\n", static_cast<unsigned long long>(sig.sequence));
}

void PrintText(const Report& report, bool strict, bool quiet, int status) {
  if (report.loose) {
    std::printf("update.ini: the loose file\n");
  } else {
    std::printf("update.ini: entry %s of %s\n", Shown(report.source.entry).c_str(),
                Shown(report.source.archive).c_str());
  }
  for (const Place& p : report.shadowed) {
    if (p.archive.empty()) std::printf("  also (not read): the loose file\n");
    else std::printf("  also (not read): entry %s of %s\n", Shown(p.entry).c_str(), Shown(p.archive).c_str());
  }
  std::printf("settings:\n");
  for (const Setting& s : report.settings) {
    // An empty value is shown as unset, never as blanks.
    const std::string value = s.value.IsEmpty() ? std::string("(unset)") : Shown(Visible(s.value.Text()));
    std::printf("  %-8s %s%s\n", s.key, value.c_str(), s.byDefault ? "  (default)" : "");
  }
  std::printf("items:\n");
  if (report.items.empty()) std::printf("  (none)\n");
  for (const Item& item : report.items) {
    std::string detail;
    if (std::strcmp(item.status, "folder") == 0) {
      detail = "  (" + std::to_string(item.files) + (item.files == 1 ? " file, " : " files, ") +
               std::to_string(item.bytes) + " bytes)";
    } else if (std::strcmp(item.status, "file") == 0 && item.haveBytes) {
      detail = "  (" + std::to_string(item.bytes) + " bytes)";
    }
    std::printf("  %-9s %s%s\n", item.status, Shown(Visible(item.text)).c_str(), detail.c_str());
  }
  if (report.against) PrintAgainst(*report.against);
  PrintSignature(report);
  for (const std::string& e : report.errors) std::printf("error: %s\n", Shown(e).c_str());
  for (const std::string& w : report.warnings) std::printf("warning: %s\n", Shown(w).c_str());
  if (quiet) return;
  std::printf("%s: %zu error%s, %zu warning%s%s\n", status == 0 ? "ok" : "not ok",
              report.errors.size(), report.errors.size() == 1 ? "" : "s", report.warnings.size(),
              report.warnings.size() == 1 ? "" : "s", strict ? " (--strict: warnings count)" : "");
}

std::string JsonPlace(const Place& p) {
  return "{\"archive\": " + (p.archive.empty() ? std::string("null") : JsonText(p.archive)) +
         ", \"entry\": " + (p.archive.empty() ? std::string("null") : JsonText(p.entry)) + "}";
}

std::string JsonList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + JsonText(texts[i]);
  return out + "]";
}

// The source of update.ini or update.sig as JSON: the loose file, or the
// entry of an archive.
std::string JsonSource(bool loose, const std::string& archive, const std::string& entry) {
  if (loose) return "{\"kind\": \"loose\", \"archive\": null, \"entry\": null}";
  return "{\"kind\": \"archive\", \"archive\": " + JsonText(archive) + ", \"entry\": " + JsonText(entry) + "}";
}

// The signature's "certificate" member: null when update.sig carries none
// (the key signed directly, or it was not read).
std::string JsonCertificate(const SignatureReport& sig) {
  if (!sig.certified) return "null";
  const update_cert::Certificate& c = sig.certificate;
  return "{\"serial\": \"" + c.serial + "\", \"fingerprint\": \"" + key_files::Fingerprint(c.key) +
         "\", \"valid_from\": \"" + update_cert::DateText(c.validFrom) + "\", \"valid_until\": \"" +
         update_cert::DateText(c.validUntil) + "\"}";
}

// The "signature" member: null when update.sig was not looked at.
std::string JsonSignature(const Report& report) {
  if (!report.signatureChecked) return "null";
  const SignatureReport& sig = report.signature;
  std::string out = "{\"status\": \"" + std::string(sig.status) + "\", \"fingerprint\": " +
                    (sig.fingerprint.empty() ? std::string("null") : "\"" + sig.fingerprint + "\"") +
                    ",\n   \"source\": " +
                    (sig.found ? JsonSource(!sig.inArchive, FileNameOf(sig.archivePath), sig.entry) : std::string("null")) +
                    ", \"shadowed\": [";
  for (std::size_t i = 0; i < report.signatureShadowed.size(); ++i) {
    out += (i ? ", " : "") + JsonPlace(report.signatureShadowed[i]);
  }
  out += "],\n   \"sequence\": " + (sig.parsed ? std::to_string(sig.sequence) : std::string("null")) +
         ", \"certificate\": " + JsonCertificate(sig) + ",\n   \"differences\": [";
  for (std::size_t i = 0; i < sig.differences.size(); ++i) {
    out += std::string(i ? ", " : "") + "{\"path\": " + JsonText(sig.differences[i].path) + ", \"kind\": \"" +
           sig.differences[i].kind + "\"}";
  }
  return out + "]}";
}

void PrintJson(const Report& report, bool strict, int status) {
  std::string out = "{\"source\": " + JsonSource(report.loose, report.source.archive, report.source.entry);
  out += ",\n \"shadowed\": [";
  for (std::size_t i = 0; i < report.shadowed.size(); ++i) {
    out += (i ? ", " : "") + JsonPlace(report.shadowed[i]);
  }
  out += "],\n \"settings\": {";
  for (std::size_t i = 0; i < report.settings.size(); ++i) {
    const Setting& s = report.settings[i];
    out += std::string(i ? ", " : "") + "\"" + s.key + "\": {\"value\": " + JsonText(s.value.Text()) +
           ", \"default\": " + (s.byDefault ? "true" : "false") + "}";
  }
  out += "},\n \"items\": [";
  for (std::size_t i = 0; i < report.items.size(); ++i) {
    const Item& item = report.items[i];
    out += std::string(i ? ",\n   " : "") + "{\"item\": " + JsonText(item.text) + ", \"status\": \"" +
           item.status + "\", \"bytes\": " + (item.haveBytes ? std::to_string(item.bytes) : "null");
    if (std::strcmp(item.status, "folder") == 0) out += ", \"files\": " + std::to_string(item.files);
    out += "}";
  }
  out += "],\n \"warnings\": " + JsonList(report.warnings) +
         ",\n \"ok\": " + (status == 0 ? "true" : "false") +
         ",\n \"errors\": " + JsonList(report.errors) +
         ",\n \"strict\": " + (strict ? "true" : "false") +
         ",\n \"against\": " + (report.against ? AgainstJson(*report.against) : std::string("null")) +
         ",\n \"signature\": " + JsonSignature(report) +
         "}\n";
  std::fputs(out.c_str(), stdout);
}

// When update.ini cannot be read at all, --json still prints one object of
// the same members, so that a build pipeline always has one to read.
// message is terminal text, as standard error takes it.
int FailCheck(const std::string& message, bool json, bool strict) {
  std::fprintf(stderr, "pak: %s\n", message.c_str());
  if (json) {
    std::string ansi;
    if (!ToSystemPath(message, ansi)) ansi = message;
    std::printf("{\"source\": null,\n \"shadowed\": [],\n \"settings\": {},\n \"items\": [],\n "
                "\"warnings\": [],\n \"ok\": false,\n \"errors\": %s,\n \"strict\": %s,\n "
                "\"against\": null,\n \"signature\": null}\n",
                JsonList({ansi}).c_str(), strict ? "true" : "false");
    std::fflush(stdout);
  }
  return 2;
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

// The copies of update.sig the lookup passed over, as for update.ini: each
// named, and a warning for one that says something else.
void NameSignatureCopies(const std::string& folder, Report& report) {
  const SignatureReport& sig = report.signature;
  const Place source{FileNameOf(sig.archivePath), sig.archivePath, sig.entry, true, sig.bytes};
  report.signatureShadowed =
      Shadowed(ArchivedCopies(folder, kSignature, false, report), !sig.inArchive, source);
  WarnDifferentCopies(kSignature, sig.bytes, !sig.inArchive, source, report.signatureShadowed, report);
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
  QuietOpen = true;
  std::string text;
  try {
    KvArchive file;
    // A loose update.ini that cannot be opened is passed over by the
    // updater's lookup as if it were not there: say why.
    const uint32_t looseAttributes = plat::FileAttributes(kProfile);
    std::string looseFailure;
    if (looseAttributes != plat::kInvalidAttributes && !(looseAttributes & plat::kAttrDirectory)) {
      errno = 0;
      StdioFile probe(plat::OpenStream(kProfile, "rb"));
      if (!probe) looseFailure = LastSystemError();
    }
    if (!file.Open(kProfile, OpenRead)) {
      failure = !looseFailure.empty() ? "update.ini cannot be read: " + looseFailure
                                      : "no update.ini in " + shownFolder + ": no loose file, and no archive holds "
                                        "an entry whose name begins with update.ini";
      return 2;
    }
    if (!looseFailure.empty()) {
      report.warnings.push_back("the loose update.ini cannot be read (" + looseFailure +
                                "): the updater passes it over and reads the archived one");
    }
    report.loose = !file.InArchive();
    report.profileSource = update_files::ProfileSource(file);
    if (!report.loose) {
      const std::string path = file.GetPath().Text();
      report.source = Place{FileNameOf(path), path, file.GetEntry().name.Text(), false, {}};
    }
    const uint32_t size = file.GetSize();
    text.assign(size, '\0');
    const uint32_t got = size != 0 ? file.Read(size, &text[0]) : 0;
    text.resize(got < size ? got : size);
    raw = text;
    // As the reader loads it: a NUL byte ends the text.
    text.resize(std::strlen(text.c_str()));
  } catch (...) {
    failure = "update.ini cannot be read: " + FailureText(std::current_exception());
    return 2;
  }

  report.shadowed = Shadowed(ArchivedCopies(folder, kProfile, true, report), report.loose, report.source);
  WarnDifferentCopies(kProfile, raw, report.loose, report.source, report.shadowed, report);
  WarnEncoding(raw, report);
  // A loose update.ini is read whatever the archives' order.
  if (!report.loose) {
    std::vector<Place> all{report.source};
    all.insert(all.end(), report.shadowed.begin(), report.shadowed.end());
    WarnUncertainOrder(all, report);
  }

  for (const update_profile::Setting& known : update_profile::kSettings) {
    KvString copy(text.c_str());
    copy.cursor = copy.Buffer();
    KvString value;
    FindProfileValue(kSection, known.key, value, copy);
    Setting s{known.key, {}, value.IsEmpty()};
    s.value = s.byDefault ? KvString(known.byDefault) : value;
    report.settings.push_back(std::move(s));
  }
  ScanProfile(text, report.settings, report);
  if (report.settings[0].byDefault) {
    report.warnings.push_back("GUID is not set: the updater looks for the product \"guid\", "
                              "finds none and offers the Program Files folder");
  }

  const std::string subDir = report.settings[1].value.Text();
  if (!IsPlainSubFolder(subDir.c_str())) {
    report.errors.push_back("SubDir " + subDir + " is no plain folder below the install folder: "
                            "the updater refuses it and delivers nothing");
  }

  for (const KvString& item : update_profile::SplitFileList(report.settings[4].value)) {
    report.items.push_back(Classify(item.Text(), folder, report));
  }
  if (report.items.empty()) report.errors.push_back("the file list is empty: the update delivers nothing");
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
