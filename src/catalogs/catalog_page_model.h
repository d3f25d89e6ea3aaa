#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <vector>

#include "data/catsat_store.h"

namespace noravik::catalogs {

// The rows of one catalog that match a search, read from the workstation's cache a page at a time
// as the grid scrolls; a click on a heading orders by that column.
class CatalogPageModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kPageRows = 200;

  explicit CatalogPageModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Shows the rows of `file` (the given columns) that pass the filters, from the first page on.
  // Throws data::CatalogError when the file or a column cannot be read.
  void open(std::shared_ptr<data::CatalogStore> store, const std::string& file,
            std::vector<std::string> columns, std::vector<data::CatalogFilter> filters);
  void clear();

  long totalRows() const { return total_; }
  const std::vector<std::string>& columns() const { return columns_; }
  // The shown row's values, one per column.
  const std::vector<core::Value>& row(int r) const { return rows_[static_cast<size_t>(r)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  void reload();

  std::shared_ptr<data::CatalogStore> store_;
  std::string file_;
  std::vector<std::string> columns_;
  std::vector<data::CatalogFilter> filters_;
  std::string orderBy_;
  bool descending_ = false;
  long total_ = 0;
  std::vector<std::vector<core::Value>> rows_;
};

}  // namespace noravik::catalogs
