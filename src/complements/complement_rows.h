#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/dataset_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"

// What the complement services share: the document a complement belongs to, the rows of the
// capture grids, and writing a document's rows in place of the stored ones.
namespace noravik::complements {

// The document the rows belong to. `tipo` is the register's kind letter of the Carta Porte keys
// ("F" invoice, "T" transfer); the CFDI complements (INE, legends, local taxes) have none.
struct DocumentoClave {
  std::string tipo;
  std::string almacen;
  std::string serie;
  std::string folio;
};

// The key of `clave` as the table's "Folios" tag builds it: each part padded to its field's width
// (CFDTIPO only where the table has it).
std::string folioKey(const data::TDBFDataSet& ds, const DocumentoClave& clave);

// Runs `work` inside the data source's transaction: it joins the caller's when one is open (the
// caller's commit decides), otherwise it is its own, rolled back on any error.
void inTransaction(data::TDBFDataSet& ds, const std::function<void()>& work);

// Deletes every stored row of `clave` in the "Folios" order, whatever a grid showed of them. Answers
// how many rows went.
size_t deleteRowsOf(data::TDBFDataSet& ds, const DocumentoClave& clave);
// Adds a row with the key fields of `clave` set and lets `fill` set the rest; an error of the table
// (a lock, a value too wide) throws core::Error naming the table.
void appendRow(data::TDBFDataSet& ds, const DocumentoClave& clave,
               const std::function<void(data::TDBFDataSet&)>& fill);
// Runs `row` on each stored row of `clave` in the "Folios" order; the data set's order, scope and
// position come back afterwards.
void forEachRowOf(data::TDBFDataSet& ds, const DocumentoClave& clave, const std::function<void()>& row);
// Runs `row` on the first stored row of `clave` (tables of one row per document); false when there
// is none.
bool firstRowOf(data::TDBFDataSet& ds, const DocumentoClave& clave, const std::function<void()>& row);

// A document's delivery address in the addresses table, keyed by TIPO (here `clave.tipo`), warehouse,
// serie and folio in the table's current order, which its host chose.
std::string addressKey(const data::TDBFDataSet& ds, const DocumentoClave& clave);
// Replaces the document's stored addresses by one row with the key set and `fill` setting the rest, in
// one transaction (the caller's when one is open); an error of the table throws core::Error and
// leaves the stored address as it was.
void replaceAddressOf(data::TDBFDataSet& ds, const DocumentoClave& clave,
                      const std::function<void(data::TDBFDataSet&)>& fill);

// A row of a capture grid: N positions counted from 1, as the grid's columns show them.
template <size_t N>
struct PositionRow {
  std::array<core::Value, N> a{};

  static constexpr int size() { return static_cast<int>(N); }
  core::Value& operator[](int pos) { return a.at(static_cast<size_t>(pos - 1)); }
  const core::Value& operator[](int pos) const { return a.at(static_cast<size_t>(pos - 1)); }
  // The position as trimmed text (a number gives its text), as a number (a text is parsed; anything
  // else is 0) and as a date (anything but a date is the empty date).
  std::string text(int pos) const;
  core::Decimal number(int pos) const;
  core::Date date(int pos) const;

  // The row as the grids hold it (an array of N values) and back; missing positions stay empty.
  core::Value toValue() const;
  static PositionRow fromValue(const core::Value& row);
};

std::string positionText(const core::Value& v);
core::Decimal positionNumber(const core::Value& v);

template <size_t N>
std::string PositionRow<N>::text(int pos) const {
  return positionText((*this)[pos]);
}
template <size_t N>
core::Decimal PositionRow<N>::number(int pos) const {
  return positionNumber((*this)[pos]);
}
template <size_t N>
core::Date PositionRow<N>::date(int pos) const {
  const core::Value& v = (*this)[pos];
  return v.isDate() ? v.asDate() : core::Date();
}
template <size_t N>
core::Value PositionRow<N>::toValue() const {
  core::Array items(a.begin(), a.end());
  return core::Value::array(std::move(items));
}
template <size_t N>
PositionRow<N> PositionRow<N>::fromValue(const core::Value& row) {
  PositionRow r;
  if (!row.isArray()) return r;
  const core::Array& items = row.asArray();
  for (size_t i = 0; i < N && i < items.size(); ++i) r.a[i] = items[i];
  return r;
}

// The key of a "key-name" text of a pick list ("0012-Centro" gives "0012"); a text without the
// hyphen is the key itself.
std::string keyOfItem(std::string_view item);
// Removes line breaks, turns runs of blanks into one and trims, as typed names are kept.
std::string cleanTypedText(std::string_view text);

}  // namespace noravik::complements
