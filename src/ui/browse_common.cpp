/*
 * Implements the helpers both grids share: cell values as text, column widths after a resize, the
 * saved grid font, and the header with its filter bar. THeader keeps one QLineEdit per column of
 * its FilterBarHost. syncEdits rebuilds the edits whenever setFilterBar runs, and placeEdits sets
 * them under their sections whenever a section is resized or moved or the geometries update. Its
 * event filter passes Enter and a real focus loss to host_.filterEntered, but only when the text
 * differs from the host's. The free functions after the separator set up a grid, run the column,
 * view and font dialogs, measure text for widths, step across columns and place the footer under
 * the viewport.
 */
#include "ui/browse_common.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include "foundation/settings/appdata.h"
#include "foundation/text/input_picture.h"
#include "platform/core/error.h"
#include "ui/grid_dialogs.h"

namespace noravik::ui {

QString qText(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// A number with a picture goes through NumericPicture, and a core::Error thrown while formatting
// falls back to the plain number. An empty date and a nil value both give an empty string, and any
// other kind of value uses toDisplay.
QString gridCellText(const core::Value& v, const std::string& picture) {
  if (v.isNumber()) {
    if (!picture.empty()) {
      try {
        return qText(foundation::NumericPicture(picture).format(v.asNumber())).trimmed();
      } catch (const core::Error&) {
        // Wider than the picture: the whole number, never asterisks.
      }
    }
    return qText(v.asNumber().toString());
  }
  if (v.isText()) return qText(v.asText());
  if (v.isDate()) return v.asDate().isEmpty() ? QString() : qText(v.asDate().toString());
  if (v.isLogical()) return v.asLogical() ? QStringLiteral("Sí") : QStringLiteral("No");
  if (v.isNil()) return {};
  return qText(v.toDisplay());
}

// Worked example: gridWidth 500, selector 20, grid style 1, and three visible columns: A (width
// 100, style 1), B (style 2) and C (style 5, share 0.3). Then others = 100, count = 2 and free =
// 380 / 2.2 = 172. B gets 172 and C gets int(500 * 0.3) = 150. Hidden columns keep their width,
// except under grid style 4, which sizes every column by its share.
std::vector<int> fitColumns(int gridWidth, int selectorWidth, int gridStyle,
                            const std::vector<ColumnFit>& columns) {
  std::vector<int> widths;
  for (const auto& c : columns) widths.push_back(c.width);
  if (gridStyle == 4) {
    for (size_t i = 0; i < columns.size(); ++i) widths[i] = static_cast<int>(gridWidth * columns[i].share);
    return widths;
  }
  auto shares = [&](const ColumnFit& c) {
    return c.visible && (gridStyle == 3 || c.style == 2 || c.style == 5);
  };
  int others = 0, count = 0;
  for (const auto& c : columns) {
    if (!c.visible) continue;
    if (shares(c))
      ++count;
    else
      others += c.width;
  }
  // With no sharing column, every width stays as it came in.
  if (count == 0) return widths;
  // Dividing by count + 0.2 makes each share slightly smaller than an even split, so a fifth of a
  // share stays unused.
  const int free = static_cast<int>((gridWidth - others - selectorWidth) / (count + 0.2));
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!shares(columns[i])) continue;
    widths[i] =
        (gridStyle == 3 || columns[i].style == 2) ? free : static_cast<int>(gridWidth * columns[i].share);
  }
  return widths;
}

// With no face saved the grid keeps its font. A size of 0 or less keeps the current point size,
// and the weight is forced to normal, as pickFont does.
void applyUserGridFont(QWidget& grid) {
  // The user's grid font, else the window's.
  const std::string face = foundation::appdataGet<std::string>("BROWSES_FontName", "");
  const int size = foundation::appdataNumber("BROWSES_FontSize", core::Decimal(0)).toInt();
  if (face.empty()) return;
  QFont font = grid.font();
  font.setFamily(qText(face));
  if (size > 0) font.setPointSize(size);
  font.setWeight(QFont::Normal);
  grid.setFont(font);
}

// Resizing or moving a section re-places the edits, so each box stays under its column.
THeader::THeader(QTableView& grid, FilterBarHost& host)
    : QHeaderView(Qt::Horizontal, &grid), grid_(grid), host_(host) {
  setSectionsClickable(true);
  setHighlightSections(false);
  connect(this, &QHeaderView::sectionResized, this, [this] { placeEdits(); });
  connect(this, &QHeaderView::sectionMoved, this, [this] { placeEdits(); });
}

QSize THeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  // The extra height is one text line plus 8 pixels, the same strip that setFilterBar reserves and
  // placeEdits fills; the three must agree.
  if (filterBar_) size.setHeight(size.height() + fontMetrics().height() + 8);
  return size;
}

