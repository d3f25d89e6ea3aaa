/*
 * Provides the tab pages of a document maintenance window, a plain-text editor dialog, and the
 * window itself built on ZMaintenance. A ZFolderPage watches every widget's focus and key events
 * through an application-wide event filter: it remembers which of its controls had the focus last,
 * closes itself on Ctrl+F4 before the MDI window sees the keys, and on closing hands the focus
 * back to the register's list grid. ZDocsMaintenance adds menu items chosen by its flags and the
 * current period, status-bar panels whose labels open printer and format changes, detail panes in
 * the splitter, and the document actions: cancel, seek by folio, selected keys, copied codes. A
 * print format is found by name without regard to case, edited as CP1252 text with its line
 * endings kept, and written back through a durable replace.
 */
#include "ui/docs_maintenance.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>
#include <fstream>
#include <sstream>

#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "platform/core/cp1252.h"
#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"
#include "ui/array_browse.h"
#include "ui/browse_common.h"
#include "ui/dbbrowse.h"
#include "ui/unsaved_work.h"
#include "ui/user_rights.h"
#include "ui/window_registry.h"

namespace noravik::ui {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// ZFolderPage

ZFolderPage::ZFolderPage(QWidget* parent) : QWidget(parent) {
  // Installed on the whole application, so focus and key events of every widget pass through
  // eventFilter; the destructor removes it so a deleted page is never called.
  QApplication::instance()->installEventFilter(this);
}

ZFolderPage::~ZFolderPage() {
  QApplication::instance()->removeEventFilter(this);
}

void ZFolderPage::New(QTabWidget* folder, const QString& caption) {
  folder_ = folder;
  CreateForm(true);
  // The room the folder gives its pages now, before this page is among them, and what the page's
  // controls ask for.
  const QSize room = folder->currentWidget() ? folder->currentWidget()->size() : QSize();
  // The largest of the size hint, the minimum hint and the minimum size.
  QSize wants = sizeHint().expandedTo(minimumSizeHint()).expandedTo(minimumSize());
  // Must run before the scroll-bar allowance below, since oScroll exists only afterwards.
  scrollable();
  // Room for the scroll bar a page taller than the area shows beside its controls.
  if (oScroll) wants.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // An empty caption falls back to the page's window title.
  folder->addTab(this, caption.isEmpty() ? windowTitle() : caption);
  if (OnPostCreate) OnPostCreate(*this, *folder);
  if (OnInitialize) OnInitialize(*this);
  Select();
  lOpen = true;
  growWindow(room, wants);
  // Taken last, so values that OnPostCreate and OnInitialize put into the controls count as
  // opened, not as changes.
  KeepAsOpened();
}

void ZFolderPage::KeepAsOpened() {
  opened_ = typedValues(*this);
}

bool ZFolderPage::Changed() const {
  // False until KeepAsOpened has taken a snapshot.
  return opened_ && typedValues(*this) != *opened_;
}

QWidget* ZFolderPage::focusHere() const {
  // The focus of the page's own window: while a box of the program (or one just closed, until the
  // window manager gives the activation back) holds the application's, the window keeps its own.
  QWidget* focus = QApplication::focusWidget();
  if (!focus || focus->window() != window()) focus = window()->focusWidget();
  // Null unless the focus is the page itself or one of its controls.
  return focus && (focus == this || isAncestorOf(focus)) ? focus : nullptr;
}

void ZFolderPage::scrollable() {
  QLayout* own = layout();
  // A page without a layout, or one already wrapped, is left as it is, so repeated calls do
  // nothing.
  if (!own || oScroll) return;
  auto* controls = new QWidget;
  controls->setObjectName(QStringLiteral("controles"));
  controls->setLayout(own);  // takes the layout and its controls from the page
  oScroll = new QScrollArea(this);
  oScroll->setObjectName(QStringLiteral("desplazamiento"));
  oScroll->setFrameShape(QFrame::NoFrame);
  // The controls stretch to fill the area; scroll bars appear only when the area is smaller than
  // the controls' minimum.
  oScroll->setWidgetResizable(true);
  oScroll->setWidget(controls);
  // The page's new layout holds nothing but the scroll area, without margins.
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(oScroll);
}

void ZFolderPage::growWindow(const QSize& room, const QSize& wants) {
  QMdiSubWindow* sub = nullptr;
  // The nearest MDI subwindow among the page's ancestors.
  for (QWidget* w = parentWidget(); w && !sub; w = w->parentWidget()) sub = qobject_cast<QMdiSubWindow*>(w);
  // Nothing is resized outside an MDI area or when the folder had no page to measure.
  if (!sub || !sub->mdiArea() || room.isEmpty()) return;
  // The window only grows: wanting 600x400 with room 500x450 adds 100x0.
  const QSize more = (wants - room).expandedTo(QSize(0, 0));
  if (more.width() == 0 && more.height() == 0) return;
  sub->resize(sub->size() + more);
  fitInside(*sub, *sub->mdiArea());
}

void ZFolderPage::Select() {
  // A page not yet in a folder cannot be selected.
  if (!folder_) return;
  folder_->setCurrentWidget(this);
  setFocus();
}

bool ZFolderPage::Close() {
  bool close = true;
  // OnClose can keep the page open by setting `close` to false.
  if (OnClose) OnClose(*this, close);
  if (!close) return false;
  if (folder_) {
    const int index = folder_->indexOf(this);
    if (index >= 0) {
      // The keys typed on the page go on to the register's list, not to whatever window Qt would pick
      // once the page is gone: also when its window has lost its focus to a box of the program that
      // the window manager has not given back yet (its first control would take the keys then, in
      // whichever register that is).
      const bool typedHere = focusHere() != nullptr || !window()->focusWidget();
      // Back to the list: the register re-evaluates its actions through its folder's change.
      if (folder_->currentIndex() == index) folder_->setCurrentIndex(0);
      folder_->removeTab(folder_->indexOf(this));
      // The focus moves only when keys were being typed on this page and some tab is left.
      if (typedHere && folder_->count() > 0) {
        QWidget* list = folder_->currentWidget();
        // The register's list itself (Insert there starts the next document), else any grid of it.
        QAbstractItemView* grid = list ? list->findChild<TDBBrowse*>() : nullptr;
        if (!grid && list) grid = list->findChild<QAbstractItemView*>();
        if (grid)
          grid->setFocus(Qt::OtherFocusReason);
        else if (list)
          list->setFocus(Qt::OtherFocusReason);
      }
    }
  }
  // Free runs whether or not the page was in a folder.
  Free();
  return true;
}

void ZFolderPage::InsertComponent(QObject* component) {
  // A component already held is not added twice.
  for (const auto& c : aComponents)
    if (c == component) return;
  aComponents.emplace_back(component);
}

void ZFolderPage::RemoveComponent(QObject* component) {
  std::erase_if(aComponents, [component](const QPointer<QObject>& c) { return c == component; });
}

void ZFolderPage::Free() {
  // Deleted newest first; QPointer entries whose objects are already gone are null and skipped.
  for (auto it = aComponents.rbegin(); it != aComponents.rend(); ++it)
    if (*it) delete it->data();
  aComponents.clear();
  lOpen = false;
  hide();
  // Deletion waits for the event loop, since Close can run from this page's own key event.
  deleteLater();
}

void ZFolderPage::ComponentsEnable() {
  for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(true);
  // A page holding the focus hands it back to the control it remembered.
  if (hasFocus() && lastFocus_ && lastFocus_ != this) lastFocus_->setFocus(Qt::OtherFocusReason);
}

void ZFolderPage::ComponentsDisable() {
  // The page holds the focus while its controls are off: Qt would hand it to the next control it
  // finds, in whatever window of the main window that is.
  QWidget* focus = focusHere();
  const QPointer<QWidget> inside = focus != this ? focus : nullptr;
  if (inside) {
    lastFocus_ = nullptr;  // taken by the page itself, not handed back to the control
    setFocus(Qt::OtherFocusReason);
  }
  for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(false);
  // Remembered only after disabling, so focusInEvent and ComponentsEnable can give the focus back
  // to that control.
  if (inside) lastFocus_ = inside;
}

void ZFolderPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnSize) OnSize(*this, width(), height());
}

