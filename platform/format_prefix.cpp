// format_prefix.cpp: the printf size prefixes of the Windows runtime
// (format_prefix.h).
#include "platform/format_prefix.h"

namespace plat {

// Loops until a character that is no size prefix, so a run like "I64" or "ll" is read whole; each
// branch moves p past what it consumed.
SizePrefixes ReadSizePrefixes(const char*& p) {
  SizePrefixes out;
  for (;;) {
    // Tested before the lone I, so that I64 and I32 are taken whole instead of leaving their
    // digits at p.
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      out.size = ArgumentSize::kLongLong;
      out.glibc += "ll";
      out.respelled = true;
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      out.respelled = true;
      p += 3;
    } else if (*p == 'I') {  // alone: the size of a pointer
      out.size = ArgumentSize::kSizeT;
      out.glibc += 'z';
      out.respelled = true;
      ++p;
    } else if (p[0] == 'h' && p[1] == 'h') {
      out.size = ArgumentSize::kShort;
      out.glibc += 'h';
      out.respelled = true;
      p += 2;
    } else if (*p == 'h') {
      out.size = ArgumentSize::kShort;
      out.glibc += 'h';
      ++p;
    } else if (*p == 'l') {
      // A second l after a first makes long long: "ll" gives kLong, then kLongLong.
      out.size = out.size == ArgumentSize::kLong ? ArgumentSize::kLongLong : ArgumentSize::kLong;
      out.glibc += 'l';
      ++p;
    } else if (*p == 'z' || *p == 'j' || *p == 't') {
      // j is sized as long long; z and t as size_t.
      out.size = *p == 'j' ? ArgumentSize::kLongLong : ArgumentSize::kSizeT;
      out.glibc += *p;
      ++p;
    } else if (*p == 'F' || *p == 'L' || *p == 'N') {
      out.respelled = true;
      ++p;
    } else {
      return out;
    }
  }
}

}  // namespace plat
