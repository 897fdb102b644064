// format_prefix.h: the size prefixes of a printf conversion as the Windows
// runtime reads them, parsed in one place: the length walk of Format
// (text/format.cpp) sizes each argument by them, and the POSIX side of
// FormatBounded spells them for glibc.
#pragma once

#include <string>

namespace plat {

// The size of the argument a conversion takes.
enum class ArgumentSize { kInt, kShort, kLong, kLongLong, kSizeT };

struct SizePrefixes {
  ArgumentSize size = ArgumentSize::kInt;
  // The same prefixes as glibc spells them: I64 is ll, I32 nothing, I alone
  // z (the size of a pointer), hh the same as h; F and N (far and near
  // pointers) and L mean nothing and are dropped (a %Ld reads an int, a %Lf
  // a double).
  std::string glibc;
  // Whether glibc's spelling differs from the text read (glibc would read I
  // as a flag, %Lf as a long double, F as a conversion of its own).
  bool respelled = false;
};

// Reads the run of size prefixes that begins at p (after the flags, width
// and precision) and leaves p at the conversion character.
SizePrefixes ReadSizePrefixes(const char*& p);

}  // namespace plat
