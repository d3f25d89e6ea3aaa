/*
 * A table grid over an in-memory array of rows, where each row is an array of values and each
 * column says which cell it shows. The model keeps a list of shown rows, made by applying the
 * columns' filter texts as expressions and then sorting by the first column with a sort mark.
 * Editors come from the delegate by column kind: a drop-down for choice lists, a masked editor for
 * numbers and a text or look-up editor otherwise. A committed edit is converted by column type,
 * stored, and then passed to OnPostEdit and OnChange. While those handlers run, a Refresh that
 * needs a full model reset is put off until the editor closes, so the view is not reset under its
 * own editor. Row and column positions handed to callers and handlers count from 1 and refer to
 * data rows, not shown rows.
 */
#include "ui/array_browse.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/expr/collation.h"
#include "platform/expr/expression.h"
#include "platform/expr/filter_builder.h"
#include "ui/edits.h"

namespace noravik::ui {

// nIndex counts from 1 into the row's cells; 0 makes the column show the cell at its own grid
// position.
TArrayBrwColumn readOnlyColumn(const char* header, int index, char type, const char* picture) {
  TArrayBrwColumn c;
  c.cHeader = QString::fromUtf8(header);
  c.nIndex = index;
  c.cType = type;
  c.cPicture = picture;
  c.lEditable = false;
  return c;
}

namespace {

// Grid column 0 is "C1", column 2 is "C3", matching ColumnSchema::fieldSlot.
std::string fieldName(int column) {
  return "C" + std::to_string(column + 1);
}

// The columns of an array grid as the expression language sees them: C1, C2, ...
class ColumnSchema : public expr::Schema {
 public:
  explicit ColumnSchema(int count) : count_(count) {}
  std::string_view alias() const override { return "ARRAY"; }
  // "C3" or "c3" gives slot 2 when there are at least three columns; "C", "C0", "CX" or a number
  // above the column count give -1, so the name is unknown.
  int fieldSlot(std::string_view name) const override {
    if (name.size() < 2 || (name[0] != 'C' && name[0] != 'c')) return -1;
    int slot = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return -1;
      slot = slot * 10 + (c - '0');
    }
    return slot >= 1 && slot <= count_ ? slot - 1 : -1;
  }

 private:
  int count_;
};

// A data row as the expression evaluator sees it: its fields are the grid's cells, it is never
// deleted and its record number counts from 1.
class RowRecord : public expr::Record {
 public:
  RowRecord(const TArrayBrowse& browse, int dataRow) : browse_(browse), row_(dataRow) {}
  core::Value field(int slot) const override { return browse_.cell(row_, slot); }
  bool deleted() const override { return false; }
  long recNo() const override { return row_ + 1; }

