// plain_path.h: the one rule for a relative path of plain names, by which
// the updater takes update.ini's SubDir and file list, the signed manifest
// its paths, and pak the entry names it extracts. Such a path stays below
// the folder it is joined to and names there what it claims to: no drive,
// no leading or doubled separator, no "." or ".." name, no character a name
// cannot hold, no name the system would change (one that ends in a dot or
// blank) or take for a device. Paths are code page 932 bytes; no trail byte
// 0x5C is ever taken for a separator.
#pragma once

#include <cstddef>
#include <string>

// What breaks the rule first: the length, then the path's first byte, then
// its characters in order, then its names in order.
enum class PathFault {
  kNone,
  kTooLong,             // more bytes than PlainPathRule::maxBytes
  kEmpty,               // no bytes at all
  kAbsolute,            // a separator first
  kBrokenCharacter,     // a lead byte without its trail byte, or a byte that is no character
  kDrive,               // a colon after the first character: a drive
  kColon,               // a colon anywhere else
  kCharacter,           // a control byte, or one of * ? " < > | (and / where it separates nothing)
  kEmptyName,           // a doubled separator, or one at the end where none may be
  kDotDot,              // a ".." name
  kOnlyDots,            // a name of dots and blanks alone, "." among them
  kTrailingDotOrSpace,  // a name that ends in a dot or blank, which the system drops
  kDevice,              // a device name (NUL, COM1 ...), with or without an extension
};

// Where the judges of a path differ, each for a reason its caller states.
struct PlainPathRule {
  bool systemCodePage;     // characters by the system's code page (plat), else by code page 932's
  bool slashSeparates;     // "/" separates names as "\" does; else no name holds it
  bool trailingSeparator;  // one "\" may end the path: a folder written as one
  bool refuseDevices;      // device names are refused
  bool refuseDelete;       // the byte 7F counts as a control byte
  bool onlyCharacters;     // the bytes 80, A0 and FD to FF, no character of code page 932, are refused
  std::size_t maxBytes;    // 0 for no limit
};

// The first fault of path under rule, or PathFault::kNone for a plain path.
PathFault PlainPathFault(const std::string& path, const PlainPathRule& rule);
