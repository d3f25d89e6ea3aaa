/*
 * File and folder helpers: listing files by a case-insensitive mask, splitting names, comparing
 * and replacing files, reading and writing Windows-1252 text, masking binary bytes, disk space,
 * locking and showing folders. The listing functions all go through listFiles, which filters
 * regular files by matchesMask and sorts them by case-folded name, so every listing and ZFINDFILE
 * share that order. Whole-file writes and replacements go to core's durable-file calls, and
 * makeFolderBelow builds folders one level at a time through directory descriptors so that a link
 * in the tree stops it.
 */
#include "foundation/files/helpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/cp1252.h"
#include "platform/core/date.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/wildcard.h"
#include "platform/process/process.h"

namespace noravik::foundation {
namespace fs = std::filesystem;
namespace {

// Read in binary so CR bytes stay for the callers that split or drop them; a file that cannot be
// opened reads as empty.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string_view lastComponent(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

core::Timestamp localTime(time_t t) {
  struct tm tm {};
  ::localtime_r(&t, &tm);
  // struct tm counts years from 1900 and months from 0, so both are shifted here.
  return core::Timestamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

struct Listed {
  fs::path path;
  std::string name;
};

std::vector<Listed> listFiles(const fs::path& folder, std::string_view mask) {
  std::vector<Listed> out;
  std::error_code ec;
  // A folder that cannot be read gives an empty list, and an entry whose type cannot be read is
  // skipped rather than ending the listing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    std::string name = it->path().filename().string();
    if (matchesMask(name, mask)) out.push_back({it->path(), name});
  }
  std::sort(out.begin(), out.end(),
            [](const Listed& a, const Listed& b) { return foldCase(a.name) < foldCase(b.name); });
  return out;
}

}  // namespace

int ZMAKETREEDIR(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return ec.value();
}

void makeFolderBelow(const fs::path& root, const fs::path& folder) {
  // Without a trailing separator, so that the parts below the root compare as parts.
  const auto plain = [](const fs::path& p) { return (p / "x").lexically_normal().parent_path(); };
  const fs::path below = plain(folder).lexically_relative(plain(root));
  // An empty relative path means the two cannot be related, and a leading ".." means the folder
  // lies outside the root; both are refused before anything is made.
  if (below.empty() || *below.begin() == "..")
    throw core::Error("La carpeta " + folder.string() + " no está dentro de " + root.string() + ".",
                      "Crear carpeta", {folder.string()});
  std::error_code ec;
  fs::create_directories(root, ec);
  // From here each level is created and opened relative to the descriptor of the level above,
  // never by its full path, so every step is checked against what was actually opened.
  int fd = ::open(plain(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw core::Error("No se pudo abrir la carpeta " + root.string() + ": " + core::systemErrorText(errno),
                      "Crear carpeta", {root.string()});
  fs::path reached = plain(root);
  for (const fs::path& part : below) {
    // A folder equal to the root gives ".", which is skipped, so only the root is made.
    if (part.empty() || part == ".") continue;
    reached /= part;
    // An existing folder is accepted; the open below then decides whether what holds that name may
    // be used.
    if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
      const int err = errno;
      ::close(fd);
      throw core::Error("No se pudo crear la carpeta " + reached.string() + ": " + core::systemErrorText(err),
                        "Crear carpeta", {reached.string()});
    }
    // Opened without following a link: a link planted under the folder's name is refused here.
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is taken before close, which may change it, so the message names the openat failure;
    // ELOOP or ENOTDIR means a link or a non-folder holds the name.
    const int err = errno;
    ::close(fd);
    if (next < 0)
      throw core::Error(
          "La carpeta " + reached.string() +
              (err == ELOOP || err == ENOTDIR
                   ? " no es una carpeta común (un enlace u otra cosa ocupa su nombre): no se guarda "
                     "nada en ella."
                   : ": " + core::systemErrorText(err)),
          "Crear carpeta", {reached.string()});
    // The parent's descriptor is already closed, so only one descriptor is open at a time.
    fd = next;
  }
  ::close(fd);
}

std::string ZPATHOK(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.back() == '/' || p.back() == '\\') return p;
  // Backslashes are kept only when the text has no forward slash: "C:\SAT" gives "C:\SAT\",
  // "data/x" gives "data/x/", and a text with both gets "/". An empty text stays empty.
  bool backslashes = p.find('\\') != std::string::npos && p.find('/') == std::string::npos;
  return p + (backslashes ? '\\' : '/');
}

bool matchesMask(std::string_view name, std::string_view mask) {
  // "*.*" means every file, as on the platform the masks come from.
  if (mask == "*.*") return true;
  return core::wildcardMatch(foldCase(mask), foldCase(name));
}

std::vector<fs::path> ZDIRFILES(const fs::path& folder, std::string_view mask) {
  std::vector<fs::path> out;
  for (auto& f : listFiles(folder, mask)) out.push_back(f.path);
  return out;
}

std::vector<std::string> ZDIRFILESSHORTNAME(const fs::path& folder, std::string_view mask) {
  std::vector<std::string> out;
  for (auto& f : listFiles(folder, mask)) out.push_back(f.path.stem().string());
  return out;
}

std::vector<std::string> ZDIRFILESFULLNAME(const fs::path& folder, std::string_view mask) {
  std::vector<std::string> out;
  for (auto& f : listFiles(folder, mask)) out.push_back(f.name);
  return out;
}

core::Value ZDIRFILESATTRIB(const fs::path& folder, std::string_view mask, const std::vector<int>& columns) {
  core::Array rows;
  for (auto& f : listFiles(folder, mask)) {
    // Without columns each row is the plain name rather than a one-element array.
    if (columns.empty()) {
      rows.emplace_back(f.name);
      continue;
    }
    struct stat st {};
    ::stat(f.path.c_str(), &st);
    // The modification time is turned into local date and time once per file, for columns 3 and 4.
    const core::Timestamp written = localTime(st.st_mtime);
    core::Array row;
    for (int c : columns) {
      switch (c) {
        case 1:
          row.emplace_back(f.path.stem().string());
          break;
        case 2:
          row.emplace_back(static_cast<long long>(st.st_size));
          break;
        case 3:
          row.emplace_back(written.date());
          break;
        case 4:
          row.emplace_back(written.timeText());
          break;
        case 5:
          // "A" when this process may write the file, "AR" otherwise.
          row.emplace_back(::access(f.path.c_str(), W_OK) == 0 ? "A" : "AR");
          break;
        default:
          // An unknown column number still adds an element (nil), so every row has as many
          // elements as there are columns.
          row.emplace_back(core::Value());
          break;
      }
    }
    rows.push_back(core::Value::array(std::move(row)));
  }
  return core::Value::array(std::move(rows));
}

core::Value ZFINDFILE(const fs::path& folder, std::string_view mask) {
  auto files = listFiles(folder, mask);
  // The first file is the first in case-folded name order, not in the folder's own order.
  if (files.empty()) return core::Value::array({false, "", ""});
  return core::Value::array({true, files.front().name, files.front().path.string()});
}

std::string ZFILENAMEONLY(std::string_view path) {
  std::string_view name = lastComponent(path);
  // The dot is searched in the last component only: "C:\SAT\Datos.dbf" gives "Datos", and ".ini"
  // gives the empty text.
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string ZFILENAMEEXT(std::string_view path) {
  return std::string(lastComponent(path));
}

bool ZFILECHANGED(const fs::path& newFile, const fs::path& oldFile) {
  struct stat n {
  }, o{};
  // A missing old file counts as changed; a missing new file counts as unchanged.
  if (::stat(oldFile.c_str(), &o) != 0) return true;
  if (::stat(newFile.c_str(), &n) != 0) return false;
  // A bigger new file is changed whatever its time; a smaller or equal one is changed only when
  // written in a later second, so equal sizes and equal seconds give false.
  if (n.st_size > o.st_size) return true;
  // Date and time together: a file of an earlier day is not newer because of its hour.
  return n.st_mtim.tv_sec > o.st_mtim.tv_sec;
}

bool FREPLACE(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(from, ec)) return false;
  try {
    core::commitReplacement(from, to);  // in one step: never a moment without either file
    return true;
  } catch (const core::Error&) {
    return false;
  }
}

bool ZVALIDOWNLOAD(const fs::path& folder, std::string_view name, std::string_view ext) {
  // The extension is appended as given, so the caller includes its dot: "PRECIOS" with ".new"
  // checks "PRECIOS.new" and replaces "PRECIOS".
  const fs::path download = folder / (std::string(name) + std::string(ext));
  std::error_code ec;
  // A missing, non-regular or empty download, or an error reading its size, leaves the current
  // file untouched.
  if (!fs::is_regular_file(download, ec) || fs::file_size(download, ec) == 0 || ec) return false;
  return FREPLACE(download, folder / std::string(name));
}

std::string ZREADFILE(const fs::path& file) {
  std::string text = readAll(file);
  // CR and LF are dropped as bytes before conversion; in Windows-1252 those bytes stand only for
  // the two line-break characters.
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return core::cp1252ToUtf8(text);
}

bool ZWRITEFILE(const fs::path& file, std::string_view text) {
  try {
    // The text is converted before the write is called, so a conversion that throws leaves the
    // file as it was.
    core::replaceFileDurably(file, core::utf8ToCp1252(text, file.filename().string()));
    return true;
  } catch (const core::Error&) {
    return false;
  }
}

void ZERASE(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

core::Value ZFILE2ARRAY(const fs::path& file) {
  const std::string text = core::cp1252ToUtf8(readAll(file));
  core::Array rows;
  size_t start = 0;
  // Only CR LF separates lines: a lone LF stays inside a line, "a\r\nb" gives {{"a"},{"b"}}, a
  // text ending in CR LF adds no empty last row, and an empty file gives an empty array.
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
    rows.push_back(core::Value::array({text.substr(start, p - start)}));
    start = p + 2;
  }
  if (start < text.size()) rows.push_back(core::Value::array({text.substr(start)}));
  return core::Value::array(std::move(rows));
}

namespace {
const std::string kMask26 = "\\\\#26//";
const std::string kMask00 = "\\\\#00//";

std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  size_t start = 0;
  // Matches are taken left to right without overlap, and the inserted text is never searched
  // again.
  for (size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, start)) {
    out.append(text.substr(start, p - start));
    out.append(with);
    start = p + what.size();
  }
  out.append(text.substr(start));
  return out;
}
}  // namespace

