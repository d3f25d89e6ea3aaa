#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"

namespace noravik::ui {

class TDBBrowse;
class TArrayBrowse;

// A column as a grid shows it, for printing and export.
struct OutputColumn {
  QString header;
  std::string field;  // the data set's field (data grids)
  std::string picture;
  char type = 'C';  // 'C', 'N', 'D', 'L' or 'M'
  Qt::Alignment align = Qt::AlignLeft;
  bool total = false;  // the grid's footer shows its total
  int width = 0;       // in characters: never less than the header
};

// The rows of a grid as it is printed or exported: its visible columns in the order the grid shows
// them and every row of its current order, scope and filter. Made on the GUI thread; walked on a
// worker, because it holds its own handle on the table (or its own copy of an array grid's cells),
// so the window may go on working while the rows are read. Destroy it on the thread that made it.
class GridOutput {
 public:
  virtual ~GridOutput() = default;

  const std::vector<OutputColumn>& columns() const { return columns_; }
  // The data set's alias, empty for an array grid.
  const std::string& alias() const { return alias_; }
  // The footer's totals when the walk was made, one per column (zero where there is none).
  const std::vector<core::Decimal>& footer() const { return footer_; }

  // Back to the first row.
  virtual void top() = 0;
  // The next row's values, one per column; false after the last row.
  virtual bool next(std::vector<core::Value>& row) = 0;
  // How many rows the walk has.
  virtual uint64_t count() = 0;

 protected:
  std::vector<OutputColumn> columns_;
  std::string alias_;
  std::vector<core::Decimal> footer_;
};

// The walk over a data grid: a clone of its data set with the grid's order, scope and filter. Throws
// core::Error when the grid shows no data set.
std::unique_ptr<GridOutput> gridOutput(TDBBrowse& grid);
// The walk over an array grid's shown rows, in the grid's order and through its filter.
std::unique_ptr<GridOutput> gridOutput(TArrayBrowse& grid);
// The walk over a data set without a grid (a clone of it), with the columns given.
std::unique_ptr<GridOutput> gridOutput(const data::TDBFDataSet& dataSet, std::vector<OutputColumn> columns);

// Calls `each` with every row from the first, in order, while a thread of its own reads the rows
// ahead, a few hundred at a time, so the reading of the table and the writing of a file overlap;
// memory stays bounded by those few batches. An exception of `each` stops the reading and goes on;
// one of the reading comes out here after the rows read before it.
void forEachRow(GridOutput& rows, const std::function<void(const std::vector<core::Value>&)>& each);

// A numeric column's picture, or the text a cell shows.
QString outputCellText(const OutputColumn& column, const core::Value& value);

}  // namespace noravik::ui
