/*
 * Builds the controls that the Carta Porte pages and dialogs share: plain and masked edits, grid
 * columns, combos over SAT catalogs, grid choice lists, and the readers for a combo's key and an
 * edit's date. A catalog combo is filled by catalogCombo, positioned by chooseKey and read back by
 * keyOf, and this code changes the combo's aItemsBound list in step with its visible items.
 */
#include "complements/carta_porte_controls.h"

#include <algorithm>

#include "catalogs/direccion.h"
#include "complements/complement_rows.h"
#include "complements/dialog_parts.h"

namespace noravik::complements::carta_porte_controls {

using core::Decimal;
using core::Value;
using dialog_parts::q;
using dialog_parts::s;

ui::TEdit* edit(QWidget* parent, int maxLength) {
  auto* e = new ui::TEdit(parent);
  // A maxLength of zero or less leaves the edit's own length limit as it is.
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}

ui::TMaskEdit* number(QWidget* parent, const char* picture) {
  auto* e = new ui::TMaskEdit(parent);
  e->SetPicture(picture);
  return e;
}

// Columns are added in the order given, with nIndex as the row position each one shows; a column
// is editable only when its position is also in editable, so an empty list gives a read-only grid.
void addColumns(ui::TArrayBrowse& grid, std::initializer_list<std::pair<int, const char*>> columns,
                std::initializer_list<int> editable) {
  for (const auto& [pos, header] : columns) {
    ui::TArrayBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    c.nIndex = pos;
    c.lEditable = std::find(editable.begin(), editable.end(), pos) != editable.end();
    grid.AddColumn(c);
  }
}

QString kmText(const Decimal& km) {
  // A whole distance drops its decimals and any other shows two: 120.00 rounds to itself and gives
  // "120", while 12.5 rounds to a different whole number and gives "12.50".
  return q(km.round(0) == km ? km.round(0).toFixed(0) : km.toFixed(2));
}

core::Date dateOf(const ui::TEdit* e) {
  // Text that is not a readable date gives a default-constructed Date instead of failing.
  return core::Date::fromText(s(e->text())).value_or(core::Date());
}

ui::TComboBox* catalogCombo(QWidget* parent, const Value& pairs) {
  auto* combo = new ui::TComboBox(parent);
  catalogs::fillAddressCombo(*combo, pairs);
  // The blank item is inserted only when the list is empty or does not already start with an empty
  // key, so a catalog that supplies one does not get a second.
  if (combo->aItemsBound.empty() || !combo->aItemsBound.front().asText().empty()) {
    combo->insertItem(0, QString());
    combo->aItemsBound.insert(combo->aItemsBound.begin(), Value(std::string()));
  }
  combo->setCurrentIndex(0);
  return combo;
}

ui::TComboBox* satCombo(QWidget* parent,
                        Value (*reader)(const Value&, const Value&, const Value&, bool, const Value&)) {
  // The reader is asked for the clave and descripcion columns, with its flag true and the other
  // arguments empty.
  return catalogCombo(parent, reader(Value::array({"clave", "descripcion"}), {}, {}, true, {}));
}

void chooseKey(ui::TComboBox& combo, const std::string& key) {
  if (key.empty()) {
    // An empty key selects the blank first item, or nothing (-1) when the combo has no items.
    combo.setCurrentIndex(combo.aItemsBound.empty() ? -1 : 0);
    return;
  }
  if (catalogs::chooseByKey(combo, key)) return;
  // A key no item carries is appended to both the visible items and aItemsBound and then selected,
  // so keyOf returns it again.
  combo.addItem(q(key));
  combo.aItemsBound.push_back(Value(key));
  combo.setCurrentIndex(combo.count() - 1);
}

std::vector<std::pair<std::string, std::string>> catalogChoices(const Value& pairs, int keyWidth) {
  std::vector<std::pair<std::string, std::string>> choices;
  // Anything but an array of exactly two arrays yields an empty list.
  if (!pairs.isArray() || pairs.asArray().size() != 2 || !pairs.asArray()[0].isArray() ||
      !pairs.asArray()[1].isArray())
    return choices;
  const core::Array& keys = pairs.asArray()[0].asArray();
  const core::Array& names = pairs.asArray()[1].asArray();
  // Keys and names pair by index and the loop stops at the shorter list, dropping unmatched
  // entries.
  for (size_t i = 0; i < keys.size() && i < names.size(); ++i) {
    const std::string key = catalogs::satKey(positionText(keys[i]), keyWidth);
    // A key that satKey returns empty is skipped.
    if (!key.empty()) choices.emplace_back(key, positionText(names[i]));
  }
  return choices;
}

std::string keyOf(const ui::TComboBox& combo) {
  // No chosen key reads as an empty string.
  return catalogs::chosenKey(combo).value_or(std::string());
}

}  // namespace noravik::complements::carta_porte_controls
