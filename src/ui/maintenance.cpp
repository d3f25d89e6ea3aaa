/*
 * Builds and runs a list window over one table. New calls, in this order: buildLayout (side bar
 * with two TOptionLists, a folder whose first page holds a tab bar and the grid, a status bar with
 * a hidden progress bar), the virtual Initialize, initialized (standard items, signal wiring, the
 * grid opened in an order), the OnInitialize hook, BrowseCreate, then the item states. Tabs and
 * filter controls apply a TabCargo to the data set, and refreshGrid copies the data set's filter
 * into the grid. The items' enabled states are asked again when the grid gets the focus, after row
 * moves, on folder changes and on Enter, until an accepted close sets closed_. ColAccounting adds
 * up a column on a background job over a clone while a local event loop keeps the window drawing.
 */
#include "ui/maintenance.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "data/index_catalogue.h"
#include "foundation/jobs/background_job.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/lists.h"
#include "foundation/text/trimmed.h"
#include "platform/core/date.h"
#include "platform/core/letter_case.h"
#include "ui/browse_common.h"
#include "ui/grid_output_dialogs.h"
#include "ui/zfilter.h"

namespace noravik::ui {

namespace {

// Sends the grid's keys to the window before the grid answers them; the grid taking the focus asks
// the actions for their states again (those that need the grid's focus come back).
class GridKeys : public QObject {
 public:
  // The filter is parented to the grid, so it is deleted with the grid; the window it refers to
  // owns that grid.
  GridKeys(ZMaintenance& window, TDBBrowse& grid, std::function<void()> focused)
      : QObject(&grid), window_(window), grid_(grid), focused_(std::move(focused)) {}
  // FocusIn is not consumed: it runs the callback and falls through to return false. Only key
  // presses go to the window, and true keeps the key from the grid. Stripping the keypad flag
  // means the modifiers compared in BrowseKeyDown are the same whether the key came from the
  // keypad or not.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn && focused_) focused_();
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return window_.BrowseKeyDown(grid_, key->key(), key->modifiers() & ~Qt::KeypadModifier);
  }

 private:
  ZMaintenance& window_;
  TDBBrowse& grid_;
  std::function<void()> focused_;
};

// True when the data set shows every live row (no scope, no filter, an order that keeps every row).
bool liveRowsOnly(data::TDBFDataSet& ds) {
  // The fast total in ColAccounting counts every non-deleted record in the file, so any scope,
  // filter or shown deleted rows rules it out.
  if (ds.IsScope() || !ds.Filter().empty() || ds.DeletedShown()) return false;
  const std::string order = ds.OrdSetFocus();
  if (order.empty()) return true;
  // An order tag keeps every live row only when its index condition equals kLiveRows, compared
  // without letter case. A table with no index definition, or a tag it does not know, gives false
  // and so the row-by-row walk.
  const data::zIndex* definition = data::indexDefinition(ds.cName);
  const data::IndexTag* tag = definition ? definition->tag(order) : nullptr;
  return tag && core::asciiUpper(tag->condition) == core::asciiUpper(data::kLiveRows);
}

// A cargo of a filter alone: no scope, the filter (or none).
void filterOnly(data::TDBFDataSet& ds, const std::string& filter) {
  // The scope is cleared first, so a filter-only entry does not keep the scope of the previous
  // entry. An empty filter clears the filter.
  ds.ClearScope();
  if (filter.empty())
    ds.ClearFilter();
  else
    ds.SetFilter(filter);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TOptionList

TOptionList::TOptionList(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setRootIsDecorated(false);
  setIndentation(8);
  setUniformRowHeights(true);
  // A click must not take the focus from the grid the items work on; items are actions, not a choice
  // that stays selected.
  setFocusPolicy(Qt::NoFocus);
  setSelectionMode(QAbstractItemView::NoSelection);
  // Separators are plain QTreeWidgetItems, so the cast skips them and clicking one does nothing.
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    if (auto* option = dynamic_cast<TOptionItem*>(item)) Click(option);
  });
}

void TOptionList::mousePressEvent(QMouseEvent* event) {
  // (A clock that went back by more than a minute is another clock, or wrapped.)
  if (event->timestamp() < busyUntil_ && busyUntil_ - event->timestamp() < 60000) {
    // Pressed while the last item was still running (a window opening): it is not asked twice.
    swallowRelease_ = true;
    event->accept();
    return;
  }
  // pressed_ is true only while the base handler runs, which lets Click tell a mouse click from a
  // call such as itemKey's.
  pressed_ = true;
  // An item drawn grey only because the grid had lost the focus is enabled again before the press.
  if (OnBeforeClick) OnBeforeClick();
  QTreeWidget::mousePressEvent(event);
  pressed_ = false;
}

void TOptionList::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first click of a double click ran the item already.
  swallowRelease_ = true;
  event->accept();
}

