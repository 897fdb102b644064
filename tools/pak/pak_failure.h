// pak_failure.h: how the pak tool tells the user that something failed:
// one line on standard error, and one wording for each kind of failure,
// whichever command met it.
#pragma once

#include <exception>
#include <string>

namespace paktool {

// Prints "pak: MESSAGE" on one line to standard error.
void Fail(const std::string& message);

// What a failure says to the user: a ToolError's own text, a broken
// archive's message from the archive layer, "not enough memory", ... An
// Interruption is thrown on (it ends the run, never one item of it).
std::string FailureText(const std::exception_ptr& failure);

}  // namespace paktool
