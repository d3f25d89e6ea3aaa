/*
 * Builds the pick-list's browse columns from the descriptions given at construction, copying each
 * one's filter flag, filter fields and picture onto its grid column, and then moves the grid to
 * the first row.
 */
#include "catalogs/pick_list.h"

#include <utility>

namespace noravik::catalogs {

PickList::PickList(const QString& title, std::vector<PickColumn> columns, QWidget* parent)
    : ui::zFormQuery(parent), columns_(std::move(columns)) {
  setWindowTitle(title);
}

void PickList::Initialize(QWidget* oParent) {
  ui::zFormQuery::Initialize(oParent);
  for (const PickColumn& c : columns_) {
    ui::TDBBrwColumn& column = NEWCOL(c.header, c.width, c.field);
    column.lFilter = c.filter;
    column.aFilterFields = c.filterFields;
    column.cPicture = c.picture;
  }
  oDBBrowse1->GoTop();
}

}  // namespace noravik::catalogs