void TOptionList::mouseReleaseEvent(QMouseEvent* event) {
  if (swallowRelease_) {
    swallowRelease_ = false;
    event->accept();
    return;
  }
  // Stored before the base handler emits itemClicked, so Click can compute busyUntil_ from this
  // release.
  lastRelease_ = event->timestamp();
  pressed_ = true;
  QTreeWidget::mouseReleaseEvent(event);
  pressed_ = false;
}

TOptionItem* TOptionList::AddItem(const QString& caption, Action action, CheckStateFn checkState) {
  // The tree owns the item. Its pointer keys actions_, and that entry is what makes it an action
  // rather than a separator. An empty Action is stored too, and Click then refuses it.
  auto* item = new TOptionItem(caption);
  item->setData(0, kCaptionCargo, caption);  // the caption BtnExpandClick puts back
  item->OnCheckState = std::move(checkState);
  addTopLevelItem(item);
  actions_[item] = std::move(action);
  return item;
}

void TOptionList::AddSeparator() {
  auto* item = new QTreeWidgetItem(QStringList{QString()});
  // With no flags the row cannot be clicked or selected; the size hint makes it a 6-pixel gap.
  item->setFlags(Qt::NoItemFlags);
  item->setSizeHint(0, QSize(1, 6));
  addTopLevelItem(item);
}

bool TOptionList::IsSeparator(const QTreeWidgetItem* item) const {
  // A null item is not a separator. Any item not added through AddItem is one.
  return item && actions_.find(item) == actions_.end();
}

void TOptionList::RequestStates() {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    auto* option = dynamic_cast<TOptionItem*>(topLevelItem(i));
    // A failing hook disables only its own item, and the loop goes on with the rest.
    if (!option || IsSeparator(option)) continue;
    try {
      option->RequestState();
    } catch (const std::exception& e) {
      option->setDisabled(true);
      foundation::LOGDEBUG(std::string("Error en OptionsList ") + e.what());
    }
  }
}

TOptionItem* TOptionList::Item(const QString& caption) const {
  // Compares the text shown in column 0, not the caption kept under kCaptionCargo, and answers the
  // first match.
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i)->text(0) == caption) return dynamic_cast<TOptionItem*>(topLevelItem(i));
  return nullptr;
}

