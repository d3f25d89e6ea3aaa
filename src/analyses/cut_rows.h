#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/decimal.h"

namespace noravik::analyses {

// The picture every amount of a cut is shown with.
inline constexpr const char* kCutPicture = "999,999,999.99";

// A row of a cut: its label and up to five cells (empty cells show nothing). In the global and
// general cuts the cells are the row's amount, the section's net (on the section's header) and the
// running total; in the profit cut the amount, the results or markup, and the profit.
struct CutRow {
  std::string label;
  std::array<std::optional<core::Decimal>, 5> cells;

  CutRow() = default;
  explicit CutRow(std::string l) : label(std::move(l)) {}
  CutRow(std::string l, const core::Decimal& monto) : label(std::move(l)) { cells[0] = monto; }
  core::Decimal cell(size_t i) const { return cells[i].value_or(core::Decimal()); }
  friend bool operator==(const CutRow&, const CutRow&) = default;
};
using CutRows = std::vector<CutRow>;

// An amount as the cut shows it ("999,999,999.99"; a wider one keeps all its digits).
std::string cutText(const core::Decimal& amount);
// The row's texts: the label, then `cells` cell texts (empty for an empty cell).
std::vector<std::string> cutRowTexts(const CutRow& row, size_t cells);

// The row with that label (the first), or nullptr.
const CutRow* findCutRow(const CutRows& rows, const std::string& label);

}  // namespace noravik::analyses
