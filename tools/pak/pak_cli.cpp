// pak_cli.cpp: option parsing, help texts, interruptions and the progress
// and summary lines of the pak tool.
#include "tools/pak/pak_cli.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "tools/pak/pak_system.h"

namespace paktool {

// Every command accepts these. ParseArguments looks them up only after the command's own options,
// so a command option with the same long name takes precedence.
const std::vector<OptionSpec> kCommonOptions = {
    {"--quiet", nullptr, "no progress line and no summary line (errors are still reported)"},
    {"--help", nullptr, "show this help and do nothing else"},
};

// These are one-dash forms of the common options. ParseArguments rewrites them to the long name
// before lookup, and ShortNameOf uses them to show both forms in the help.
const std::vector<ShortOption> kShortOptions = {{"-q", "--quiet"}, {"-h", "--help"}};

namespace {

// Matches the exact long name. Null tells ParseArguments to try the common options next, then to
// report an unknown option.
const OptionSpec* FindOption(const std::vector<OptionSpec>& options, const std::string& name) {
  for (const OptionSpec& o : options) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

// operands must not be null; an empty string means the command takes none. For example, name
// "list" with options and operands "ARCHIVE" gives "pak list [OPTION...] ARCHIVE".
std::string Synopsis(const CommandSpec& command_def) {
  std::string s = std::string("pak ") + command_def.name;
  if (!command_def.options.empty()) s += " [OPTION...]";
  if (command_def.operands[0] != '\0') s += std::string(" ") + command_def.operands;
  return s;
}

// text broken at blanks into lines of at most 80 columns, each after the
// first indented by indent blanks; first is the column the text starts at.
std::string Wrapped(const std::string& text, std::size_t first, std::size_t indent) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  std::size_t column = first;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // A word moves to a new line only when the column is past the indent and the output is not
    // empty. So the first word always stays on the starting line, and a word wider than 80 columns
    // stays where it is rather than looping. Consecutive blanks yield empty words, each adding a
    // blank.
    if (column > indent && column + 1 + word.size() > kWidth && !out.empty()) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!out.empty()) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    at = end + 1;
  }
  return out;
}

// The one-dash form of an option: its own, or a common one's (-q, -h).
std::string ShortNameOf(const OptionSpec& o) {
  // The command's own short form comes first. Otherwise the common table is searched by long name,
  // and "" means the option has none.
  if (o.shortName != nullptr) return o.shortName;
  for (const ShortOption& s : kShortOptions) {
    if (std::string(s.name) == o.name) return s.shortName;
  }
  return "";
}

void AddOptionLines(std::string& out, const std::vector<OptionSpec>& options) {
  for (const OptionSpec& o : options) {
    const std::string shortName = ShortNameOf(o);
    std::string left = std::string("  ") + (shortName.empty() ? "" : shortName + ", ") + o.name;
    if (o.value != nullptr) left += std::string(" ") + o.value;
    // The left column is padded to 24 characters, and a longer one gets two blanks. Continuation
    // lines of the help wrap at column 24. For example, "  -q, --quiet" (13 characters) is padded
    // with 11 blanks.
    if (left.size() < 24) left.resize(24, ' ');
    else left += "  ";
    out += left + Wrapped(o.help, left.size(), 24) + "\n";
  }
}

// volatile sig_atomic_t is the object type the C and C++ standards let a signal handler write.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int signal) {
  // A second Ctrl-C ends the process at once, as with other tools, but
  // never leaves a temporary file behind.
  if (gInterrupted != 0) OnSecondInterrupt();
  // The flag is set only after the check above, so the first signal merely records the
  // interruption and the next one reaches OnSecondInterrupt.
  gInterrupted = 1;
  // Windows puts the default back before it calls a handler.
  std::signal(signal, OnInterrupt);
}

}  // namespace

Invocation ParseArguments(const CommandSpec& command_def, const std::vector<std::string>& args) {
  Invocation inv;
  inv.command = command_def.name;
  const std::string see = std::string("; see pak help ") + command_def.name;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Words shorter than two characters are operands, so a lone "-" passes through here.
    // RefuseStandardStream then turns it away where an archive is expected.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      inv.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a;
    std::string value;
    bool inlineValue = false;
    const std::string::size_type eq = a.find('=');
    // Only two-dash words are split at '='. A word such as "-q=1" keeps its '=', matches nothing
    // and fails as an unknown option.
    if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    for (const ShortOption& s : kShortOptions) {
      if (name == s.shortName) name = s.name;
    }
    for (const OptionSpec& o : command_def.options) {
      if (o.shortName != nullptr && name == o.shortName) name = o.name;
    }
    const OptionSpec* o = FindOption(command_def.options, name);
    if (o == nullptr) o = FindOption(kCommonOptions, name);
    if (o == nullptr) throw UsageError("unknown option " + a + " for " + command_def.name + see);
    // A switch given "=value" is an error. Otherwise its value is cleared, so options stores ""
    // for every switch.
    if (o->value == nullptr) {
      if (inlineValue) throw UsageError(name + " takes no value" + see);
      value.clear();
    } else if (!inlineValue) {
      // The next argument is taken as the value even if it begins with '-'. For example, "--level
      // -3" yields "-3".
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value (" + o->value + ")" + see);
      value = args[++i];
    }
    // A repeated option keeps its last value in options, while repeated collects every value in
    // order.
    inv.options[name] = value;
    inv.repeated[name].push_back(value);
  }
  inv.quiet = inv.Has("--quiet");
  // With --help the operand count is not checked, so "pak create --help" works without operands.
  if (inv.Has("--help")) return inv;
  // maxOperands of SIZE_MAX means no upper limit.
  if (inv.operands.size() < command_def.minOperands || inv.operands.size() > command_def.maxOperands) {
    throw UsageError("usage: " + Synopsis(command_def) + see);
  }
  return inv;
}

