#include "data/search_replace.h"

#include <cctype>

#include "data/index_catalogue.h"
#include "foundation/logs/message_hook.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/cp1252.h"
#include "platform/dbf/errors.h"

namespace noravik::data {

namespace {

using foundation::trimmed;

std::string rtrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string replaceAll(const std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size())
    out += text.substr(from, at - from) + with;
  return out + text.substr(from);
}

// "999,999,999"
std::string grouped(uint64_t n) {
  // Built forwards: an insert in place makes GCC 12 see an overlapping copy that is not there.
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::vector<std::string> catalogueKeys(const std::string& table) {
  std::vector<std::string> keys;
  if (const zIndex* def = indexDefinition(table))
    for (const auto& t : def->tags) keys.push_back(t.key);
  return keys;
}

}  // namespace

bool keyUsesField(const std::string& key, const std::string& field) {
  const std::string k = core::asciiUpper(key);
  const std::string f = core::asciiUpper(field);
  for (size_t i = 0; i < k.size();) {
    if (k[i] == '\'' || k[i] == '"') {
      const size_t end = k.find(k[i], i + 1);
      i = end == std::string::npos ? k.size() : end + 1;
      continue;
    }
    if (!(std::isalpha(static_cast<unsigned char>(k[i])) || k[i] == '_')) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < k.size() && (std::isalnum(static_cast<unsigned char>(k[j])) || k[j] == '_')) ++j;
    if (k.compare(i, j - i, f) == 0 && j - i == f.size()) return true;
    i = j;
  }
  return false;
}

namespace {

bool valueMatches(const std::string& value, const std::string& needle, const ReplaceOptions& options) {
  return options.inside ? value.find(needle) != std::string::npos : trimmed(value) == needle;
}

// The numbers of the rows whose field matches, walked by a tag on the field from the first key that
// starts with the search text, or by record number; the run is cancelled when the progress says so.
std::vector<uint32_t> matchingRows(const zDBFReplace& replace, TDBFDataSet& ds, const std::string& field,
                                   const std::string& needle, const ReplaceOptions& options, bool indexed,
                                   ReplaceProgress& shown, ReplaceResult& result) {
  std::vector<uint32_t> rows;
  auto visit = [&](uint32_t r) {
    ++shown.record;
    if (valueMatches(rtrimmed(ds.FieldGet(field).asText()), needle, options)) {
      rows.push_back(r);
      ++result.matches;
      ++shown.matches;
    }
    if (replace.progress && !replace.progress(shown)) result.cancelled = true;
  };
  if (indexed) {
    // "Organizando Información..": a tag of this handle on the field; the rows are visited in its
    // order from the first key that starts with the search text while the key still does.
    const std::string tag = options.indexField + "tmp";
    ds.AddTag(tag, field);
    ds.OrdSetFocus(tag, {}, false);
    ds.ClearScope();
    shown.recordMax = ds.KeyCount();
    ds.Seek(core::Value(needle), true);
    while (!ds.Eof() && !result.cancelled) {
      if (trimmed(ds.FieldGet(field).asText()).rfind(needle, 0) != 0) break;
      visit(ds.RecNo());
      ds.Skip();
    }
  } else {
    const uint32_t count = ds.RecCount();
    shown.recordMax = count;
    for (uint32_t r = 1; r <= count && !result.cancelled; ++r) {
      ds.Goto(r);
      if (ds.Eof() || ds.Deleted()) continue;
      visit(r);
    }
  }
  return rows;
}

// Whether the rows of a field may change: asked only when the field is part of an index key.
bool keyFieldChangeAllowed(const zDBFReplace& replace, const TDBFDataSet& ds, const std::string& field,
                           const std::vector<std::string>& keys, size_t rows) {
  bool isKey = false;
  for (const auto& k : keys) isKey = isKey || keyUsesField(k, field);
  if (!isKey) return true;
  return replace.confirmKeyField
             ? replace.confirmKeyField(ds.cName, field, rows)
             : foundation::askSystemQuestion("El campo " + core::asciiUpper(field) + " de " +
                                                 core::asciiUpper(ds.cName) +
                                                 " forma parte de la llave de un índice.\r\nSe modificarán " +
                                                 grouped(rows) + " registros.\r\n¿ Desea continuar ?",
                                             false);
}

// Changes the field of each row, read again under its record lock; what could not be changed goes to
// the result's problems.
void replaceInRows(TDBFDataSet& ds, const std::string& field, const std::vector<uint32_t>& rows,
                   const std::string& needle, const std::string& with, const ReplaceOptions& options,
                   bool linked, ReplaceResult& result) {
  const int width = ds.FieldObject(field).length;
  ds.SaveState(true);
  for (uint32_t r : rows) {
    ds.Goto(r);
    if (ds.Eof() || !ds.FastEdit()) {
      result.problems.push_back({ds.cName, field, r, "el registro está bloqueado por otra estación"});
      continue;
    }
    try {
      // Read again under the lock: another station may have changed the row meanwhile.
      const std::string value = rtrimmed(ds.FieldGet(field).asText());
      if (valueMatches(value, needle, options)) {
        const std::string changed = options.inside ? replaceAll(value, needle, with) : with;
        const size_t bytes = core::utf8ToCp1252(changed, field).size();
        if (bytes > static_cast<size_t>(width)) {
          result.problems.push_back({ds.cName, field, r,
                                     "el texto reemplazado (" + std::to_string(bytes) +
                                         " caracteres) no cabe en el campo de " + std::to_string(width)});
        } else {
          ds.FieldPut(field, changed);
          ++result.replacements;
        }
      }
    } catch (const core::Error& e) {
      result.problems.push_back({ds.cName, field, r, e.description()});
    }
    ds.FastUpdate();
  }
  ds.RestoreState(linked);
}

}  // namespace