void ZFolderPage::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Focus arriving at the page goes on to its last focused control.
  if (lastFocus_ && lastFocus_ != this) lastFocus_->setFocus();
  if (OnSetFocus) OnSetFocus(*this);
}

// Remembers the control of this page that had the focus last, and closes the page on Ctrl+F4 in it
// (before the MDI window, which closes itself on the same keys, sees them).
bool ZFolderPage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Only focus and key events are looked at; all others pass on untouched.
  if (type != QEvent::FocusIn && type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // Widgets outside this page are ignored.
  if (!w || (w != this && !isAncestorOf(w))) return false;
  if (type == QEvent::FocusIn) {
    // Records controls, never the page itself; focus still reaches its target.
    if (w != this) lastFocus_ = w;
    return false;
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F4 || !(key->modifiers() & Qt::ControlModifier)) return false;
  // Accepting the override makes Ctrl+F4 arrive as a key press here instead of firing the MDI
  // window's shortcut.
  if (type == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  Close();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TTextEditor

TTextEditor::TTextEditor(const QString& caption, const QString& text, QWidget* parent) : TForm(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  oText = new QPlainTextEdit(this);
  oText->setPlainText(text);
  // No wrapping, so lines show as they are in the file.
  oText->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(oText);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("&Grabar"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(800, 600);
}

// ---------------------------------------------------------------------------------------------
// ZDocsMaintenance

std::optional<fs::path> fileInFolder(const fs::path& folder, const std::string& name) {
  // A name that isPlainFileName rejects finds nothing.
  if (!foundation::isPlainFileName(name)) return std::nullopt;
  std::error_code ec;
  // Both sides are upper-cased in ASCII, so "a.txt" finds "A.TXT".
  const std::string wanted = core::asciiUpper(name);
  // With the error code, an unreadable folder gives no entries instead of throwing; the first
  // match in directory order is returned.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec) && core::asciiUpper(entry.path().filename().string()) == wanted)
      return entry.path();
  return std::nullopt;
}

ZDocsMaintenance::ZDocsMaintenance(QWidget* parent) : ZMaintenance(parent) {}

void ZDocsMaintenance::Initialize(QWidget* parent) {
  ZMaintenance::Initialize(parent);
  // Without an IsCurrentPeriod hook, the period is not current: New, Cancel and Edit are then left
  // out, while Query, Re-Emitir, Excel and mail depend only on their flags.
  const bool current = IsCurrentPeriod && IsCurrentPeriod();
  // Items built with this condition are enabled only while the grid has the focus on the list
  // page.
  const auto onList = [this](QObject&) { return GridFocused() && OnListPage(); };
  if (current && lDocNew)
    oMnntoNewItem = oOptionList1->AddItem(QStringLiteral("Nuevo"), [this] { DocNew(); });
  if (current && lDocCancel)
    oMnntoCancelItem = oOptionList1->AddItem(
        QStringLiteral("Cancelar"), [this] { DocCancel(); }, onList);
  if (lDocQuery)
    oMnntoQueryItem = oOptionList1->AddItem(
        QStringLiteral("Consultar"), [this] { DocQuery(); }, onList);
  if (current && lDocEdit)
    oMnntoEditItem = oOptionList1->AddItem(
        QStringLiteral("Editar"), [this] { DocEdit(); }, onList);
  if (lDocPrint)
    oMnntoRePrintItem = oOptionList1->AddItem(
        QStringLiteral("Re-Emitir"), [this] { DocReprint(); }, onList);
  if (lSendExcel)
    oMnntoDoc2ExcelItem = oOptionList1->AddItem(
        QStringLiteral("Documento a Excel"), [this] { Doc2Excel(); }, onList);
  if (lSendMail)
    oMnntoDoc2eMailItem = oOptionList1->AddItem(
        QStringLiteral("Enviar eCorreo"), [this] { Doc2eMail(); }, onList);

  oStatusBar1->AddPanel(375, 0, 0, QStringLiteral("Impresora:"));
  oStatusBar1->AddPanel(235, 0, 0, QStringLiteral("Formato:"));
  oStatusBar1->AddPanel(85);
  oStatusBar1->AddPanel(225, 0, 0, QStringLiteral("Registros: "));
  oStatusBar1->panel(4).label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The printer and format labels report their mouse releases to eventFilter.
  oStatusBar1->panel(1).label->installEventFilter(this);
  oStatusBar1->panel(2).label->installEventFilter(this);
}

void ZDocsMaintenance::closeEvent(QCloseEvent* event) {
  // Closes the document pages from the last one down, never tab 0 (the list); the first page that
  // refuses is shown, the window stays open, and the pages before it stay too.
  for (int i = oFolder1 ? oFolder1->count() - 1 : 0; i > 0; --i) {
    auto* page = qobject_cast<ZFolderPage*>(oFolder1->widget(i));
    if (page && !page->Close()) {
      oFolder1->setCurrentIndex(oFolder1->indexOf(page));
      event->ignore();
      return;
    }
  }
  ZMaintenance::closeEvent(event);
}

bool ZDocsMaintenance::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && oStatusBar1) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Left click changes the printer; on the format label, left changes the format and right edits
    // it, and any other button there is consumed too.
    if (watched == oStatusBar1->panel(1).label && mouse->button() == Qt::LeftButton) {
      StatusBarPrintChange();
      return true;
    }
    if (watched == oStatusBar1->panel(2).label) {
      if (mouse->button() == Qt::LeftButton) StatusBarFormatChange();
      if (mouse->button() == Qt::RightButton) StatusBarFormatEdit();
      return true;
    }
  }
  return ZMaintenance::eventFilter(watched, event);
}

