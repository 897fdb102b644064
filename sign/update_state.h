// update_state.h: what the updater remembers of the last signed update it
// delivered whole into a product's folder, so that an older update signed
// with the same key is not delivered again. The file lies in the product's
// folder; only the elevated updater writes it, after the whole switch (a
// temporary name, flushed, then renamed over the old one). pak check
// --against reads it to tell the publisher what the updater will say.
//
// The file, line by line, each ending in LF, in this order:
//   kvupd.state 1
//   product GUID
//   sequence N
//   title TITLE
//   version VERSION
// GUID, TITLE and VERSION as update.ini gave them (code page 932, no
// control byte; TITLE and VERSION may be empty); N decimal.
//
// Whoever may write the product's folder may also remove this file: it
// keeps an older update out only where users cannot write there, as under
// Program Files.
#pragma once

#include <cstdint>
#include <string>

namespace update_state {

constexpr const char kFileName[] = "~kvupd.state";
constexpr const char kFormatLine[] = "kvupd.state 1";
constexpr const char kTemporaryName[] = "~kvupd.state.new";
constexpr std::size_t kMaxFileBytes = 4096;

struct State {
  std::string product;  // update.ini's GUID
  uint64_t sequence = 0;
  std::string title;
  std::string version;
};

// The file's bytes; the fields are cut at their first control byte.
std::string Text(const State& state);
// False for anything Text does not write.
bool Parse(const std::string& bytes, State& state);

// Whether two GUIDs name one product: compared without regard to ASCII
// case and to surrounding blanks.
bool SameProduct(const std::string& a, const std::string& b);

// Whether an update of product with sequence may follow what installed
// (read from the product's folder, or null when there is none) says: any
// update when nothing of this product is recorded, else only a greater
// sequence.
bool Allows(const State* installed, const std::string& product, uint64_t sequence);

// The record in folder; false when there is none, or none that Parse
// takes, or the name is a folder or a link (no record is read through one).
bool ReadFrom(const std::string& folder, State& state);
// Writes the record into folder: a new file under a temporary name,
// flushed, then renamed over the record. False, with the system's error
// code set, when any step fails; the old record then stays.
bool WriteTo(const std::string& folder, const State& state);

}  // namespace update_state
