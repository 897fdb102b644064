// pak_check_profile.cpp: which update.ini the updater reads, and what it
// takes from it. KvArchive::Open finds it (a loose file, else the first entry
// whose name begins with it in the folder's archives, in lstrcmpiA order,
// listed by CandidateArchives); FindProfileValue reads the settings named in
// update_profile.h with their defaults; the profile's lines are classified
// by the reader's own classifier (profile_line.h). What pak check adds: the
// other copies of update.ini the lookup passes over, an encoding the reader
// does not take, and the lines its reader never matches or matches
// otherwise than the publisher meant.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "paths/install_rules.h"
#include "paths/kvpath.h"
#include "archive/kvarchive.h"
#include "archive/pak_format.h"
#include "archive/records.h"
#include "platform/collation.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "profile/profile_line.h"
#include "profile/update_profile.h"
#include "sign/update_files.h"
#include "text/exceptions.h"
#include "text/kvstring.h"
#include "tools/pak/pak_check_report.h"
#include "tools/pak/pak_failure.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_reader.h"
#include "tools/pak/pak_system.h"

namespace paktool {
namespace checking {

namespace {

using update_profile::kSection;
constexpr const char* kProfile = update_profile::kProfileName;

bool EqualNoCase(const std::string& a, const char* b) { return profile_line::NameEquals(a.data(), a.size(), b); }

bool BeginsNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  return a.size() >= n && kvtext::CompareNoCaseN(a.c_str(), b, static_cast<int32_t>(n)) == 0;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  std::size_t cut = 0;
  for (const char* p = path.c_str(); *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '\\') cut = static_cast<std::size_t>(p - path.c_str()) + 1;
  }
  return path.substr(cut);
}

// --- where update.ini lies


namespace {

// The folder's *.pak files in the order the lookup tries them.
std::vector<std::string> Candidates(const std::string& folder) {
  std::string dir = folder;
  if (HasTrailingBackslash(dir.c_str())) dir.pop_back();
  std::vector<std::string> out;
  for (const KvString& path : pak_format::CandidateArchives(KvString(dir.c_str()))) out.push_back(path.Text());
  return out;
}

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

// update.ini in folder (the current one, named shownFolder in messages) as
// the updater opens it, with raw update.ini's bytes as the archive layer
// gives them and text as its reader loads them; the copies passed over and
// the warnings about them; 0, or 2 with failure saying why.
int OpenProfile(const std::string& folder, const std::string& shownFolder, Report& report, std::string& raw,
                std::string& text, std::string& failure) {
  QuietOpen = true;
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
  return 0;
}

// The settings as the updater's reader takes them from text (their
// defaults where unset), and what it passes over.
void ReadSettings(const std::string& text, Report& report) {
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
}

}  // namespace checking
}  // namespace paktool
