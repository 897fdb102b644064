// pak_manual.cpp: the manual page, written from the command table, and the
// hidden words that print it and the bash completion (pak_completion.cpp).
// Only the prose around the table (what pak is, exit status, the files it
// writes, examples, where the publisher's guide is) is held here.
#include "tools/pak/pak_manual.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace paktool {

const char* const kManualPageWord = "--generate-man-page";
const char* const kBashCompletionWord = "--generate-bash-completion";

namespace {

// Text for roff: backslashes as \e, every hyphen as \- (options stay
// copyable from the rendered page: a plain - may render as a hyphen), and a
// line that would start with a control character guarded by \&.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// "pak create [OPTION...] ARCHIVE PATH..." with the command bold and the
// rest italic, as man pages set a synopsis.
std::string RoffSynopsis(const CommandSpec& c) {
  std::string s = "\\fBpak " + Roff(c.name) + "\\fR";
  if (!c.options.empty()) s += " [\\fIOPTION\\fR...]";
  if (c.operands[0] != '\0') s += " \\fI" + Roff(c.operands) + "\\fR";
  return s;
}

std::string ShortFormOf(const char* name) {
  for (const ShortOption& s : kShortOptions) {
    if (std::string(s.name) == name) return s.shortName;
  }
  return "";
}

void AddOptionItems(std::string& out, const std::vector<OptionSpec>& options) {
  for (const OptionSpec& o : options) {
    out += ".TP\n";
    const std::string shortForm = o.shortName != nullptr ? o.shortName : ShortFormOf(o.name);
    std::string head;
    if (!shortForm.empty()) head = "\\fB" + Roff(shortForm) + "\\fR, ";
    head += "\\fB" + Roff(o.name) + "\\fR";
    if (o.value != nullptr) head += " \\fI" + Roff(o.value) + "\\fR";
    out += head + "\n" + Roff(o.help) + "\n";
  }
}

// The examples: what each does (roff, where \% before a word keeps it from
// being hyphenated), then its command lines. They run in this order on one
// set of files (the update folder update/ with update.ini and the files it
// lists, the folder data/ and update.ini beside it, a copy of the installed
// product in installed/), as tests/cli/pak_manual_test.sh runs them.
struct Example {
  const char* what;
  std::vector<const char*> lines;
};

const std::vector<Example> kExamples = {
    {"Packs the folder data and update.ini into update.pak, every entry compressed, and shows "
     "what it holds as the updater will read it:",
     {"pak create --compress update.pak data update.ini", "pak list update.pak"}},
    {"Writes the entries below data\\e of update.pak into the folder unpacked, made as needed:",
     {"pak extract -C unpacked update.pak data"}},
    {"Shows how the updater will read the update folder update/: update.ini, its settings and each "
     "item of its file list; the exit status is 1 when an item will not be delivered:",
     {"pak check update/"}},
    {"The same, and for each file the update delivers whether it is new, changed or the same in "
     "installed, a copy of the installed product:",
     {"pak check --against installed update/"}},
    {"Makes the publisher's key pair once, signs the update \\%(update/update.sig) and checks the "
     "signature as an updater built with \\%publisher.pub will:",
     {"pak keygen publisher.key publisher.pub", "pak sign --key publisher.key update/",
      "pak check --key publisher.pub update/"}},
    {"Or makes a root pair, whose public key the updater is built with and whose private key stays offline, "
     "certifies a signing key with it until the end of 2099, signs with the signing key and its certificate, "
     "and checks the signature as an updater built with \\%root.pub will:",
     {"pak keygen --root root.key root.pub", "pak keygen signing.key signing.pub",
      "pak certify --root root.key --expires 2099-12-31 signing.pub signing.cert",
      "pak sign --key signing.key --cert signing.cert update/", "pak check --key root.pub update/"}},
};

void AddExamples(std::string& out) {
  out += ".SH EXAMPLES\n";
  for (const Example& e : kExamples) {
    if (&e != &kExamples.front()) out += ".PP\n";
    out += std::string(e.what) + "\n.PP\n.RS 4\n.EX\n";
    for (const char* line : e.lines) out += Roff(line) + "\n";
    out += ".EE\n.RE\n";
  }
}

std::string ManualDate() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return "";
  char* end = nullptr;
  const long long seconds = std::strtoll(epoch, &end, 10);
  if (*end != '\0' || seconds < 0) return "";
  const std::time_t t = static_cast<std::time_t>(seconds);
  const std::tm* when = std::gmtime(&t);
  if (when == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", when);
  return text;
}

}  // namespace

