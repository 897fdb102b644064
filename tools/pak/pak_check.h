// pak_check.h: pak check, an update folder seen exactly as the updater will
// see it, before it ships.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pak/pak_cli.h"

namespace paktool {

// pak check [--strict] [--json] [DIR]: finds update.ini in DIR (default the
// current folder) as the updater does, reads its five settings with the
// updater's reader, splits the file list by its rule and reports where the
// profile came from, the settings, each item and the lines of the profile
// the reader never matches. Exit status: 0 when every item will be
// delivered, 1 when one will not (or, with --strict, when there are
// warnings), 2 when update.ini cannot be read at all or DIR is no folder.
int Check(const Invocation& inv);
// Its line in the tool's command table.
extern const CommandSpec kCheckCommand;

// The update in the current folder as check reads it, for what signs and
// verifies it (pak_signature.h): where update.ini came from ("update.ini",
// or "ARCHIVE>ENTRY"), its bytes as the archive layer gives them, each
// item of the file list with the path the updater copies from and check's
// status for it ("file", "folder", "missing", ...), and check's errors.
struct UpdateView {
  struct ItemView {
    std::string text;
    std::string local;
    std::string status;
  };
  std::string source;
  std::string profileBytes;
  std::vector<ItemView> items;
  std::vector<std::string> errors;
};
// 0, or 2 after a line on standard error when update.ini cannot be read.
int ReadUpdate(UpdateView& view);

// Why DIR (typed; attributes as the platform layer gave them) cannot be
// entered as the update folder by pak COMMAND: no such folder, or a file
// named instead of its folder (an archive, most often).
std::string NoUpdateFolder(const std::string& command, const std::string& typed, uint32_t attributes);

}  // namespace paktool
