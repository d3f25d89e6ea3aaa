/*
 * Builds the flat, ordered rows of the users window's rights tree and, for each row, the ids of
 * the rows above it. buildRightsRows grafts the toolbar rows, then each button's drop-down items,
 * then the extra rights under menu rows through three calls to ItemInsert. The nesting lives only
 * in the depth digit of each code, and rowGuards reads those digits back. ItemInsert marks each
 * row it places by rewriting its group, which is why it takes them by non-const reference.
 */
#include "shell/rights_tree.h"

#include <algorithm>

namespace noravik::shell {

namespace {
constexpr const char* kPlaced = "-ok-";
}

std::vector<RightsRow> ItemInsert(std::vector<RightsRow>& rows, const std::vector<RightsRow>& list,
                                  bool toolbar) {
  std::vector<RightsRow> out;
  out.reserve(list.size() + rows.size());
  for (const RightsRow& row : list) {
    out.push_back(row);
    const size_t parent = out.size() - 1;
    const std::string caption = row.caption();
    for (RightsRow& candidate : rows) {
      if (!candidate.group || *candidate.group != caption) continue;
      std::string& code = out[parent].code;
      if (!code.empty() && code[0] == 'i') code[0] = 'm';
      // Example: the parent "i1Ventas" first becomes "m1Ventas" and gives depth '2', so a toolbar
      // row captioned "Nuevo" becomes "i2Acceso Rápido: Nuevo".
      const char depth = code.size() > 1 ? static_cast<char>(code[1] + 1) : '1';
      out.push_back(RightsRow{std::string("i") + depth + (toolbar ? kQuickAccess : "") + candidate.caption(),
                              candidate.id, std::nullopt});
      // Once marked, a row is placed under no later parent with the same caption.
      candidate.group = kPlaced;
    }
  }
  if (toolbar) {
    for (const RightsRow& row : rows)
      if (row.group && *row.group != kPlaced)
        out.push_back(RightsRow{std::string("i1") + kQuickAccess + row.caption(), row.id, std::nullopt});
  }
  return out;
}

std::vector<RightsRow> buildRightsRows(const std::vector<RightsRow>& menu, std::vector<RightsRow> toolbar,
                                       std::vector<RightsRow> extras) {
  std::vector<RightsRow> dropDowns;
  std::erase_if(toolbar, [&dropDowns](const RightsRow& row) {
    const bool inDropDown = row.group && row.group->starts_with(kQuickAccess);
    if (inDropDown) dropDowns.push_back(row);
    return inDropDown;
  });
  // The menu is grafted first so that the second pass can find the "Acceso Rápido: " rows that the
  // drop-down items name.
  std::vector<RightsRow> rows = ItemInsert(toolbar, menu, true);
  rows = ItemInsert(dropDowns, rows, true);
  // The heading has no group, so the loop below appends it ahead of the other groupless extras.
  // Extras whose group names no row keep that group and are dropped.
  extras.insert(extras.begin(), RightsRow{"m1Otros Controles", 0, std::nullopt});
  rows = ItemInsert(extras, rows, false);
  for (const RightsRow& row : extras)
    if (!row.group) rows.push_back(row);
  return rows;
}

std::vector<std::vector<int>> rowGuards(const std::vector<RightsRow>& rows) {
  std::vector<std::vector<int>> guards(rows.size());
  // The rows open at each depth while walking down the list.
  std::vector<size_t> open;
  for (size_t k = 0; k < rows.size(); ++k) {
    const std::string& code = rows[k].code;
    // Example: "m1A" with id 5, then "i2B" and "i2C": B and C each get guards {5}, and a later
    // "m1D" cuts the open list back to nothing before it is pushed.
    const size_t depth = code.size() > 1 && code[1] >= '1' && code[1] <= '9' ? code[1] - '0' : 1;
    open.resize(std::min(open.size(), depth - 1));
    for (auto parent = open.rbegin(); parent != open.rend(); ++parent)
      if (rows[*parent].id != 0) guards[k].push_back(rows[*parent].id);
    while (open.size() < depth - 1) open.push_back(open.empty() ? k : open.back());
    open.push_back(k);
  }
  return guards;
}

}  // namespace noravik::shell