bool TOptionList::Click(TOptionItem* item) {
  if (!item || running_) return false;
  const auto found = actions_.find(item);
  if (found == actions_.end()) return false;
  // OnBeforeClick runs before the state is asked, so a hook that needs the grid's focus or its
  // shown row sees them.
  if (OnBeforeClick) OnBeforeClick();
  // The state is asked again when the item runs: a right taken away since the list was drawn counts.
  try {
    item->RequestState();
  } catch (const std::exception& e) {
    item->setDisabled(true);
    foundation::LOGDEBUG(std::string("Error en OptionsList ") + e.what());
  }
  // An item whose hook threw was disabled just above, so it does not run.
  if (item->isDisabled() || !found->second) return false;
  // An action that opens a window or asks a question runs an event loop: a second click meanwhile
  // must not start it again.
  running_ = true;
  // Read before the action, because the action's event loop may deliver mouse events that change
  // pressed_.
  const bool byMouse = pressed_;
  QElapsedTimer ran;
  ran.start();
  // The guard clears running_ even when the action throws.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{running_};
  found->second();
  // Only mouse clicks set the busy window; keyboard or program calls leave busyUntil_ as it was.
  if (byMouse) busyUntil_ = lastRelease_ + static_cast<quint64>(ran.elapsed());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Panel texts

std::string printerBarText(const std::optional<std::string>& setting) {
  // Example: "HP; Sí ;2,PDF" gives "HP, V.Previa, 2 Copia(s)/PDF, Directa, 1 Copia.". Each
  // printer's text is joined with "/", and a missing copies part reads as one copy.
  if (!setting) return "Default, Directa, 1 Copia.";
  std::string out;
  for (const std::string& printer : foundation::ZLIST2ARRAY(*setting, ",")) {
    const std::vector<std::string> parts = foundation::ZLIST2ARRAY(printer, ";");
    if (!out.empty()) out += "/";
    out += foundation::trimmed(parts[0]);
    const bool preview = parts.size() > 1 && foundation::trimBlanks(parts[1]) == "Sí";
    out += preview ? ", V.Previa" : ", Directa";
    const std::string copies = parts.size() > 2 ? foundation::trimmed(parts[2]) : std::string();
    out += copies.empty() ? ", 1 Copia." : ", " + copies + " Copia(s)";
  }
  return out;
}

std::string formatBarText(const std::optional<std::string>& setting) {
  if (!setting) return "Default";
  return foundation::ZTOKEN(*setting, ";", 1);
}

bool workingPeriodIsCurrent() {
  const core::Date today = core::Date::today();
  // With no stored working date, today is used, so the answer is then true. The day is ignored:
  // any day of the same year and month counts.
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", today);
  return working.year() == today.year() && working.month() == today.month();
}

// ---------------------------------------------------------------------------------------------
// ZMaintenance

ZMaintenance::ZMaintenance(QWidget* parent) : TForm(parent) {
  // Closing only hides the window and does not delete it, which is why closeEvent hands back the
  // grids' data sets itself.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

ZMaintenance::~ZMaintenance() {
  // The grid lets go of the data set before the data set goes.
  if (oDBBrowse1) oDBBrowse1->Free();
}

void ZMaintenance::closeEvent(QCloseEvent* event) {
  TForm::closeEvent(event);
  // The base class may refuse the close. closed_ makes a second accepted close a no-op and stops
  // the later state and change hooks.
  if (!event->isAccepted() || closed_) return;
  closed_ = true;
  // findChildren also finds the grids on pages opened in the folder, not only oDBBrowse1.
  for (TDBBrowse* grid : findChildren<TDBBrowse*>()) grid->Free();
}

std::vector<ZMaintenance*> ZMaintenance::OpenWindows() {
  std::vector<ZMaintenance*> windows;
  // allWidgets includes hidden widgets, so a closed window that has not been deleted yet is listed
  // as well.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* window = qobject_cast<ZMaintenance*>(w)) windows.push_back(window);
  return windows;
}

void ZMaintenance::New(QWidget* parent) {
  // Initialize runs after buildLayout so that the components exist. OnInitialize comes after the
  // standard items, so its hook can add to them. The states are asked last, once the window is
  // complete.
  aDataSetZ.clear();
  buildLayout();
  Initialize(parent);
  initialized();
  if (OnInitialize) OnInitialize(*this, parent);
  BrowseCreate(*oDBBrowse1);
  TForm::New(parent);
  OptionsChecks();
}

void ZMaintenance::buildLayout() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  outer->addLayout(body, 1);

  oShiftPanel1 = new QWidget(this);
  // The width matches the one BtnExpandClick restores.
  oShiftPanel1->setFixedWidth(202);
  auto* side = new QVBoxLayout(oShiftPanel1);
  oShiftTitle = new QLabel(windowTitle(), oShiftPanel1);
  oShiftTitle->setObjectName(QStringLiteral("shiftTitle"));
  side->addWidget(oShiftTitle);
  side->addWidget(new QLabel(QStringLiteral("Vistas y Procesos"), oShiftPanel1));
  oOptionList1 = new TOptionList(oShiftPanel1);
  oOptionList1->setObjectName(QStringLiteral("optionList1"));
  oOptionList2 = new TOptionList(oShiftPanel1);
  oOptionList2->setObjectName(QStringLiteral("optionList2"));
  oOptionList2->setHeaderHidden(true);
  // The two lists share the panel's height in a 3 to 2 ratio.
  side->addWidget(oOptionList1, 3);
  side->addWidget(oOptionList2, 2);
  body->addWidget(oShiftPanel1);

  oFolder1 = new TTabCtrl(this);
  oFolderPage1 = new QWidget(oFolder1);
  auto* page = new QVBoxLayout(oFolderPage1);
  page->setContentsMargins(2, 2, 2, 2);
  oTabIndexs = new QTabBar(oFolderPage1);
  oTabIndexs->setObjectName(QStringLiteral("tabIndexs"));
  page->addWidget(oTabIndexs);
  oSplitter1 = new QSplitter(Qt::Vertical, oFolderPage1);
  oDBBrowse1 = new TDBBrowse(oSplitter1);
  oDBBrowse1->setObjectName(QStringLiteral("browse1"));
  oSplitter1->addWidget(oDBBrowse1);
  page->addWidget(oSplitter1, 1);
  oAccounting = new QLabel(oFolderPage1);
  oAccounting->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  oAccounting->hide();
  page->addWidget(oAccounting);
  oFolder1->addTab(oFolderPage1, windowTitle());
  body->addWidget(oFolder1, 1);

  oStatusBar1 = new TStatusBar(this);
  outer->addWidget(oStatusBar1);
  oManttoProgressBar = new TProgressBar(oStatusBar1);
  // The progress bar starts at 1 and stays hidden except while ColAccounting runs, at a fixed
  // place on the status bar.
  oManttoProgressBar->setMinimum(1);
  oManttoProgressBar->cText = QStringLiteral("%");
  oManttoProgressBar->nClrText = Qt::black;
  oManttoProgressBar->setGeometry(380, 4, 120, 15);
  oManttoProgressBar->hide();
}

void ZMaintenance::Initialize(QWidget*) {
  // Without a data set, aTags keeps whatever it held.
  if (oDataSet) aTags = oDataSet->TagNames();
}

void ZMaintenance::initialized() {
  oTabIndexs->setProperty("images", QStringList{QStringLiteral("DataSource16"), QStringLiteral("Recycle16")});
  oOptionList1->AddSeparator();
  oMnntoFilterItem = oOptionList1->AddItem(
      QStringLiteral("Filtrar"), [this] { Filter(); }, [this](QObject&) { return GridFocused(); });
  oMnntoQPrintItem = oOptionList1->AddItem(QStringLiteral("Imprimir Vista"), [this] { PrintBrowse(); });
  oMnntoQExcelItem = oOptionList1->AddItem(QStringLiteral("Vista a Excel"), [this] { ExcelBrowse(); });
  oOptionList1->AddSeparator();
  oOptionList1->AddItem(QStringLiteral("Cerrar"), [this] { Close(); });
  AddOptionsList(oOptionList1);
  AddOptionsList(oOptionList2);

  oFolder1->setTabsClosable(true);
  // The list page has no close button: only the pages opened over it close.
  oFolder1->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
  oFolder1->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
  // The lambda keeps the previous index in its own copy, starting at the index current when it is
  // connected, so FolderChange gets both the new and the former page.
  int current = oFolder1->currentIndex();
  connect(oFolder1, &QTabWidget::currentChanged, this, [this, current](int index) mutable {
    const int from = current;
    current = index;
    FolderChange(index, from);
  });
  connect(oFolder1, &QTabWidget::tabCloseRequested, this, [this](int index) {
    // Page 0, the list, never closes. Another page is asked to run its own Close slot; when it has
    // none, its tab is removed and the page is deleted once the event loop comes back.
    if (index <= 0) return;
    QWidget* page = oFolder1->widget(index);
    if (!page || !QMetaObject::invokeMethod(page, "Close")) {
      oFolder1->removeTab(index);
      if (page) page->deleteLater();
    }
  });
  connect(oTabIndexs, &QTabBar::currentChanged, this, [this](int index) {
    // inTabChange_ is set while AddTab and TabIndexsChange move the bar themselves, so those moves
    // do not apply a cargo again. Called from this signal, fromIndex is always -1.
    if (!inTabChange_) TabIndexsChange(index);
  });

  oDBBrowse1->OnChange = [this](TDBBrowse&) { showPosition(); };
  connect(oDBBrowse1, &TDBBrowse::currentRecordChanged, this, [this] { rowMoved(); });
  if (oDataSet) {
    // The grid opens in the window's order: a walk in natural order would count every row first.
    if (!aTags.empty() && oDataSet->OrdSetFocus().empty()) {
      // An out-of-range nTag falls back to the first tag; for example, 5 with three tags becomes
      // 1.
      if (nTag < 1 || nTag > static_cast<int>(aTags.size())) nTag = 1;
      cTagName = aTags[static_cast<size_t>(nTag - 1)];
      oDataSet->OrdSetFocus(cTagName);
      oDataSet->GoTop();
      oOptionList1->setHeaderLabel(qText("Orden: " + cTagName));
    }
    oDBBrowse1->SetDataSet(oDataSet, !oDBBrowse1->Columns().empty());
    const std::string view =
        foundation::appdataGet<std::string>("Vistas_" + windowTitle().toStdString() + "_General", "");
    if (!view.empty()) oDBBrowse1->ApplyVisibility(view);
  }
  // Panels are counted from 1, as in setPanel; the grid writes its own status into panel 3.
  if (oStatusBar1->PanelCount() >= 3) oDBBrowse1->oStatusPanel = oStatusBar1->panel(3).label;
  if (aTags.empty()) oOptionList1->setHeaderLabel(QStringLiteral("Sin Orden"));
  showPosition();
  oDBBrowse1->setFocus();
}

void ZMaintenance::showPosition() {
  if (oDataSet && oDataSet->lOpen())
    setPanel(4, QStringLiteral("Registro: %1/%2  ")
                    .arg(oDataSet->KeyNo())
                    .arg(oDBBrowse1->browseModel()->totalRows()));
}

void ZMaintenance::BrowseCreate(TDBBrowse& grid) {
  grid.lAutoOrder = true;
  grid.lMultiSelect = true;
  grid.verticalHeader()->setFixedWidth(17);
  grid.setAlternatingRowColors(true);
  // Unless lColorBrowse is set, the grid gets beige alternate rows and an olive highlight.
  if (!lColorBrowse) {
    QPalette palette = grid.palette();
    palette.setColor(QPalette::AlternateBase, QColor(245, 245, 220));
    palette.setColor(QPalette::Highlight, QColor(189, 183, 107));
    grid.setPalette(palette);
  }
  grid.ApplyUserFont();
  grid.FitColumns();
  // The focus callback re-asks every item's state whenever the grid takes the focus.
  grid.installEventFilter(new GridKeys(*this, grid, [this] { requestItemStates(); }));
  grid.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&grid, &QWidget::customContextMenuRequested, this, [this, &grid](const QPoint& pos) {
    // The unique_ptr deletes the menu after exec returns, even though it is parented to the
    // window. With no OnBrwMenu there is no menu, and an empty menu is not shown.
    std::unique_ptr<QMenu> menu(BrowseContextMenu(grid, pos));
    WatchMenu(menu.get());
    if (menu && !menu->isEmpty()) menu->exec(grid.viewport()->mapToGlobal(pos));
  });
  grid.horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid.horizontalHeader(), &QWidget::customContextMenuRequested, this,
          [this, &grid](const QPoint& pos) {
            // A right-click outside any column gives -1, for which BrwColAccounting returns no
            // menu.
            std::unique_ptr<QMenu> menu(BrwColAccounting(grid.horizontalHeader()->logicalIndexAt(pos)));
            WatchMenu(menu.get());
            if (menu) menu->exec(grid.horizontalHeader()->mapToGlobal(pos));
          });
}

