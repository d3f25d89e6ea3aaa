#include "shell/rights_tree.h"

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
      const char depth = code.size() > 1 ? static_cast<char>(code[1] + 1) : '1';
      out.push_back(RightsRow{std::string("i") + depth + (toolbar ? "Acceso Rápido" : candidate.caption()),
                              candidate.id, std::nullopt});
      candidate.group = kPlaced;
    }
  }
  if (toolbar) {
    for (const RightsRow& row : rows)
      if (row.group && *row.group != kPlaced) out.push_back(RightsRow{row.code, row.id, std::nullopt});
  }
  return out;
}

std::vector<RightsRow> buildRightsRows(const std::vector<RightsRow>& menu, std::vector<RightsRow> toolbar,
                                       std::vector<RightsRow> extras) {
  std::vector<RightsRow> rows = ItemInsert(toolbar, menu, true);
  extras.insert(extras.begin(), RightsRow{"m1Otros Controles", 0, std::nullopt});
  rows = ItemInsert(extras, rows, false);
  for (const RightsRow& row : extras)
    if (!row.group) rows.push_back(row);
  return rows;
}

}  // namespace noravik::shell
