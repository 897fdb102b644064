// pak_commands.h: the commands of the pak tool, one file each or per
// family: create (pak_create.cpp), extract and test (pak_extract.cpp), list
// and cat (pak_list.cpp), check (pak_check.cpp), keygen and sign
// (pak_signature.cpp), certify (pak_certify.cpp). Each command's line of the
// table (its operands, options and help) sits beside it in its file;
// main.cpp assembles the table that parses their options, prints their help
// and manual page and dispatches to them.
//
// Each returns the exit status (0 success, 1 a failure it reported) or
// throws what main words for the user (pak_failure.h).
#pragma once

#include "tools/pak/pak_check.h"
#include "tools/pak/pak_cli.h"
#include "tools/pak/pak_signature.h"

namespace paktool {

int Create(const Invocation& inv);
extern const CommandSpec kCreateCommand;
int List(const Invocation& inv);
extern const CommandSpec kListCommand;
int Cat(const Invocation& inv);
extern const CommandSpec kCatCommand;
int Extract(const Invocation& inv);
extern const CommandSpec kExtractCommand;
int Test(const Invocation& inv);
extern const CommandSpec kTestCommand;

}  // namespace paktool