bool ZMaintenance::itemKey(int key, TOptionItem* onInsert, TOptionItem* onDelete) {
  // Insert and Delete are reported as handled even when the item is null or refuses, so they never
  // reach the grid.
  if (key == Qt::Key_Insert) {
    oOptionList1->Click(onInsert);
    return true;
  }
  if (key == Qt::Key_Delete) {
    oOptionList1->Click(onDelete);
    return true;
  }
  return false;
}

void ZMaintenance::processWeb() {
  if (!ProcessWEB) return;
  try {
    // Exceptions are only logged, never passed on.
    ProcessWEB(*this);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(e.what());
  }
}

bool ZMaintenance::BrowseKeyDown(TDBBrowse&, int key, Qt::KeyboardModifiers) {
  // Enter refreshes the states and OnBrwChange but returns false, so the grid still acts on it;
  // the base class handles no key.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    OptionsChecks();
    return false;
  }
  return false;
}

void ZMaintenance::BrwSeek(TDBBrowse& grid, const QString& text) {
  // The grid is searched in capitals, then takes the focus back from the search box.
  grid.Seek(text.toUpper());
  grid.setFocus();
}

QMenu* ZMaintenance::BrowseContextMenu(TDBBrowse&, const QPoint&) {
  // The menu is created only when a hook can fill it; the caller deletes it.
  if (!OnBrwMenu) return nullptr;
  auto* menu = new QMenu(this);
  OnBrwMenu(*this, *menu);
  return menu;
}

