#pragma once

#include <optional>
#include <string>
#include <vector>

namespace noravik::shell {

// The right that opens the users window.
inline constexpr int kRightUserControl = 258;
// "Mantenimiento" and the outgoing mail server, which once shared 120: files written before the mail
// server had a right of its own carry its tick in 120 (the later row decided), which it inherits.
inline constexpr int kRightMaintenance = 120;
inline constexpr int kRightMailServer = 281;
// The menus that had no right of their own: a user files written before them allowed every one.
inline constexpr int kRightCatalogsMenu = 282;
inline constexpr int kRightDailyMenu = 283;
inline constexpr int kRightReportsMenu = 284;
inline constexpr int kRightInvoiceReportsMenu = 285;
inline constexpr int kRightToolsMenu = 286;
inline constexpr int kRightWindowsMenu = 287;
inline constexpr int kRightHelpMenu = 288;
inline constexpr int kRightSatMenu = 289;
inline constexpr int kRightSpeiMenu = 290;
inline constexpr int kRightOtherControls = 291;  // "Otros Controles"
inline constexpr int kMenuRights[] = {kRightCatalogsMenu, kRightDailyMenu,  kRightReportsMenu,
                                      kRightInvoiceReportsMenu, kRightToolsMenu, kRightWindowsMenu,
                                      kRightHelpMenu,     kRightSatMenu,    kRightSpeiMenu,
                                      kRightOtherControls};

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

// The whole tree of the users window: the menu rows, the toolbar rows under their menu items, the
// extra rights under theirs, then the heading "Otros Controles" and the extra rights with no group.
std::vector<RightsRow> buildRightsRows(const std::vector<RightsRow>& menu, std::vector<RightsRow> toolbar,
                                       std::vector<RightsRow> extras);

// For each row, the ids of the rows above it (nearest first; rows without an id left out), read from
// the depth digits: a row's parent is the nearest earlier row one level up.
std::vector<std::vector<int>> rowGuards(const std::vector<RightsRow>& rows);

}  // namespace noravik::shell
