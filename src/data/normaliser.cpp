#include "data/normaliser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "data/index_catalogue.h"
#include "platform/core/cp1252.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/memo_file.h"
#include "platform/dbf/table.h"

namespace noravik::data {

namespace fs = std::filesystem;

namespace {

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

bool blank(std::string_view raw) {
  return trim(raw).empty();
}

bool numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string shape(std::string_view name, char type, int length, int decimals) {
  return std::string(name) + " " + type + " " + std::to_string(length) + " " + std::to_string(decimals);
}

std::vector<std::string> differencesOf(const std::vector<dbf::Field>& fields, const TableDef& def) {
  std::vector<std::string> out;
  const size_t n = std::max(fields.size(), def.fields.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string place = "Campo " + std::to_string(i + 1) + ": ";
    if (i >= fields.size()) {
      const FieldDef& d = def.fields[i];
      out.push_back(place + "falta " + shape(d.name, d.type, d.length, d.decimals));
      continue;
    }
    const dbf::Field& f = fields[i];
    const std::string have = shape(f.name, static_cast<char>(f.type), f.length, f.decimals);
    if (i >= def.fields.size()) {
      out.push_back(place + "sobra " + have);
      continue;
    }
    const FieldDef& d = def.fields[i];
    if (!core::equalsIgnoringAsciiCase(f.name, d.name) || static_cast<char>(f.type) != d.type ||
        f.length != d.length || f.decimals != d.decimals)
      out.push_back(place + have + " en la tabla, " + shape(d.name, d.type, d.length, d.decimals) +
                    " en la estructura");
  }
  return out;
}

// A memo field holds the number of its memo's first block: ten digits as text, or a 4-byte
// little-endian integer in the short form.
uint32_t memoBlock(std::string_view raw) {
  if (raw.size() == 4) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(raw[static_cast<size_t>(i)]);
    return v;
  }
  std::string_view t = trim(raw);
  uint32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

void putMemoBlock(char* out, int length, uint32_t block) {
  if (length == 4) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((block >> (8 * i)) & 0xFF);
    return;
  }
  std::memset(out, ' ', static_cast<size_t>(length));
  if (block == 0) return;
  const std::string digits = std::to_string(block);
  std::memcpy(out + length - static_cast<int>(digits.size()), digits.data(), digits.size());
}

// How one field of the rebuilt table gets its bytes from the old row.
struct FieldPlan {
  const FieldDef* def = nullptr;
  const dbf::Field* target = nullptr;
  int source = -1;        // old field index, -1 when the field is new
  bool raw = false;       // same shape: bytes copied as they are
  bool zeroFill = false;  // a folio or customer key that grew
  bool toMemo = false;    // a text field that became a memo: its text goes into the memo file
};

class Rebuild {
 public:
  Rebuild(dbf::Table& old, dbf::Table& target, const TableDef& def) : old_(old), def_(def) {
    for (size_t j = 0; j < def.fields.size(); ++j) {
      FieldPlan p;
      p.def = &def.fields[j];
      p.target = &target.fields()[j];
      p.source = old.fieldIndex(p.def->name);
      if (p.source >= 0) {
        const dbf::Field& of = old.fields()[static_cast<size_t>(p.source)];
        const char from = static_cast<char>(of.type);
        p.toMemo = p.def->type == 'M' && from == 'C';
        if ((p.def->type == 'M') != (from == 'M') && !p.toMemo)
          fail("el campo " + p.def->name + " no puede cambiar de tipo " + from + " a " + p.def->type);
        if (p.toMemo) textsToMemos_ = true;
        p.raw = from == p.def->type && of.length == p.target->length && of.decimals == p.target->decimals;
        p.zeroFill = p.def->zeroFilled() && from == 'C' && p.target->length > of.length;
        if (p.zeroFill) ++widened_;
      }
      plans_.push_back(p);
    }
  }

  int widened() const { return widened_; }
  // True when text fields become memos: their texts need the memo file the rebuilt table will use.
  bool writesMemos() const { return textsToMemos_; }
  void setMemoFile(dbf::MemoFile* memo) { memo_ = memo; }

