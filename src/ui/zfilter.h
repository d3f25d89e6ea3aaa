#pragma once

#include <QWidget>
#include <optional>

#include "data/dataset_dbf.h"
#include "platform/expr/filter_builder.h"

namespace noravik::ui {

// The advanced filter: the user builds conditions over the data set's fields; answers the filter as a
// tree of literal nodes, nothing when the user cancelled.
std::optional<expr::NodePtr> zFilterAsk(data::TDBFDataSet& dataSet, QWidget* parent);

}  // namespace noravik::ui
