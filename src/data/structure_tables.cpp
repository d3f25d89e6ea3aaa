#include "data/structure_tables.h"

#include <cctype>
#include <system_error>

#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"

namespace noravik::data {

namespace fs = std::filesystem;

namespace {

std::vector<dbf::FieldSpec> specsOf(const TableDef& def) {
  std::vector<dbf::FieldSpec> specs;
  for (const FieldDef& f : def.fields) specs.push_back({f.name, f.type, f.length, f.decimals});
  return specs;
}

// The table files reach the disk before they take the old names, and the names before we go on.
void renameOrThrow(const fs::path& from, const fs::path& to) {
  try {
    core::commitReplacement(from, to);
  } catch (const core::Error& e) {
    throw dbf::DbfError(e.description(), "Creación de Tablas", {from.string(), to.string()});
  }
}

}  // namespace

std::optional<fs::path> findTableFile(const fs::path& folder, std::string_view name) {
  const std::string wanted = core::asciiLower(name) + ".dbf";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (core::asciiLower(entry.path().filename().string()) == wanted && entry.is_regular_file(ec))
      return entry.path();
  }
  return std::nullopt;
}

bool folderHasTables(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string n = core::asciiLower(entry.path().filename().string());
    if (n.size() > 4 && n.ends_with(".dbf") && !n.starts_with(core::asciiLower(kTemporaryPrefix)))
      return true;
  }
  return false;
}

void removeBuildLeftovers(const fs::path& folder, std::string_view name) {
  const std::string prefix = core::asciiLower(kTemporaryPrefix) + core::asciiLower(name);
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string n = core::asciiLower(entry.path().filename().string());
    if (!n.starts_with(prefix)) continue;
    // "~ntmp_<name>.dbf" / ".fpt": with a name given, only that table's files.
    if (!name.empty() && n.substr(prefix.size()).find('.') != 0) continue;
    doomed.push_back(entry.path());
  }
  for (const auto& p : doomed) fs::remove(p, ec);
}

fs::path createTable(const fs::path& folder, const TableDef& def, bool withRows) {
  removeBuildLeftovers(folder, def.name);
  const fs::path temp = folder / (std::string(kTemporaryPrefix) + def.name + ".dbf");
  {
    auto table = dbf::Table::create(temp, specsOf(def), dbf::OpenOptions{dbf::OpenMode::Exclusive}, {true});
    if (withRows) {
      for (const auto& row : def.initialRows) {
        table->append();
        for (size_t i = 0; i < def.fields.size() && i < row.size(); ++i)
          if (!row[i].empty()) table->setValue(static_cast<int>(i), initialValue(def.fields[i], row[i]));
      }
    }
    table->commit();
    table->close();
  }
  const auto existing = findTableFile(folder, def.name);
  const fs::path target = existing.value_or(folder / (def.name + ".dbf"));
  const auto tempMemo = dbf::memoPathFor(temp);
  const fs::path memoTarget = dbf::memoPathFor(target).value_or(fs::path(target).replace_extension(".fpt"));
  if (existing) {
    // Replacing: the table file first, so the old table never reads a memo file that is not its own;
    // the new table uses no memo until its memo file follows.
    renameOrThrow(temp, target);
    std::error_code ec;
    if (tempMemo)
      renameOrThrow(*tempMemo, memoTarget);
    else if (fs::exists(memoTarget, ec))
      fs::remove(memoTarget, ec);
  } else {
    // Nothing to break: the memo file first, so the table never stands without its memo file.
    if (tempMemo) renameOrThrow(*tempMemo, memoTarget);
    renameOrThrow(temp, target);
  }
  core::syncFolder(folder);  // a memo file removed above
  return target;
}

}  // namespace noravik::data
