#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabBar>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "ui/buttons.h"
#include "ui/dbbrowse.h"
#include "ui/panels.h"
#include "ui/tform.h"

namespace noravik::ui {

// A list of actions in the side bar. Each item asks its rights hook for its enabled flag, and asks
// again when clicked: an item whose hook denies (or fails) does nothing. The list never takes the
// focus, so a click leaves it on the control the actions work on; a double click runs an item once,
// and a click while an item is running is ignored.
class TOptionList : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TOptionList(QWidget* parent = nullptr);
  using Action = std::function<void()>;

  // Runs before an item's state is asked for a click (the window puts its grid back in charge).
  std::function<void()> OnBeforeClick;

  TOptionItem* AddItem(const QString& caption, Action action, CheckStateFn checkState = {});
  void AddSeparator();
  // Every item's state from its hook; a hook that fails disables its item.
  void RequestStates();
  // The item of that caption, or nullptr.
  TOptionItem* Item(const QString& caption) const;
  // Runs the item when its hook allows it now; true when it ran.
  bool Click(TOptionItem* item);
  bool Click(const QString& caption) { return Click(Item(caption)); }
  bool IsSeparator(const QTreeWidgetItem* item) const;
  // Where each item keeps its own caption (column 0): a narrowed side bar may show less.
  static constexpr int kCaptionCargo = Qt::UserRole + 1;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::map<const QTreeWidgetItem*, Action> actions_;
  bool running_ = false;
  bool swallowRelease_ = false;  // the release that ends a double click
  // Clicks made while an item ran reach the list only after it: by the input's clock, the release
  // that ran the last item and when that item ended.
  quint64 lastRelease_ = 0;
  quint64 busyUntil_ = 0;
  bool pressed_ = false;
};

// What a tab over the grid (or an entry of a filter control) applies: a tag, optionally with a
// scope value or a filter; or, with no tag, only a filter. Filters are written by the program.
struct TabCargo {
  std::string tag;
  std::optional<core::Value> scope;
  std::string filter;
};

// The tag of deleted rows: the recycle bin.
inline constexpr const char* kRecycleBinTag = "Papelera";

// The printer panel's text for a kind's printer setting ("name;preview;copies,name;..."); nothing
// when the setting cannot be read.
std::string printerBarText(const std::optional<std::string>& setting);
// The format panel's text: the first ";"-separated element, "Default" when the setting cannot be read.
std::string formatBarText(const std::optional<std::string>& setting);
// True when the working date lies in the current month (the default test of the working period).
bool workingPeriodIsCurrent();

// The frame of every list window over one table: the side bar of actions, the folder whose first
// page holds the grid under tabs that switch tag, scope or filter (the recycle bin among them), the
// status bar, column totals and bulk changes of the selected rows.
class ZMaintenance : public TForm {
  Q_OBJECT
 public:
  explicit ZMaintenance(QWidget* parent = nullptr);
  ~ZMaintenance() override;

  // ---- data ----
  std::shared_ptr<data::TDBFDataSet> oDataSet;
  // Further data sets the window holds (a register's clones); a purge of a table refuses while
  // another window holds one of it.
  std::vector<std::shared_ptr<data::TDBFDataSet>> aClones;
  // Extra data sets edited together with the main one; emptied at creation and after every save.
  std::vector<std::shared_ptr<data::TDBFDataSet>> aDataSetZ;
  bool lFilterBoxes = true;
  int nTag = 1;
  std::vector<std::string> aTags;
  std::string cTagName;
  int nColTag = 1;
  bool lPapelera = false;
  bool lIndexed = true;
  bool lNoContext = false;
  bool lColorBrowse = false;
  std::vector<core::Value> oRecClipboard;  // a copied record, field by field
  // Whether the working period is the current one; each kind may answer for itself.
  std::function<bool()> IsCurrentPeriod = workingPeriodIsCurrent;

  // ---- components ----
  TDBBrowse* oDBBrowse1 = nullptr;
  TTabCtrl* oFolder1 = nullptr;
  QWidget* oFolderPage1 = nullptr;
  QWidget* oShiftPanel1 = nullptr;
  QLabel* oShiftTitle = nullptr;
  TOptionList* oOptionList1 = nullptr;
  TOptionList* oOptionList2 = nullptr;
  TStatusBar* oStatusBar1 = nullptr;
  TProgressBar* oManttoProgressBar = nullptr;
  QTabBar* oTabIndexs = nullptr;
  QSplitter* oSplitter1 = nullptr;
  QLabel* oAccounting = nullptr;  // the column total under the grid
  TDBBrowse* oBrowseActive = nullptr;
  data::TDBFDataSet* oDataSetActive = nullptr;
  std::vector<TOptionList*> aOptionList;
  TOptionItem* oMnntoFilterItem = nullptr;
  TOptionItem* oMnntoQPrintItem = nullptr;
  TOptionItem* oMnntoQExcelItem = nullptr;

