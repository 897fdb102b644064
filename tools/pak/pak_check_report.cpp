// pak_check_report.cpp: pak check's report of what it found: text for
// people (where update.ini came from, the settings, each item, what the
// update does to the installed product, update.sig, the errors and
// warnings and a summary line), or one JSON object with --json for a build
// pipeline, which also gets one object of the same members when update.ini
// cannot be read at all.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pak/pak_check_report.h"
#include "tools/pak/pak_delivered.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_system.h"

namespace paktool {
namespace checking {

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

namespace {

std::string JsonList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + JsonText(texts[i]);
  return out + "]";
}

}  // namespace

// The source of update.ini or update.sig as JSON: the loose file, or the
// entry of an archive.
std::string JsonSource(bool loose, const std::string& archive, const std::string& entry) {
  if (loose) return "{\"kind\": \"loose\", \"archive\": null, \"entry\": null}";
  return "{\"kind\": \"archive\", \"archive\": " + JsonText(archive) + ", \"entry\": " + JsonText(entry) + "}";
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

}  // namespace checking
}  // namespace paktool
