#pragma once

#include <QFont>
#include <QString>
#include <string>
#include <vector>

#include "data/grid_views.h"

class QWidget;

namespace noravik::ui {

// The column chooser: a check tree "Todos" with one item per column. True on OK, with `visible` set
// from the marks.
bool chooseColumns(QWidget* grid, const std::vector<QString>& headers, std::vector<bool>& visible);

// The saved-views dialog "Vistas" of a module. `visibility` is the grid's string going in; true when
// "&Aplicar" chose a view, whose string then comes back in `visibility`.
bool showViewsDialog(QWidget* grid, const data::GridViewFiles* files, const std::string& module,
                     std::string& visibility);

// The grid-font dialog. True after any of its OK buttons, with the chosen face and size in `font`.
bool showFontDialog(QWidget* grid, const data::GridViewFiles* files, QFont& font);

}  // namespace noravik::ui
