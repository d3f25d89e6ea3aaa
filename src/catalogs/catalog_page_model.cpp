/*
 * Feeds a Qt table view the rows of one catalog file from a CatalogStore, kPageRows rows per
 * query. open and sort reset the model and call reload, which counts the matching rows into total_
 * and reads the first page. canFetchMore compares the loaded rows with that total, and fetchMore
 * reads the next page at offset rows_.size(). Every page read reuses the same query state: store_,
 * filters_, orderBy_ and descending_.
 */
#include "catalogs/catalog_page_model.h"

namespace noravik::catalogs {

void CatalogPageModel::open(std::shared_ptr<data::CatalogStore> store, const std::string& file,
                            std::vector<std::string> columns, std::vector<data::CatalogFilter> filters) {
  beginResetModel();
  store_ = std::move(store);
  file_ = file;
  columns_ = std::move(columns);
  filters_ = std::move(filters);
  orderBy_.clear();
  descending_ = false;
  rows_.clear();
  total_ = 0;
  // endResetModel must pair with beginResetModel even when reload throws, or the view is left
  // mid-reset; the error still reaches the caller.
  try {
    reload();
  } catch (...) {
    endResetModel();
    throw;
  }
  endResetModel();
}

void CatalogPageModel::clear() {
  beginResetModel();
  rows_.clear();
  total_ = 0;
  store_.reset();
  endResetModel();
}

void CatalogPageModel::reload() {
  rows_.clear();
  // Counting first fixes how far scrolling may go. For example, 450 matches load as pages of 200,
  // 200 and 50, and fetching stops once rows_ holds 450.
  total_ = store_->count(file_, filters_);
  rows_ = store_->select(file_, columns_, filters_, kPageRows, 0, orderBy_, descending_).rows;
}

int CatalogPageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CatalogPageModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant CatalogPageModel::data(const QModelIndex& index, int role) const {
  // Only display and tooltip roles get text. A nil value shows as an empty cell, text as it is,
  // and any other value through toDisplay.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const core::Value& v = rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
  if (v.isNil()) return QString();
  return QString::fromStdString(v.isText() ? v.asText() : v.toDisplay());
}

QVariant CatalogPageModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(columns_.size()))
    return QAbstractTableModel::headerData(section, orientation, role);
  return QString::fromStdString(columns_[static_cast<size_t>(section)]);
}

bool CatalogPageModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && store_ && static_cast<long>(rows_.size()) < total_;
}

void CatalogPageModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  auto page = store_->select(file_, columns_, filters_, kPageRows, static_cast<long>(rows_.size()), orderBy_,
                             descending_);
  if (page.rows.empty()) {
    // Lowering total_ to the loaded count makes canFetchMore false, so the view stops asking.
    total_ = static_cast<long>(rows_.size());  // the file changed under us: stop here
    return;
  }
  int first = static_cast<int>(rows_.size());
  // The row range is inclusive: with 200 rows loaded and a page of 200, the new rows are 200 to
  // 399.
  beginInsertRows({}, first, first + static_cast<int>(page.rows.size()) - 1);
  for (auto& r : page.rows) rows_.push_back(std::move(r));
  endInsertRows();
}

// This does nothing before open, because there is no store yet. The chosen order is kept for the
// later pages that fetchMore reads.
void CatalogPageModel::sort(int column, Qt::SortOrder order) {
  if (!store_ || column < 0 || column >= static_cast<int>(columns_.size())) return;
  beginResetModel();
  orderBy_ = columns_[static_cast<size_t>(column)];
  descending_ = order == Qt::DescendingOrder;
  try {
    reload();
  } catch (const std::exception&) {
    rows_.clear();
    total_ = 0;
  }
  endResetModel();
}

}  // namespace noravik::catalogs