ReplaceResult zDBFReplace::run(const std::vector<ReplaceTarget>& targets, const ReplaceOptions& options) {
  ReplaceResult result;
  const std::string needle = trimmed(options.search);
  if (needle.empty()) return result;
  const std::string with = options.replaceWith ? trimmed(*options.replaceWith) : std::string();
  ReplaceProgress shown;
  shown.tables = targets.size();

  for (const auto& target : targets) {
    ++shown.tableNo;
    if (!target.dataSet || !target.dataSet->lOpen()) continue;
    TDBFDataSet& ds = *target.dataSet;
    shown.table = ds.cName;
    const std::vector<std::string> keys = tagKeys ? tagKeys(ds.cName) : catalogueKeys(ds.cName);
    for (const auto& field : target.fields) {
      if (!ds.IsField(field) || ds.FieldObject(field).type != 'C') continue;
      shown.field = field;
      const bool indexed =
          options.useIndex && core::asciiUpper(field) == core::asciiUpper(options.indexField);

      // First the rows that match, by number; then the changes. Changing while walking would meet
      // a changed row again wherever the change moves it.
      const bool linked = ds.lUpdLinked;
      ds.SaveState(true);
      shown.record = 0;
      const std::vector<uint32_t> rows =
          matchingRows(*this, ds, field, needle, options, indexed, shown, result);
      ds.RestoreState(linked);
      if (result.cancelled) return result;
      if (!options.replaceWith || rows.empty()) continue;
      if (!keyFieldChangeAllowed(*this, ds, field, keys, rows.size())) continue;
      replaceInRows(ds, field, rows, needle, with, options, linked, result);
    }
  }
  return result;
}

std::string zDBFReplace::summary(const ReplaceResult& result) {
  std::string text = "Se realizaron " + grouped(result.replacements) + " reemplazos";
  if (!result.problems.empty()) {
    text += "\r\n" + grouped(result.problems.size()) + " registros no se modificaron:";
    size_t shown = 0;
    for (const auto& p : result.problems) {
      if (++shown > 10) {
        text += "\r\n...";
        break;
      }
      text += "\r\n" + core::asciiUpper(p.table) + "." + core::asciiUpper(p.field) + " registro " +
              std::to_string(p.recno) + ": " + p.reason;
    }
  }
  return text;
}

}  // namespace noravik::data