 private:
  const TArrayBrowse& browse_;
  int row_;
};

// Values of the same kind compare naturally, and text uses the expression language's collation;
// values of different kinds order by their type code, and any other pair of the same kind counts
// as equal.
int compareValues(const core::Value& a, const core::Value& b) {
  if (a.isNumber() && b.isNumber()) return core::Decimal::compare(a.asNumber(), b.asNumber());
  if (a.isDate() && b.isDate()) return a.asDate() < b.asDate() ? -1 : (b.asDate() < a.asDate() ? 1 : 0);
  if (a.isLogical() && b.isLogical())
    return static_cast<int>(a.asLogical()) - static_cast<int>(b.asLogical());
  if (a.isText() && b.isText()) return expr::compareText(a.asText(), b.asText());
  if (a.type() != b.type()) return static_cast<int>(a.type()) - static_cast<int>(b.type());
  return 0;
}

// The entry of the choice list a cell holds (-1 none): its key, or a "key - description" text of it.
int choiceOf(const TArrayBrwColumn& column, const core::Value& v) {
  if (column.aChoices.empty() || !v.isText()) return -1;
  const QString text = qText(v.asText()).trimmed();
  if (text.isEmpty()) return -1;
  for (size_t i = 0; i < column.aChoices.size(); ++i) {
    const QString key = qText(column.aChoices[i].first).trimmed();
    if (text == key) return static_cast<int>(i);
    // A key followed by a dash or a space also matches: with key "01", the cell "01 - Pieza" picks
    // that entry, while "012" does not.
    if (text.startsWith(key) && text.size() > key.size() &&
        (text.at(key.size()) == QLatin1Char('-') || text.at(key.size()) == QLatin1Char(' ')))
      return static_cast<int>(i);
  }
  return -1;
}

QString choiceText(const std::pair<std::string, std::string>& choice) {
  // Key "01" and description "Pieza" give "01 - Pieza", which choiceOf maps back to the same
  // entry.
  return qText(choice.first) + QStringLiteral(" - ") + qText(choice.second);
}

QString shown(const core::Value& v, const TArrayBrwColumn& column) {
  // A cell that matches a choice shows the full "key - description" text; anything else is
  // formatted with the column's picture.
  if (const int at = choiceOf(column, v); at >= 0)
    return choiceText(column.aChoices[static_cast<size_t>(at)]);
  return gridCellText(v, column.cPicture);
}

// The cell editors: amount editors for "%" columns, look-up editors for columns with F3.
class CellDelegate : public QStyledItemDelegate {
 public:
  explicit CellDelegate(TArrayBrowse& browse) : QStyledItemDelegate(&browse), browse_(browse) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    // The editor is chosen in this order: a choice list, then a numeric column, then a column with
    // an F3 handler, then a plain text edit.
    const int column = index.column();
    const TArrayBrwColumn& c = browse_.Columns()[column];
    if (!c.aChoices.empty()) {
      auto* combo = new QComboBox(parent);
      // The blank first entry, whose data is empty text, lets the user clear the cell; it also
      // shifts every choice's combo index by one.
      combo->addItem(QString(), QString());
      for (const auto& choice : c.aChoices) combo->addItem(choiceText(choice), qText(choice.first));
      return combo;
    }
    // columnType may infer 'N' from the first non-empty cell when the column declares no type.
    if (browse_.columnType(column) == 'N') {
      auto* edit = new TMaskEdit(parent);
      if (!c.cPicture.empty()) edit->SetPicture(c.cPicture);
      edit->SetCargo(c.Cargo);
      TArrayBrowse* grid = &browse_;
      // The column's handlers take the grid; this adapts them to the mask editor's handler
      // signature and passes the grid in place of the editor.
      auto forward = [grid](const std::function<core::Value(TArrayBrowse&, const core::Value&)>& handler) {
        return [grid, handler](TMaskEdit&, const core::Decimal& v) { return handler(*grid, v); };
      };
      if (c.OnCtrlPlus) edit->OnCtrlPlus = forward(c.OnCtrlPlus);
      if (c.OnCtrlMinus) edit->OnCtrlMinus = forward(c.OnCtrlMinus);
      return edit;
    }
    TEdit* edit = nullptr;
    if (c.OnBtnClicF3) {
      auto* lookUp = new TEditBtn(parent);
      TArrayBrowse* grid = &browse_;
      auto handler = c.OnBtnClicF3;
      lookUp->OnBtnClickF3 = [grid, handler](TEditBtn&, const core::Value& v) { return handler(*grid, v); };
      edit = lookUp;
    } else {
      edit = new TEdit(parent);
    }
    edit->lAutoSelect = false;
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const core::Value value = browse_.cell(
        static_cast<const ArrayBrowseModel*>(index.model())->dataRow(index.row()), index.column());
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      const TArrayBrwColumn& c = browse_.Columns()[index.column()];
      // A choice at list position `at` sits at combo index at + 1 because of the blank entry.
      const int at = choiceOf(c, value);
      const QString stored = value.isText() ? qText(value.asText()).trimmed() : QString();
      // A stored value that matches no choice, such as "X9", is added as an entry of its own so
      // that opening the cell does not lose it.
      if (at < 0 && !stored.isEmpty() && combo->findData(stored) < 0) combo->addItem(stored, stored);
      combo->setCurrentIndex(at >= 0 ? at + 1 : std::max(0, combo->findData(stored)));
      return;
    }
    if (auto* mask = dynamic_cast<TMaskEdit*>(editor)) {
      try {
        // A cell that holds no number, or a number the editor rejects, opens as 0.
        mask->SetNumber(value.isNumber() ? value.asNumber() : core::Decimal(0));
      } catch (const core::Error&) {
        mask->SetNumber(core::Decimal(0));
      }
      return;
    }
    // Only an empty line edit is filled: a cell redrawn while its editor is open keeps what the
    // user has already typed there.
    if (auto* edit = dynamic_cast<TEdit*>(editor); edit && edit->text().isEmpty())
      edit->setText(value.isText() ? qText(value.asText()) : shown(value, browse_.Columns()[index.column()]));
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // The choice's key is stored, not the "key - description" text shown in the list.
      model->setData(index, combo->currentData().toString(), Qt::EditRole);
      return;
    }
    if (auto* mask = dynamic_cast<TMaskEdit*>(editor)) {
      // A number editor the user did not type in stores nothing, so the cell keeps its exact
      // value.
      if (mask->TakeTyped()) model->setData(index, qText(mask->Value().toString()), Qt::EditRole);
      return;
    }
    if (auto* edit = dynamic_cast<TEdit*>(editor)) model->setData(index, edit->text(), Qt::EditRole);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override {
    // The editor covers the cell exactly.
    editor->setGeometry(option.rect);
  }

 private:
  TArrayBrowse& browse_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Model

int ArrayBrowseModel::rowCount(const QModelIndex& parent) const {
  // Only the rows that pass the filters are counted.
  return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ArrayBrowseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(browse_.Columns().size());
}

int ArrayBrowseModel::dataRow(int shownRow) const {
  // A shown row out of range maps to -1, which cell() answers with an empty value.
  return shownRow >= 0 && shownRow < static_cast<int>(order_.size()) ? order_[shownRow] : -1;
}