std::string MASKBINDATA(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == 26) {
      out += kMask26;
    } else if (c == 0) {
      out += kMask00;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UNMASKBINDATA(std::string_view text) {
  // Each marker turns back into the one byte it stands for, and the restored bytes cannot form a
  // marker.
  return replaceAll(replaceAll(text, kMask26, std::string(1, '\x1A')), kMask00, std::string(1, '\0'));
}

std::uintmax_t ESPACIOLIBREEN(const fs::path& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, so the free space can be lower than
  // what the root account sees.
  return static_cast<std::uintmax_t>(s.f_bavail) * s.f_frsize;
}

std::uintmax_t CAPACIDADTOTALEN(const fs::path& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return 0;
  return static_cast<std::uintmax_t>(s.f_blocks) * s.f_frsize;
}

bool ZISFILELOCKED(const fs::path& file) {
  // A file that cannot be opened for reading, missing ones included, answers false.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // flock locks are advisory, so only holders that locked the file with flock are seen; the lock
  // taken here is dropped when the descriptor is closed.
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

bool ZEXPLORER(const fs::path& folder) {
  fs::path target = folder;
  // The setting may hold a folder written with backslashes; localPath turns them into separators.
  if (target.empty()) target = localPath(appdataGet<std::string>("EXCEL_Directorio", ""));
  if (target.empty()) target = fs::current_path();
  return process::openWithDesktop(target.string());
}

}  // namespace noravik::foundation
