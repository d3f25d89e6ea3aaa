#include "cfdi_xml/build_support.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "platform/core/cp1252.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/table.h"

namespace noravik::cfdi_xml {

using foundation::ZSTR;

namespace {

// The position of a field in the table, remembered per table and name: builders ask for the same few
// dozen names on every line. A remembered position counts only while the table still has that very
// name there, so a table reopened at the same address with another layout is asked afresh.
int fieldAt(const dbf::Table& t, std::string_view name) {
  struct Slot {
    const dbf::Table* table = nullptr;
    const char* name = nullptr;
    size_t size = 0;
    int index = -1;
  };
  thread_local std::array<Slot, 256> slots{};
  const auto h = (reinterpret_cast<std::uintptr_t>(&t) >> 4) ^
                 (reinterpret_cast<std::uintptr_t>(name.data()) >> 1) ^ (name.size() << 5);
  Slot& slot = slots[(h ^ (h >> 8)) & (slots.size() - 1)];
  if (slot.table == &t && slot.name == name.data() && slot.size == name.size()) {
    const auto& fields = t.fields();
    if (static_cast<size_t>(slot.index) < fields.size() &&
        fields[static_cast<size_t>(slot.index)].name == name)
      return slot.index;
  }
  const int i = t.fieldIndex(name);
  if (i >= 0) slot = {&t, name.data(), name.size(), i};
  return i;
}

const dbf::Table& tableOf(const data::TDBFDataSet* ds) {
  return const_cast<data::TDBFDataSet*>(ds)->table();
}

// The stored value of a field of the row the data set stands on; nil when there is no such field.
// Read through the table itself: the builders read stored rows only, never an edit buffer or a
// calculated field, and this spares the data set's name look-ups on every field of every line.
core::Value fieldValue(const data::TDBFDataSet* ds, std::string_view name) {
  if (!ds) return {};
  const dbf::Table& t = tableOf(ds);
  const int i = fieldAt(t, name);
  return i < 0 ? core::Value() : t.value(i);
}

}  // namespace

std::string schemaPair(const Schema& schema) {
  return schema.ns() + " " + kSchemaSite + schema.path;
}

void addSchema(std::string& schemaLocation, const Schema& schema) {
  schemaLocation += " " + schemaPair(schema);
}

inline namespace fields {

bool hasField(const data::TDBFDataSet* ds, std::string_view name) {
  return ds && fieldAt(tableOf(ds), name) >= 0;
}

std::string fieldRaw(const data::TDBFDataSet* ds, std::string_view name) {
  const core::Value v = fieldValue(ds, name);
  if (v.isText()) return v.asText();
  if (v.isNil()) return {};
  return v.toDisplay();
}

std::string fieldTrim(const data::TDBFDataSet* ds, std::string_view name) {
  if (ds) {
    // A character field straight from the row's bytes: only what is left after the blanks is
    // converted (builders read thousands of them per voucher).
    const dbf::Table& t = tableOf(ds);
    const int i = fieldAt(t, name);
    if (i >= 0 && t.fields()[static_cast<size_t>(i)].type == dbf::FieldType::Character) {
      std::string_view bytes = t.rawField(i);
      auto blank = [](char c) { return c == ' ' || c == '\0'; };
      while (!bytes.empty() && blank(bytes.front())) bytes.remove_prefix(1);
      while (!bytes.empty() && blank(bytes.back())) bytes.remove_suffix(1);
      std::string text = core::cp1252ToUtf8(bytes);
      for (char& c : text)
        if (c == '\0') c = ' ';
      return text;
    }
  }
  std::string raw = fieldRaw(ds, name);
  // Memo and character fields of older files may carry NUL padding.
  for (char& c : raw)
    if (c == '\0') c = ' ';
  return std::string(foundation::trimBlanks(raw));
}

core::Decimal fieldNumber(const data::TDBFDataSet* ds, std::string_view name) {
  if (ds) {
    const dbf::Table& t = tableOf(ds);
    const int i = fieldAt(t, name);
    if (i < 0) return 0;
    switch (t.fields()[static_cast<size_t>(i)].type) {
      case dbf::FieldType::Numeric:
      case dbf::FieldType::Float:
      case dbf::FieldType::Integer:
      case dbf::FieldType::Currency:
        return t.decimalAt(i);
      default:
        break;
    }
  }
  const core::Value v = fieldValue(ds, name);
  if (v.isNumber()) return v.asNumber();
  if (v.isText()) return core::Decimal::parsePrefix(v.asText());
  return 0;
}

core::Date fieldDate(const data::TDBFDataSet* ds, std::string_view name) {
  const core::Value v = fieldValue(ds, name);
  return v.isDate() ? v.asDate() : core::Date();
}

bool fieldLogical(const data::TDBFDataSet* ds, std::string_view name) {
  const core::Value v = fieldValue(ds, name);
  return v.isLogical() && v.asLogical();
}

}  // namespace fields

namespace {

// Switches to `tag`; false (and the order left as it was) when the table has no such tag.
bool focus(data::TDBFDataSet& ds, std::string_view tag) {
  ds.OrdSetFocus(tag, {}, false);
  return core::asciiUpper(ds.OrdSetFocus()) == core::asciiUpper(tag);
}

}  // namespace

namespace {

// Runs `work` with the data set scoped to the key of the tag; false when there is no such tag.
// The data set's order, scope and position are restored afterwards.
bool withScope(data::TDBFDataSet& ds, std::string_view tag, const std::string& key,
               const std::function<void()>& work) {
  ds.SaveState();
  struct Restore {
    data::TDBFDataSet& ds;
    ~Restore() { ds.RestoreState(); }
  } restore{ds};
  if (!focus(ds, tag)) return false;
  ds.SetScope(core::Value(key), core::Value(key));
  work();
  return true;
}

// A table without a single row has none for any key. Its header is read once for that, where an
// order, a scope and a walk would read the table several times over: most tables of complements a
// company does not use stand empty.
bool withoutRows(const data::TDBFDataSet* ds) {
  return !ds || ds->RecCount() == 0;
}

}  // namespace

void forEachKey(data::TDBFDataSet* ds, std::string_view tag, const std::string& key,
                const std::function<void()>& row) {
  if (withoutRows(ds)) return;
  // A document's rows were stored together: they are read in blocks, not one read each.
  const bool was = ds->ReadAhead();
  ds->SetReadAhead(true);
  try {
    withScope(*ds, tag, key, [&] {
      for (ds->GoTop(); !ds->Eof(); ds->Skip()) row();
    });
  } catch (...) {
    ds->SetReadAhead(was);
    throw;
  }
  ds->SetReadAhead(was);
}

size_t countKey(data::TDBFDataSet* ds, std::string_view tag, const std::string& key) {
  size_t n = 0;
  // Counted in the index, without reading the rows.
  if (!withoutRows(ds)) withScope(*ds, tag, key, [&] { n = static_cast<size_t>(ds->KeyCount()); });
  return n;
}

namespace {
thread_local PlaceKeeper* currentKeeper = nullptr;
}  // namespace

PlaceKeeper::PlaceKeeper(const data::TDBFDataSet* header) : header_(header), outer_(currentKeeper) {
  currentKeeper = this;
}

PlaceKeeper::~PlaceKeeper() {
  currentKeeper = outer_;
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) (*it)->RestoreState();
}