void ZDocsMaintenance::BrowseCreate(TDBBrowse& grid) {
  ZMaintenance::BrowseCreate(grid);
  connect(&grid, &QAbstractItemView::doubleClicked, this, [this] { DocQuery(); });
}

TDBBrowse* ZDocsMaintenance::AddDetailGrid(std::shared_ptr<data::TDBFDataSet> lines) {
  oDBBrowse2 = new TDBBrowse(oSplitter1);
  oDBBrowse2->setObjectName(QStringLiteral("browse2"));
  oSplitter1->addWidget(oDBBrowse2);
  oDBBrowse2->SetDataSet(std::move(lines));
  oDBBrowse2->ApplyUserFont();
  oDBBrowse2->FitColumns();
  oDBBrowse2->verticalHeader()->setFixedWidth(39);
  // The list keeps four fifths of the page, the lines the rest.
  oSplitter1->setStretchFactor(0, 4);
  oSplitter1->setStretchFactor(1, 1);
  return oDBBrowse2;
}

TArrayBrowse* ZDocsMaintenance::AddDetailPane(
    const QString& name, const std::vector<std::pair<const char*, const char*>>& columns) {
  auto* pane = new TArrayBrowse(oSplitter1);
  pane->setObjectName(name);
  oSplitter1->addWidget(pane);
  oSplitter1->setStretchFactor(0, 4);
  oSplitter1->setStretchFactor(1, 1);
  int index = 0;
  for (const auto& [header, picture] : columns)
    pane->AddColumn(readOnlyColumn(header, ++index, picture[0] ? 'N' : 'C', picture));
  // The pane starts empty.
  pane->SetArray(core::Value::array());
  return pane;
}

