/*
 * Qt widget subclasses with 1-based lookups where 0 means not found. The combo boxes keep a value
 * per item, the list box finds items by case-insensitive prefix, and the check box takes its state
 * from a number, text or logical value.
 */
#include "ui/lists.h"

namespace noravik::ui {

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {}

void TComboBox::AddItem(const QString& text, const core::Value& id) {
  const int before = count();
  addItem(text);
  // The id is stored only when an item was actually added, keeping aId aligned with the items.
  if (count() > before) aId.push_back(id);
}

core::Value TComboBox::ItemId(int index) const {
  // A positive index is 1-based, so ItemId(3) reads aId[2]. Zero or a negative index means the
  // current item. An out-of-range index gives an empty value.
  const int position = index > 0 ? index - 1 : currentIndex();
  if (position < 0 || position >= static_cast<int>(aId.size()) || position >= count()) return {};
  return aId[position];
}

int TComboBox::ScanBound(const core::Value& value, int start) {
  // start is 1-based. The first match becomes the current item and its 1-based position is
  // returned.
  for (int i = std::max(start, 1) - 1; i < static_cast<int>(aItemsBound.size()) && i < count(); ++i) {
    if (aItemsBound[i] == value) {
      setCurrentIndex(i);
      return i + 1;
    }
  }
  return 0;
}

TComboBoxMod::TComboBoxMod(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {}

bool TListBox::SelectString(const QString& text, int start) {
  const int position = FindString(text, std::max(start, 1) - 1);
  if (position == 0) return false;
  setCurrentRow(position - 1);
  return true;
}

int TListBox::FindString(const QString& text, int start) const {
  for (int i = std::max(start, 0); i < count(); ++i)
    if (item(i)->text().startsWith(text, Qt::CaseInsensitive)) return i + 1;
  return 0;
}

TCheckBox::TCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

bool TCheckBox::SetChecked(const core::Value& value) {
  bool state = false;
  // A number is checked unless zero, text only when it is exactly "S", and any other type is
  // unchecked.
  if (value.isNumber())
    state = !value.asNumber().isZero();
  else if (value.isText())
    state = value.asText() == "S";
  else if (value.isLogical())
    state = value.asLogical();
  setChecked(state);
  repaint();
  return state;
}

}  // namespace noravik::ui