void PlaceKeeper::keep(data::TDBFDataSet* ds) {
  if (!ds || ds == header_ || std::find(saved_.begin(), saved_.end(), ds) != saved_.end()) return;
  ds->SaveState();
  saved_.push_back(ds);
}

void keepPlace(data::TDBFDataSet* ds) {
  if (currentKeeper) currentKeeper->keep(ds);
}

bool seekKey(data::TDBFDataSet* ds, std::string_view tag, const std::string& key) {
  if (withoutRows(ds)) return false;
  keepPlace(ds);
  if (!focus(*ds, tag)) return false;
  ds->ClearScope();
  return ds->Seek(core::Value(key));
}

std::string setting(std::string_view name) {
  return std::string(foundation::trimBlanks(foundation::appdataGet<std::string>(name, std::string())));
}

bool settingOn(std::string_view name, bool fallback) {
  const core::Value v = foundation::appdataGet<core::Value>(name, core::Value());
  if (v.isLogical()) return v.asLogical();
  if (v.isText()) {
    const std::string t = core::asciiUpper(foundation::trimBlanks(v.asText()));
    if (t.empty()) return fallback;
    return t == "SI" || t == "S" || t == "Sí" || t == "SÍ" || t == "T" || t == "TRUE" || t == "1" ||
           t == ".T.";
  }
  return fallback;
}

std::string num6s(const core::Decimal& v) {
  return ZSTR(v, 18, 6, true, true);
}
std::string num6(const core::Decimal& v) {
  return ZSTR(v, 18, 6, true, false);
}
std::string num2(const core::Decimal& v) {
  return ZSTR(v, 18, 2, true, false);
}
std::string num2s(const core::Decimal& v) {
  return ZSTR(v, 18, 2, true, true);
}

std::string catalogKey(std::string_view stored) {
  std::string_view text = foundation::trimBlanks(stored);
  const size_t cut = text.find_first_of(": -");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  return std::string(foundation::trimBlanks(text));
}

std::string checkedKey(const CfdiDocumentSource& doc, std::string_view catalog, std::string_view stored,
                       std::string_view attribute) {
  std::string key = catalogKey(stored);
  if (!key.empty() && doc.catalogos && !doc.catalogos(catalog, key))
    throw BuildStop(kErrorDatos, "La clave \"" + key + "\" de " + std::string(attribute) +
                                     " no existe en el catálogo " + std::string(catalog) + " del SAT.");
  return key;
}

std::string currencyKey(const CfdiDocumentSource& doc, std::string_view stored, std::string_view attribute) {
  std::string key = core::asciiUpper(catalogKey(stored));
  if (key.empty()) key = "MXN";
  return checkedKey(doc, "c_Moneda", key, attribute);
}

core::Decimal pesosPerUnit(const std::string& moneda, const core::Decimal& rate) {
  return moneda == "MXN" || rate.isZero() ? core::Decimal(1) : rate;
}

std::string factorWord(std::string_view letter) {
  const std::string_view f = foundation::trimBlanks(letter);
  if (f == "C") return "Cuota";
  if (f == "E") return "Exento";
  return "Tasa";
}

TaxEntry& TaxMap::add(const std::string& key, const TaxEntry& entry) {
  auto [it, inserted] = index_.try_emplace(key, entries_.size());
  if (inserted) {
    entries_.push_back(entry);
  } else {
    TaxEntry& e = entries_[it->second];
    e.amount += entry.amount;
    e.base += entry.base;
  }
  return entries_[it->second];
}

void setTrasladoAttributes(xml::Element e, const TaxEntry& t, std::string_view suffix) {
  const std::string x(suffix);
  e.setAttribute("Base" + x, num2(t.base));
  e.setAttribute("Impuesto" + x, t.impuesto);
  e.setAttribute("TipoFactor" + x, t.factor);
  if (t.factor != "Exento") {
    e.setAttribute("TasaOCuota" + x, num6(t.rate));
    e.setAttribute("Importe" + x, num2(t.amount));
  }
}

}  // namespace noravik::cfdi_xml
