// system_environment_test.cpp: an expandable registry value is expanded with
// the system's variables alone, never with the user's (the process's own
// environment, HKCU\Environment).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "app/registry_key.h"
#include "app/system_environment.h"

namespace {

// The test writes its REG_EXPAND_SZ value under this HKCU key, and ~UserOnlyVariable deletes the
// key.
const char kTestKey[] = "Software\\KvUpdaterTests\\Expand";
// This name is set only in the process environment and in HKCU\Environment, never among the
// system's variables.
const char kUserOnly[] = "KvUserOnlyVariable";

// The variable set where a program of the user could set it, for the
// test's lifetime.
class UserOnlyVariable {
 public:
  UserOnlyVariable() {
    ::SetEnvironmentVariableA(kUserOnly, "C:\\users-choice");
    HKEY key;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, "Environment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) == ERROR_SUCCESS) {
      ::RegSetValueExA(key, kUserOnly, 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\users-choice"),
                       16);
      ::RegCloseKey(key);
    }
  }
  // user is a local, so this runs even when an ASSERT ends the test early, and the variable, the
  // value and the test key are all removed.
  ~UserOnlyVariable() {
    ::SetEnvironmentVariableA(kUserOnly, nullptr);
    HKEY key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
      ::RegDeleteValueA(key, kUserOnly);
      ::RegCloseKey(key);
    }
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
  }
};

TEST(SystemEnvironment, HoldsTheSystemsVariablesOnly) {
  UserOnlyVariable user;
  const KvSystemEnvironment* system = KvSystemEnvironment::Get();
  ASSERT_NE(system, nullptr);
  std::string value;
  // SystemRoot is expected among the system's variables, and Lookup writes its value into value.
  EXPECT_TRUE(system->Lookup("SystemRoot", value));
  EXPECT_FALSE(value.empty());
  EXPECT_TRUE(system->Lookup("SYSTEMROOT", value)) << "names compare without case";
  // value is printed so that a failure shows what the user-only name resolved to.
  EXPECT_FALSE(system->Lookup(kUserOnly, value)) << value;
}

TEST(SystemEnvironment, ExpandableValues) {
  UserOnlyVariable user;
  char root[MAX_PATH] = {};
  // The expected expansion is taken from the process's own SystemRoot, which assumes it matches
  // the system's value.
  ASSERT_NE(::GetEnvironmentVariableA("SystemRoot", root, MAX_PATH), 0u);
  struct Row { const char* stored; std::string expected; const char* why; };
  const Row rows[] = {
      {"%SystemRoot%\\x", std::string(root) + "\\x", "a system variable"},
      {"%KvUserOnlyVariable%\\x", "%KvUserOnlyVariable%\\x", "the user's own stays a reference"},
  };
  // Each row overwrites the same "Value"; the length is strlen plus one so that the stored string
  // keeps its terminator.
  for (const Row& r : rows) {
    HKEY key;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(key, "Value", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(r.stored),
                     static_cast<DWORD>(std::strlen(r.stored) + 1));
    ::RegCloseKey(key);
    // Reading back through QueryString is expected to expand %SystemRoot% and to leave the
    // user-only reference as it was stored.
    KvRegistryKey reader;
    ASSERT_TRUE(reader.Open(HKEY_CURRENT_USER, kTestKey));
    KvString out;
    ASSERT_TRUE(reader.QueryString("Value", out));
    EXPECT_STREQ(out.Text(), r.expected.c_str()) << r.why;
  }
}

}  // namespace