int ArrayBrowseModel::shownRow(int dataRow) const {
  // A linear search: a data row that is filtered out gives -1.
  auto it = std::find(order_.begin(), order_.end(), dataRow);
  return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

QVariant ArrayBrowseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TArrayBrwColumn& column = browse_.Columns()[index.column()];
  const core::Value value = browse_.cell(dataRow(index.row()), index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // The edit role gives the same formatted text as the display role.
      return shown(value, column);
    case Qt::TextAlignmentRole:
      return value.isNumber() ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                              : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

// The typed text is converted by the column's type; a number or date that does not parse refuses
// the edit and leaves the cell as it was.
bool ArrayBrowseModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const int column = index.column();
  const QString text = value.toString();
  core::Value stored;
  switch (browse_.columnType(column)) {
    case 'N': {
      auto number = core::Decimal::parse(text.toStdString());
      if (!number) return false;
      stored = *number;
      break;
    }
    case 'D': {
      auto date = core::Date::fromText(text.toStdString());
      if (!date) return false;
      stored = *date;
      break;
    }
    case 'L':
      // The first character decides, in either case: "S", "Y", "T" or "1" store true, so "si"
      // gives true and "no", or an empty text, gives false.
      stored = !text.isEmpty() && QStringLiteral("SYT1").contains(text.at(0).toUpper());
      break;
    default:
      stored = text.toStdString();
  }
  const int row = dataRow(index.row());
  browse_.setCell(row, column, stored);
  emit dataChanged(index, index);
  // The handlers may replace the rows: while the editor that gave the value is still open, the
  // grid redraws them in place or waits for the editor to close.
  const bool wasCommitting = browse_.committing_;
  browse_.committing_ = true;
  // Restores the outer value of committing_ on every exit, including a handler that throws and a
  // commit nested inside another.
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{browse_.committing_, wasCommitting};
  // The handlers get the data row and the column counting from 1.
  if (browse_.OnPostEdit) browse_.OnPostEdit(browse_, row + 1, column + 1, stored);
  if (browse_.OnChange) browse_.OnChange(browse_);
  return true;
}

Qt::ItemFlags ArrayBrowseModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (browse_.cellEditable(dataRow(index.row()), index.column())) f |= Qt::ItemIsEditable;
  return f;
}

QVariant ArrayBrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columnCount())
    return browse_.Columns()[section].cHeader;
  // The vertical header numbers the shown rows from 1, whatever data rows they hold.
  if (orientation == Qt::Vertical && role == Qt::DisplayRole) return section + 1;
  return {};
}

// Returns the columns whose filter text could not be used, and records the column count that
// refreshInPlace later compares against.
std::vector<int> ArrayBrowseModel::reset() {
  beginResetModel();
  std::vector<int> failed = rebuild();
  columns_ = columnCount();
  endResetModel();
  return failed;
}

// Works only when the column count and the rebuilt row order both match the old ones. Otherwise
// the old order is put back, because the view still holds the old rows, and false tells the caller
// to do a full reset.
bool ArrayBrowseModel::refreshInPlace() {
  if (columnCount() != columns_) return false;
  const std::vector<int> previous = order_;
  rebuild();
  if (order_ != previous) {
    order_ = previous;
    return false;
  }
  if (!order_.empty() && columns_ > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columns_ - 1));
  return true;
}

// Rebuilds the shown rows from the array: first the filter, then the sort.
std::vector<int> ArrayBrowseModel::rebuild() {
  const int count = browse_.Array().isArray() ? static_cast<int>(browse_.Array().asArray().size()) : 0;
  auto& columns = browse_.Columns();
  std::vector<int> failed;
  // Each column's filter text becomes a condition whose typed parts are literal values.
  std::vector<std::pair<int, expr::Expression>> conditions;
  const ColumnSchema schema(static_cast<int>(columns.size()));
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    if (columns[c].cFilterText.trimmed().isEmpty()) continue;
    try {
      expr::NodePtr tree =
          expr::columnFilter(fieldName(c), browse_.columnType(c), columns[c].cFilterText.toStdString());
      if (!tree) continue;
      expr::CompileOptions options;
      options.operation = "Filtro";
      expr::Expression condition = expr::Expression::bind(tree, schema, options);
      // Running the condition once on the first row makes a condition that cannot run fail here,
      // so its column counts as failed; with no rows, no test is made.
      if (count > 0) condition.test(RowRecord(browse_, 0));  // a condition that cannot run fails here
      conditions.emplace_back(c, std::move(condition));
    } catch (const std::exception&) {
      failed.push_back(c);
    }
  }
  order_.clear();
  for (int r = 0; r < count; ++r) {
    bool keep = true;
    for (const auto& [c, condition] : conditions) {
      try {
        keep = condition.test(RowRecord(browse_, r));
      } catch (const std::exception&) {
        keep = false;  // a cell of another type does not match
      }
      // A row is kept only if every column's condition holds; the first condition that fails stops
      // the checks for that row.
      if (!keep) break;
    }
    if (keep) order_.push_back(r);
  }
  // Only the first column with a non-zero sort mark orders the rows: positive ascending, negative
  // descending. The stable sort keeps equal rows in data order.
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    const int mark = columns[c].nSortMark;
    if (mark == 0) continue;
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      const int cmp = compareValues(browse_.cell(a, c), browse_.cell(b, c));
      return mark > 0 ? cmp < 0 : cmp > 0;
    });
    break;
  }
  return failed;
}

// ---------------------------------------------------------------------------------------------
// Grid

TArrayBrowse::TArrayBrowse(QWidget* parent) : BrowseGrid(parent), rows_(core::Value::array()) {
  // Both the model and the delegate take the grid as their parent.
  model_ = new ArrayBrowseModel(*this);
  setUpBrowse(model_, QAbstractItemView::ExtendedSelection);
  setItemDelegate(new CellDelegate(*this));
}

void TArrayBrowse::SetArray(core::Value rows) {
  // Anything but an array becomes an empty array, so rows_ is always an array after this.
  rows_ = rows.isArray() ? std::move(rows) : core::Value::array();
  Refresh();
}