std::string ZMaintenance::GetDataRow() {
  return {};
}

void ZMaintenance::PrintBrowse() {
  // Prints the active grid, or the main grid when none is set.
  if (TDBBrowse* grid = oBrowseActive ? oBrowseActive : oDBBrowse1) browseToPrinter(this, *grid);
}

void ZMaintenance::ExcelBrowse() {
  if (TDBBrowse* grid = oBrowseActive ? oBrowseActive : oDBBrowse1) browseToExcel(this, *grid);
}

int ZMaintenance::AddTab(const QString& caption, TabCargo cargo) {
  // The recycle bin is recognised without letter case; it picks the tab's icon name.
  const bool bin = core::asciiUpper(cargo.tag) == core::asciiUpper(kRecycleBinTag);
  // A cargo's position equals its tab's index only because both are appended together here.
  tabCargos_.push_back(std::move(cargo));
  // QTabBar makes the first added tab current and emits currentChanged; the flag keeps that from
  // applying a cargo.
  inTabChange_ = true;
  const int index = oTabIndexs->addTab(caption);
  // The minimum height is reset after each tab so that the bar does not collapse inside the page
  // layout.
  oTabIndexs->setMinimumHeight(oTabIndexs->sizeHint().height());
  oTabIndexs->setTabData(index, bin ? QStringLiteral("Recycle16") : QStringLiteral("DataSource16"));
  inTabChange_ = false;
  return index;
}

void ZMaintenance::AddOptionsList(TOptionList* list) {
  // A list already added is ignored. OnBeforeClick is replaced by the window's TakeGridRow.
  if (list && std::find(aOptionList.begin(), aOptionList.end(), list) == aOptionList.end()) {
    aOptionList.push_back(list);
    list->OnBeforeClick = [this] { TakeGridRow(); };
  }
}

void ZMaintenance::requestItemStates() {
  for (TOptionList* list : aOptionList) {
    try {
      // One list's failure is logged and does not stop the others.
      list->RequestStates();
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Error en OptionsList ") + e.what());
    }
  }
}

void ZMaintenance::OptionsChecks() {
  // After an accepted close the hooks must not run on grids that no longer have a data set.
  if (closed_) return;
  requestItemStates();
  fireBrwChange(false);
}

void ZMaintenance::rowMoved() {
  if (closed_) return;
  showPosition();
  // A held arrow key moves many rows: the states and the row's details follow the last one.
  if (rowChecksPending_) return;
  rowChecksPending_ = true;
  // The zero-delay call runs once for all moves delivered before it, so each move updates panel 4
  // but the states are asked once.
  QTimer::singleShot(0, this, [this] {
    rowChecksPending_ = false;
    OptionsChecks();
  });
}

void ZMaintenance::TakeGridRow() {
  // On any other page the data set belongs to the open editor and is left where it is.
  if (!oDBBrowse1 || !OnListPage()) return;
  // Giving the grid the focus lets hooks that test GridFocused allow their item.
  if (!oDBBrowse1->hasFocus()) oDBBrowse1->setFocus(Qt::OtherFocusReason);
  oDBBrowse1->ToShownRow();
}

