// system_environment.h: the system's own environment variables.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The variables the system defines for every process, without any user's
// own (HKCU\Environment) and without what the process inherited from the
// program that started it: the block CreateEnvironmentBlock makes without a
// user's token. An elevated process started by a user inherits that user's
// variables, which any program of the user may set; they must not decide
// where the elevated copy writes.
class KvSystemEnvironment {
 public:
  // Read once, on first use. Null when the system could not give them.
  static const KvSystemEnvironment* Get();

  // The value of name, compared without regard to case.
  bool Lookup(const char* name, std::string& value) const;

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};