std::string CommandHelp(const CommandSpec& command_def) {
  std::string out = "usage: " + Synopsis(command_def) + "\n\n" + Wrapped(command_def.summary, 0, 0) + "\n";
  if (!command_def.options.empty()) {
    out += "\nOptions:\n";
    AddOptionLines(out, command_def.options);
  }
  out += "\nOptions of every command:\n";
  AddOptionLines(out, kCommonOptions);
  return out;
}

std::string OverviewHelp(const std::vector<CommandSpec>& commands) {
  std::string out = "usage: pak COMMAND [OPTION...] ARGUMENTS\n\nCommands:\n";
  for (const CommandSpec& c : commands) {
    out += "  " + Synopsis(c) + "\n      " + Wrapped(c.summary, 6, 6) + "\n";
  }
  out +=
      "\npak help COMMAND or pak COMMAND --help describes a command and each of its\noptions.\n"
      "pak --version prints the version.\n";
  return out;
}

uint32_t ParseNumber(const std::string& text, const char* what, uint32_t highest) {
  const std::string range =
      " (0 to " + (highest == 0xFFFFFFFFu ? std::string("0xFFFFFFFF") : std::to_string(highest)) + ")";
  // These characters are rejected up front because strtoull would skip leading blanks and accept a
  // sign. It would turn "-1" into a huge value instead of failing.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
    throw UsageError(std::string("bad ") + what + ": " + text + range);
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // errno catches values beyond unsigned long long, *end catches trailing text, and highest bounds
  // the rest. For example, "0x10" gives 16, "12abc" stops at 'a' and fails, and "4294967296"
  // exceeds 0xFFFFFFFF.
  if (errno != 0 || *end != '\0' || v > highest) {
    throw UsageError(std::string("bad ") + what + ": " + text + range);
  }
  return static_cast<uint32_t>(v);
}

void WatchInterruptions() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#ifdef SIGBREAK
  std::signal(SIGBREAK, OnInterrupt);
#endif
}

bool Interrupted() { return gInterrupted != 0; }

void RefuseStandardStream(const std::string& archive, const char* command) {
  if (archive == "-") {
    throw UsageError(std::string(command) + " cannot use - (standard input or output) as the "
                     "archive: the format is read and written out of order, which a pipe cannot do; use a file");
  }
}

void StopIfInterrupted() {
  // Long loops call this to turn the flag that the handler set into an exception.
  if (gInterrupted != 0) throw Interruption();
}

std::string Bytes(uint64_t n) {
  char text[64];
  // Units are powers of 1000. For example, 1 gives "1 byte", 999 gives "999 bytes", and 1234567
  // gives "1.2 MB".
  if (n < 1000) {
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(n), n == 1 ? "byte" : "bytes");
  } else if (n < 1000ull * 1000) {
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(n) / 1e3);
  } else if (n < 1000ull * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(n) / 1e9);
  }
  return text;
}

// terminal_ is false whenever quiet is set, so Show never draws and OnTerminal reports false.
// lastShown_ starts at start_.
Progress::Progress(const char* verb, bool quiet)
    : verb_(verb),
      quiet_(quiet),
      terminal_(!quiet && IsTerminal(stderr)),
      start_(std::chrono::steady_clock::now()),
      lastShown_(start_) {}

Progress::~Progress() { Clear(); }

void Progress::Add(uint64_t files, uint64_t bytesIn, uint64_t bytesOut) {
  files_ += files;
  bytesIn_ += bytesIn;
  bytesOut_ += bytesOut;
  // The file just added is now counted in bytesIn_, so its partial count is dropped.
  partial_ = 0;
  Show(false);
}

void Progress::Partial(uint64_t bytes) {
  partial_ = bytes;
  Show(false);
}

void Progress::Show(bool force) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // Nothing for the first half second: short runs stay quiet.
  if (!force && (now - start_ < std::chrono::milliseconds(500) ||
                 now - lastShown_ < std::chrono::milliseconds(200))) {
    return;
  }
  lastShown_ = now;
  std::string line = std::string(verb_) + " " + std::to_string(files_);
  if (totalFiles_ != 0) line += "/" + std::to_string(totalFiles_);
  line += " files, " + Bytes(bytesIn_ + partial_);
  if (totalBytes_ != 0) {
    char percent[16];
    // For example, 1.5 MB done of 3 MB total shows " (50%)".
    std::snprintf(percent, sizeof percent, " (%.0f%%)",
                  100.0 * static_cast<double>(bytesIn_ + partial_) / static_cast<double>(totalBytes_));
    line += " of " + Bytes(totalBytes_) + percent;
  }
  // The carriage return and padding to 70 columns overwrite the previous, possibly longer line in
  // place.
  std::fprintf(stderr, "\r%-70s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  // The blanks erase the line, and the final \r leaves the cursor at column 0 for whatever is
  // printed next.
  std::fprintf(stderr, "\r%-70s\r", "");
  std::fflush(stderr);
  shown_ = false;
}

void Progress::Summary(const std::string& what) {
  // The line is cleared even when quiet. The summary goes to standard output, while the progress
  // line goes to standard error.
  Clear();
  if (quiet_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::printf("%s: %llu %s, %s in, %s out, %.1f s\n", what.c_str(),
              static_cast<unsigned long long>(files_), files_ == 1 ? "file" : "files", Bytes(bytesIn_).c_str(),
              Bytes(bytesOut_).c_str(), seconds);
  std::fflush(stdout);
}

}  // namespace paktool
