// profile_scan.cpp: the line scan of the profile reader; what each line is
// comes from profile_line.h.
//
// Every step is one character (CharNextA), so a "[", "]" or backslash that
// is the trail byte of a double-byte character is never taken for itself.
// The scan is linear: each byte is passed at most a few times per pass, and
// there are at most two passes (the restart from the beginning).
#include "profile/profile.h"

#include <cstring>

#include "platform/platform.h"
#include "profile/profile_line.h"

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The end of the line that begins at p: its first CR, LF or NUL. Tells
// whether the line holds a backslash, that is, whether escapes may apply.
const char* LineEnd(const char* p, bool& hasBackslash) {
  hasBackslash = false;
  while (*p != '\0' && !IsLineBreak(*p)) {
    if (*p == '\\') hasBackslash = true;
    p = plat::NextChar(p);
  }
  return p;
}

// The character before the next "[" at or after from, or null when no "["
// follows. from lies on a line break or the NUL, never on a "[".
const char* CharBeforeNextBracket(const char* from) {
  const char* previous = from;
  for (const char* p = from; *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '[') return previous;
    previous = p;
  }
  return nullptr;
}

// Whether the header line [begin, end) names section.
bool HeaderMatches(const char* begin, const char* end, const char* section) {
  const profile_line::Span name = profile_line::ReadSectionHeader(begin, end).name;
  return profile_line::NameEquals(name.begin, name.Size(), section);
}

// A key line [begin, end) after its escapes: true when it names key with a
// non-empty value, which is then assigned to out.
bool KeyLineValue(const char* begin, const char* end, const char* key, KvString& out) {
  const profile_line::KeyLine line = profile_line::SplitKeyLine(begin, end);
  if (!line.hasDelimiter || line.key.Empty()) return false;
  if (!profile_line::NameEquals(line.key.begin, line.key.Size(), key)) return false;
  if (line.value.Empty()) return false;  // an empty value: a later line may have one
  out.Assign(line.value.begin, static_cast<int32_t>(line.value.Size()));
  return true;
}

}  // namespace

// The two escapes in one pass. This gives what replacing every "\n" and then
// every "\t" gives: the two sequences cannot overlap, and a line feed put in
// place of "\n" cannot start or end a "\t". One pass keeps long lines linear.
void ExpandProfileEscapes(const char* begin, const char* end, KvString& out) {
  char* const start = out.Room(static_cast<int32_t>(end - begin));
  char* w = start;
  for (const char* p = begin; p < end;) {
    if (p[0] == '\\' && p + 1 < end && (p[1] == 'n' || p[1] == 't')) {
      *w++ = p[1] == 'n' ? '\n' : '\t';
      p += 2;
      continue;
    }
    const char* next = plat::NextChar(p);
    if (next > end) next = end;
    while (p < next) *w++ = *p++;
  }
  out.TakeWritten(static_cast<int32_t>(w - start));
}

void FindProfileValue(const char* section, const char* key, KvString& out, KvString& text) {
  if (text.Buffer() == nullptr || section == nullptr || key == nullptr) return;
  const char* start = text.cursor != nullptr ? text.cursor : text.Buffer();
  const char* matchedHeader = nullptr;
  bool restarted = false;
  KvString expanded;  // one buffer for every line with escapes
  const char* p = start;
  for (;;) {
    while (IsLineBreak(*p)) ++p;
    if (*p == '\0') {
      // A second pass from a start at the beginning would see the same.
      if (matchedHeader != nullptr || restarted || start == text.Buffer()) break;
      restarted = true;
      p = text.Buffer();
      continue;
    }
    bool hasBackslash = false;
    const char* end = LineEnd(p, hasBackslash);
    const profile_line::Kind kind = profile_line::KindOf(p);
    if (kind == profile_line::Kind::kSectionHeader) {
      if (HeaderMatches(p, end, section)) {
        matchedHeader = p;
        p = end;
      } else {
        // The lines of another section are never looked at.
        const char* before = CharBeforeNextBracket(end);
        p = before != nullptr ? before : end + std::strlen(end);
      }
    } else if (kind == profile_line::Kind::kComment) {
      p = end;
    } else {
      bool found;
      if (hasBackslash) {
        ExpandProfileEscapes(p, end, expanded);
        found = KeyLineValue(expanded.Text(), expanded.Text() + expanded.Size(), key, out);
      } else {
        found = KeyLineValue(p, end, key, out);
      }
      if (found) break;
      p = end;
    }
  }
  if (matchedHeader != nullptr) text.cursor = const_cast<char*>(matchedHeader);
}
