#pragma once

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/value.h"
#include "ui/buttons.h"
#include "ui/dbbrowse.h"
#include "ui/edits.h"
#include "ui/panels.h"

namespace noravik::ui {

// A pick-list: a small modal window with a grid over a data set in which the user finds a record
// (incremental search, filter bar, change of order) and confirms it with Enter, a double click or
// "Hecho". The caller:
//   1. makes the pick-list and gives it oDataSet (a clone of the table, or a data set of its own) and
//      optionally oParent2, cLabelBand, lPrint, lExcel, lMultiSelect, lChangeTag;
//   2. calls New(parent), then optionally sets OnGetData;
//   3. ShowModal(); when it answers 1 the data set stands on the chosen record (or the handler left
//      what it wanted in xDataResult);
//   4. End().
// Closing, whatever the way, puts the data set back in its first order and takes the filter-bar
// conditions off it, so a data set shared with the caller is left as it came.
// Pick-lists of each catalog derive from it and lay out their columns in Initialize with NEWCOL.
class zFormQuery : public QDialog {
  Q_OBJECT
 public:
  explicit zFormQuery(QWidget* parent = nullptr);
  ~zFormQuery() override;

  // ---- set by the caller before New ----
  std::shared_ptr<data::TDBFDataSet> oDataSet;
  QPointer<QObject> oParent2;
  core::Value oDataCargo;
  QString cLabelBand;  // title in the band above the tool bar, and of the printed and Excel views
  bool lChangeTag = true;
  bool lMultiSelect = false;
  bool lPrint = false;
  bool lExcel = false;

  int nTag = 1;
  std::vector<std::string> aTags;
  core::Value xDataResult = core::Value(std::string());
  QString cBusqueda;
  int nModalResult = 0;

  // ---- events ----
  // The value to seek for typed text; nil means the text itself.
  std::function<core::Value(zFormQuery&, const QString&)> OnSeek;
  std::function<void(zFormQuery&, bool bookmarkChanged)> OnBrwChange;
  std::function<void(zFormQuery&)> OnPostInitialize;
  std::function<void(zFormQuery&)> OnKeyF7;
  std::function<void(zFormQuery&)> OnKeyF8;
  std::function<void(zFormQuery&)> OnQClose;
  // Told the data set when the user confirms a record.
  std::function<void(zFormQuery&, data::TDBFDataSet&)> OnGetData;

  // ---- components ----
  TToolBar* oToolBar = nullptr;
  TStatusBar* oStatusBar1 = nullptr;
  TDBBrowse* oDBBrowse1 = nullptr;
  QLabel* oRebarBand = nullptr;
  QLabel* oStPPeriod = nullptr;  // the second status panel: the grid's search text, or a period
  QLabel* oStPExistencias = nullptr;
  QAction* oTagBtn = nullptr;
  QAction* oFilterBtn = nullptr;
  QMenu* oTagMenu = nullptr;

  // Builds the window over oDataSet (which must be open).
  void New(QWidget* oParent = nullptr);
  // Runs the window modally; answers nModalResult (1 when a record was confirmed).
  int ShowModal();
  // Lets go of the grid and closes the window.
  void End();

  // Activates a tag by position (1-based; beyond the count: the first) or by name (any letter case;
  // an unknown name: the first), refreshes the grid from the top and shows the tag on the order button.
  void SetTag(int tag);
  void SetTag(const std::string& tag);
  // F3: shows or hides the grid's filter bar.
  void Filter();
  // The incremental search: seeks OnSeek's value (or the text) upper-cased in the active order and
  // stands on the first key from it; answers whether a key begins with it.
  bool BrwSeek(const QString& text);
  // Seeks the value of a search edit (or what OnSeek answers for it) and gives the grid the focus.
  void BrwForceSeek(TEdit& edit);
  // The window's keys: F2 next order, F3 filter bar, F7 and F8 the handlers, Esc closes, Enter
  // confirms. True when the key was answered.
  bool QueryKeyDown(int key);
  // Confirms the current record: OnGetData, result 1, close.
  void Confirm();
  // A grid column over a field of the data set.
  TDBBrwColumn& NEWCOL(const QString& header, int width, const std::string& fieldName);

  // The printed and Excel views of the grid.
  virtual void Print();
  virtual void Excel();

  void done(int result) override;

 protected:
  // What the window holds (derived pick-lists add their columns after this one ran).
  virtual void Initialize(QWidget* oParent);
  virtual void BrowseCreate(TDBBrowse& grid);
  void BrwChange(bool bookmarkChanged);
  void QueryClose();
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void bindGrid();
  void nextTag();
  QString tagCaption() const;

  bool ownColumns_ = false;
  bool closing_ = false;
  bool built_ = false;
};

// An F3 look-up for a TEditBtn: a pick-list over `dataSet` titled `title`; confirming a record puts
// its `keyField` (without trailing blanks) in the edit, Esc leaves the edit as it was.
std::function<core::Value(TEditBtn&, const core::Value&)> pickListLookUp(
    std::shared_ptr<data::TDBFDataSet> dataSet, std::string keyField, QString title = {});

}  // namespace noravik::ui
