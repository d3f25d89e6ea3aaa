#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/rights.h"

namespace noravik::shell {

// The right that opens the users window.
inline constexpr int kRightUserControl = 258;
// "Mantenimiento"; the outgoing mail server once shared it (the later row decided), and "Importar
// Datos Avanzado" shared "Parámetros"' 131: files written before they had rights of their own carry
// their ticks there, which they inherit (ZUser::Open).
inline constexpr int kRightMaintenance = 120;
using ui::kRightDataImports;
using ui::kRightMailServer;
// The menus carry no right: what the main menu gives everyone ("Ventanas", "Ayuda", the reports of
// cancelled invoices, the calculator) stays open for every user. Files of an earlier version carry
// ticks for menus in 282 to 291, which nothing reads and no right takes over.

// The tool-bar's rows are captioned with this before the button's caption; a drop-down's items name
// their button's row as their group.
inline constexpr const char* kQuickAccess = "Acceso Rápido: ";

// One row of the rights tree: a code ("m" for a branch, "i" for a leaf, the depth digit, then the
// caption), the rights id (0 for none) and, for rows of the toolbar and the extra rights, the caption
// of the menu row they belong under.
struct RightsRow {
  std::string code;
  int id = 0;
  std::optional<std::string> group;

  std::string caption() const { return code.size() > 2 ? code.substr(2) : std::string(); }
  friend bool operator==(const RightsRow&, const RightsRow&) = default;
};

// Places each row of `rows` that has a group under the first row of `list` captioned with that group
// (a leaf becomes a branch): the child is captioned "Acceso Rápido: " and the button's caption for
// toolbar rows, else with the row's own caption, one level deeper, with the row's id. A placed row's
// group becomes "-ok-". With `toolbar`, rows placed nowhere are appended at the end without their
// group, at the top level and named the same way; otherwise they are dropped. Answers the new list.
std::vector<RightsRow> ItemInsert(std::vector<RightsRow>& rows, const std::vector<RightsRow>& list,
                                  bool toolbar = false);

// The whole tree of the users window: the menu rows, the toolbar rows under their menu items (the
// items of a button's drop-down under the button's row, by a group that begins with kQuickAccess), the
// extra rights under theirs, then the heading "Otros Controles" and the extra rights with no group.
std::vector<RightsRow> buildRightsRows(const std::vector<RightsRow>& menu, std::vector<RightsRow> toolbar,
                                       std::vector<RightsRow> extras);

// For each row, the ids of the rows above it (nearest first; rows without an id left out), read from
// the depth digits: a row's parent is the nearest earlier row one level up.
std::vector<std::vector<int>> rowGuards(const std::vector<RightsRow>& rows);

}  // namespace noravik::shell