void TArrayBrowse::AddColumn(TArrayBrwColumn column) {
  columns_.push_back(std::move(column));
  Refresh();
}

// Called when the rows are replaced from outside an edit, before the model changes under the open
// editor.
void TArrayBrowse::settleEditor() {
  QWidget* editor = CurrentEditor();
  if (!editor) return;
  // The rows are replaced from outside an edit: what the user typed in the open cell is stored first;
  // an editor nobody typed in just closes (its text may be older than the new rows).
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line && line->isModified()) commitData(editor);
  // The commit may already have closed or replaced the editor, so it is closed here only when the
  // view still has it.
  if (indexWidget(currentIndex()) == editor) QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TArrayBrowse::Refresh() {
  // Inside setData the editor is the one being stored, so it is not settled again.
  if (!committing_) settleEditor();
  // Rows that keep their places are redrawn where they are, so that an open cell editor stays open
  // and the commit that may have replaced the rows ends normally.
  if (model_->refreshInPlace()) {
    resetPending_ = false;
    syncColumns(*this, *header_, *footer_, columns_);
    footer_->update();
    return;
  }
  if (committing_) {
    // Resetting now would take the editor being stored from under the view; it is done once the
    // editor closes (or at the next turn of the event loop).
    if (!resetPending_)
      QTimer::singleShot(0, this, [this] {
        if (resetPending_) Refresh();
      });
    resetPending_ = true;
    return;
  }
  resetPending_ = false;
  // The current data row (counting from 1) is kept across the reset; if it is gone or filtered
  // out, the cursor goes to the first shown row.
  const int current = CurrentRow();
  model_->reset();
  growColumns();
  syncColumns(*this, *header_, *footer_, columns_);
  updateGeometries();
  if (current > 0 && GoToRow(current)) return;
  if (model_->rowCount() > 0) moveTo(0, false);
}

core::Value TArrayBrowse::cell(int dataRow, int column) const {
  if (!rows_.isArray() || dataRow < 0 || column < 0 || column >= static_cast<int>(columns_.size())) return {};
  const core::Array& rows = rows_.asArray();
  if (dataRow >= static_cast<int>(rows.size())) return {};
  const core::Value& row = rows[dataRow];
  // nIndex 3 reads cells[2]; nIndex 0 reads the cell at the column's own position. An index past
  // the row's end gives an empty value.
  const int index = columns_[column].nIndex > 0 ? columns_[column].nIndex - 1 : column;
  // A row that is a single value rather than an array counts as a one-cell row.
  if (!row.isArray()) return index == 0 ? row : core::Value();
  const core::Array& cells = row.asArray();
  return index < static_cast<int>(cells.size()) ? cells[index] : core::Value();
}

void TArrayBrowse::setCell(int dataRow, int column, const core::Value& value) {
  if (!rows_.isArray() || dataRow < 0 || dataRow >= static_cast<int>(rows_.asArray().size())) return;
  core::Value& row = rows_.asArray()[dataRow];
  const int index = columns_[column].nIndex > 0 ? columns_[column].nIndex - 1 : column;
  // A single-value row is wrapped into a one-cell array, and a short row grows to reach the cell,
  // so writing past its end never fails.
  if (!row.isArray()) row = core::Value::array({row});
  core::Array& cells = row.asArray();
  if (index >= static_cast<int>(cells.size())) cells.resize(index + 1);
  cells[index] = value;
  // The footer is redrawn because it may show totals that depend on this cell.
  footer_->update();
}

bool TArrayBrowse::cellEditable(int dataRow, int column) const {
  if (!lAllowEdit || column < 0 || column >= static_cast<int>(columns_.size())) return false;
  const TArrayBrwColumn& c = columns_[column];
  if (!c.lEditable) return false;
  if (!c.bEditWhen) return true;
  if (!rows_.isArray() || dataRow < 0 || dataRow >= static_cast<int>(rows_.asArray().size())) return false;
  const core::Value& row = rows_.asArray()[dataRow];
  // The bEditWhen condition gets the row's cells, with a single-value row passed as one cell.
  return row.isArray() ? c.bEditWhen(row.asArray()) : c.bEditWhen(core::Array{row});
}

char TArrayBrowse::columnType(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return 'C';
  if (columns_[column].cType) return columns_[column].cType;
  // With no declared type, the first non-empty cell in the column decides; a column with no such
  // cell counts as text.
  const int count = rows_.isArray() ? static_cast<int>(rows_.asArray().size()) : 0;
  for (int r = 0; r < count; ++r) {
    const core::Value v = cell(r, column);
    if (v.isNumber()) return 'N';
    if (v.isDate()) return 'D';
    if (v.isLogical()) return 'L';
    if (v.isText()) return 'C';
  }
  return 'C';
}

int TArrayBrowse::CurrentRow() const {
  const QModelIndex index = currentIndex();
  // Counts from 1 and refers to data rows; 0 means no current row.
  return index.isValid() ? model_->dataRow(index.row()) + 1 : 0;
}

bool TArrayBrowse::GoToRow(int position) {
  // `position` is a data row counting from 1; false when that row is filtered out.
  const int row = model_->shownRow(position - 1);
  if (row < 0) return false;
  moveTo(row, false);
  return true;
}

