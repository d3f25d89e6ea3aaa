#pragma once

#include <filesystem>
#include <string>

#include "platform/core/value.h"

namespace noravik::foundation {

// The action log of a user: one file per user and day, "<user>(<yyyy-mm-dd>).txt" in the users
// folder's "Bitacoras" sub-folder. The first line is "Bitácora: " + dd/mm/yyyy + "-" + hh:mm:ss, each
// action a line "hh:mm:ss: <text>", lines ending in CR LF. Entries are appended (never rewritten), so
// several workstations can log into the same file without losing lines.
class zBitacora {
 public:
  // `name` is the user's name (its folder and extension are dropped); `usersFolder` defaults to the
  // setting DIR_Usuarios. Creates the folder, and the file with its first line when it is new.
  // Throws core::Error for a name that is no plain file name or a folder that cannot be made.
  explicit zBitacora(const std::string& name = "Bitacora.txt", const std::filesystem::path& usersFolder = {});

  // Starts the file over with only its first line.
  void Reset();
  // Appends one action: a text, an array's items joined by one blank, or "-----" for none.
  void Action(const core::Value& what = {});

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace noravik::foundation
