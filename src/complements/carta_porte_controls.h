#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "ui/array_browse.h"
#include "ui/edits.h"
#include "ui/lists.h"

// What the Carta Porte's pages and dialogs make their controls with: edits, catalog combos, the rows of
// a grid and the kilometres' text.
namespace noravik::complements::carta_porte_controls {

inline constexpr const char* kTitulo = "Carta Porte";

ui::TEdit* edit(QWidget* parent, int maxLength = 0);
ui::TMaskEdit* number(QWidget* parent, const char* picture);

template <class Row>
std::vector<Row> rowsOf(const ui::TArrayBrowse& grid) {
  std::vector<Row> rows;
  const core::Value& all = grid.Array();
  if (!all.isArray()) return rows;
  for (const core::Value& r : all.asArray()) rows.push_back(Row::fromValue(r));
  return rows;
}

template <class Row>
void setRows(ui::TArrayBrowse& grid, const std::vector<Row>& rows) {
  core::Array all;
  for (const Row& r : rows) all.push_back(r.toValue());
  grid.SetArray(core::Value::array(std::move(all)));
  grid.Refresh();
}

void addColumns(ui::TArrayBrowse& grid, std::initializer_list<std::pair<int, const char*>> columns,
                std::initializer_list<int> editable = {});

// The grid's current row among `rows` (0-based), or nothing.
template <class Row>
std::optional<size_t> currentIndex(const ui::TArrayBrowse& grid, const std::vector<Row>& rows) {
  const int current = grid.CurrentRow();
  if (current < 1 || current > static_cast<int>(rows.size())) return std::nullopt;
  return static_cast<size_t>(current - 1);
}

// Distances are whole kilometres as a rule; a fraction is shown when there is one.
QString kmText(const core::Decimal& km);

core::Date dateOf(const ui::TEdit* e);

// A combo over a SAT catalog's {keys, descriptions}: an empty first item (no key), then the
// descriptions with their keys bound. A catalog that cannot be read leaves only the empty item.
ui::TComboBox* catalogCombo(QWidget* parent, const core::Value& pairs);

ui::TComboBox* satCombo(QWidget* parent, core::Value (*reader)(const core::Value&, const core::Value&,
                                                               const core::Value&, bool, const core::Value&));

// Chooses the item bound to the key. A stored key the catalog no longer lists is kept as an item of
// its own, so that saving again does not lose it.
void chooseKey(ui::TComboBox& combo, const std::string& key);

// A grid column's choice list from a SAT catalog's {keys, descriptions}, numeric keys zero-filled to
// the key's width; a catalog that cannot be read gives none (the column then takes a typed key).
std::vector<std::pair<std::string, std::string>> catalogChoices(const core::Value& pairs, int keyWidth);

std::string keyOf(const ui::TComboBox& combo);

}  // namespace noravik::complements::carta_porte_controls