// syncEdits runs first so that placeEdits finds one edit per host column. The bottom viewport
// margin keeps the sections from drawing over the bar's strip.
void THeader::setFilterBar(bool on) {
  filterBar_ = on;
  syncEdits();
  setViewportMargins(0, 0, 0, on ? fontMetrics().height() + 8 : 0);
  updateGeometry();
  grid_.updateGeometry();
  placeEdits();
}

QLineEdit* THeader::oFilterEdit(int column) const {
  return column >= 0 && column < static_cast<int>(edits_.size()) ? edits_[column] : nullptr;
}

// Surplus edits are deleted from the end, and new ones get the object names filter1, filter2 and
// so on. Each new edit has this header as its event filter. Every edit then reloads its text and
// enabled flag from the host, so this must run after the host's columns change.
void THeader::syncEdits() {
  const int count = host_.filterColumnCount();
  while (static_cast<int>(edits_.size()) > count) {
    delete edits_.back();
    edits_.pop_back();
  }
  while (static_cast<int>(edits_.size()) < count) {
    const int column = static_cast<int>(edits_.size());
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("filter%1").arg(column + 1));
    edit->installEventFilter(this);
    edits_.push_back(edit);
  }
  for (int c = 0; c < count; ++c) {
    edits_[c]->setText(host_.filterText(c));
    edits_[c]->setEnabled(host_.filterAllowed(c));
  }
}

void THeader::placeEdits() {
  const int barHeight = fontMetrics().height() + 8;
  for (int c = 0; c < static_cast<int>(edits_.size()); ++c) {
    QLineEdit* edit = edits_[c];
    if (!filterBar_ || isSectionHidden(c)) {
      edit->hide();
      continue;
    }
    // The box sits in the header's bottom strip. sectionViewportPosition follows the horizontal
    // scroll, so the box moves with its column.
    edit->setGeometry(sectionViewportPosition(c), height() - barHeight, sectionSize(c), barHeight);
    edit->show();
  }
}

void THeader::updateGeometries() {
  QHeaderView::updateGeometries();
  placeEdits();
}

// Returns -1 for any object that is not one of the edits, which eventFilter hands to the base
// class.
int THeader::editColumn(const QObject* edit) const {
  for (int c = 0; c < static_cast<int>(edits_.size()); ++c)
    if (edits_[c] == edit) return c;
  return -1;
}

void THeader::enter(int column) {
  // Only a condition that changed runs the query again.
  const QString text = edits_[column]->text();
  // Leaving a box whose text equals the host's stored text, for example by tabbing through it,
  // does not filter again.
  if (text != host_.filterText(column)) host_.filterEntered(column, text);
}

// Walks from the column in the given direction and skips hidden or disabled boxes. Past either end
// it returns the grid itself.
QWidget* THeader::nextStop(int column, bool backward) const {
  const int step = backward ? -1 : 1;
  for (int c = column + step; c >= 0 && c < static_cast<int>(edits_.size()); c += step)
    if (edits_[c]->isVisible() && edits_[c]->isEnabled()) return edits_[c];
  return &grid_;
}

