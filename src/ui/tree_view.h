#pragma once

#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace noravik::ui {

// One entry of a tree's text form: a code text ("m" for a branch, "i" for a leaf, the level 1 to 9,
// then the caption, e.g. "m1Catálogos", "i2Clientes"), a slot nothing reads, an image and a cargo.
struct TreeEntry {
  std::string code;
  core::Value slot;
  std::string image;
  core::Value cargo;
};

// A tree whose items all carry a check box, built from and written to its text form.
class TTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TTreeView(QWidget* parent = nullptr);

  std::vector<TreeEntry> aItems;  // the tree's own text form
  std::function<void(QTreeWidgetItem*, bool checked)> OnCheckStateChanged;

  // Builds items under `parent` (nullptr: the tree's top) from the entries from `start` (1-based)
  // at `level`, and answers the position reached. An entry whose level is below `level` ends the branch.
  int CreateFromArray(const std::vector<TreeEntry>& items, QTreeWidgetItem* parent = nullptr, int start = 1,
                      int level = 1);
  void CreateFromArray() { CreateFromArray(aItems); }
  // The text form: "m" or "i", the level and the caption, then CR LF, parents before children.
  std::string GetItems() const;
  std::string GetItems(const std::vector<QTreeWidgetItem*>& items, int level = 1) const;

  // Checks or unchecks the items (all when empty) with every descendant.
  void ItemChecked(bool checked, const std::vector<QTreeWidgetItem*>& items = {});
  // Sets the mark of every item captioned `text` (letter case ignored) at any depth.
  void ItemCheckedbyName(const QString& text, bool checked = true,
                         const std::vector<QTreeWidgetItem*>& items = {});
  // "1" or "0" per item, each followed by the separator, each parent before its children.
  std::string Checked2Str(const std::string& separator = {},
                          const std::vector<QTreeWidgetItem*>& items = {}) const;
  // The same marks, in the same order, as logicals.
  std::vector<bool> Checked2Array() const;
  // Gives the items, in the same order, the marks of the list from `position` (1-based); answers the
  // position after the last mark used. Items beyond the list keep their marks.
  int CheckedFromArray(const std::vector<bool>& flags, int position = 1,
                       const std::vector<QTreeWidgetItem*>& items = {});

  // Every item, parents before their children.
  std::vector<QTreeWidgetItem*> allItems() const;
  std::vector<QTreeWidgetItem*> topItems() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setMark(QTreeWidgetItem* item, bool checked, bool notify);
};

}  // namespace noravik::ui