  // ---- events ----
  std::function<void(ZMaintenance&, QWidget* parent)> OnInitialize;
  std::function<void(ZMaintenance&, bool folderChange)> OnBeforeBrwChange;
  std::function<void(ZMaintenance&, bool folderChange)> OnBrwChange;
  std::function<void(ZMaintenance&, QMenu&)> OnBrwMenu;
  std::function<core::Decimal(ZMaintenance&, data::TDBFDataSet&, const std::string& field)> OnColAccounting;
  std::function<void(ZMaintenance&, int index, int fromIndex)> OnFolderChange;
  std::function<void(ZMaintenance&, int panel)> OnChangePrinter;
  std::function<void(ZMaintenance&, int panel)> OnChangeFormat;
  std::function<void(ZMaintenance&, int index, int fromIndex)> OnPreTabIndexChange;
  std::function<void(ZMaintenance&, int index, int fromIndex)> OnPostTabIndexChange;
  std::function<void(ZMaintenance&)> OnKeyEnter;

  // Builds the window over its data set: layout, status bar, Initialize, the standard items, the
  // grid's settings, then the actions' states.
  void New(QWidget* parent = nullptr);

  // ---- what the derived windows provide ----
  virtual void Initialize(QWidget* parent);
  virtual void BrowseCreate(TDBBrowse& grid);
  // A key in the grid; true when handled.
  virtual bool BrowseKeyDown(TDBBrowse& grid, int key, Qt::KeyboardModifiers mods);
  virtual void BrwSeek(TDBBrowse& grid, const QString& text);
  // The grid's context menu for a click at `pos` (viewport coordinates); nullptr for none. The
  // caller runs it; its items check rights again when they run.
  virtual QMenu* BrowseContextMenu(TDBBrowse& grid, const QPoint& pos);
  virtual std::string GetDataRow();
  // The grid to the printer and to a workbook.
  virtual void PrintBrowse();
  virtual void ExcelBrowse();

  // ---- the frame ----
  // Adds a tab over the grid with its cargo; answers its index.
  int AddTab(const QString& caption, TabCargo cargo);
  const std::vector<TabCargo>& TabCargos() const { return tabCargos_; }
  void AddOptionsList(TOptionList* list);
  void OptionsChecks();
  void FolderChange(int index, int fromIndex);
  void TabIndexsChange(int index, int fromIndex = -1);
  // Applies entry `index` (0-based) of a control's cargo list: a tag (with its scope, or none) clears
  // the filter; a filter alone clears the scope. The control (a QTabBar or QComboBox), when given,
  // shows that entry.
  void FilterDo(const std::vector<TabCargo>& cargos, int index, QWidget* control = nullptr);
  // Every option item's caption back from its cargo, and the side bar at its full width.
  void BtnExpandClick();
  // A search box over the grid: Enter runs its button (not while the recycle bin is shown); true for
  // the keys it handled. The button seeks the box's text, in capitals, in the grid.
  bool KeyDown(QLineEdit& box, int key);
  void BtnClick(QLineEdit& box);
  void Filter();
  void FilterCustom(bool checked);
  void BrwChange();
  void SetTag(int tag);
  void SetBarPrinter(const std::optional<std::string>& setting);
  void SetBarFormat(const std::optional<std::string>& setting);

  // The total of a column (0-based) over every row of the current order, scope and filter, counted
  // on a worker while the window keeps drawing; shown under the grid with the column's picture.
  // Nothing when it was cancelled or failed.
  std::optional<core::Decimal> ColAccounting(int column);
  void ColumnNormal();
  QMenu* BrwColAccounting(int column);
  // Runs `action` on the current row or, with several selected, on every selected row, each in a
  // direct edit of its data set (and of `dataSet2`); toggles the item's check mark.
  using CellAction = std::function<void(QAction* item, data::TDBFDataSet& dataSet)>;
  void BrowseCellChange(QAction* item, const CellAction& action, data::TDBFDataSet* dataSet2 = nullptr);

  // The rows an action applies to: the current one or, with several selected, the selected ones.
  std::vector<uint32_t> ActionRows(bool onlyWhenFocused = false) const;
  bool GridFocused() const;
  // What an action of the side bar starts from, on the list page: the grid has the focus and its data
  // set stands on the row the grid shows as current.
  void TakeGridRow();
  bool OnListPage() const { return !oFolder1 || oFolder1->currentIndex() == 0; }
  data::TDBFDataSet& ActiveDataSet() { return oDataSetActive ? *oDataSetActive : *oDataSet; }
  TDBBrowse& ActiveBrowse() { return oBrowseActive ? *oBrowseActive : *oDBBrowse1; }

  // The maintenance windows open now (for refusing a purge while another holds the table).
  static std::vector<ZMaintenance*> OpenWindows();

 protected:
  // A close the window accepts lets go of its views at once: every grid of the window (its pages'
  // included) gives back its data set, and what waited for the current row is dropped. The tables
  // may close right after (the program closes them once its windows closed), long before the window
  // is deleted.
  void closeEvent(QCloseEvent* event) override;
  void fireBrwChange(bool folderChange);
  void refreshGrid();
  // Insert and Delete run these items (when they exist and allow it now); true for those keys.
  bool itemKey(int key, TOptionItem* onInsert, TOptionItem* onDelete);
  // ProcessWEB, whose errors only go to the debug output.
  void processWeb();
  void setPanel(int position, const QString& text);
  // Panel 4: the current row's place in the order and the rows shown.
  void showPosition();

 private:
  void buildLayout();
  void initialized();
  // The grid's current row changed: panel 4 and, once the moves settle, the actions' states.
  void rowMoved();
  void requestItemStates();

  std::vector<TabCargo> tabCargos_;
  bool inTabChange_ = false;
  bool rowChecksPending_ = false;
  bool closed_ = false;
};

}  // namespace noravik::ui