void ZMaintenance::fireBrwChange(bool folderChange) {
  if (!OnBrwChange || closed_) return;
  // What the kind shows of the current row (a register's lines) is of the row the grid shows, even
  // when an action left the data set elsewhere. An open editor page keeps the data set where it is.
  if (oDBBrowse1 && OnListPage()) oDBBrowse1->ToShownRow();
  try {
    OnBrwChange(*this, folderChange);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(e.what());
  }
}

void ZMaintenance::FolderChange(int index, int fromIndex) {
  // The states are asked before OnFolderChange, and fireBrwChange runs with false, not true.
  OptionsChecks();
  if (OnFolderChange) OnFolderChange(*this, index, fromIndex);
}

void ZMaintenance::refreshGrid() {
  // The order, scope or filter changed behind the grid: its filter is taken again from the data set.
  oDBBrowse1->cOrgFilter = oDataSet->Filter();
  oDBBrowse1->ApplyFilter();
  showPosition();
}

void ZMaintenance::TabIndexsChange(int index, int fromIndex) {
  // An index with no cargo, including -1 when the bar is emptied, does nothing.
  if (index < 0 || index >= static_cast<int>(tabCargos_.size()) || !oDataSet) return;
  lIndexed = true;
  if (OnPreTabIndexChange) OnPreTabIndexChange(*this, index, fromIndex);
  const TabCargo& cargo = tabCargos_[static_cast<size_t>(index)];
  data::TDBFDataSet& ds = *oDataSet;
  if (!cargo.tag.empty()) {
    ds.ClearFilter();
    ds.ClearScope();
    // Only a tag cargo changes lPapelera. A filter-only cargo keeps the bin state and whether
    // deleted rows are shown.
    lPapelera = core::asciiUpper(cargo.tag) == core::asciiUpper(kRecycleBinTag);
    ds.ShowDeleted(lPapelera);
    // In the bin the filter bar is closed and clicking a column does not change the order.
    if (lPapelera && oDBBrowse1->FilterBar()) oDBBrowse1->SetFilterBar(false);
    oDBBrowse1->lAutoOrder = !lPapelera;
    ds.OrdSetFocus(cargo.tag);
    cTagName = cargo.tag;
    oOptionList1->setHeaderLabel(qText("Orden: " + cTagName));
    // A scope cargo limits the rows to keys equal to that value; its filter, if any, is ignored.
    if (cargo.scope)
      ds.SetScope(*cargo.scope, *cargo.scope);
    else if (!cargo.filter.empty())
      ds.SetFilter(cargo.filter);
    ds.GoTop();
  } else {
    filterOnly(ds, cargo.filter);
    ds.GoTop();
  }
  refreshGrid();
  // OnPostTabIndexChange sees the new order already applied to the grid.
  if (OnPostTabIndexChange) OnPostTabIndexChange(*this, index, fromIndex);
  inTabChange_ = true;
  // When called by the program, the bar follows without applying the cargo a second time.
  oTabIndexs->setCurrentIndex(index);
  inTabChange_ = false;
  OptionsChecks();
}

void ZMaintenance::FilterDo(const std::vector<TabCargo>& cargos, int index, QWidget* control) {
  if (index < 0 || index >= static_cast<int>(cargos.size()) || !oDataSet) return;
  if (control) {
    // The control shows the entry without running its own change handler again.
    const QSignalBlocker quiet(control);
    if (auto* tabs = qobject_cast<QTabBar*>(control)) tabs->setCurrentIndex(index);
    if (auto* combo = qobject_cast<QComboBox*>(control)) combo->setCurrentIndex(index);
  }
  const TabCargo& cargo = cargos[static_cast<size_t>(index)];
  data::TDBFDataSet& ds = *oDataSet;
  // Unlike TabIndexsChange, this leaves the recycle bin, the shown deleted rows and the tab hooks
  // alone; a tag cargo without a scope clears the scope and ignores its filter.
  if (!cargo.tag.empty()) {
    ds.ClearFilter();
    ds.OrdSetFocus(cargo.tag);
    if (cargo.scope)
      ds.SetScope(*cargo.scope, *cargo.scope);
    else
      ds.ClearScope();
  } else {
    filterOnly(ds, cargo.filter);
  }
  ds.GoTop();
  refreshGrid();
  // Runs with folderChange true and, unlike TabIndexsChange, does not re-ask the item states.
  fireBrwChange(true);
}

void ZMaintenance::BtnExpandClick() {
  // Every list from aOptionList plus the two standard ones, with no list twice.
  std::vector<TOptionList*> lists = aOptionList;
  for (TOptionList* list : {oOptionList1, oOptionList2})
    if (list && std::find(lists.begin(), lists.end(), list) == lists.end()) lists.push_back(list);
  for (TOptionList* list : lists) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      const QVariant caption = item->data(0, TOptionList::kCaptionCargo);
      // Items with no kept caption, the separators, keep their text.
      if (caption.isValid()) item->setText(0, caption.toString());
    }
  }
  if (oShiftPanel1) {
    oShiftPanel1->setFixedWidth(202);  // the side bar's 200 pixels and the panel's frame
    oShiftPanel1->show();
  }
}

