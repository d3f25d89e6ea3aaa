#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace noravik::foundation {

struct MsgFileOptions {
  std::string title;       // shown on the busy window while the files go
  bool filesOnly = true;   // wildcards match files, not folders
  bool noConfirm = true;   // replace targets and create folders without asking
  bool noErrorUI = false;  // failures are only answered, not shown
};

// Copies (or moves) files with the busy window up. Sources are names, each possibly with a wildcard
// ("*.dbf"); targets are one folder (or, for a single source, one file name), or one target per
// source. A target is replaced whole or not at all (written beside it, then renamed). True when every
// file arrived; false when one failed or the user declined, with the failure shown unless noErrorUI.
bool MSGCOPY(const std::vector<std::filesystem::path>& from, const std::vector<std::filesystem::path>& to,
             const MsgFileOptions& options = {});
bool MSGMOVE(const std::vector<std::filesystem::path>& from, const std::vector<std::filesystem::path>& to,
             const MsgFileOptions& options = {});

}  // namespace noravik::foundation
