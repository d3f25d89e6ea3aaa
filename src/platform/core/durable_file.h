#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Replacing a user's file so that a crash or a power cut at any moment leaves the old content or the
// new one, never a mix or an empty file: the new bytes go to a file created exclusively beside the
// target, that file reaches the disk, it is renamed over the target, and the folder reaches the disk
// so that the rename does too. Errors are core::Error with a Spanish text naming the file; after an
// error the target is as it was and no temporary file is left behind.
namespace noravik::core {

// The system's reason for a failure as the program words it ("el disco está lleno", ...).
std::string systemErrorText(int err);

// Makes the folder's entries (a file created, renamed or removed in it) survive a power cut.
void syncFolder(const std::filesystem::path& folder);

// Creates a file nobody has yet in `folder`: `stem` + random characters + `suffix`, made with
// O_CREAT | O_EXCL | O_NOFOLLOW and `mode` (less the umask), so that no existing file or planted
// link is ever opened. Returns the open descriptor (close-on-exec) and sets `created`.
int createExclusiveFile(const std::filesystem::path& folder, std::string_view stem, std::string_view suffix,
                        mode_t mode, std::filesystem::path& created);

// Replaces `target` with `bytes`. The new file keeps the permission bits of the file it replaces (a
// new one gets the usual ones of new files).
void replaceFileDurably(const std::filesystem::path& target, std::string_view bytes);

// The same for writers that write by name (zip and spreadsheet libraries): `write` fills the fresh
// empty file at the path it is given, beside the target, and throws to give up.
void replaceFileDurably(const std::filesystem::path& target,
                        const std::function<void(const std::filesystem::path&)>& write);

// The last steps alone, for a file the caller built beside the target through its own engine (a
// table, an index): syncs `built`, renames it over `target` and syncs the folder. `built` must be in
// the target's folder. When this throws, `built` is still there for the caller to remove.
void commitReplacement(const std::filesystem::path& built, const std::filesystem::path& target);

// A folder being filled with files nothing relies on yet (the tables of a new company, under a mark
// that has the work done again after a crash): while the scope lasts, the syncs of single files and
// of folder entries below it are left out, and `syncAll` puts everything on disk in one go before
// the caller removes its mark. Scopes may be open on several folders at once, from any thread.
class DeferredSyncScope {
 public:
  explicit DeferredSyncScope(std::filesystem::path folder);
  ~DeferredSyncScope();
  DeferredSyncScope(const DeferredSyncScope&) = delete;
  DeferredSyncScope& operator=(const DeferredSyncScope&) = delete;

  // Syncs the file system that holds the folder (every file and entry written below it); throws
  // core::Error naming the folder.
  void syncAll();

 private:
  std::filesystem::path folder_;
};

// True when `path` lies in a folder whose syncs a DeferredSyncScope leaves out now.
bool syncIsDeferred(const std::filesystem::path& path);

}  // namespace noravik::core
