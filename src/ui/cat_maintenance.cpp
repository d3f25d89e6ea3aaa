/*
 * Runs a catalog window's add, edit, delete, recall and purge on top of the maintenance window.
 * Initialize puts New, Edit and Delete items in the option list, and the grid's keys, double-click
 * and context menu lead into those same actions. AddNew and Edit put the main data set and each
 * data set of aDataSetZ into append or edit mode and show the editor modally. When the editor is
 * accepted they hand all of them to saveAll, which writes them inside one SaveTransaction over
 * each distinct data source. Delete uses the same kind of transaction once per row, and Purge
 * closes the tables, packs this one through an exclusive data set and reopens everything.
 */
#include "ui/cat_maintenance.h"

#include <QHeaderView>
#include <exception>
#include <filesystem>
#include <set>

#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "ui/browse_common.h"
#include "ui/user_rights.h"

namespace noravik::ui {

namespace {

// Where a data set's table lives, to tell whether two data sets are on the same table.
std::string tableIdentity(const data::TDBFDataSet& dataSet) {
  // The error_code overload keeps weakly_canonical from throwing; on failure it gives an empty
  // path, and the identity then falls back to "/" plus the upper-cased name.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(dataSet.oDataSource()->folder(), ec);
  // The name is upper-cased so that names differing only in letter case match, e.g. folder /data
  // and name clientes give "/data/CLIENTES".
  return folder.string() + "/" + core::asciiUpper(dataSet.cName);
}

// Runs `body` inside one transaction of every data source involved; undoes all of it on failure.
class SaveTransaction {
 public:
  // Each data source is collected once, keyed by its raw pointer, so data sets sharing a source
  // open a single transaction on it.
  explicit SaveTransaction(const std::vector<data::TDBFDataSet*>& dataSets) {
    std::set<data::TDataSource*> seen;
    for (data::TDBFDataSet* ds : dataSets)
      if (seen.insert(ds->oDataSource().get()).second) sources_.push_back(ds->oDataSource());
    for (const auto& source : sources_) source->BeginTrans();
  }
  // done_ is set only after every CommitTrans has returned, so if one throws, the destructor still
  // calls RollBackTrans on all sources.
  void commit() {
    for (const auto& source : sources_) source->CommitTrans();
    done_ = true;
  }
  // Unless commit ran, every source is rolled back. Each rollback's exception is logged and
  // swallowed, so the remaining sources are still rolled back and nothing escapes a destructor
  // that may be running during unwinding.
  ~SaveTransaction() {
    if (done_) return;
    for (const auto& source : sources_) {
      try {
        source->RollBackTrans();
      } catch (const std::exception& e) {
        foundation::LOGDEBUG(e.what());
      }
    }
  }

