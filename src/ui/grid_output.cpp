/*
 * Turns a data grid's shown columns and rows into a GridOutput that printing and exporting walk
 * without moving the grid. A table is read through a cloned handle with the grid's order rebuilt
 * on it; an array grid's cells are copied up front on the window's thread. forEachRow runs top()
 * and next() on a second thread, in batches, while the caller consumes rows on its own thread.
 * Column widths in characters and alignments are derived from the column types.
 */
#include "ui/grid_output.h"

#include <QHeaderView>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/core/error.h"
#include "ui/array_browse.h"
#include "ui/dbbrowse.h"

namespace noravik::ui {

namespace {

Qt::Alignment alignmentOf(char type) {
  switch (type) {
    case 'N':
      return Qt::AlignRight;
    case 'D':
    case 'L':
      return Qt::AlignHCenter;
    default:
      return Qt::AlignLeft;
  }
}

// Width in characters by type: texts their field's length (or the longest value), numbers their
// picture, dates 10, logicals 2; never narrower than the header.
int widthOf(const OutputColumn& c, int textWidth) {
  // Example: an N column with picture "999,999.99" is 10 wide, but the header "Importe Total"
  // widens it to 13; an N column without a picture is at least 12.
  int width = textWidth;
  switch (c.type) {
    case 'N':
      width = !c.picture.empty() ? static_cast<int>(QString::fromStdString(c.picture).size())
                                 : std::max(textWidth, 12);
      break;
    case 'D':
      width = 10;
      break;
    case 'L':
      width = 2;
      break;
    default:
      break;
  }
  return std::max({width, static_cast<int>(c.header.size()), 1});
}

// The visible columns in the order the grid shows them (the user may have moved them).
std::vector<int> shownColumns(const QTableView& grid, int count) {
  std::vector<int> shown;
  const QHeaderView* header = grid.horizontalHeader();
  // Visual positions are mapped back to logical columns, so moved columns come out where the user
  // put them; hidden ones are dropped.
  for (int visual = 0; visual < count; ++visual) {
    const int logical = header->logicalIndex(visual);
    if (logical >= 0 && logical < count && !grid.isColumnHidden(logical)) shown.push_back(logical);
  }
  return shown;
}

class DataSetOutput : public GridOutput {
 public:
  DataSetOutput(const data::TDBFDataSet& source, std::vector<OutputColumn> columns,
                std::vector<core::Decimal> footer, bool descending) {
    columns_ = std::move(columns);
    footer_ = std::move(footer);
    // One footer value per column: missing ones are default Decimals, extra ones dropped.
    footer_.resize(columns_.size());
    alias_ = source.alias();
    clone_ = source.Clone();
    // The walk runs on another thread while the grid keeps its own position, so it needs its own
    // open handle; without one the output stops here.
    if (!clone_ || !clone_->lOpen())
      throw core::Error("La tabla no está abierta en modo compartido; no se puede leer aparte.", "GridOutput",
                        {source.alias()});
    // The walk moves only its own handle: relations would move the window's related tables.
    clone_->ClearRelations();
    // An order made by a header click exists only on the grid's handle.
    const std::string tag = const_cast<data::TDBFDataSet&>(source).OrdSetFocus();
    if (!tag.empty() && clone_->OrdSetFocus() != tag) {
      // The tag is rebuilt on the clone from the source's IndexKey(0), in the direction of the
      // grid's sort mark.
      clone_->AddTag(tag, source.IndexKey(0), {}, descending);
      clone_->OrdSetFocus(tag, {}, false);
    }
    // The walk reads each row once, from start to end.
    clone_->SetReadAhead(true);
    top();
  }

  void top() override { clone_->GoTop(); }