std::vector<int> TArrayBrowse::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // The shown positions are sorted before mapping, so the data rows come back in display order,
  // which under a sort need not be ascending.
  std::sort(rows.begin(), rows.end());
  for (int& r : rows) r = model_->dataRow(r) + 1;
  return rows;
}

int TArrayBrowse::ShownRowCount() const {
  return model_->rowCount();
}

void TArrayBrowse::moveTo(int shownRow, bool extend) {
  const int count = model_->rowCount();
  if (count == 0) return;
  // The target is clamped into the shown rows; the current column is kept unless it is hidden, in
  // which case the first visible column is used.
  shownRow = std::clamp(shownRow, 0, count - 1);
  int column = currentIndex().isValid() ? currentIndex().column() : 0;
  if (isColumnHidden(column)) {
    for (column = 0; column < model_->columnCount() && isColumnHidden(column);) ++column;
  }
  const QModelIndex target = model_->index(shownRow, std::min(column, model_->columnCount() - 1));
  QItemSelectionModel* selection = selectionModel();
  if (!extend || !lMultiSelect) {
    selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    anchor_ = shownRow;
  } else {
    // Extending the selection adds the target row to it; the anchor stays where the last plain
    // move left it.
    const int from = currentIndex().isValid() ? currentIndex().row() : shownRow;
    // Stepping back onto a selected row takes the row left behind out of the selection.
    if (selection->isRowSelected(shownRow, {}) && from != shownRow)
      selection->select(model_->index(from, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    selection->setCurrentIndex(target, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  scrollTo(target);
}

void TArrayBrowse::Select(int mode) {
  QItemSelectionModel* selection = selectionModel();
  const QModelIndex current = currentIndex();
  // Modes: 0 clears the selection, 1 selects the current row, 2 toggles it, 3 selects a range and
  // 4 selects every row when multiple selection is allowed.
  switch (mode) {
    case 0:
      selection->clearSelection();
      break;
    case 1:
      if (current.isValid())
        selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      break;
    case 2:
      if (current.isValid())
        selection->select(current, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
      break;
    case 3: {
      if (!current.isValid()) break;
      int last = -1;
      for (const QModelIndex& index : selection->selectedRows())
        if (index.row() != current.row()) last = std::max(last, index.row());
      // The range runs from the furthest other selected row, or from the anchor when no other row
      // is selected; with the anchor at 2 and the cursor at 7, rows 2 to 7 are selected.
      if (last < 0) last = anchor_ >= 0 ? anchor_ : current.row();
      const int from = std::min(last, current.row()), to = std::max(last, current.row());
      QApplication::setOverrideCursor(Qt::WaitCursor);
      selection->select(QItemSelection(model_->index(from, 0), model_->index(to, model_->columnCount() - 1)),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
      QApplication::restoreOverrideCursor();
      break;
    }
    case 4:
      if (lMultiSelect) selectAll();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Incremental search

int TArrayBrowse::seekColumn() const {
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
    if (!isColumnHidden(c) && columns_[c].nSortMark != 0) return c;
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
    if (!isColumnHidden(c)) return c;
  return 0;
}

QString TArrayBrowse::seekKey(int dataRow, int column) const {
  const core::Value v = cell(dataRow, column);
  if (v.isNumber()) {
    // Numbers are sought as zero-filled keys of the column's width.
    QString text = qText(v.asNumber().toString());
    const int width = columns_[column].nLen;
    if (!v.asNumber().isNegative() && width > text.size())
      text = QString(width - text.size(), QLatin1Char('0')) + text;
    return text;
  }
  // Dates give their text form, or nothing when empty; logical values give "1" or "0"; everything
  // else is upper-cased with the xbase rules used for the typed text.
  if (v.isDate()) return v.asDate().isEmpty() ? QString() : qText(v.asDate().toString());
  if (v.isLogical()) return v.asLogical() ? QStringLiteral("1") : QStringLiteral("0");
  return qText(core::xbaseUpper(v.isText() ? v.asText() : v.toDisplay()));
}

bool TArrayBrowse::Seek(const QString& text) {
  if (text.isEmpty()) {
    ClearSeek();
    return true;
  }
  const int column = seekColumn();
  const int count = model_->rowCount();
  const QString wanted = qText(core::xbaseUpper(text.toStdString()));
  int width = columns_.empty() ? 0 : columns_[column].nLen;
  // A column with no declared width uses the longest key among the shown rows.
  if (width == 0)
    for (int r = 0; r < count; ++r) width = std::max<int>(width, seekKey(model_->dataRow(r), column).size());
  const bool digits = std::all_of(wanted.begin(), wanted.end(), [](QChar c) { return c.isDigit(); });
  // The typed text is compared with each key as text; it never becomes part of an expression.
  for (QString key = wanted; key.size() <= std::max<int>(width, wanted.size());
       key.prepend(QLatin1Char('0'))) {
    for (int r = 0; r < count; ++r) {
      if (seekKey(model_->dataRow(r), column).startsWith(key)) {
        moveTo(r, false);
        // seekText_ holds the whole text sought so far; gridKey appends each new character to it.
        seekText_ = text;
        if (oStatusPanel) oStatusPanel->setText(QStringLiteral("Busca: ") + text);
        return true;
      }
    }
    if (!digits) break;
  }
  // With no match the cursor and seekText_ stay as they were.
  QApplication::beep();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Filter bar and ordering

void TArrayBrowse::ApplyFilter() {
  // Each column's filter is rebuilt from its text; the columns whose text fails are returned.
  std::vector<int> failed = model_->reset();
  if (!failed.empty()) {
    // A text that makes no valid filter is emptied; the other columns' filters stay.
    QApplication::beep();
    for (int c : failed) columns_[c].cFilterText.clear();
    model_->reset();
  }
  header_->setFilterBar(header_->filterBar());
  // The cursor goes to the first shown row after any filter change.
  if (model_->rowCount() > 0) moveTo(0, false);
  footer_->update();
  if (OnFilterChange) OnFilterChange(*this);
}

void TArrayBrowse::Sort(int column) {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return;
  // A column that is unsorted or descending becomes ascending, and an ascending one becomes
  // descending.
  const int mark = columns_[column].nSortMark <= 0 ? 1 : -1;
  markOrder(*header_, columns_, column, mark);
  const int current = CurrentRow();
  model_->reset();
  // The current data row stays current when it is still shown; otherwise the cursor goes to the
  // first row.
  if (current <= 0 || !GoToRow(current)) moveTo(0, false);
}

void TArrayBrowse::HeaderClick(int column) {
  // A handler that returns false stops the default ordering.
  if (OnHeaderClick && !OnHeaderClick(*this, column)) return;
  if (lAutoOrder && column >= 0 && column < static_cast<int>(columns_.size()) && columns_[column].lSort)
    Sort(column);
}

// Columns only ever widen here. Each column is as wide as the widest of its header, its picture
// plus one digit, and its widest cell among the first 200 rows plus one digit.
void TArrayBrowse::growColumns() {
  constexpr int kRowsRead = 200;  // enough rows to judge a column by
  const QFontMetrics metrics(font());
  const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
  int lines = 1;
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
    const TArrayBrwColumn& column = columns_[static_cast<size_t>(c)];
    int width = headerFitWidth(*this, column.cHeader);
    if (!column.cPicture.empty())
      width = std::max(width, metrics.horizontalAdvance(qText(column.cPicture)) + digit);
    width = std::max(width, widestCellLine(*this, c, kRowsRead, lines) + digit);
    if (width > columnWidth(c)) setColumnWidth(c, width);
  }
}

void TArrayBrowse::AdjustColWidth(int column) {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return;
  // The rows on the screen.
  const int first = std::max(0, rowAt(0));
  // When the viewport reaches past the last row, rowAt gives -1, and the last shown row is used.
  const int last =
      rowAt(viewport()->height() - 1) < 0 ? model_->rowCount() - 1 : rowAt(viewport()->height() - 1);
  fitColumnToText(*this, column, columns_[column].cHeader, first, last);
}

// ---------------------------------------------------------------------------------------------
// Editing and rows

bool TArrayBrowse::Edit(bool fromKey) {
  // An OnEdit handler can veto the edit; lAllowEdit is needed in every case, since the check below
  // applies even when the edit does not come from a key.
  if (OnEdit && !OnEdit(*this)) return false;
  if (fromKey && !lAllowEdit) return false;
  if (state() == QAbstractItemView::EditingState) return false;
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return false;
  const int dataRow = model_->dataRow(current.row());
  const core::Value& row = rows_.asArray()[dataRow];
  // The row as it was before editing, kept for the page's handlers.
  aRowOriginal = row.isArray() ? row.asArray() : core::Array{row};
  int column = current.column();
  auto editable = [this, dataRow](int c) {
    return !isColumnHidden(c) && columns_[c].lTabStop && cellEditable(dataRow, c);
  };
  // When the current column cannot be edited, the first visible, tab-stop, editable column of the
  // row is used instead.
  if (!editable(column)) {
    column = -1;
    for (int c = 0; c < static_cast<int>(columns_.size()) && column < 0; ++c)
      if (editable(c)) column = c;
  }
  if (column < 0 || !lAllowEdit) return false;
  const QModelIndex target = model_->index(current.row(), column);
  setCurrentIndex(target);
  edit(target);
  return true;
}

QWidget* TArrayBrowse::CurrentEditor() const {
  return state() == QAbstractItemView::EditingState ? indexWidget(currentIndex()) : nullptr;
}

bool TArrayBrowse::CommitEditor() {
  QWidget* editor = CurrentEditor();
  if (!editor) return false;
  // Stores the open editor's value through the delegate and setData, which runs OnPostEdit and
  // OnChange.
  commitData(editor);
  // The commit may have replaced the rows; the editor is closed only if the view still has it.
  if (indexWidget(currentIndex()) == editor) closeEditor(editor, QAbstractItemDelegate::NoHint);
  return true;
}

core::Value TArrayBrowse::GetValue(int column, int row) const {
  // Column and row count from 1, and a row of 0 means the current row.
  const int dataRow = row > 0 ? row - 1 : CurrentRow() - 1;
  // While a cell of that row is being edited, its editor holds the value.
  if (dataRow == CurrentRow() - 1 && currentIndex().column() == column - 1) {
    QWidget* editor = CurrentEditor();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentData().toString().toStdString();
    if (auto* mask = dynamic_cast<TMaskEdit*>(editor)) return mask->Value();
    if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text().toStdString();
  }
  return cell(dataRow, column - 1);
}

core::Value TArrayBrowse::SetValue(int column, const core::Value& value, int row) {
  // Writes straight into the row: no conversion, and neither OnPostEdit nor OnChange runs. The
  // previous value is returned, and only a shown row is redrawn.
  const int dataRow = row > 0 ? row - 1 : CurrentRow() - 1;
  core::Value previous = cell(dataRow, column - 1);
  setCell(dataRow, column - 1, value);
  const int shown = model_->shownRow(dataRow);
  if (shown >= 0)
    emit model_->dataChanged(model_->index(shown, column - 1), model_->index(shown, column - 1));
  return previous;
}

bool TArrayBrowse::SwapRows(int first, int second) {
  if (!lSwapRows || !rows_.isArray()) return false;
  core::Array& rows = rows_.asArray();
  const int count = static_cast<int>(rows.size());
  // Both positions are data rows counting from 1 and must differ; anything else leaves the rows
  // untouched.
  if (first < 1 || second < 1 || first > count || second > count || first == second) return false;
  std::swap(rows[first - 1], rows[second - 1]);
  model_->reset();
  Select(0);
  // The cursor goes to the second position, which now holds the row that was at the first, so the
  // cursor follows the moved row.
  GoToRow(second);
  return true;
}

void TArrayBrowse::CutRow() {
  if (!lSwapRows) return;
  std::vector<int> rows = SelectedRows();
  // With no selection, the current row is cut.
  if (rows.empty() && CurrentRow() > 0) rows.push_back(CurrentRow());
  core::Array& data = rows_.asArray();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    // Each cut row is put at the front while the selection is walked backwards, so aCutRows keeps
    // the selection's order.
    aCutRows.insert(aCutRows.begin(), data[*it - 1]);
    data.erase(data.begin() + (*it - 1));
  }
  Refresh();
}

void TArrayBrowse::PasteRow() {
  if (!lSwapRows || aCutRows.empty()) return;
  core::Array& data = rows_.asArray();
  // The rows go in before the current data row, in the order they were cut; with no current row
  // they go to the top.
  int at = std::max(CurrentRow() - 1, 0);
  for (const core::Value& row : aCutRows) data.insert(data.begin() + at++, row);
  aCutRows.clear();
  Refresh();
}

bool TArrayBrowse::RowEmpty(int row) const {
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
    if (!isColumnHidden(c) && !GetValue(c + 1, row).isEmpty()) return false;
  return true;
}

int TArrayBrowse::ColPos(const QString& header) const {
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
    if (columns_[c].cHeader.compare(header, Qt::CaseInsensitive) == 0)
      return columns_[c].nIndex > 0 ? columns_[c].nIndex : c + 1;
  return 0;
}

std::vector<QString> TArrayBrowse::GetHeaders() const {
  std::vector<QString> headers;
  for (const auto& c : columns_) headers.push_back(c.cHeader.toUpper());
  return headers;
}

void TArrayBrowse::Append() {
  // An OnPastEof handler that returns anything but an empty value cancels the new row; an OnInsert
  // handler that returns false does the same.
  if (OnPastEof) {
    core::Value answer = OnPastEof(*this);
    if (!answer.isNil()) return;
  }
  if (OnInsert && !OnInsert(*this)) return;
  // The new row has one empty cell per column; setCell grows it later if a column's nIndex points
  // further.
  core::Array cells(columns_.size());
  rows_.asArray().push_back(core::Value::array(std::move(cells)));
  const int position = static_cast<int>(rows_.asArray().size());
  model_->reset();
  GoToRow(position);
}

void TArrayBrowse::Delete() {
  const int position = CurrentRow();
  if (position <= 0) return;
  if (OnDelete && !OnDelete(*this)) return;
  rows_.asArray().erase(rows_.asArray().begin() + (position - 1));
  const int shown = currentIndex().row();
  model_->reset();
  // The cursor stays at the same shown position, or at the last row when the deleted row was the
  // last.
  if (model_->rowCount() > 0) moveTo(std::min(shown, model_->rowCount() - 1), false);
  footer_->update();
}

core::Decimal TArrayBrowse::Total(int column) const {
  core::Decimal sum;
  // Only the rows that pass the filter are summed, and cells that hold no number are skipped.
  for (int r = 0; r < model_->rowCount(); ++r) {
    const core::Value v = cell(model_->dataRow(r), column);
    if (v.isNumber()) sum += v.asNumber();
  }
  return sum;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TArrayBrowse::gridKey(const GridKey& k, QKeyEvent& event) {
  const int key = k.key;
  const bool ctrl = k.ctrl;
  if (key == Qt::Key_Insert && !ctrl && !k.shift && Editing()) {
    // Insert typed in an open cell (after the Tab that ends a line the first cell of that line is
    // open): the cell keeps what it holds and the grid takes the key as it does with no cell open,
    // through the page's handlers, so a new line is started and nothing typed next lands on this one.
    CommitEditor();
    // A cell whose value was refused stays open, and the Insert key goes no further.
    if (Editing()) return true;  // the cell refused its value and stays open
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &again);
    return true;
  }
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  const int count = model_->rowCount();
  // A page is the number of rows that fit in the viewport minus one, and at least 1; a 400-pixel
  // viewport with 20-pixel rows gives 19.
  const int page = std::max(1, viewport()->height() / std::max(1, rowHeight(0) > 0 ? rowHeight(0) : 20) - 1);
  if (commonGridKey(*this, key, ctrl, k.shift, current, count, page, [this](int row) { moveTo(row, false); }))
    return true;
  if (ctrl && key == Qt::Key_X) return CutRow(), true;
  if (ctrl && key == Qt::Key_V) return PasteRow(), true;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int step = key == Qt::Key_Up ? -1 : 1;
      if (ctrl) {
        // Ctrl+Up and Ctrl+Down swap the current row with the shown neighbour's data row; at
        // either end the neighbour maps to 0 and nothing is swapped.
        if (lSwapRows && current >= 0) {
          const int a = model_->dataRow(current) + 1;
          const int b = model_->dataRow(current + step) + 1;
          if (b > 0) SwapRows(a, b);
        }
        return true;
      }
      // Down on the last shown row adds a new row when appending is allowed.
      if (step > 0 && current == count - 1 && lAllowAppend) return Append(), true;
      ClearSeek();
      return moveTo(current + step, k.shift), true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (lAllowEdit && !ctrl && !k.shift) Edit(true);
      return true;
    case Qt::Key_F4:
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_F9:
    case Qt::Key_F12:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
      // These keys go to OnKeyDown and are consumed even when no handler is set.
      if (OnKeyDown) OnKeyDown(*this, key);
      return true;
    default:
      break;
  }
  if (!k.typed()) return false;
  // A typed character in an empty grid starts a new row; the character itself is not entered into
  // it.
  if (count == 0) return Append(), true;
  const int column = currentIndex().isValid() ? currentIndex().column() : 0;
  // Typing into a visible tab-stop cell that can be edited opens that cell; on any other cell the
  // text goes to the incremental search when lAutoSeek is on.
  if (column >= 0 && columns_[column].lTabStop && currentIndex().isValid() &&
      cellEditable(model_->dataRow(currentIndex().row()), column)) {
    // Editing starts with the key typed, in place of the cell's text.
    if (edit(currentIndex(), QAbstractItemView::AllEditTriggers, nullptr)) {
      if (auto* combo = qobject_cast<QComboBox*>(indexWidget(currentIndex()))) {
        // A choice list looks the typed key up among its entries.
        QKeyEvent typed(QEvent::KeyPress, key, event.modifiers(), k.text);
        QCoreApplication::sendEvent(combo, &typed);
        return true;
      }
      if (auto* line = qobject_cast<QLineEdit*>(CurrentEditor())) {
        // The cell's old text is cleared so that the typed key replaces it instead of being added
        // to it.
        line->clear();
        QKeyEvent typed(QEvent::KeyPress, key, event.modifiers(), k.text);
        QCoreApplication::sendEvent(line, &typed);
      }
    }
    return true;
  }
  if (lAutoSeek) Seek(seekText_ + k.text);
  return true;
}

QModelIndex TArrayBrowse::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // While editing, Tab and Shift+Tab go to the next or previous editable column of the row, wrapping.
  if ((state() == QAbstractItemView::EditingState || leavingEditor_) &&
      (action == MoveNext || action == MovePrevious)) {
    const QModelIndex current = currentIndex();
    const int count = static_cast<int>(columns_.size());
    for (int step = 1; step <= count; ++step) {
      // The column wraps in both directions: with 5 columns and column 4 current, the next step
      // gives column 0, and from column 0 the previous step gives column 4.
      const int c = ((current.column() + (action == MoveNext ? step : -step)) % count + count) % count;
      if (!isColumnHidden(c) && columns_[c].lTabStop && cellEditable(model_->dataRow(current.row()), c))
        return model_->index(current.row(), c);
    }
    return current;
  }
  return QTableView::moveCursor(action, modifiers);
}

void TArrayBrowse::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // The view leaves the editing state before it asks where Tab goes.
  leavingEditor_ =
      hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
  QTableView::closeEditor(editor, hint);
  leavingEditor_ = false;
  // A reset put off while the editor was committing is done now that the editor is gone.
  if (resetPending_) Refresh();
}

void TArrayBrowse::updateGeometries() {
  // Setting the viewport margins causes another geometry update, so a nested call returns at once.
  if (inGeometry_) return;
  inGeometry_ = true;
  QTableView::updateGeometries();
  const int footerHeight = ui::footerHeight(*this, footer_);
  QMargins margins = viewportMargins();
  if (margins.bottom() != footerHeight) {
    margins.setBottom(footerHeight);
    setViewportMargins(margins);
    // The rows hidden under the footer stay reachable.
    if (footerHeight > 0 && verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
      // The rows under the footer, rounded up: a 30-pixel footer over 22-pixel rows hides 2, which
      // are added to the scroll range.
      const int rowsUnder = (footerHeight + std::max(1, verticalHeader()->defaultSectionSize()) - 1) /
                            std::max(1, verticalHeader()->defaultSectionSize());
      if (verticalScrollBar()->maximum() > 0 ||
          (model_ && model_->rowCount() * verticalHeader()->defaultSectionSize() > viewport()->height()))
        verticalScrollBar()->setMaximum(verticalScrollBar()->maximum() + rowsUnder);
    }
  }
  if (footerHeight > 0 && model_) placeFooter(*footer_, viewport()->geometry(), footerHeight);
  inGeometry_ = false;
}

}  // namespace noravik::ui