  // The rebuilt table's image of the old table's current record.
  void compose(std::string& image) {
    std::fill(image.begin(), image.end(), ' ');
    image[0] = old_.deleted() ? '*' : ' ';
    for (const FieldPlan& p : plans_) {
      if (p.source < 0) continue;
      char* out = image.data() + p.target->offset;
      const std::string_view raw = old_.rawField(p.source);
      if (p.raw) {
        std::memcpy(out, raw.data(), raw.size());
        continue;
      }
      const dbf::Field& of = old_.fields()[static_cast<size_t>(p.source)];
      put(p, of, raw, out);
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw NormaliseError(
        "No se puede normalizar la tabla " + def_.name + ": " + why + ". La tabla no se modificó.",
        "Normalización de Datos", {def_.name});
  }

  [[noreturn]] void failValue(const FieldPlan& p, std::string_view value, const std::string& why) const {
    fail("el valor \"" + core::cp1252ToUtf8(trim(value)) + "\" del campo " + p.def->name + " (registro " +
         std::to_string(old_.recNo()) + ") " + why);
  }

  void put(const FieldPlan& p, const dbf::Field& of, std::string_view raw, char* out) {
    const char from = static_cast<char>(of.type);
    const size_t width = static_cast<size_t>(p.target->length);
    switch (p.def->type) {
      case 'M':
        putMemoBlock(
            out, p.target->length,
            p.toMemo ? memo_->write(0, trimRight(raw),
                                    dbf::MemoOwner{old_.recNo(), static_cast<uint16_t>(&p - plans_.data())})
                     : memoBlock(raw));
        return;
      case 'C': {
        std::string text;
        if (from == 'C') {
          text = std::string(trimRight(raw));
          // Keys are zero-filled when numeric; a key typed with letters keeps its text.
          if (p.zeroFill && numeric(trim(text))) {
            text = std::string(trim(text));
            if (text.size() < width) text.insert(0, width - text.size(), '0');
          }
        } else if (from == 'L' || from == 'D' || from == 'N' || from == 'F') {
          text = std::string(trim(raw));  // their stored text: "T", "20240131", "12.50"
        } else {
          text = core::utf8ToCp1252(old_.value(p.source).toDisplay(), p.def->name);
        }
        if (text.size() > width) failValue(p, raw, "no cabe en " + std::to_string(width) + " caracteres");
        std::memcpy(out, text.data(), text.size());
        return;
      }
      case 'N': {
        if (blank(raw)) return;
        std::optional<core::Decimal> d;
        if (from == 'N' || from == 'F' || from == 'C')
          d = core::Decimal::parse(trim(raw));
        else if (from == 'I' || from == 'Y')
          d = old_.value(p.source).asNumber();
        if (!d) failValue(p, raw, "no es un número");
        if (d->round(p.target->decimals) != *d)
          failValue(p, raw, "perdería decimales con " + std::to_string(p.target->decimals) + " decimales");
        std::string text;
        try {
          text = d->toField(p.target->length, p.target->decimals, p.def->name);
        } catch (const core::Error&) {
          failValue(p, raw, "no cabe en " + std::to_string(width) + " posiciones");
        }
        std::memcpy(out, text.data(), std::min(text.size(), width));
        return;
      }
      case 'D': {
        if (blank(raw)) return;
        std::optional<core::Date> d;
        if (from == 'D' || from == 'C') {
          d = core::Date::fromDtos(trim(raw));
          if (!d && from == 'C') d = core::Date::fromText(trim(raw));
        } else if (from == 'T') {
          d = old_.value(p.source).asTimestamp().date();
        }
        if (!d) failValue(p, raw, "no es una fecha");
        const std::string text = d->dtos();
        std::memcpy(out, text.data(), std::min(text.size(), width));
        return;
      }
      case 'L': {
        std::string_view t = trim(raw);
        if (t.empty()) return;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
        if (c == 'T' || c == 'Y' || c == 'S')
          *out = 'T';
        else if (c == 'F' || c == 'N')
          *out = 'F';
        else
          failValue(p, raw, "no es un valor lógico");
        return;
      }
    }
  }

  dbf::Table& old_;
  const TableDef& def_;
  std::vector<FieldPlan> plans_;
  int widened_ = 0;
  bool textsToMemos_ = false;
  dbf::MemoFile* memo_ = nullptr;
};

void say(const NormaliseOptions& options, const std::string& line) {
  if (options.log) options.log(line);
}

void reindex(const NormaliseOptions& options, const fs::path& table, const TableDef& def) {
  const zIndex* index = indexDefinition(def.name);
  if (!options.reindex || !index || index->tags.empty()) return;
  say(options, "Creando Indice.... " + index->cDescrip + ".\r\n");
  try {
    options.reindex(table, index->cDBF);
  } catch (const std::exception& e) {
    // The table is already whole; its index can be rebuilt from the maintenance dialog.
    say(options, std::string(e.what()) + "\r\n");
  }
}

void removeFile(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

std::vector<std::string> structureDifferences(const fs::path& table, const TableDef& def) {
  auto t = dbf::Table::open(table, dbf::OpenOptions{dbf::OpenMode::ReadOnly});
  return differencesOf(t->fields(), def);
}

namespace {

std::unique_ptr<dbf::Table> openExclusively(const fs::path& path, const TableDef& def) {
  try {
    dbf::OpenOptions exclusive{dbf::OpenMode::Exclusive};
    exclusive.lockWait = dbf::WaitPolicy::noWait();
    exclusive.openWait = dbf::WaitPolicy::noWait();
    return dbf::Table::open(path, exclusive);
  } catch (const dbf::DbfError& e) {
    throw NormaliseError("No se puede abrir en forma exclusiva la tabla " + def.name + ": " + e.description(),
                         "Normalización de Datos", {def.name});
  }
}

// Writes every row of the old table, in the definition's structure, into the new table `temp`; its
// rows and widened keys go to `result`. Answers whether the new table has memos. Whatever it built is
// removed when it fails, and the error is thrown on.
bool rebuildRows(dbf::Table& old, const fs::path& folder, const fs::path& temp, const TableDef& def,
                 const std::optional<fs::path>& oldMemo, const NormaliseOptions& options,
                 NormaliseResult& result) {
  std::vector<dbf::FieldSpec> specs;
  for (const FieldDef& f : def.fields) specs.push_back({f.name, f.type, f.length, f.decimals});
  try {
    auto target = dbf::Table::create(temp, specs, dbf::OpenOptions{dbf::OpenMode::Exclusive}, {true});
    const bool newHasMemo = target->header().hasMemo();
    Rebuild rebuild(old, *target, def);
    // Texts that become memos are written where the rebuilt rows will read them: the old memo file,
    // which stays (new blocks at its end, which the old rows never point to, so the old table is
    // unchanged while it is still the table), or the new one when the table had none.
    dbf::MemoFile memo;
    if (rebuild.writesMemos()) {
      memo = dbf::MemoFile::open(oldMemo ? *oldMemo : *dbf::memoPathFor(temp), true, true);
      rebuild.setMemoFile(&memo);
    }
    say(options, "Anexando Información,\r\n");
    const uint32_t rows = old.recordCount();
    std::string image(target->recordLength(), ' ');
    for (uint32_t r = 1; r <= rows; ++r) {
      old.goTo(r);
      rebuild.compose(image);
      target->appendRecord(image);
      if (options.progress) options.progress(r, rows);
    }
    if (memo.isOpen()) {
      memo.sync();
      memo.close();
    }
    target->commit();
    target->close();
    result.rows = rows;
    result.widenedKeys = rebuild.widened();
    return newHasMemo;
  } catch (...) {
    removeBuildLeftovers(folder, def.name);
    throw;
  }
}

// Puts the rebuilt table `temp` in the place of the table at `path`. The rebuilt rows point into the
// old memo file (their memo fields kept their block numbers), so the old memo file stays and one rename
// of the table file swaps the tables. What was built is removed when it fails.
void replaceWithRebuilt(const fs::path& folder, const TableDef& def, const fs::path& temp,
                        const fs::path& path, const std::optional<fs::path>& oldMemo) {
  if (const auto tempMemo = dbf::memoPathFor(temp)) {
    if (oldMemo) {
      removeFile(*tempMemo);
    } else {
      try {
        core::commitReplacement(*tempMemo, fs::path(path).replace_extension(".fpt"));
      } catch (const core::Error& e) {
        removeBuildLeftovers(folder, def.name);
        throw NormaliseError(
            "No se pudo crear el archivo de memos de la tabla " + def.name + ": " + e.description(),
            "Normalización de Datos", {def.name});
      }
    }
  }
  try {
    core::commitReplacement(temp, path);
  } catch (const core::Error& e) {
    removeBuildLeftovers(folder, def.name);
    throw NormaliseError("No se pudo reemplazar la tabla " + def.name + ": " + e.description(),
                         "Normalización de Datos", {def.name});
  }
}

}  // namespace

NormaliseResult normaliseTable(const fs::path& folder, const TableDef& def, const NormaliseOptions& options) {
  NormaliseResult result;
  result.table = def.name;
  say(options, "Ananlizando " + def.name + ", \r\n");
  removeBuildLeftovers(folder, def.name);

  const auto path = findTableFile(folder, def.name);
  if (!path) {
    const fs::path created = createTable(folder, def, false);
    say(options, "Creando: " + def.name + "...\r\n");
    result.outcome = NormaliseOutcome::Created;
    reindex(options, created, def);
    say(options, "Listo.\r\n");
    return result;
  }

  std::unique_ptr<dbf::Table> old = openExclusively(*path, def);
  if (differencesOf(old->fields(), def).empty()) {
    say(options, "Nada que Modificar.\r\n");
    say(options, "Listo.\r\n");
    return result;
  }

  say(options, "Modificando, \r\n");
  const fs::path temp = folder / (std::string(kTemporaryPrefix) + def.name + ".dbf");
  const auto oldMemo = dbf::memoPathFor(*path);
  const bool newHasMemo = rebuildRows(*old, folder, temp, def, oldMemo, options, result);
  replaceWithRebuilt(folder, def, temp, *path, oldMemo);
  old->close();
  if (!newHasMemo && oldMemo) removeFile(*oldMemo);

  result.outcome = NormaliseOutcome::Rebuilt;
  if (result.widenedKeys > 0)
    say(options, "Campos Ampliados: " + std::to_string(result.widenedKeys) + "\r\n");
  say(options, "Finalizado.\r\n");
  reindex(options, *path, def);
  say(options, "Listo.\r\n");
  return result;
}

std::vector<NormaliseResult> normaliseAll(const fs::path& folder, const StructureFile& structure,
                                          const NormaliseOptions& options) {
  std::vector<NormaliseResult> results;
  for (const TableDef& def : structure.tables) {
    try {
      results.push_back(normaliseTable(folder, def, options));
    } catch (const core::Error& e) {
      say(options, std::string(e.what()) + "\r\n");
    }
  }
  return results;
}

}  // namespace noravik::data