QMenu* ZDocsMaintenance::DetailContextMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(QStringLiteral("Copiar Códigos"), this, [this] { CopyCodes(); });
  WatchMenu(menu);
  return menu;
}

int ZDocsMaintenance::CopyCodes() {
  std::shared_ptr<data::TDBFDataSet> lines = oDBBrowse2 ? oDBBrowse2->oDataSet() : nullptr;
  if (!lines || !lines->lOpen() || !lines->IsField("CODIGO")) return 0;
  // A clone walks the lines: the grid keeps its row.
  std::shared_ptr<data::TDBFDataSet> walk = lines->Clone();
  data::TDBFDataSet& ds = walk ? *walk : *lines;
  // Without a clone, the grid's own data set is walked between SaveState and RestoreState.
  if (!walk) ds.SaveState();
  core::Value codes = core::Value::array();
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) {
    const core::Value code = ds.FieldGet("CODIGO");
    codes.asArray().push_back(
        code.isText() ? core::Value(std::string(foundation::trimRightBlanks(code.asText()))) : code);
  }
  if (!walk) ds.RestoreState();
  const int count = static_cast<int>(codes.asArray().size());
  // The codes go to the application data under aClipBoardCodes; the count is returned.
  foundation::ZSETAPPDATA("aClipBoardCodes", std::move(codes));
  return count;
}

