/*
 * Renames fields in a table's header in place. The table's use byte is taken exclusively without
 * waiting, and the fixed header gives the length for reading and parsing the whole header. Each
 * rename pair is applied in order to a list of names. Then only the descriptor block is written
 * back and synced. ZRENFIELD turns any core::Error into false.
 */
#include <fcntl.h>

#include <cstring>
#include <set>

#include "platform/core/lines.h"
#include "platform/core/value.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"

namespace noravik::dbf {

namespace {

std::string trimmed(std::string_view s) {
  return std::string(core::trimmedOf(s, " "));
}

}  // namespace

void renameFields(const std::filesystem::path& path,
                  const std::vector<std::pair<std::string, std::string>>& pairs) {
  RawFile file = RawFile::open(path, O_RDWR);
  // The lock is tried once, with no wait, so any other holder of the use byte makes the rename
  // throw.
  if (!file.tryLock(locks::kUse, 1, true))
    throw DbfError("No se pueden renombrar campos de " + path.filename().string() + ": la tabla está en uso",
                   "Renombrar campos", {path.string()});
  char fixed[kHeaderFixedSize];
  const uint64_t size = file.size();
  const size_t got = file.readAt(0, fixed, sizeof fixed);
  // The buffer is at least the fixed size, even when the fixed part is short. It is cut to the
  // bytes actually read, so a truncated header reaches parseHeader shorter.
  std::string bytes(std::max<size_t>(headerLengthOf(std::string_view(fixed, got)), kHeaderFixedSize), '\0');
  bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
  // The whole header is parsed, however long: every descriptor is a candidate, not only those in the
  // first kilobyte.
  Header h = parseHeader(bytes, size, path.filename().string());
  std::vector<std::string> names;
  for (const auto& f : h.fields) names.push_back(f.name);
  for (const auto& [oldName, newName] : pairs) {
    // Both names are trimmed of spaces and uppercased, so " nombre " matches NOMBRE.
    const std::string from = core::asciiUpper(trimmed(oldName));
    const std::string to = core::asciiUpper(trimmed(newName));
    FieldSpec check{to, 'C', 1, 0};
    // A name that validateFieldSpec rejects throws before any byte is written.
    validateFieldSpec(check);
    auto it = std::find(names.begin(), names.end(), from);
    if (it == names.end()) continue;  // nothing to rename
    // Pairs apply in order against the updated list: with names {A,X} and pairs (A,B),(B,C), the
    // result is {C,X}.
    if (to != from && std::find(names.begin(), names.end(), to) != names.end())
      throw DbfError("No se puede renombrar " + from + " a " + to + ": ya existe un campo con ese nombre",
                     "Renombrar campos", {from, to});
    *it = to;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    char* d = bytes.data() + kHeaderFixedSize + i * kFieldDescriptorSize;
    // The name bytes are zeroed first, so a shorter new name leaves no tail of the old one.
    std::memset(d, 0, 11);
    std::memcpy(d, names[i].data(), names[i].size());
  }
  // Only the descriptors are rewritten; the fixed part before kHeaderFixedSize stays as it was.
  file.writeAt(kHeaderFixedSize, bytes.data() + kHeaderFixedSize, names.size() * kFieldDescriptorSize);
  file.sync();
}

bool ZRENFIELD(const std::filesystem::path& file,
               const std::vector<std::pair<std::string, std::string>>& pairs) {
  try {
    renameFields(file, pairs);
    return true;
  } catch (const core::Error&) {
    return false;
  }
}

}  // namespace noravik::dbf
