// registry_view.cpp: the variables of the registry's 64-bit view.
#include "app/registry_view.h"

#include <cstring>
#include <string>

namespace {

struct ViewVariable {
  const char* name;      // as a 32-bit program's environment has it
  const char* name64;    // the same folder for every process of a 64-bit system
};

const ViewVariable kViewVariables[] = {
    {"ProgramFiles", "ProgramW6432"},
    {"CommonProgramFiles", "CommonProgramW6432"},
};

bool SameNameNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Every %NAME% reference of value, found the way the system's expansion
// finds them: replace(name, out) appends what a defined name stands for and
// returns true; for a name it does not define the opening percent sign stays
// and its closing one is free to open the next reference. A percent sign
// (0x25) is never the trail byte of a double-byte character in code page
// 932, so the bytes can be scanned one by one.
template <typename Replace>
KvString ReplaceReferences(const char* value, Replace replace) {
  if (value == nullptr) return KvString();
  const std::string text(value);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find('%', at);
    const std::size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, at, open - at);
    const std::string name = text.substr(open + 1, close - open - 1);
    if (!name.empty() && replace(name, out)) {
      at = close + 1;
    } else {
      out.push_back('%');
      at = open + 1;
    }
  }
  out.append(text, at, std::string::npos);
  return KvString(out.c_str());
}

}  // namespace

KvString WithVariablesOf64BitView(const char* value, const KvVariableDefined& defined) {
  return ReplaceReferences(value, [&defined](const std::string& name, std::string& out) {
    for (const ViewVariable& v : kViewVariables) {
      if (SameNameNoCase(name, v.name) && defined(v.name64)) {
        out.append("%").append(v.name64).append("%");
        return true;
      }
    }
    if (!defined(name.c_str())) return false;
    out.append("%").append(name).append("%");
    return true;
  });
}

KvString ExpandVariables(const char* value, const KvVariableValue& lookup) {
  return ReplaceReferences(value, [&lookup](const std::string& name, std::string& out) {
    std::string replacement;
    if (!lookup(name.c_str(), replacement)) return false;
    out.append(replacement);
    return true;
  });
}
