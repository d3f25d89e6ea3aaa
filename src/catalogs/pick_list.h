#pragma once

#include <QString>
#include <string>
#include <vector>

#include "ui/zformquery.h"

namespace noravik::catalogs {

// A column of a pick-list over a field: its header and width; left out of the filter bar, or looking
// for the bar's text in other stored fields; a picture for numbers.
struct PickColumn {
  QString header;
  int width = 0;
  std::string field;
  bool filter = true;
  std::vector<std::string> filterFields = {};
  std::string picture = {};
};

// A pick-list whose window title and columns are given; it opens on the first row.
class PickList : public ui::zFormQuery {
  Q_OBJECT
 public:
  PickList(const QString& title, std::vector<PickColumn> columns, QWidget* parent = nullptr);

 protected:
  void Initialize(QWidget* oParent) override;

 private:
  std::vector<PickColumn> columns_;
};

}  // namespace noravik::catalogs
