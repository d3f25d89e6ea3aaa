/*
 * Builds a check-box tree from a flat list of coded entries, writes it back in the same coded
 * text, and reads or sets its marks in bulk. Every bulk operation first flattens the chosen items
 * with collect, parents before children, so Checked2Str, Checked2Array and CheckedFromArray all
 * agree on item order. Marks set by code go through setMark, which silences the widget's
 * itemChanged signal and calls OnCheckStateChanged itself only when asked. A user's click reaches
 * the same callback through the connection made in the constructor.
 */
#include "ui/tree_view.h"

#include <QIcon>
#include <QKeyEvent>

namespace noravik::ui {

namespace {

// Pre-order walk: the item itself, then each child's whole subtree in child order.
void collect(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
  out.push_back(item);
  for (int i = 0; i < item->childCount(); ++i) collect(item->child(i), out);
}

bool isChecked(const QTreeWidgetItem* item) {
  return item->checkState(0) == Qt::Checked;
}

}  // namespace

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  // itemChanged fires for any change to column 0's data, not only the check box, so the callback
  // can also run on a text or icon change with an unchanged mark.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column == 0 && OnCheckStateChanged && signalsBlocked() == false)
      OnCheckStateChanged(item, isChecked(item));
  });
}

// Positions are 1-based. The code's second character is the level digit, and an "m" entry
// recursively takes the following entries at level+1 as its children. The inner call returns the
// first position it did not take, and the caller resumes from there. Example: "m1A", "i2B", "i1C"
// builds A with child B; the inner call stops at C (level 1 < 2) and returns 3, and C is then
// built at the top. Codes shorter than two characters are skipped. A non-digit level gives
// digitValue -1, which is below any level and ends the branch.
int TTreeView::CreateFromArray(const std::vector<TreeEntry>& items, QTreeWidgetItem* parent, int start,
                               int level) {
  int position = std::max(start, 1);
  while (position <= static_cast<int>(items.size())) {
    const TreeEntry& entry = items[position - 1];
    const QString code = QString::fromStdString(entry.code);
    if (code.size() < 2) {
      ++position;
      continue;
    }
    const int entryLevel = code.at(1).digitValue();
    if (entryLevel < level) break;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, code.mid(2));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    if (!entry.image.empty()) item->setIcon(0, QIcon(QString::fromStdString(entry.image)));
    // The cargo is kept as its display text under Qt::UserRole, not as the value itself.
    if (!entry.cargo.isNil()) item->setData(0, Qt::UserRole, QString::fromStdString(entry.cargo.toDisplay()));
    // The kind's letter case is ignored; anything other than m or M builds a leaf.
    if (code.at(0).toLower() == QLatin1Char('m'))
      position = CreateFromArray(items, item, position + 1, level + 1);
    else
      ++position;
  }
  return position;
}

std::vector<QTreeWidgetItem*> TTreeView::topItems() const {
  std::vector<QTreeWidgetItem*> out;
  for (int i = 0; i < topLevelItemCount(); ++i) out.push_back(topLevelItem(i));
  return out;
}

std::vector<QTreeWidgetItem*> TTreeView::allItems() const {
  std::vector<QTreeWidgetItem*> out;
  for (QTreeWidgetItem* item : topItems()) collect(item, out);
  return out;
}

std::string TTreeView::GetItems() const {
  return GetItems(topItems(), 1);
}

// A branch is written "m" only while it has children, so a branch built with no children comes
// back as "i".
std::string TTreeView::GetItems(const std::vector<QTreeWidgetItem*>& items, int level) const {
  std::string out;
  for (QTreeWidgetItem* item : items) {
    out += item->childCount() > 0 ? "m" : "i";
    out += std::to_string(level) + item->text(0).toStdString() + "\r\n";
    std::vector<QTreeWidgetItem*> children;
    for (int i = 0; i < item->childCount(); ++i) children.push_back(item->child(i));
    out += GetItems(children, level + 1);
  }
  return out;
}

void TTreeView::setMark(QTreeWidgetItem* item, bool checked, bool notify) {
  {
    // The blocker is scoped so that signals are live again before the callback runs; with notify
    // false the callback is left out entirely.
    QSignalBlocker quiet(this);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  }
  if (notify && OnCheckStateChanged) OnCheckStateChanged(item, checked);
}

// Collecting descendants means checking a branch marks its whole subtree. No callback is called.
void TTreeView::ItemChecked(bool checked, const std::vector<QTreeWidgetItem*>& items) {
  std::vector<QTreeWidgetItem*> all;
  for (QTreeWidgetItem* item : items.empty() ? topItems() : items) collect(item, all);
  for (QTreeWidgetItem* item : all) setMark(item, checked, false);
}

// Unlike ItemChecked, each match notifies OnCheckStateChanged. A match's descendants change only
// when they carry the same caption.
void TTreeView::ItemCheckedbyName(const QString& text, bool checked,
                                  const std::vector<QTreeWidgetItem*>& items) {
  std::vector<QTreeWidgetItem*> all;
  for (QTreeWidgetItem* item : items.empty() ? topItems() : items) collect(item, all);
  for (QTreeWidgetItem* item : all)
    if (item->text(0).compare(text, Qt::CaseInsensitive) == 0) setMark(item, checked, true);
}

std::string TTreeView::Checked2Str(const std::string& separator,
                                   const std::vector<QTreeWidgetItem*>& items) const {
  std::vector<QTreeWidgetItem*> all;
  for (QTreeWidgetItem* item : items.empty() ? topItems() : items) collect(item, all);
  std::string out;
  for (QTreeWidgetItem* item : all) out += (isChecked(item) ? "1" : "0") + separator;
  return out;
}

// Uses the same order as Checked2Str with no items, so the two forms line up mark for mark.
std::vector<bool> TTreeView::Checked2Array() const {
  std::vector<bool> flags;
  for (QTreeWidgetItem* item : allItems()) flags.push_back(isChecked(item));
  return flags;
}

// Stops at whichever runs out first, and the returned position lets several calls share one list.
// Example: five flags, position 4, three items: items 1 and 2 take flags 4 and 5, item 3 keeps its
// mark, and the answer is 6.
int TTreeView::CheckedFromArray(const std::vector<bool>& flags, int position,
                                const std::vector<QTreeWidgetItem*>& items) {
  std::vector<QTreeWidgetItem*> all;
  for (QTreeWidgetItem* item : items.empty() ? topItems() : items) collect(item, all);
  int next = std::max(position, 1);
  for (QTreeWidgetItem* item : all) {
    if (next > static_cast<int>(flags.size())) break;
    setMark(item, flags[next - 1], true);
    ++next;
  }
  return next;
}

// Ctrl+T checks and Ctrl+N unchecks every item without callbacks. Any other key goes to
// QTreeWidget.
void TTreeView::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::ControlModifier && (event->key() == Qt::Key_T || event->key() == Qt::Key_N)) {
    ItemChecked(event->key() == Qt::Key_T);
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

}  // namespace noravik::ui
