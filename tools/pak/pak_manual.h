// pak_manual.h: the manual page and the bash completion of the pak tool,
// written from the same command table that parses the options and prints
// pak help, so that the three cannot disagree. The build runs the tool's
// hidden words (kManualPageWord, kBashCompletionWord) to write pak.1 and the
// completion script it installs.
#pragma once

#include <string>
#include <vector>

#include "tools/pak/pak_cli.h"

namespace paktool {

// "pak --generate-man-page" prints the manual page, "pak
// --generate-bash-completion" the completion script; neither is in the help
// (RunGeneratorWord in pak_cli.h runs them).
extern const char* const kManualPageWord;
extern const char* const kBashCompletionWord;

// The manual page (roff, man macros) of the commands, for version. Its date
// is that of SOURCE_DATE_EPOCH when the environment sets it (a release's
// commit time), else left out, so the same sources give the same page.
std::string ManualPage(const std::vector<CommandSpec>& commands, const char* version);

// A bash completion script (pak_completion.cpp): the commands, each
// command's options, files or folders after an option whose value names one
// (as --name VALUE and --name=VALUE) and as operands, the entries of the
// archive after "cat ARCHIVE" and "extract ARCHIVE", nothing for a value of
// the user's own. Throws ToolError for a value or operand name it has no rule
// for.
std::string BashCompletion(const std::vector<CommandSpec>& commands);

}  // namespace paktool
