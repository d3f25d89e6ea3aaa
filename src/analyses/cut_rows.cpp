/*
 * Turns cut rows into display text and finds rows by label; amounts use the cut picture and fall
 * back to a wider one.
 */
#include "analyses/cut_rows.h"

#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace noravik::analyses {

std::string cutText(const core::Decimal& amount) {
  try {
    return foundation::ZTRANSFORM(core::Value(amount), kCutPicture);
  } catch (const core::Error&) {
    // When formatting with the narrow picture raises core::Error, the amount is formatted again
    // with this wider picture.
    return foundation::ZTRANSFORM(core::Value(amount), "999,999,999,999,999,999.99");
  }
}

std::vector<std::string> cutRowTexts(const CutRow& row, size_t cells) {
  std::vector<std::string> out{row.label};
  for (size_t i = 0; i < cells && i < row.cells.size(); ++i)
    out.push_back(row.cells[i] ? cutText(*row.cells[i]) : std::string());
  return out;
}

const CutRow* findCutRow(const CutRows& rows, const std::string& label) {
  for (const CutRow& r : rows)
    if (r.label == label) return &r;
  return nullptr;
}

}  // namespace noravik::analyses
