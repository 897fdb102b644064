// pak_names.cpp: names between the terminal and the archive, their stored
// order, and the names extract refuses.
#include "tools/pak/pak_names.h"

#include <algorithm>

#include "paths/plain_path.h"
#include "platform/cp932.h"
#include "platform/platform.h"
#include "text/kvstring.h"
#include "tools/pak/pak_inputs.h"
#include "tools/pak/pak_system.h"

namespace paktool {

namespace {

// The bytes of the character at text[i]: two for a lead byte with a valid
// trail byte, else one.
std::size_t CharLength(const std::string& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (i + 1 < text.size() && cp932::IsLeadByte(lead) &&
      cp932::IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
    return 2;
  }
  return 1;
}

bool ValidCharacter(const std::string& text, std::size_t i, std::size_t length) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (length == 2) return true;
  // A lead byte without its trail byte, or a byte that is neither a single
  // character nor a lead byte (0x80, 0xA0, 0xFD to 0xFF).
  return !cp932::IsLeadByte(c) && c != 0x80 && c != 0xA0 && c < 0xFD;
}

int CompareFolded(const std::string& a, const std::string& b) {
  const std::size_t n = std::max(a.size(), b.size()) + 1;
  return kvtext::CompareNoCaseN(a.c_str(), b.c_str(), static_cast<int32_t>(n));
}

// An entry's name as extract writes it below the target folder: "/" and
// "\" both separate, every byte must be a character of code page 932, and
// a file is never written as a device.
constexpr PlainPathRule kEntryName = {/*systemCodePage=*/false, /*slashSeparates=*/true,
                                      /*trailingSeparator=*/false, /*refuseDevices=*/true,
                                      /*refuseDelete=*/false, /*onlyCharacters=*/true, /*maxBytes=*/0};

}  // namespace

bool ToArchiveText(const std::string& terminal, std::string& ansi) {
  std::string back;
  if (!plat::Utf8ToAnsi(terminal, ansi) || !plat::AnsiToUtf8(ansi, back) || back != terminal) {
    return false;
  }
  return !LostInConversion(ansi);
}

bool ToTerminalText(const std::string& ansi, std::string& out) {
  if (cp932::IsAscii(ansi)) {
    out = ansi;
    return true;
  }
  const char* const kReplacement = ReplacementText();
  out.clear();
  bool valid = true;
  for (std::size_t i = 0; i < ansi.size();) {
    const std::size_t length = CharLength(ansi, i);
    std::string converted;
    if (ValidCharacter(ansi, i, length) && plat::AnsiToUtf8(ansi.substr(i, length), converted)) {
      out += converted;
    } else {
      valid = false;
      out += kReplacement;
    }
    i += length;
  }
  return valid;
}

std::string Shown(const std::string& ansi) {
  std::string out;
  ToTerminalText(ansi, out);
  return out;
}

bool ToSystemPath(const std::string& terminal, std::string& system) {
  if (!ToArchiveText(terminal, system)) return false;
  for (char& c : system) {
    if (c == '/') c = '\\';
  }
  return true;
}

std::string SystemPath(const std::string& terminal) {
  std::string system;
  if (!ToSystemPath(terminal, system)) throw ToolError("path has no code page 932 form: " + terminal);
  return system;
}

bool NameBefore(const std::string& a, const std::string& b) {
  const int c = CompareFolded(a, b);
  return c != 0 ? c < 0 : a < b;
}

bool SameName(const std::string& a, const std::string& b) { return CompareFolded(a, b) == 0; }

std::vector<std::string> SplitName(const std::string& ansi) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < ansi.size();) {
    const std::size_t length = CharLength(ansi, i);
    if (length == 1 && (ansi[i] == '\\' || ansi[i] == '/')) {
      parts.emplace_back();
    } else {
      parts.back().append(ansi, i, length);
    }
    i += length;
  }
  return parts;
}

std::string RefusalReason(const std::string& ansi) {
  switch (PlainPathFault(ansi, kEntryName)) {
    case PathFault::kNone: return std::string();
    case PathFault::kTooLong: break;  // entry names have no limit here
    case PathFault::kEmpty: return "empty name";
    case PathFault::kAbsolute: return "absolute path";
    case PathFault::kBrokenCharacter: return "not valid code page 932";
    case PathFault::kDrive: return "drive path";
    case PathFault::kColon: return "':' in a name";
    case PathFault::kCharacter: return "character not allowed in a file name";
    case PathFault::kEmptyName: return "empty part in path";
    case PathFault::kDotDot: return "'..' in path";
    case PathFault::kOnlyDots: return "part of only dots and spaces";
    case PathFault::kTrailingDotOrSpace: return "part ending in a dot or a space";
    case PathFault::kDevice: return "device name";
  }
  return std::string();
}

}  // namespace paktool
