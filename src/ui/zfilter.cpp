#include "ui/zfilter.h"

namespace noravik::ui {

std::optional<expr::NodePtr> zFilterAsk(data::TDBFDataSet&, QWidget*) {
  return std::nullopt;
}

}  // namespace noravik::ui