  bool next(std::vector<core::Value>& row) override {
    if (clone_->Eof()) return false;
    row.resize(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (columns_[c].field.empty()) {
        row[c] = core::Value();
        continue;
      }
      row[c] = clone_->FieldGet(columns_[c].field);
      // Character fields come padded to their width; the padding is no part of the value.
      if (row[c].isText() && !row[c].asText().empty() && row[c].asText().back() == ' ') {
        std::string text = row[c].asText();
        text.erase(text.find_last_not_of(' ') + 1);
        row[c] = core::Value(std::move(text));
      }
    }
    // Advances only after the fields are read, so the next call starts on the next record.
    clone_->Skip(1);
    return true;
  }

  uint64_t count() override { return clone_->KeyCount(); }

 private:
  std::shared_ptr<data::TDBFDataSet> clone_;
};

class ArrayOutput : public GridOutput {
 public:
  ArrayOutput(std::vector<OutputColumn> columns, std::vector<std::vector<core::Value>> rows,
              std::vector<core::Decimal> footer) {
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    footer_ = std::move(footer);
  }
  void top() override { next_ = 0; }
  bool next(std::vector<core::Value>& row) override {
    if (next_ >= rows_.size()) return false;
    // Copies the row, leaving the array intact so top() can start the walk again.
    row = rows_[next_++];
    return true;
  }
  uint64_t count() override { return rows_.size(); }

 private:
  std::vector<std::vector<core::Value>> rows_;
  size_t next_ = 0;
};

}  // namespace

void forEachRow(GridOutput& rows, const std::function<void(const std::vector<core::Value>&)>& each) {
  using Batch = std::vector<std::vector<core::Value>>;
  // At most 4 batches of 512 rows wait in the queue, so about six batches are in memory whatever
  // the row count: the queued ones, one being filled and one being consumed.
  constexpr size_t kBatch = 512;
  constexpr size_t kAhead = 4;
  std::mutex m;
  std::condition_variable cv;
  std::deque<Batch> ready;
  bool finished = false;
  bool stop = false;
  std::exception_ptr error;
  std::thread reader([&] {
    try {
      Batch batch;
      std::vector<core::Value> row;
      rows.top();
      // Waits for room; answers false once the consumer has stopped, which ends the reader without
      // reading further.
      auto hand = [&](Batch&& b) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return stop || ready.size() < kAhead; });
        if (stop) return false;
        ready.push_back(std::move(b));
        cv.notify_all();
        return true;
      };
      while (rows.next(row)) {
        batch.push_back(row);
        if (batch.size() == kBatch && !hand(std::exchange(batch, {}))) return;
      }
      if (!batch.empty()) hand(std::move(batch));
    } catch (...) {
      std::lock_guard lock(m);
      error = std::current_exception();
    }
    std::lock_guard lock(m);
    // Set on every exit, error or not, so the consumer's wait always ends.
    finished = true;
    cv.notify_all();
  });
  try {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return !ready.empty() || finished; });
        // Leaves only when the reader has finished and the queue is drained, so no batch is lost.
        if (ready.empty()) break;
        batch = std::move(ready.front());
        ready.pop_front();
        // Wakes the reader if it is waiting for room.
        cv.notify_all();
      }
      // `each` runs outside the lock, so the reader keeps filling the queue meanwhile.
      for (const auto& row : batch) each(row);
    }
  } catch (...) {
    {
      // When `each` throws, the reader is told to stop and joined before rethrowing: it uses this
      // function's locals, and destroying a joinable std::thread calls std::terminate.
      std::lock_guard lock(m);
      stop = true;
      cv.notify_all();
    }
    reader.join();
    throw;
  }
  reader.join();
  if (error) std::rethrow_exception(error);
}

QString outputCellText(const OutputColumn& column, const core::Value& value) {
  return gridCellText(value, column.picture);
}

