// main.cpp: the pak tool, for the people who publish updates: create, list,
// test and extract .pak archives of every version, and read a name exactly
// as the updater opens it. This file only dispatches: the table of
// commands (each one's options and help, from which the parser, the help
// text, the manual page and the completion all come) and the one place that
// words a failure that ends the run; each command lives in its own file
// with its line of the table (pak_commands.h).
//
// Exit status: 0 on success; 1 with a line on standard error for bad usage,
// a name not found, an archive that is broken or no pak, any entry that
// extract or test refused or could not read or write (the other entries are
// still done), or an interruption.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/pak/pak_cli.h"
#include "tools/pak/pak_commands.h"
#include "tools/pak/pak_failure.h"

#ifndef PAK_VERSION
#define PAK_VERSION "1.1.0"
#endif

namespace {

using paktool::Invocation;
using paktool::UsageError;

// The commands, in the order help shows them. A new command is one line
// here; its line of the table (its options with their help, and the
// function that runs it) sits beside it in its own file.
const std::vector<paktool::CommandSpec>& Commands() {
  static const std::vector<paktool::CommandSpec> commands = {
      paktool::kCreateCommand,
      paktool::kListCommand,
      paktool::kTestCommand,
      paktool::kExtractCommand,
      paktool::kCatCommand,
      paktool::kCheckCommand,
      paktool::kKeygenCommand,
      paktool::kCertifyCommand,
      paktool::kSignCommand,
  };
  return commands;
}

const paktool::CommandSpec* FindCommand(const std::string& name) {
  for (const paktool::CommandSpec& c : Commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// How many single-character edits turn a into b (insert, delete, change,
// or two neighbours swapped), for "did you mean".
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "; did you mean pak list?" for a word one or two edits from a command.
std::string Suggestion(const std::string& word) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const paktool::CommandSpec& c : Commands()) {
    const std::size_t d = EditDistance(word, c.name);
    if (d < bestDistance) {
      bestDistance = d;
      best = c.name;
    }
  }
  return best.empty() ? std::string() : "; did you mean pak " + best + "?";
}

constexpr const char* kHelpHelp =
    "usage: pak help [COMMAND]\n\nLists the commands, or describes COMMAND and each of its options (as pak\n"
    "COMMAND --help does).\n";

int Run(const std::vector<std::string>& args) {
  const std::string overview = paktool::OverviewHelp(Commands());
  if (args.empty()) throw UsageError("no command; see pak --help");
  if (paktool::RunGeneratorWord(args, Commands(), PAK_VERSION)) return 0;
  const std::string& command = args[0];
  if (command == "--version") {
    std::printf("pak %s\n", PAK_VERSION);
    return 0;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    if (args.size() == 1) {
      std::printf("%s", overview.c_str());
      return 0;
    }
    if (args[1] == "help" && args.size() == 2) {
      std::printf("%s", kHelpHelp);
      return 0;
    }
    const paktool::CommandSpec* command_def = FindCommand(args[1]);
    if (command_def == nullptr || args.size() > 2) {
      throw UsageError("no such command: " + args[1] + Suggestion(args[1]) + "; see pak --help");
    }
    std::printf("%s", paktool::CommandHelp(*command_def).c_str());
    return 0;
  }
  const paktool::CommandSpec* command_def = FindCommand(command);
  if (command_def == nullptr) {
    throw UsageError((command[0] == '-' ? "unknown option " : "unknown command ") + command +
                     (command[0] == '-' ? std::string() : Suggestion(command)) + "; see pak --help");
  }
  const Invocation inv =
      paktool::ParseArguments(*command_def, std::vector<std::string>(args.begin() + 1, args.end()));
  if (inv.Has("--help")) {
    std::printf("%s", paktool::CommandHelp(*command_def).c_str());
    return 0;
  }
  return command_def->run(inv);
}

}  // namespace

int main(int argc, char** argv) {
  paktool::WatchInterruptions();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const paktool::Interruption&) {
    paktool::Fail("interrupted; nothing half-written left behind");
    return 130;
  } catch (...) {
    paktool::Fail(paktool::FailureText(std::current_exception()));
  }
  return 1;
}
