#pragma once

#include <optional>
#include <string>
#include <vector>

namespace noravik::shell {

// The right that opens the users window.
inline constexpr int kRightUserControl = 258;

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
// (a leaf becomes a branch): the child is captioned "Acceso Rápido" for toolbar rows, else with the
// row's own caption, one level deeper, with the row's id. A placed row's group becomes "-ok-". With
// `toolbar`, rows placed nowhere are appended at the end without their group; otherwise they are
// dropped. Answers the new list.
std::vector<RightsRow> ItemInsert(std::vector<RightsRow>& rows, const std::vector<RightsRow>& list,
                                  bool toolbar = false);

// The whole tree of the users window: the menu rows, the toolbar rows under their menu items, the
// extra rights under theirs, then the heading "Otros Controles" and the extra rights with no group.
std::vector<RightsRow> buildRightsRows(const std::vector<RightsRow>& menu, std::vector<RightsRow> toolbar,
                                       std::vector<RightsRow> extras);

}  // namespace noravik::shell
