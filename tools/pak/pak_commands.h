// pak_commands.h: the commands of the pak tool, one file each or per
// family: create (pak_create.cpp), extract and test (pak_extract.cpp), list
// and cat (pak_list.cpp), check (pak_check.cpp), keygen and sign
// (pak_signature.cpp), certify (pak_certify.cpp). main.cpp holds the table
// that parses their options, prints their help and dispatches to them.
//
// Each returns the exit status (0 success, 1 a failure it reported) or
// throws what main words for the user (pak_failure.h).
#pragma once

#include "tools/pak/pak_check.h"
#include "tools/pak/pak_cli.h"
#include "tools/pak/pak_signature.h"

namespace paktool {

int Create(const Invocation& inv);
int List(const Invocation& inv);
int Cat(const Invocation& inv);
int Extract(const Invocation& inv);
int Test(const Invocation& inv);

}  // namespace paktool