bool ZMaintenance::KeyDown(QLineEdit& box, int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  // Enter is consumed even in the recycle bin, where the seek does not run.
  if (!lPapelera) BtnClick(box);
  return true;
}

void ZMaintenance::BtnClick(QLineEdit& box) {
  BrwSeek(ActiveBrowse(), box.text());
}

void ZMaintenance::Filter() {
  TDBBrowse& grid = ActiveBrowse();
  // Shows or hides the active grid's filter bar; the data set's filter is not touched.
  grid.SetFilterBar(!grid.FilterBar());
}

void ZMaintenance::FilterCustom(bool checked) {
  if (!oDataSet) return;
  if (checked) {
    const std::optional<expr::NodePtr> tree = zFilterAsk(*oDataSet, this);
    // A cancelled dialog leaves the filter, the position and the grid as they were.
    if (!tree) return;
    oDataSet->SetFilter(*tree);
  } else {
    oDataSet->ClearFilter();
  }
  oDataSet->GoTop();
  // Turning the filter off also clears the grid's own copy of it.
  oDBBrowse1->cOrgFilter = checked ? oDataSet->Filter() : std::string();
  oDBBrowse1->ApplyFilter();
}

void ZMaintenance::BrwChange() {
  // The grid is refreshed only while the data set is open; the position and states are updated in
  // any case.
  if (oDataSet && oDataSet->lOpen()) oDBBrowse1->Refresh();
  showPosition();
  OptionsChecks();
  oDBBrowse1->setFocus();
}

void ZMaintenance::SetTag(int tag) {
  const std::vector<std::string> tags = aTags;
  // Without tags, only the header label changes.
  if (tags.empty()) {
    oOptionList1->setHeaderLabel(QStringLiteral("Sin Orden"));
    return;
  }
  // An out-of-range tag becomes 1 and is kept in nTag.
  if (tag < 1 || tag > static_cast<int>(tags.size())) tag = 1;
  nTag = tag;
  // The sort marks set by column clicks are cleared, since the order now comes from the tag.
  for (auto& column : oDBBrowse1->Columns()) column.nSortMark = 0;
  oDBBrowse1->horizontalHeader()->setSortIndicatorShown(false);
  cTagName = tags[static_cast<size_t>(tag - 1)];
  oDataSet->OrdSetFocus(cTagName);
  oDataSet->GoTop();
  refreshGrid();
  oDBBrowse1->GoTop();
  oOptionList1->setHeaderLabel(qText("Orden: " + cTagName));
}

void ZMaintenance::setPanel(int position, const QString& text) {
  // The panels are the derived window's; a window without one shows nothing there.
  if (oStatusBar1 && position <= oStatusBar1->PanelCount()) oStatusBar1->SetText(position, text);
}

void ZMaintenance::SetBarPrinter(const std::optional<std::string>& setting) {
  // Panel 1 holds the printer text, panel 2 the format.
  setPanel(1, qText(printerBarText(setting)));
}

void ZMaintenance::SetBarFormat(const std::optional<std::string>& setting) {
  setPanel(2, qText(formatBarText(setting)));
}

