// registry_view.h: what an expandable registry value from the 64-bit view
// means to this program.
#pragma once

#include <functional>
#include <string>

#include "text/kvstring.h"

// Whether the environment defines a variable of this name.
using KvVariableDefined = std::function<bool(const char* name)>;

// A value of the registry's 64-bit view names the 64-bit Program Files
// folders with %ProgramFiles% and %CommonProgramFiles%; a 32-bit program on
// a 64-bit system, expanding them in its own environment, would get the
// (x86) folders instead. Returns the value with those two references
// changed to %ProgramW6432% and %CommonProgramW6432%, which name the 64-bit
// folders in every process of a 64-bit system, so that expanding the result
// gives what the value meant. A reference is left as it is when the
// environment lacks its 64-bit name (a 32-bit system, which has one view).
// References are found the way the expansion finds them: a name between
// two percent signs, compared without regard to case; a name the
// environment does not define is no reference, and its closing percent sign
// may open the next one.
KvString WithVariablesOf64BitView(const char* value, const KvVariableDefined& defined);

// The value of a variable, when the environment defines it.
using KvVariableValue = std::function<bool(const char* name, std::string& value)>;

// An expandable value with its %NAME% references replaced from lookup, the
// way the system's expansion does it: a name between two percent signs that
// lookup defines is replaced; any other percent sign stays, and a name that
// is not defined is kept with its signs, its closing one free to open the
// next reference. The elevated updater gives it the system's variables
// alone: the user's own, which any program of the user may set, never
// decide where an update goes.
KvString ExpandVariables(const char* value, const KvVariableValue& lookup);