bool THeader::eventFilter(QObject* watched, QEvent* event) {
  const int column = editColumn(watched);
  if (column < 0) return QHeaderView::eventFilter(watched, event);
  if (event->type() == QEvent::FocusOut) {
    // Leaving the box applies its condition; a menu or another window taking the focus for a while
    // does not.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // setFilterBar clears filterBar_ before placeEdits hides the boxes, so a focus loss caused by
    // turning the bar off applies nothing.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && filterBar_) enter(column);
    // Returning false lets the edit still handle its own focus-out.
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  // The box's own keys stay in the box: none reaches the grid's handlers (Enter there opens a row).
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      enter(column);
      return true;
    case Qt::Key_Down:
      grid_.setFocus(Qt::OtherFocusReason);  // back to the rows
      return true;
    // Tab does not call enter itself: moving the focus produces a FocusOut with TabFocusReason,
    // and that applies the box.
    case Qt::Key_Tab:
      nextStop(column, false)->setFocus(Qt::TabFocusReason);
      return true;
    case Qt::Key_Backtab:
      nextStop(column, true)->setFocus(Qt::BacktabFocusReason);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// What both grids do alike

void setUpGrid(QTableView& grid, THeader* header, QAbstractItemModel* model,
               QAbstractItemView::SelectionMode selectionMode) {
  // Sorting stays off in the view; header clicks go to the grid's HeaderClick instead. Typing does
  // not start an edit, only a double-click or the edit key.
  grid.setHorizontalHeader(header);
  grid.setModel(model);
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setSelectionMode(selectionMode);
  grid.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  grid.setSortingEnabled(false);
  grid.verticalHeader()->hide();
}

std::optional<std::string> chooseVisibility(QWidget* grid, const std::vector<QString>& headers,
                                            std::vector<bool> visible) {
  if (!chooseColumns(grid, headers, visible)) return std::nullopt;
  // A grid needs something to show: with one column or none left, the first three come back.
  if (std::count(visible.begin(), visible.end(), true) <= 1)
    for (size_t c = 0; c < visible.size() && c < 3; ++c) visible[c] = true;
  return data::visibilityString(visible);
}

std::optional<std::string> pickView(QWidget& grid, const std::optional<data::GridViewFiles>& files,
                                    const std::string& visibility) {
  QWidget* active = QApplication::activeWindow();
  // Takes the module from the active window's title, or from the grid's own window when no window
  // is active.
  const std::string module =
      data::viewModule((active ? active->windowTitle() : grid.window()->windowTitle()).toStdString());
  std::string picked = visibility;
  // A null files pointer is passed when the grid has no storage for views.
  if (!showViewsDialog(&grid, files ? &*files : nullptr, module, picked)) return std::nullopt;
  return picked;
}

bool pickFont(QWidget& grid, const std::optional<data::GridViewFiles>& files) {
  QFont font = grid.font();
  if (!showFontDialog(&grid, files ? &*files : nullptr, font)) return false;
  font.setWeight(QFont::Normal);
  grid.setFont(font);
  return true;
}

// Measures the header and the display text of rows first through last, clipped to the model's row
// count, then adds 10 pixels.
void fitColumnToText(QTableView& grid, int column, const QString& header, int first, int last) {
  const QFontMetrics metrics(grid.font());
  const QAbstractItemModel* model = grid.model();
  int width = metrics.horizontalAdvance(header);
  for (int r = first; r <= last && r < model->rowCount(); ++r)
    width = std::max(
        width, metrics.horizontalAdvance(model->data(model->index(r, column), Qt::DisplayRole).toString()));
  grid.setColumnWidth(column, width + 10);
}

int headerFitWidth(const QTableView& grid, const QString& header) {
  // Example: a header 60 pixels wide and a '0' 7 pixels wide give 74 pixels, which leaves room for
  // the sort mark.
  return QFontMetrics(grid.horizontalHeader()->font()).horizontalAdvance(header) +
         2 * grid.fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

// Each line of a multi-line cell is measured on its own and capped at kFitChars zeros. lines is
// only raised here, so the caller must set its starting value.
int widestCellLine(const QTableView& grid, int column, int rows, int& lines) {
  const QFontMetrics metrics(grid.font());
  const int cap = kFitChars * metrics.horizontalAdvance(QLatin1Char('0'));
  const QAbstractItemModel* model = grid.model();
  int widest = 0;
  for (int r = 0; r < rows && r < model->rowCount(); ++r) {
    const QStringList cell = model->data(model->index(r, column), Qt::DisplayRole).toString().split('\n');
    lines = std::max(lines, static_cast<int>(cell.size()));
    for (const QString& line : cell)
      widest = std::max(widest, std::min(metrics.horizontalAdvance(line), cap));
  }
  return widest;
}

void stepColumn(QTableView& grid, int key, bool ctrl) {
  if (!grid.currentIndex().isValid()) return;
  int column = grid.currentIndex().column();
  const int last = grid.model()->columnCount() - 1;
  const int dir = key == Qt::Key_Left ? -1 : 1;
  // With Ctrl the step starts at the first or last column and walks inward past hidden ones.
  // Without Ctrl the current column stays put when no visible column lies that way.
  if (ctrl) {
    column = dir < 0 ? 0 : last;
    while (column >= 0 && column <= last && grid.isColumnHidden(column)) column -= dir;
  } else {
    int next = column + dir;
    while (next >= 0 && next <= last && grid.isColumnHidden(next)) next += dir;
    if (next >= 0 && next <= last) column = next;
  }
  // NoUpdate moves only the current cell; the row selection is left unchanged.
  grid.selectionModel()->setCurrentIndex(grid.model()->index(grid.currentIndex().row(), column),
                                         QItemSelectionModel::NoUpdate);
  grid.scrollTo(grid.currentIndex());
}

int footerHeight(const QWidget& grid, const QWidget* footer) {
  // isVisibleTo counts the footer as shown even before the grid itself is on screen.
  return footer && footer->isVisibleTo(&grid) ? grid.fontMetrics().height() + 6 : 0;
}

void placeFooter(QWidget& footer, const QRect& viewportArea, int height) {
  footer.setGeometry(viewportArea.left(), viewportArea.bottom() + 1, viewportArea.width(), height);
  // The footer is placed directly below the viewport at the viewport's width. Raising it keeps it
  // above the grid's other children.
  footer.raise();
}

}  // namespace noravik::ui