bool ZDocsMaintenance::BrowseKeyDown(TDBBrowse& grid, int key, Qt::KeyboardModifiers mods) {
  // A handler answering 0 consumes the key.
  if (OnBrowseKeyDown && OnBrowseKeyDown(*this, key, mods) == 0) return true;
  if (itemKey(key, oMnntoNewItem, oMnntoCancelItem)) return true;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter runs OnKeyEnter when it is set, else opens the document for query.
      if (OnKeyEnter)
        OnKeyEnter(*this);
      else
        DocQuery();
      return true;
    default:
      return ZMaintenance::BrowseKeyDown(grid, key, mods);
  }
}

std::shared_ptr<data::TDBFDataSet> ZDocsMaintenance::AddClone(const data::TDBFDataSet& table) {
  std::shared_ptr<data::TDBFDataSet> clone = table.Clone();
  // Only clones that were made are kept.
  if (clone) aClones.push_back(clone);
  return clone;
}

void ZDocsMaintenance::OpenPage(ZFolderPage* page, const QString& caption) {
  // Set before New, so the page's creation hooks already see its owner.
  page->oParent2 = this;
  page->New(oFolder1, caption);
  page->Select();
  if (OnSelectPage) OnSelectPage(*this, *page);
}

std::string ZDocsMaintenance::CurrentSerie() const {
  // Empty with no data set, at the end, or without the field.
  return oDataSet && !oDataSet->Eof() && oDataSet->IsField("SERIE") ? oDataSet->FieldGet("SERIE").asText()
                                                                    : std::string();
}

std::string ZDocsMaintenance::CurrentFolio() const {
  return oDataSet && !oDataSet->Eof() && oDataSet->IsField("FOLIO") ? oDataSet->FieldGet("FOLIO").asText()
                                                                    : std::string();
}

std::string ZDocsMaintenance::GetDataRow() {
  if (!oDataSet || oDataSet->Eof()) return {};
  std::string row;
  // Trimmed ALMACEN, SERIE and FOLIO run together, each only where the field exists.
  for (const char* field : {"ALMACEN", "SERIE", "FOLIO"})
    if (oDataSet->IsField(field)) row += foundation::trimBlanks(oDataSet->FieldGet(field).asText());
  return row;
}

bool ZDocsMaintenance::PreSeek(const QString& text) {
  if (!oDataSet) return false;
  std::string typed = text.trimmed().toStdString();
  bool found = false;
  // In the FOLIOS order, the key is the current row's serie plus the folio zero-padded to the
  // field width: width 6 and "42" seek serie + "000042". A longer entry is left as typed.
  if (core::asciiUpper(oDataSet->OrdSetFocus()) == "FOLIOS") {
    const int width = oDataSet->FieldObject("FOLIO").length;
    if (static_cast<int>(typed.size()) < width)
      typed.insert(0, static_cast<size_t>(width) - typed.size(), '0');
    found = oDataSet->Seek(core::Value(CurrentSerie() + typed), true);
  } else {
    // Other orders seek the upper-cased text.
    found = oDataSet->Seek(core::Value(core::asciiUpper(typed)), true);
  }
  // A soft seek also moves the data set, so the grid is made to follow it.
  oDBBrowse1->Follow();
  return found;
}

std::vector<std::pair<std::string, std::string>> ZDocsMaintenance::SelectedKeys() {
  std::vector<std::pair<std::string, std::string>> keys;
  if (!oDataSet || oDataSet->Eof()) return keys;
  const uint32_t current = oDataSet->RecNo();
  std::vector<uint32_t> rows = oDBBrowse1 ? oDBBrowse1->SelectedRecNos() : std::vector<uint32_t>{};
  // Without a selection, the current row alone.
  if (rows.empty()) rows.push_back(current);
  for (uint32_t recno : rows) {
    oDataSet->Goto(recno);
    // Record numbers that land past the end are skipped.
    if (!oDataSet->Eof()) keys.emplace_back(CurrentSerie(), CurrentFolio());
  }
  oDataSet->Goto(current);
  return keys;
}

bool ZDocsMaintenance::GeneralLevel() {
  auto rights = currentUserRights();
  // Only a user whose rights are level 1; without rights, false.
  return rights && rights->level() == 1;
}

std::string ZDocsMaintenance::statusOfCurrent() const {
  if (!oDataSet || oDataSet->Eof() || !oDataSet->IsField("STATUS")) return {};
  std::string status = oDataSet->FieldGet("STATUS").asText();
  // The first character of STATUS, or empty.
  return status.empty() ? status : status.substr(0, 1);
}

