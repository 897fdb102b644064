// plain_path.cpp: the rule for a relative path of plain names.
#include "paths/plain_path.h"

#include <cstring>
#include <vector>

#include "platform/cp932.h"
#include "platform/platform.h"

namespace {

// Names the system gives to devices, with or without an extension.
const char* const kDeviceNames[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",
                                    "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",
                                    "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",
                                    "LPT9", "CONIN$", "CONOUT$"};

// The stem before any dot, its trailing blanks dropped, names a device in
// every folder: "nul.txt" is the null device too.
bool IsDeviceName(const std::string& name) {
  const std::string stem = name.substr(0, name.find('.'));
  std::string upper;
  for (char ch : stem) upper.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  for (const char* device : kDeviceNames) {
    if (upper == device) return true;
  }
  return false;
}

// The bytes of the character at path[i] (two for a lead byte with its trail
// byte, else one), or 0 when the bytes there are no character.
std::size_t CharacterLength(const std::string& path, std::size_t i, const PlainPathRule& rule) {
  const auto byte = static_cast<unsigned char>(path[i]);
  const bool more = i + 1 < path.size();
  const auto next = more ? static_cast<unsigned char>(path[i + 1]) : 0;
  if (rule.systemCodePage ? plat::IsLeadByte(byte) : cp932::IsLeadByte(byte)) {
    const bool paired = more && (rule.systemCodePage ? plat::IsTrailByte(byte, next) : cp932::IsTrailByte(next));
    return paired ? 2 : 0;
  }
  if (rule.onlyCharacters && (byte == 0x80 || byte == 0xA0 || byte >= 0xFD)) return 0;
  return 1;
}

bool IsSeparator(unsigned char byte, const PlainPathRule& rule) {
  return byte == '\\' || (rule.slashSeparates && byte == '/');
}

PathFault NameFault(const std::string& name, const PlainPathRule& rule) {
  if (name.empty()) return PathFault::kEmptyName;
  if (name == "..") return PathFault::kDotDot;
  if (name.find_first_not_of(". ") == std::string::npos) return PathFault::kOnlyDots;
  if (name.back() == '.' || name.back() == ' ') return PathFault::kTrailingDotOrSpace;
  if (rule.refuseDevices && IsDeviceName(name)) return PathFault::kDevice;
  return PathFault::kNone;
}

}  // namespace

PathFault PlainPathFault(const std::string& path, const PlainPathRule& rule) {
  if (rule.maxBytes != 0 && path.size() > rule.maxBytes) return PathFault::kTooLong;
  if (path.empty()) return PathFault::kEmpty;
  if (IsSeparator(static_cast<unsigned char>(path[0]), rule)) return PathFault::kAbsolute;
  std::vector<std::string> names(1);
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t length = CharacterLength(path, i, rule);
    if (length == 0) return PathFault::kBrokenCharacter;
    const auto byte = static_cast<unsigned char>(path[i]);
    if (length == 1) {
      if (byte == ':') return i == 1 ? PathFault::kDrive : PathFault::kColon;
      if (byte < 0x20 || (rule.refuseDelete && byte == 0x7F) || std::strchr("*?\"<>|", byte) != nullptr ||
          (byte == '/' && !rule.slashSeparates)) {
        return PathFault::kCharacter;
      }
    }
    if (length == 1 && IsSeparator(byte, rule)) {
      names.emplace_back();
    } else {
      names.back().append(path, i, length);
    }
    i += length;
  }
  if (rule.trailingSeparator && names.size() > 1 && names.back().empty() && path.back() == '\\') names.pop_back();
  for (const std::string& name : names) {
    const PathFault fault = NameFault(name, rule);
    if (fault != PathFault::kNone) return fault;
  }
  return PathFault::kNone;
}
