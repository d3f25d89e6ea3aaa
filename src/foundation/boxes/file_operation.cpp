/*
 * Copies or moves files behind the busy window. Each source name is expanded through its wildcard
 * and paired with a target path, then each pair is copied into place through
 * core::replaceFileDurably or moved with core::commitReplacement. Errors are thrown as a local
 * Failure carrying the text to show. They are caught once in run, which closes the busy window and
 * shows the text unless noErrorUI is set. A user declining a question ends the loop with false and
 * no message, and files already handled stay where they went.
 */
#include "foundation/boxes/file_operation.h"

#include <QProgressBar>
#include <algorithm>
#include <system_error>

#include "foundation/boxes/message_box.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/wildcard.h"

namespace noravik::foundation {

namespace fs = std::filesystem;

namespace {

bool hasWildcard(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.find_first_of("*?") != std::string::npos;
}

// The files a source names: itself, or what its wildcard matches in its folder (letter case ignored).
std::vector<fs::path> expand(const fs::path& source, bool filesOnly) {
  // The matches are sorted so the copy order does not depend on the directory listing. An
  // unreadable folder yields no matches through the error code rather than an exception.
  if (!hasWildcard(source)) return {source};
  const std::string pattern = foldCase(source.filename().string());
  std::vector<fs::path> found;
  std::error_code ec;
  const fs::path folder = source.parent_path().empty() ? fs::path(".") : source.parent_path();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (filesOnly && !entry.is_regular_file()) continue;
    if (core::wildcardMatch(pattern, foldCase(entry.path().filename().string())))
      found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct Failure {
  std::string text;
};

void copyWhole(const fs::path& from, const fs::path& to) {
  try {
    core::replaceFileDurably(
        to, [&](const fs::path& part) { fs::copy_file(from, part, fs::copy_options::overwrite_existing); });
  } catch (const fs::filesystem_error& e) {
    throw Failure{"No se pudo copiar " + from.string() + " a " + to.string() + ": " +
                  core::systemErrorText(e.code().value())};
  } catch (const core::Error& e) {
    throw Failure{"No se pudo copiar " + from.string() + ": " + e.description()};
  }
}

bool run(bool move, const std::vector<fs::path>& from, const std::vector<fs::path>& to,
         const MsgFileOptions& o) {
  // Pairs of (source file, target file).
  std::vector<std::pair<fs::path, fs::path>> pairs;
  // A target per source is used only when there are several targets and exactly as many as
  // sources. Otherwise the first target, or an empty path, serves every source.
  const bool pairwise = to.size() > 1 && to.size() == from.size();
  for (size_t i = 0; i < from.size(); ++i) {
    const fs::path target = pairwise ? to[i] : (to.empty() ? fs::path() : to.front());
    const std::vector<fs::path> files = expand(from[i], o.filesOnly);
    // Example: from {"a.txt"} to {"out"} goes to out/a.txt when out is a folder and to the file
    // out otherwise. A wildcard source or several sources always go into the folder, each file
    // keeping its name.
    const bool intoFolder = !pairwise && (fs::is_directory(target) || files.size() != 1 || from.size() > 1 ||
                                          hasWildcard(from[i]));
    for (const fs::path& f : files) pairs.emplace_back(f, intoFolder ? target / f.filename() : target);
  }
  // The bar's range is the number of file pairs, and it advances by one per file.
  QProgressBar* bar = WAITON(o.title.empty() ? "Espere un momento por favor..." : o.title, {},
                             static_cast<int>(pairs.size()));
  bool ok = true;
  try {
    int done = 0;
    for (const auto& [source, target] : pairs) {
      WAITSAY(source.filename().string());
      if (!fs::is_regular_file(source)) throw Failure{"No existe el archivo " + source.string()};
      std::error_code ec;
      if (!target.parent_path().empty() && !fs::exists(target.parent_path())) {
        // Declining leaves ok false and stops the loop; the busy window is still closed below.
        if (!o.noConfirm && !ZMSGYESNO("¿Desea crear la carpeta " + target.parent_path().string() + " ?")) {
          ok = false;
          break;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec)
          throw Failure{"No se pudo crear la carpeta " + target.parent_path().string() + ": " + ec.message()};
      }
      if (!o.noConfirm && fs::exists(target) &&
          !ZMSGYESNO("¿Desea reemplazar el archivo " + target.string() + " ?")) {
        ok = false;
        break;
      }
      if (move) {
        try {
          core::commitReplacement(source, target);
        } catch (const core::Error& e) {
          // Moved, but the folder did not reach the disk: that is the failure to report.
          if (!fs::exists(source, ec)) throw Failure{e.description()};
          // Another disk: copy whole, then remove the source.
          copyWhole(source, target);
          fs::remove(source, ec);
          if (ec)
            throw Failure{"No se pudo borrar " + source.string() + ": " + core::systemErrorText(ec.value())};
        }
      } else {
        // A copy goes through the same whole-or-nothing replacement used when a move has to cross
        // disks.
        copyWhole(source, target);
      }
      if (bar) bar->setValue(++done);
    }
  } catch (const Failure& failure) {
    ok = false;
    WAITOFF();
    if (!o.noErrorUI) ZMSGSTOP(failure.text);
    return false;
  }
  WAITOFF();
  return ok;
}

}  // namespace

bool MSGCOPY(const std::vector<fs::path>& from, const std::vector<fs::path>& to,
             const MsgFileOptions& options) {
  return run(false, from, to, options);
}

bool MSGMOVE(const std::vector<fs::path>& from, const std::vector<fs::path>& to,
             const MsgFileOptions& options) {
  return run(true, from, to, options);
}

}  // namespace noravik::foundation