void ZDocsMaintenance::DocCancel() {
  if (!oDataSet || oDataSet->Eof()) return;
  std::string text;
  try {
    text = GetDataRow();
  } catch (const std::exception& e) {
    // A failure only leaves the document text out of the question.
    foundation::LOGDEBUG(e.what());
  }
  std::vector<uint32_t> rows{oDataSet->RecNo()};
  // Only an active document asks, and only then do the selected rows count.
  if (statusOfCurrent() == "A") {
    const std::vector<uint32_t> selected = oDBBrowse1->SelectedRecNos();
    // Several selected rows are asked about once, together; otherwise the question names this
    // document.
    if (selected.size() > 1) {
      if (!foundation::ZMSGYESNO(kAskCancelSelected)) return;
      rows = selected;
    } else if (!foundation::ZMSGYESNO(kAskCancelDocument + text + " ?")) {
      return;
    }
  }
  for (uint32_t recno : rows) {
    if (oDataSet->RecNo() != recno) oDataSet->Goto(recno);
    if (oDataSet->Eof()) continue;
    // Without an OnPreCancel hook the code is 0; OnCancel runs only for codes 0 and 2 on rows
    // whose status is A or S.
    const int code = OnPreCancel ? OnPreCancel(*this) : 0;
    const std::string status = statusOfCurrent();
    if ((code == 0 || code == 2) && (status == "A" || status == "S") && OnCancel) OnCancel(*this, code);
    // A cancel that left the data set at the end steps back to the last row.
    if (oDataSet->Eof()) oDataSet->Skip(-1);
    oDBBrowse1->Refresh();
  }
  oDBBrowse1->Follow();
  fireBrwChange(true);
}

void ZDocsMaintenance::ShowKindSettings(const std::optional<std::string>& printer,
                                        const std::optional<std::string>& format) {
  // Both panels are set; each missing setting gets its own message.
  SetBarPrinter(printer);
  SetBarFormat(format);
  if (!printer) foundation::ZMSGINFO(kNoPrinterSetting);
  if (!format) foundation::ZMSGINFO(kNoFormatSetting);
}

void ZDocsMaintenance::StatusBarPrintChange() {
  oPrgFormato.reset();
  if (OnChangePrinter) OnChangePrinter(*this, 1);
}

void ZDocsMaintenance::StatusBarFormatChange() {
  oPrgFormato.reset();
  if (OnChangeFormat) OnChangeFormat(*this, 2);
}

bool ZDocsMaintenance::StatusBarFormatEdit() {
  oPrgFormato.reset();
  // A print format is a program the print run executes: changing one is a right of its own.
  if (!rightGranted(kRightEditFormats) && !currentUserIsSupervisor()) {
    foundation::ZMSGSTOP(kFormatEditRefused);
    return false;
  }
  // The format's name is the text of the format panel.
  const std::string name = oStatusBar1->panel(2).label->text().trimmed().toStdString();
  // The folder comes from the application data's DIR_Formatos, "Formatos\\" when unset, through
  // localPath.
  const fs::path folder =
      foundation::localPath(foundation::appdataGet<std::string>("DIR_Formatos", "Formatos\\"));
  const std::optional<fs::path> file = fileInFolder(folder, name);
  if (!file) {
    foundation::ZMSGSTOP("No se encontró el formato \"" + name + "\" en la carpeta de formatos.");
    return false;
  }
  std::string bytes;
  {
    // Read as bytes, so line endings and CP1252 characters reach the check below unchanged.
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
  }
  // A single CR LF marks the whole file: the editor gets LF, and saving turns every LF back into
  // CR LF.
  const bool crlf = bytes.find("\r\n") != std::string::npos;
  QString text = qText(core::cp1252ToUtf8(bytes));
  if (crlf) text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  TTextEditor editor(qText(file->filename().string()), text, this);
  // Any result other than 1 writes nothing.
  if (editor.Activate() != 1) return false;
  QString edited = editor.oText->toPlainText();
  if (crlf) edited.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  try {
    // The text goes back to CP1252 before the file is replaced; any failure is reported with the
    // exception's text and answers false.
    core::replaceFileDurably(*file, core::utf8ToCp1252(edited.toStdString(), file->filename().string()));
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo grabar el formato:\r\n") + e.what());
    return false;
  }
  return true;
}

}  // namespace noravik::ui