std::string ManualPage(const std::vector<CommandSpec>& commands, const char* version) {
  std::string out =
      ".\\\" pak.1: written by pak " + std::string(kManualPageWord) +
      " from the tool's command table; do not edit.\n"
      ".TH PAK 1 \"" + ManualDate() + "\" \"pak " + Roff(version) + "\" \"User Commands\"\n"
      ".nh\n.ad l\n"
      ".SH NAME\npak \\- make and check the .pak archives of an update\n"
      ".SH SYNOPSIS\n";
  for (const CommandSpec& c : commands) out += RoffSynopsis(c) + "\n.br\n";
  out +=
      "\\fBpak help\\fR [\\fICOMMAND\\fR]\n.br\n"
      "\\fBpak\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR\n.br\n"
      "\\fBpak \\-\\-version\\fR\n"
      ".SH DESCRIPTION\n"
      "\\fBpak\\fR makes the .pak archives an update ships and shows what the updater will find "
      "in them. It reads archives through the updater's own archive layer, so what it lists, "
      "extracts and prints is what the updater sees.\n"
      ".PP\n"
      "Options may stand anywhere among the arguments, as \\fB\\-\\-name\\fR \\fIvalue\\fR or "
      "\\fB\\-\\-name=\\fR\\fIvalue\\fR; \\fB\\-\\-\\fR ends them. Any other word that starts "
      "with a dash is an unknown option and an error, before anything is written.\n"
      ".PP\n"
      "On Linux pak takes and prints UTF-8 and converts names to code page 932 at the archive; "
      "a name without an exact code page 932 form is an error, never a silent replacement.\n"
      ".SH COMMANDS\n";
  for (const CommandSpec& c : commands) {
    out += ".SS \"" + std::string("pak ") + Roff(c.name) + "\"\n" + RoffSynopsis(c) + "\n.PP\n" +
           Roff(c.summary) + "\n";
    if (!c.options.empty()) {
      out += ".PP\nOptions:\n.RS\n";
      AddOptionItems(out, c.options);
      out += ".RE\n";
    }
  }
  out += ".SH \"OPTIONS OF EVERY COMMAND\"\n";
  AddOptionItems(out, kCommonOptions);
  out +=
      ".SH \"EXIT STATUS\"\n"
      "0 on success. 1 with one line on standard error for bad usage, a name or file not found, "
      "an archive that is broken or not a pak, or an entry that was refused or failed (the other "
      "entries are still done). 130 when Ctrl-C or SIGTERM stopped the run; the temporary files "
      "it was writing are removed. \\fBpak check\\fR has its own: see its description above.\n"
      ".SH FILES\n"
      "No file appears under its name half-written: pak writes each one under a temporary name, or "
      "without a name, names it only when it is whole, and removes what it was writing when a run "
      "fails or is interrupted (Ctrl\\-C or SIGTERM; a second Ctrl\\-C ends the run at once and "
      "removes them all the same).\n"
      ".TP\n"
      "\\fIARCHIVE\\fR.pak\\-new, \\fIARCHIVE\\fR.pak\\-spool\n"
      "\\fBpak create\\fR writes the archive to \\fIARCHIVE\\fR.pak\\-new beside it and moves it "
      "over \\fIARCHIVE\\fR; with \\fB\\-\\-compress\\fR the data area is first spooled to "
      "\\fIARCHIVE\\fR.pak\\-spool. A file of either name left by a run that was killed is never "
      "taken in as an input.\n"
      ".TP\n"
      "\\&.pak0, .pak1, ...\n"
      "\\fBpak extract\\fR on Linux writes each file without a name (O_TMPFILE) and links it into "
      "place when it is whole; a file already there is replaced in one step through the first free "
      "hidden name .pak0, .pak1, ... in its folder. On Windows, and on a Linux file system without "
      "such files, each file is written under that hidden name (.0, .1, ... for a name under five "
      "bytes) and renamed into place. The hidden name fits wherever the entry's name fits.\n"
      ".TP\n"
      "update.sig.tmp\n"
      "\\fBpak sign\\fR writes update.sig under this name in \\fIDIR\\fR and moves it into place.\n"
      ".TP\n"
      "\\fIFILE\\fR.tmp\n"
      "\\fBpak sign \\-\\-manifest\\-only \\-\\-output\\fR \\fIFILE\\fR writes the manifest under this name "
      "beside \\fIFILE\\fR and moves it into place.\n"
      ".TP\n"
      "\\fICERT\\fR.tmp\n"
      "\\fBpak certify\\fR writes the certificate under this name beside \\fICERT\\fR and moves it into place.\n"
      ".TP\n"
      "\\fIPRIVATE\\fR, \\fIPUBLIC\\fR\n"
      "\\fBpak keygen\\fR makes each key file new, never over an existing file (on Linux the private "
      "key with mode 0600 from the start), and removes both when either cannot be written.\n";
  AddExamples(out);
  out +=
      ".SH \"SEE ALSO\"\n"
      "The publisher's guide, \\fIpublisher\\-guide.md\\fR, in \\fIshare/doc/pak/\\fR of the "
      "installation (\\fI/usr/share/doc/pak/\\fR from the package) and beside the Windows "
      "programs: update.ini, the commands with examples, checking an update, and the brand and "
      "signature of the Windows programs.\n";
  return out;
}

bool RunGeneratorWord(const std::vector<std::string>& args, const std::vector<CommandSpec>& commands,
                      const char* version) {
  if (args.empty() || (args[0] != kManualPageWord && args[0] != kBashCompletionWord)) return false;
  if (args.size() > 1) throw UsageError(args[0] + " takes no arguments");
  const std::string text =
      args[0] == kManualPageWord ? ManualPage(commands, version) : BashCompletion(commands);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw ToolError("cannot write output");
  }
  return true;
}

}  // namespace paktool