 private:
  // Shared pointers, so the transaction holds its own share of each source until it ends.
  std::vector<std::shared_ptr<data::TDataSource>> sources_;
  bool done_ = false;
};

}  // namespace

ZCatMaintenance::ZCatMaintenance(QWidget* parent) : ZMaintenance(parent) {}

void ZCatMaintenance::Initialize(QWidget* parent) {
  ZMaintenance::Initialize(parent);
  // Edit and Delete are enabled only while the grid has focus on the list page.
  const auto onList = [this](QObject&) { return GridFocused() && OnListPage(); };
  // Without IsCurrentPeriod, or when it answers false, no items are added and all three item
  // pointers stay null.
  if (IsCurrentPeriod && IsCurrentPeriod()) {
    if (lDocNew)
      oMnntoNewItem = oOptionList1->AddItem(QStringLiteral("Nuevo"), [this] { AddNew(CreateEditor()); });
    if (lDocEdit)
      oMnntoEditItem = oOptionList1->AddItem(
          QStringLiteral("Editar"), [this] { Edit(CreateEditor()); }, onList);
    oMnntoDeleteItem = oOptionList1->AddItem(
        QStringLiteral("Eliminar"), [this] { Delete(); }, onList);
  }
  oStatusBar1->AddPanel(375, 0, 0, QStringLiteral("Impresora"));
  oStatusBar1->AddPanel(135);
  oStatusBar1->AddPanel(485);
  oStatusBar1->AddPanel(225, 0, 0, QStringLiteral("Registros: "));
  oStatusBar1->panel(4).label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void ZCatMaintenance::BrowseCreate(TDBBrowse& grid) {
  ZMaintenance::BrowseCreate(grid);
  // The fixed alternate-row colour is used only when lColorBrowse is off.
  if (!lColorBrowse) {
    QPalette palette = grid.palette();
    palette.setColor(QPalette::AlternateBase, QColor(255, 228, 181));
    grid.setPalette(palette);
  }
  // Typing to seek is on only when the window has order tags.
  grid.lAutoSeek = !aTags.empty();
  // A double-click goes through the option list's Edit item, but only while the New item exists
  // and is enabled.
  connect(&grid, &QAbstractItemView::doubleClicked, this, [this] {
    if (oMnntoNewItem && !oMnntoNewItem->isDisabled()) oOptionList1->Click(oMnntoEditItem);
  });
}

bool ZCatMaintenance::BrowseKeyDown(TDBBrowse& grid, int key, Qt::KeyboardModifiers mods) {
  // A hook answer of 0 consumes the key; any other answer lets the window's own handling go on.
  if (OnBrowseKeyDown && OnBrowseKeyDown(*this, key, mods) == 0) return true;
  if (itemKey(key, oMnntoNewItem, oMnntoDeleteItem)) return true;
  switch (key) {
    // Enter and Return run the Edit item; every other key goes to the base window.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      oOptionList1->Click(oMnntoEditItem);
      return true;
    default:
      return ZMaintenance::BrowseKeyDown(grid, key, mods);
  }
}

// True means the action is refused: while the recycle bin is shown, add, edit and delete stop here
// after the message.
bool ZCatMaintenance::refusedInRecycleBin() {
  if (!lPapelera) return false;
  foundation::ZMSGSTOP(kLeaveRecycleBin);
  return true;
}

// Writes the data set and every extra data set in one transaction. On failure nothing of the save
// stays, the edits are dropped and the user is told.
bool ZCatMaintenance::saveAll(const char* failure, bool withDetail) {
  // The main data set is written first, then the extra data sets in their order in aDataSetZ.
  std::vector<data::TDBFDataSet*> all{oDataSet.get()};
  for (const auto& z : aDataSetZ) all.push_back(z.get());
  std::string error;
  try {
    SaveTransaction transaction(all);
    // The first Update that answers false throws, so the data sets after it are not written and
    // the transaction is rolled back.
    for (data::TDBFDataSet* ds : all)
      if (!ds->Update()) throw core::Error("No se pudo grabar en " + ds->cName);
    transaction.commit();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error.empty()) return true;
  // After the rollback each data set is cancelled, so no half-saved buffer stays in append or edit
  // mode.
  for (data::TDBFDataSet* ds : all) ds->Cancel();
  foundation::LOGDEBUG(error);
  // With withDetail the exception text follows the message; kAddFailed ends in a line break, so
  // the detail goes on its own line.
  foundation::ZMSGSTOP(withDetail ? failure + error : std::string(failure));
  return false;
}

bool ZCatMaintenance::AddNew(std::unique_ptr<TForm> editor) {
  // A null editor or a missing data set returns false before any state changes.
  if (!editor || !oDataSet) return false;
  if (refusedInRecycleBin()) return false;
  // lOnAppend stays true for the whole append and is cleared below whatever the outcome.
  lOnAppend = true;
  bool saved = false;
  // If the data set refuses to append, only the cleanup below runs.
  if (oDataSet->AddNew()) {
    editor->oParent2 = this;
    editor->setWindowTitle(editor->windowTitle() + QStringLiteral(" (Nuevo)"));
    editor->New(this);
    // OnPreAppend runs before the extra data sets are appended and OnPostAppend after, so only the
    // latter sees them in append mode.
    if (OnPreAppend) OnPreAppend(*this, *editor);
    for (const auto& z : aDataSetZ) z->AddNew();
    if (OnPostAppend) OnPostAppend(*this, *editor);
    // Only an Activate result of 1 saves; any other result cancels the main and extra data sets.
    if (editor->Activate() == 1) {
      saved = saveAll(kAddFailed, true);
      if (saved) {
        processWeb();
        if (OnPostUpdate) OnPostUpdate(*this, *editor);
        // The grid is read again from the top of its order; the row just added stays the current one.
        const uint32_t added = oDataSet->RecNo();
        refreshGrid();
        if (added) oDataSet->Goto(added);
        oDBBrowse1->Follow();
        fireBrwChange(true);
      }
    } else {
      oDataSet->Cancel();
      for (const auto& z : aDataSetZ) z->Cancel();
    }
  }
  lOnAppend = false;
  // The extra data sets belong to one operation only; the next add or edit starts with none.
  aDataSetZ.clear();
  editor.reset();
  oDBBrowse1->setFocus();
  return saved;
}

bool ZCatMaintenance::Edit(std::unique_ptr<TForm> editor) {
  if (!editor || !oDataSet) return false;
  if (refusedInRecycleBin()) return false;
  bool saved = false;
  editor->oParent2 = this;
  // The title changes even if Edit() then fails.
  editor->setWindowTitle(editor->windowTitle() + QStringLiteral(" (Editando)"));
  if (oDataSet->Edit()) {
    for (const auto& z : aDataSetZ) z->Edit();
    editor->New(this);
    OptionsChecks();
    // With CONFIG_Cambios on, answering no to the question cancels the edits just as closing the
    // editor does.
    if (editor->Activate() == 1 &&
        (!foundation::appdataGet<bool>("CONFIG_Cambios", false) || foundation::ZMSGYESNO(kAskSaveChanges))) {
      saved = saveAll(kEditFailed, false);
      if (saved) {
        processWeb();
        if (OnPostUpdate) OnPostUpdate(*this, *editor);
        // Refresh, not refreshGrid, because an edited row keeps its place in the grid.
        oDBBrowse1->Refresh();
        fireBrwChange(true);
      }
    } else {
      oDataSet->Cancel();
      for (const auto& z : aDataSetZ) z->Cancel();
    }
  }
  aDataSetZ.clear();
  editor.reset();
  oDBBrowse1->setFocus();
  return saved;
}

int ZCatMaintenance::Delete() {
  if (!oDataSet || refusedInRecycleBin()) return 0;
  const std::vector<uint32_t> rows = ActionRows(true);
  if (rows.empty()) return 0;
  // Asks only when CONFIG_Eliminar is on (the default); the plural question is used when more than
  // one row is chosen.
  if (foundation::appdataGet<bool>("CONFIG_Eliminar", true) &&
      !foundation::ZMSGYESNO(rows.size() > 1 ? kAskDeleteSelected : kAskDeleteCurrent))
    return 0;
  int deleted = 0;
  for (uint32_t recno : rows) {
    oDataSet->Goto(recno);
    // A row whose Goto ends at end of file or on another record, e.g. one already gone, is
    // skipped.
    if (oDataSet->Eof() || oDataSet->RecNo() != recno) continue;
    // OnPreDelete answering false skips the row, and it is not counted.
    if (OnPreDelete && !OnPreDelete(*this)) continue;
    std::vector<data::TDBFDataSet*> all{oDataSet.get()};
    for (const auto& z : aDataSetZ) all.push_back(z.get());
    bool ok = false;
    try {
      // One transaction per row, so a failing row does not undo the rows deleted before it.
      SaveTransaction transaction(all);
      ok = oDataSet->Delete();
      // Extra data sets at end of file are passed over without failing; the first failed delete
      // stops the rest and leaves the transaction to roll back.
      for (const auto& z : aDataSetZ)
        if (ok && !z->Eof()) ok = z->Delete();
      if (ok) transaction.commit();
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(e.what());
      ok = false;
    }
    if (!ok) continue;
    ++deleted;
    // The row is already committed, so an OnDelete exception is only logged and the loop goes on.
    if (OnDelete) try {
        OnDelete(*this, *oDataSet);
      } catch (const std::exception& e) {
        foundation::LOGDEBUG(e.what());
      }
    // A delete that leaves the data set at end of file steps back one row, onto the last row.
    if (oDataSet->Eof()) oDataSet->Skip(-1);
    processWeb();
  }
  // Select(0) empties the grid's selection once every row has been handled.
  oDBBrowse1->Select(0);
  oDBBrowse1->Refresh();
  oDBBrowse1->Follow();
  fireBrwChange(false);
  oDBBrowse1->setFocus();
  return deleted;
}

QMenu* ZCatMaintenance::BrowseContextMenu(TDBBrowse& grid, const QPoint& pos) {
  // A click on empty space with at most one row selected gets no menu; the position (-1,-1) still
  // gets one.
  if (grid.SelectedRecNos().size() <= 1 && !grid.indexAt(pos).isValid() && pos != QPoint(-1, -1))
    return nullptr;
  if (lNoContext) return ZMaintenance::BrowseContextMenu(grid, pos);
  auto* menu = new QMenu(this);
  // With no data set or no active order tag, only the rows the OnBrwMenu hook adds are offered.
  if (!oDataSet || oDataSet->OrdSetFocus().empty()) {
    if (OnBrwMenu) OnBrwMenu(*this, *menu);
    return menu;
  }
  const bool supervisor = currentUserIsSupervisor();
  // In the recycle bin only Recall and Purge are offered, and OnBrwMenu is not called.
  if (lPapelera) {
    menu->addAction(QStringLiteral("Reintegrar al Catálogo"), this, [this] { Recall(); })
        ->setEnabled(supervisor);
    menu->addAction(QStringLiteral("Depurar Datos"), this, [this] { Purge(); })->setEnabled(supervisor);
    return menu;
  }
  // Non-supervisors see the items disabled; the methods also check supervisor rights themselves.
  menu->addAction(QStringLiteral("Seleccionar Todo"), this, [this] { SelectAll(); })->setEnabled(supervisor);
  menu->addAction(QStringLiteral("Seleccionar Ninguno"), this, [this] { SelectNone(); })
      ->setEnabled(supervisor);
  menu->addSeparator();
  menu->addAction(QStringLiteral("Copiar Registro"), this, [this] { CopyRecord(); })
      ->setEnabled(supervisor && grid.SelectedRecNos().size() <= 1);
  if (oDataSet->IsField("STATUS")) {
    QMenu* status = menu->addMenu(QStringLiteral("Status"));
    status->setEnabled(supervisor);
    // At end of file the text is empty, so no status item becomes the default.
    const std::string current = oDataSet->Eof() ? std::string() : oDataSet->FieldGet("STATUS").asText();
    // Each caption's first letter ('A', 'B' or 'S') is the letter passed to SetStatus.
    for (const char* caption : {"Activo", "Baja", "Suspendido"}) {
      QAction* item =
          status->addAction(QString::fromUtf8(caption), this, [this, caption] { SetStatus(caption[0]); });
      if (!current.empty() && current[0] == caption[0]) status->setDefaultAction(item);
    }
  }
  if (OnBrwMenu) OnBrwMenu(*this, *menu);
  return menu;
}

bool ZCatMaintenance::Recall() {
  // Returns false without touching the grid for non-supervisors or when there is no current row.
  if (!currentUserIsSupervisor() || !oDataSet || oDataSet->Eof()) return false;
  const bool recalled = oDataSet->Recall();
  oDBBrowse1->Refresh();
  oDBBrowse1->Follow();
  return recalled;
}

std::vector<std::string> ZCatMaintenance::OtherHolders() const {
  std::vector<std::string> holders;
  if (!oDataSet) return holders;
  const std::string mine = tableIdentity(*oDataSet);
  // Each other open window counts at most once, because of the break. Its clones, main data set
  // and extra data sets are checked, skipping null or closed ones.
  for (ZMaintenance* window : OpenWindows()) {
    if (window == this) continue;
    std::vector<std::shared_ptr<data::TDBFDataSet>> held = window->aClones;
    held.push_back(window->oDataSet);
    held.insert(held.end(), window->aDataSetZ.begin(), window->aDataSetZ.end());
    for (const auto& ds : held)
      if (ds && ds->lOpen() && tableIdentity(*ds) == mine) {
        holders.push_back(window->windowTitle().toStdString());
        break;
      }
  }
  return holders;
}

bool ZCatMaintenance::Purge() {
  if (!currentUserIsSupervisor() || !oDataSet) return false;
  // Both the supervisor check and the confirmation come before anything is closed.
  if (!foundation::ZMSGYESNO(kAskPurge)) return false;
  // Packing under another window's clone would leave it pointing at rows that moved.
  const std::vector<std::string> holders = OtherHolders();
  if (!holders.empty()) {
    std::string names;
    // The titles are joined with ", ".
    for (const auto& h : holders) names += (names.empty() ? "" : ", ") + h;
    foundation::ZMSGSTOP(std::string(kPurgeFailed) + "\r\nLa tabla " + oDataSet->cName +
                         " está abierta en: " + names + ".");
    return false;
  }
  // The active tag is saved so the order can be restored after reopening.
  const std::string tag = oDataSet->OrdSetFocus();
  std::string failure;
  foundation::ZCLOSEDATABASES();
  oDataSet->Close();
  try {
    // Packing is done by a fresh data set on the same source and name, opened not shared.
    auto exclusive = data::TDBFDataSet::make(oDataSet->oDataSource(), oDataSet->cName);
    exclusive->lShared = false;
    exclusive->Create(true);
    exclusive->Pack();
    exclusive->Close();
  } catch (const std::exception& e) {
    // The failure text is kept and the reopening below still runs.
    failure = e.what();
  }
  // Every table is opened again, whatever happened.
  try {
    oDataSet->Open();
    oDataSet->ShowDeleted(lPapelera);
    oDataSet->OrdSetFocus(tag);
    oDataSet->GoTop();
  } catch (const std::exception& e) {
    // A reopening error is added after the packing error, on a new line.
    failure += (failure.empty() ? "" : "\r\n") + std::string(e.what());
  }
  foundation::ZOPENDATABASES();
  // The grid is refreshed only if the table did reopen.
  if (oDataSet->lOpen()) refreshGrid();
  if (failure.empty()) {
    foundation::ZMSGINFO(kPurged);
    return true;
  }
  foundation::LOGDEBUG(failure);
  foundation::ZMSGSTOP(std::string(kPurgeFailed) + "\r\n" + failure);
  return false;
}

void ZCatMaintenance::SelectAll() {
  // Select(4) walks the whole order into the selection; Select(0) below empties it. Both do
  // nothing unless the grid allows multiple selection.
  if (currentUserIsSupervisor()) oDBBrowse1->Select(4);
}

void ZCatMaintenance::SelectNone() {
  if (currentUserIsSupervisor()) oDBBrowse1->Select(0);
}

bool ZCatMaintenance::CopyRecord() {
  if (!currentUserIsSupervisor() || !oDataSet || oDataSet->Eof() || oDBBrowse1->SelectedRecNos().size() > 1)
    return false;
  // The clipboard is replaced by the current row's value of every field, in field order.
  oRecClipboard.clear();
  for (const auto& f : oDataSet->Fields()) oRecClipboard.push_back(oDataSet->FieldGet(f.name));
  return true;
}

bool ZCatMaintenance::SetStatus(char letter) {
  if (!currentUserIsSupervisor() || !oDataSet || !oDataSet->IsField("STATUS")) return false;
  // The lambda writes a one-letter string, e.g. 'B' becomes "B".
  BrowseCellChange(
      nullptr, [letter](QAction*, data::TDBFDataSet& ds) { ds.FieldPut("STATUS", std::string(1, letter)); });
  return true;
}

}  // namespace noravik::ui
