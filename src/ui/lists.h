#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <vector>

#include "platform/core/value.h"

namespace noravik::ui {

// A drop-down list whose items can carry ids and bound values.
class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent = nullptr);

  std::vector<core::Value> aItemsBound;  // the value each item stands for, parallel to the items
  std::vector<core::Value> aId;          // ids parallel to the items added with AddItem

  // Appends the text and, when it was added, its id.
  void AddItem(const QString& text, const core::Value& id = {});
  // The id of the item (1-based; 0 means the selected one); nil when no item is selected or it has none.
  core::Value ItemId(int index = 0) const;
  // Selects the first item from `start` (1-based) whose bound value equals `value`; answers its
  // position, 0 when there is none.
  int ScanBound(const core::Value& value, int start = 1);
};

// An editable drop-down list.
class TComboBoxMod : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBoxMod(QWidget* parent = nullptr);
  std::vector<core::Value> aItemsBound;
};

class TListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TListBox(QWidget* parent = nullptr);
  // Selects the first item after item start - 1 that begins with the text (letter case ignored).
  bool SelectString(const QString& text, int start = 1);
  // The position (1-based) of the first item after item `start` that begins with the text; 0 when none.
  int FindString(const QString& text, int start = 0) const;
};

class TCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TCheckBox(const QString& text = {}, QWidget* parent = nullptr);
  // A number checks when not 0, a text when it is "S", a logical as it is; answers the state.
  bool SetChecked(const core::Value& value);
};

}  // namespace noravik::ui
