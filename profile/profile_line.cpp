// profile_line.cpp: the classifier of profile lines (profile_line.h).
#include "profile/profile_line.h"

#include <cstring>

#include "platform/platform.h"
#include "text/kvstring.h"

namespace profile_line {

namespace {

bool IsDelimiter(char c) { return c == '\t' || c == '='; }

}  // namespace

// Only the first byte decides: '[' makes a section header, an apostrophe a comment, anything else
// a key line.
Kind KindOf(const char* begin) {
  if (*begin == '[') return Kind::kSectionHeader;
  if (*begin == '\'') return Kind::kComment;
  return Kind::kKeyLine;
}

// The name starts after '[' and is stepped by code page 932 characters, so a trail byte equal to
// ']' does not close it. "[ab]" gives "ab"; unclosed "[abc" drops its last byte, also giving "ab";
// a lone "[" clamps to an empty name.
SectionHeader ReadSectionHeader(const char* begin, const char* end) {
  SectionHeader header;
  Span& name = header.name;
  name.begin = begin + 1;
  const char* p = name.begin;
  while (p < end && *p != ']') p = plat::NextChar(p);
  header.closed = p < end;
  name.end = header.closed ? p : end - 1;
  if (name.end < name.begin) name.end = name.begin;
  return header;
}

// "\tName\t= Ab\tc" gives key "Name" and value "Ab". Spaces before the delimiter stay in the key.
// A line with no tab or '=' gets an empty value at end.
KeyLine SplitKeyLine(const char* begin, const char* end) {
  KeyLine line;
  const char* p = begin;
  while (p < end && *p == '\t') ++p;
  line.key.begin = p;
  while (p < end && !IsDelimiter(*p)) p = plat::NextChar(p);
  line.key.end = p < end ? p : end;
  line.hasDelimiter = p < end;
  if (!line.hasDelimiter) {
    line.value.begin = line.value.end = end;
    return line;
  }
  while (p < end && (*p == '\t' || *p == ' ' || *p == '=')) ++p;
  line.value.begin = p;
  while (p < end && *p != '\t') p = plat::NextChar(p);
  line.value.end = p < end ? p : end;
  return line;
}

// The length is checked first, so the comparison covers exactly n bytes, and name need not be
// terminated.
bool NameEquals(const char* name, std::size_t n, const char* wanted) {
  return std::strlen(wanted) == n && kvtext::CompareNoCaseN(name, wanted, static_cast<int32_t>(n)) == 0;
}

}  // namespace profile_line
