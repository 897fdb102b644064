// registry_view_test.cpp: the variables of the registry's 64-bit view.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/registry_view.h"
#include "tests/unit/test_support.h"

namespace {

// The variables of a 32-bit program on a 64-bit system, where
// %ProgramFiles% names the (x86) folder.
const std::set<std::string> kWow64 = {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                                      "CommonProgramFiles", "CommonProgramW6432", "SystemDrive"};
// A 32-bit system: one view, no 64-bit names.
const std::set<std::string> kWin32 = {"ProgramFiles", "CommonProgramFiles", "SystemDrive"};

// Each row runs WithVariablesOf64BitView over a value, with a callback that reports which names
// the row's environment defines. Only with kWow64, which has the 64-bit names, do ProgramFiles and
// CommonProgramFiles become ProgramW6432 and CommonProgramW6432; with kWin32 every value comes
// back unchanged.
TEST(RegistryView, VariablesOf64BitView) {
  // value is the input, environment the names it defines, expected the output, and why the note
  // printed when a row fails.
  struct Row {
    const char* value;
    const std::set<std::string>* environment;
    const char* expected;
    const char* why;
  };
  // Trace "%Undefined%ProgramFiles%\\Foo": Undefined is not in kWow64, so its closing sign opens
  // "%ProgramFiles%", which is renamed. In "%SystemDrive%ProgramFiles%", SystemDrive is defined
  // and takes its closing sign, which leaves "ProgramFiles%" with no opening sign, so nothing
  // changes.
  const Row rows[] = {
      {"%ProgramFiles%\\Foo", &kWow64, "%ProgramW6432%\\Foo", "the 64-bit folder"},
      {"%CommonProgramFiles%\\Foo", &kWow64, "%CommonProgramW6432%\\Foo", "the 64-bit folder"},
      {"%PROGRAMFILES%\\Foo", &kWow64, "%ProgramW6432%\\Foo", "names compare without case"},
      {"%programfiles%\\%commonprogramfiles%", &kWow64, "%ProgramW6432%\\%CommonProgramW6432%",
       "every reference"},
      {"%ProgramFiles(x86)%\\Foo", &kWow64, "%ProgramFiles(x86)%\\Foo", "names the 32-bit folder"},
      {"%SystemDrive%\\Foo", &kWow64, "%SystemDrive%\\Foo", "the same in both views"},
      {"C:\\Program Files\\Foo", &kWow64, "C:\\Program Files\\Foo", "no reference"},
      {"", &kWow64, "", "empty"},
      {"%ProgramFiles%\\Foo", &kWin32, "%ProgramFiles%\\Foo", "a 32-bit system keeps it"},
      {"%CommonProgramFiles%", &kWin32, "%CommonProgramFiles%", "a 32-bit system keeps it"},
      {"100%ProgramFiles%\\Foo", &kWow64, "100%ProgramW6432%\\Foo",
       "an undefined name is no reference: its closing sign opens the next"},
      {"%Undefined%ProgramFiles%\\Foo", &kWow64, "%Undefined%ProgramW6432%\\Foo",
       "an undefined name's closing sign opens the next"},
      {"%SystemDrive%ProgramFiles%", &kWow64, "%SystemDrive%ProgramFiles%",
       "a defined name takes its closing sign"},
      {"%ProgramFiles", &kWow64, "%ProgramFiles", "no closing sign"},
      {"%%ProgramFiles%", &kWow64, "%%ProgramW6432%", "an empty name is no reference"},
      {"%ProgramFilesX%", &kWow64, "%ProgramFilesX%", "only the whole name"},
      {"\x95\x5c%ProgramFiles%\\\x83\x5c", &kWow64, "\x95\x5c%ProgramW6432%\\\x83\x5c",
       "double-byte characters around it"},
  };
  // The callback captures r by reference, so each row's lambda answers from that row's environment
  // only.
  for (const Row& r : rows) {
    const KvString out = WithVariablesOf64BitView(r.value, [&](const char* name) {
      // std::set compares bytes, so a name counts as defined only when it is passed with exactly
      // the table's spelling.
      return r.environment->count(name) > 0;  // the environment's names as the table spells them
    });
    // The input is printed in hex so that rows with raw non-ASCII bytes can be read in the failure
    // message.
    EXPECT_STREQ(out.Text(), r.expected) << kvtest::Hex(r.value) << ": " << r.why;
  }
  // A null value gives empty text, even with a callback that says every name is defined.
  EXPECT_STREQ(WithVariablesOf64BitView(nullptr, [](const char*) { return true; }).Text(), "");
}

// The system's variables, as the elevated updater reads them; the user's own
// are not among them and must stay references.
const std::map<std::string, std::string> kSystem = {
    {"PROGRAMFILES", "C:\\Program Files (x86)"}, {"SYSTEMDRIVE", "C:"}, {"EMPTY", ""},
    {"PERCENT", "%SYSTEMDRIVE%"}};

// Each row expands only names found in kSystem; any other name stays a reference as written, and
// an inserted value is not scanned again. Trace "%x%SystemDrive%\\a": x is unknown, so "%x" is
// kept and its closing sign opens "%SystemDrive%", which gives "%xC:\\a".
TEST(RegistryView, ExpandVariables) {
  struct Row { const char* value; const char* expected; const char* why; };
  const Row rows[] = {
      {"%ProgramFiles%\\App", "C:\\Program Files (x86)\\App", "names compare without case"},
      {"%SystemDrive%\\%ProgramFiles%", "C:\\C:\\Program Files (x86)", "every reference"},
      {"%USERPROFILE%\\App", "%USERPROFILE%\\App", "the user's own variable stays a reference"},
      {"%TEMP%\\x", "%TEMP%\\x", "so does one the user's environment sets"},
      {"100%", "100%", "a lone sign"},
      {"%x%SystemDrive%\\a", "%xC:\\a", "the same after an undefined name"},
      {"%Empty%App", "App", "an empty value"},
      {"%Percent%", "%SYSTEMDRIVE%", "a value is not expanded again"},
      {"%%SystemDrive%", "%C:", "an empty name is no reference"},
      {"%SystemDrive", "%SystemDrive", "no closing sign"},
      {"\x95\x5c%SystemDrive%\x83\x5c", "\x95\x5c" "C:\x83\x5c", "double-byte characters around it"},
      {"", "", "empty"},
  };
  for (const Row& r : rows) {
    // The lookup fills value and returns true only for names in kSystem.
    const KvString out = ExpandVariables(r.value, [](const char* name, std::string& value) {
      std::string upper(name);
      // ASCII-only uppercasing: 'a' (97) minus 32 gives 'A' (65), and every other byte passes
      // unchanged, so any spelling matches kSystem's uppercase keys.
      for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
      const auto it = kSystem.find(upper);
      // Returning false keeps the reference in the output as it was written.
      if (it == kSystem.end()) return false;
      value = it->second;
      return true;
    });
    EXPECT_STREQ(out.Text(), r.expected) << kvtest::Hex(r.value) << ": " << r.why;
  }
  // A null input gives empty text, even when the lookup claims every name.
  EXPECT_STREQ(ExpandVariables(nullptr, [](const char*, std::string&) { return true; }).Text(), "");
}

}  // namespace