std::unique_ptr<GridOutput> gridOutput(TDBBrowse& grid) {
  auto dataSet = grid.oDataSet();
  if (!dataSet || !dataSet->lOpen())
    throw core::Error("La vista no muestra una tabla que se pueda imprimir o exportar.", "GridOutput");
  const auto& all = grid.Columns();
  std::vector<OutputColumn> columns;
  std::vector<core::Decimal> footer;
  bool descending = false;
  for (int c : shownColumns(grid, static_cast<int>(all.size()))) {
    const TDBBrwColumn& g = all[c];
    OutputColumn o;
    o.header = g.cHeader;
    o.field = g.cField;
    o.picture = g.cPicture;
    o.type = g.cType;
    o.align = alignmentOf(g.cType);
    o.total = g.lTotal;
    o.width = widthOf(o, g.nLen);
    columns.push_back(std::move(o));
    // Total columns take their footer from the grid; the others get a default Decimal.
    footer.push_back(g.lTotal ? grid.Total(c) : core::Decimal());
    // Any shown column sorted descending makes the rebuilt order descending.
    if (g.nSortMark < 0) descending = true;
  }
  return std::make_unique<DataSetOutput>(*dataSet, std::move(columns), std::move(footer), descending);
}

std::unique_ptr<GridOutput> gridOutput(TArrayBrowse& grid) {
  const auto& all = grid.Columns();
  const std::vector<int> shown = shownColumns(grid, static_cast<int>(all.size()));
  auto* model = dynamic_cast<ArrayBrowseModel*>(grid.model());
  std::vector<OutputColumn> columns;
  std::vector<core::Decimal> footer;
  for (int c : shown) {
    OutputColumn o;
    o.header = all[c].cHeader;
    o.picture = all[c].cPicture;
    o.type = grid.columnType(c);
    o.align = alignmentOf(o.type);
    o.total = all[c].lTotal;
    columns.push_back(std::move(o));
    footer.push_back(all[c].lTotal ? grid.Total(c) : core::Decimal());
  }
  // The cells are copied here, on the window's thread: the array stays the window's to change.
  std::vector<std::vector<core::Value>> rows;
  std::vector<int> longest(columns.size(), 0);
  // Without an ArrayBrowseModel there are no rows.
  const int count = model ? model->rowCount() : 0;
  rows.reserve(count);
  for (int r = 0; r < count; ++r) {
    // The model's dataRow gives, for model row r, the array row whose cells are read, so rows
    // follow the model's order.
    const int dataRow = model->dataRow(r);
    std::vector<core::Value> row;
    row.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      row.push_back(grid.cell(dataRow, shown[i]));
      // Text columns track their longest trimmed value; other columns get their width from the
      // type alone.
      if (row.back().isText())
        longest[i] = std::max(longest[i],
                              static_cast<int>(QString::fromStdString(row.back().asText()).trimmed().size()));
    }
    rows.push_back(std::move(row));
  }
  // Example: a text column holding "Norte" and "Sur" under "Región" gets max(5, 6, 1) = 6.
  for (size_t i = 0; i < columns.size(); ++i) columns[i].width = widthOf(columns[i], longest[i]);
  return std::make_unique<ArrayOutput>(std::move(columns), std::move(rows), std::move(footer));
}

std::unique_ptr<GridOutput> gridOutput(const data::TDBFDataSet& dataSet, std::vector<OutputColumn> columns) {
  for (auto& c : columns) {
    // A 'C' column with a field takes the field's real type and, when no width was given, its
    // length: a numeric field of length 8 without a picture becomes N and at least 12 wide.
    if (!c.field.empty() && c.type == 'C') {
      const data::FieldInfo info = dataSet.FieldObject(c.field);
      c.type = info.type;
      if (c.width == 0) c.width = widthOf(c, info.length);
    }
    // Any width still unset is derived from 10 characters, then raised to the header's length.
    if (c.width == 0) c.width = widthOf(c, 10);
    // AlignLeft counts as unchosen and is replaced by the type's alignment, so an N column given
    // AlignLeft comes out right-aligned.
    if (c.align == Qt::AlignLeft) c.align = alignmentOf(c.type);
  }
  // No footer totals, and any order rebuilt on the clone is ascending.
  return std::make_unique<DataSetOutput>(dataSet, std::move(columns), std::vector<core::Decimal>{}, false);
}

}  // namespace noravik::ui