std::optional<core::Decimal> ZMaintenance::ColAccounting(int column) {
  if (!oDataSet || column < 0 || column >= static_cast<int>(oDBBrowse1->Columns().size()))
    return std::nullopt;
  const TDBBrwColumn& col = oDBBrowse1->Columns()[static_cast<size_t>(column)];
  // The worker walks a clone of its own: the window's data set keeps its position and the grid
  // keeps drawing from it.
  std::shared_ptr<data::TDBFDataSet> clone = oDataSet->Clone();
  if (!clone) return std::nullopt;
  const std::string field = col.cField;
  // The field and the hook are copied before the worker starts, so the job reads only these
  // copies.
  const auto handler = OnColAccounting;
  const int64_t count = static_cast<int64_t>(oDataSet->KeyCount());
  // With an empty set the maximum is 1, which keeps the bar valid.
  oManttoProgressBar->setMaximum(static_cast<int>(std::max<int64_t>(count, 1)));
  oManttoProgressBar->setValue(1);
  oManttoProgressBar->show();
  foundation::BackgroundJob job;
  connect(
      &job, &foundation::BackgroundJob::progressed, oManttoProgressBar,
      [this](qint64 done, qint64, const QString&) { oManttoProgressBar->setValue(static_cast<int>(done)); });
  core::Decimal total;
  QEventLoop loop;
  connect(&job, &foundation::BackgroundJob::finished, &loop, &QEventLoop::quit);
  // The single pass in record order is used only when no hook computes the values and the order
  // keeps every live row.
  const bool everyLiveRow = !handler && liveRowsOnly(*clone);
  job.start([&](foundation::JobControl& control) -> core::Value {
    int64_t done = 0;
    core::Decimal sum;
    if (everyLiveRow) {
      // Every live row counts, whatever the order: one pass over the file in record order.
      dbf::Table& table = clone->table();
      const int slot = table.requireField(field);
      // A column that is not numeric ('N') still counts its rows but adds nothing, so its total is
      // 0.
      const bool numeric = static_cast<char>(table.fields()[static_cast<size_t>(slot)].type) == 'N';
      table.setReadAhead(true);
      const uint32_t count = table.recordCount();
      for (uint32_t r = 1; r <= count; ++r) {
        // Cancellation and progress are checked every 65536 records (r = 65536, 131072, ...). A
        // cancel returns nil, and total stays 0.
        if ((r & 0xFFFF) == 0) {
          if (control.cancelled()) return core::Value();
          control.progress(done, static_cast<int64_t>(count));
        }
        table.goTo(r);
        if (table.deleted()) continue;
        ++done;
        if (numeric) sum += table.decimalAt(slot);
      }
      total = sum;
      return true;
    }
    for (clone->GoTop(); !clone->Eof(); clone->Skip(1)) {
      // Here `done` counts the rows walked in the order. The hook's result is added for every row;
      // without a hook, only number values count.
      if ((++done & 0xFFFF) == 0) {
        if (control.cancelled()) return core::Value();
        control.progress(done, count);
      }
      if (handler) {
        sum += handler(*this, *clone, field);
      } else {
        const core::Value v = clone->FieldGet(field);
        if (v.isNumber()) sum += v.asNumber();
      }
    }
    total = sum;
    return true;
  });
  // A job that already finished before this line would never signal the loop again, so the loop is
  // skipped.
  if (job.isRunning()) loop.exec();
  const bool ok = foundation::BackgroundJob::succeeded(job.wait());
  // The clone is released before returning, so it does not hold the table any longer.
  clone.reset();
  oManttoProgressBar->hide();
  if (!ok) return std::nullopt;
  // Shown as "<header>: <total>", formatted with the column's picture.
  oAccounting->setText(col.cHeader + QStringLiteral(": ") + gridCellText(core::Value(total), col.cPicture));
  oAccounting->show();
  return total;
}

void ZMaintenance::ColumnNormal() {
  oAccounting->clear();
  oAccounting->hide();
}

QMenu* ZMaintenance::BrwColAccounting(int column) {
  if (column < 0 || column >= static_cast<int>(oDBBrowse1->Columns().size())) return nullptr;
  auto* menu = new QMenu(this);
  QAction* total = menu->addAction(QStringLiteral("Contabilizar Columna ") +
                                   oDBBrowse1->Columns()[static_cast<size_t>(column)].cHeader);
  // Exactly one of the two actions is enabled, depending on whether a total is shown.
  total->setEnabled(oAccounting->isHidden());
  connect(total, &QAction::triggered, this, [this, column] { ColAccounting(column); });
  QAction* normal = menu->addAction(QStringLiteral("Columna Normal"));
  normal->setEnabled(!oAccounting->isHidden());
  connect(normal, &QAction::triggered, this, [this] { ColumnNormal(); });
  return menu;
}

bool ZMaintenance::GridFocused() const {
  // focusWidget also answers while the window is inactive, so the grid still counts as focused
  // when another window is in front.
  return oDBBrowse1 && (oDBBrowse1->hasFocus() || focusWidget() == oDBBrowse1);
}

std::vector<uint32_t> ZMaintenance::ActionRows(bool onlyWhenFocused) const {
  std::vector<uint32_t> selected = oDBBrowse1->SelectedRecNos();
  // Example: three rows selected with onlyWhenFocused true while the grid lacks the focus gives
  // only the current row.
  if (selected.size() > 1 && (!onlyWhenFocused || GridFocused())) return selected;
  // At end of file there is no current row, so nothing is returned.
  if (!oDataSet || oDataSet->Eof()) return {};
  return {oDataSet->RecNo()};
}

void ZMaintenance::BrowseCellChange(QAction* item, const CellAction& action, data::TDBFDataSet* dataSet2) {
  if (!oDataSet) return;
  // The check mark flips once before the loop, so the action sees the same new state on every row.
  if (item && item->isCheckable()) item->setChecked(!item->isChecked());
  for (uint32_t recno : ActionRows()) {
    oDataSet->Goto(recno);
    // A row whose direct edit cannot start is skipped. The second data set is saved only when its
    // own edit started.
    if (!oDataSet->FastEdit()) continue;
    const bool second = dataSet2 && dataSet2->FastEdit();
    try {
      action(item, *oDataSet);
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(e.what());
    }
    // The row is saved even when the action threw. The data set stays on the last row handled.
    oDataSet->FastUpdate();
    if (second) dataSet2->FastUpdate();
  }
  oDBBrowse1->Refresh();
}

}  // namespace noravik::ui
