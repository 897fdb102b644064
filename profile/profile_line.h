// profile_line.h: what one line of update.ini is, by the reader's rules (see
// profile.h): the one classifier that the reader's scan and pak check both
// use, so that what the checker reports is what the reader does.
//
// A line is what lies between runs of CR and LF bytes. Every step is one
// character (CharNextA): a "]", TAB or "=" that is the trail byte of a
// double-byte character is never taken for itself.
#pragma once

#include <cstddef>

namespace profile_line {

enum class Kind {
  kSectionHeader,  // begins with "["
  kComment,        // begins with an apostrophe
  kKeyLine,        // anything else
};

// What the line that begins at begin is, by its first byte.
Kind KindOf(const char* begin);

// A span of a line's bytes.
struct Span {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::size_t Size() const { return static_cast<std::size_t>(end - begin); }
  bool Empty() const { return begin == end; }
};

// A header line [begin, end): the section name runs from after the "[" to
// the first "]"; without one (closed false), to the line's last byte, not
// included.
struct SectionHeader {
  Span name;
  bool closed = false;
};
SectionHeader ReadSectionHeader(const char* begin, const char* end);

// A key line [begin, end), after its escapes: after any leading TABs the
// key runs to the first TAB or "="; the value follows after any TAB, space
// and "=" and runs to the next TAB or the end of the line.
struct KeyLine {
  bool hasDelimiter = false;  // false: no TAB or "=" after the key, no key line at all
  Span key;                   // may be empty (a line that begins with "=")
  Span value;                 // empty: the reader passes the line over
};
KeyLine SplitKeyLine(const char* begin, const char* end);

// Whether the n bytes at name spell wanted without regard to case, as the
// reader compares section names and keys.
bool NameEquals(const char* name, std::size_t n, const char* wanted);

}  // namespace profile_line
