/*
 * Builds and runs a modal pick-list over a data set. New checks the data set and makes the grid,
 * then Initialize stacks the title band, tool bar, grid and status bar and wires their actions.
 * ShowModal rebinds the grid if a previous close freed it. done runs QueryClose once per showing,
 * which frees the grid and puts the data set back in its first order on the same record. Keys
 * reach QueryKeyDown through the event filter on the grid and its header, and through the dialog's
 * own key handler. pickListLookUp wraps this whole cycle for an edit button.
 */
#include "ui/zformquery.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "ui/control_settings.h"
#include "ui/grid_output_dialogs.h"

namespace noravik::ui {

namespace {

constexpr int kLemonChiffon = 13499135;
constexpr int kDarkKhaki = 7059389;
constexpr int kMaroon = 128;

// Text values are used as they are and any other value goes through toDisplay; only trailing
// blanks are cut, so "  AB  " becomes "  AB".
std::string trimRight(const core::Value& value) {
  return std::string(foundation::trimRightBlanks(value.isText() ? value.asText() : value.toDisplay()));
}

}  // namespace

zFormQuery::zFormQuery(QWidget* parent) : QDialog(parent) {
  setModal(true);
}

zFormQuery::~zFormQuery() {
  // The grid lets go of its data set before the dialog and its children are destroyed.
  if (oDBBrowse1) oDBBrowse1->Free();
}

void zFormQuery::New(QWidget* oParent) {
  // A second call does nothing, so a caller that already built the window can call New again
  // without doubling the widgets.
  if (built_) return;
  if (!oDataSet || !oDataSet->lOpen())
    throw core::Error("La lista de consulta no tiene datos abiertos", "zFormQuery", {});
  // Reparenting resets window flags, so Qt::Dialog is added back to keep it a separate modal
  // window.
  if (oParent && oParent != parentWidget()) setParent(oParent, windowFlags() | Qt::Dialog);
  built_ = true;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  oDBBrowse1 = new TDBBrowse(this);
  oDBBrowse1->setObjectName(QStringLiteral("grid"));
  // BrowseCreate must run before Initialize, which places the grid, binds it and wires its
  // handlers; OnPostInitialize runs last, on the finished window.
  BrowseCreate(*oDBBrowse1);
  Initialize(oParent);
  if (OnPostInitialize) OnPostInitialize(*this);
}

// Makes the grid read-only with whole-row selection and fixed column order. The filters on the
// grid and on its header send their key presses to eventFilter.
void zFormQuery::BrowseCreate(TDBBrowse& grid) {
  grid.ApplyUserFont();
  grid.lMultiSelect = lMultiSelect;
  grid.lAllowEdit = false;
  grid.lAllowAppend = false;
  grid.lAllowDelete = false;
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid.horizontalHeader()->setSectionsMovable(false);
  QPalette p = grid.palette();
  p.setColor(QPalette::AlternateBase, winColor(kLemonChiffon));
  p.setColor(QPalette::Highlight, winColor(kDarkKhaki));
  grid.setPalette(p);
  grid.setAlternatingRowColors(true);
  grid.installEventFilter(this);
  grid.horizontalHeader()->installEventFilter(this);
}

void zFormQuery::Initialize(QWidget*) {
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  if (!cLabelBand.isEmpty()) {
    oRebarBand = new QLabel(cLabelBand, this);
    oRebarBand->setObjectName(QStringLiteral("band"));
    oRebarBand->setFont(foundation::programFont("Times New Roman", 12, 700));
    QPalette p = oRebarBand->palette();
    p.setColor(QPalette::WindowText, winColor(kMaroon));
    oRebarBand->setPalette(p);
    oRebarBand->setContentsMargins(31, 4, 4, 4);
    layout->addWidget(oRebarBand);
  }

  if (lChangeTag) {
    aTags = oDataSet->TagNames();
    oTagMenu = new QMenu(this);
    for (size_t i = 0; i < aTags.size(); ++i) {
      QAction* item = oTagMenu->addAction(QString::fromStdString(aTags[i]));
      // Menu entries are 1-based to match SetTag, so the first tag name maps to position 1.
      const int position = static_cast<int>(i) + 1;
      connect(item, &QAction::triggered, this, [this, position] { SetTag(position); });
    }
  }

  oToolBar = new TToolBar(this);
  oToolBar->setObjectName(QStringLiteral("toolBar"));
  oToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QStyle* s = style();
  oFilterBtn = oToolBar->addAction(s->standardIcon(QStyle::SP_FileDialogContentsView), QString());
  oFilterBtn->setToolTip(QStringLiteral("Filtro"));
  oFilterBtn->setObjectName(QStringLiteral("filter"));
  oFilterBtn->setCheckable(true);
  oFilterBtn->setChecked(true);
  connect(oFilterBtn, &QAction::triggered, this, [this] {
    // The action already toggled its mark; the grid follows it.
    oDBBrowse1->SetFilterBar(oFilterBtn->isChecked());
  });
  oToolBar->addSeparator();
  // Adds an icon-only action with its tool tip and object name, connects it to act and returns it,
  // so the order button can take its menu.
  auto tool = [&](QStyle::StandardPixmap icon, const char* tip, const char* name, auto&& act) {
    QAction* a = oToolBar->addAction(s->standardIcon(icon), QString());
    a->setToolTip(QString::fromUtf8(tip));
    a->setObjectName(QString::fromUtf8(name));
    connect(a, &QAction::triggered, this, act);
    return a;
  };
  tool(QStyle::SP_MediaSkipBackward, "Primer Registro", "first", [this] { oDBBrowse1->GoTop(); });
  // The row never goes below 1: from row 1, max(1, 0) stays on row 1.
  tool(QStyle::SP_MediaSeekBackward, "Registro Anterior", "previous",
       [this] { oDBBrowse1->GoToRow(std::max<uint64_t>(1, oDBBrowse1->CurrentRow() - 1)); });
  tool(QStyle::SP_MediaSeekForward, "Siguiente Registro", "next",
       [this] { oDBBrowse1->GoToRow(oDBBrowse1->CurrentRow() + 1); });
  tool(QStyle::SP_MediaSkipForward, "Último Registro", "last", [this] { oDBBrowse1->GoBottom(); });
  oToolBar->addSeparator();
  if (lChangeTag) {
    oTagBtn = tool(QStyle::SP_ArrowDown, "Órden", "order", [this] { nextTag(); });
    oTagBtn->setMenu(oTagMenu);
    if (auto* button = qobject_cast<QToolButton*>(oToolBar->widgetForAction(oTagBtn)))
      button->setPopupMode(QToolButton::MenuButtonPopup);
    oToolBar->addSeparator();
  }
  // The Hecho button exists only when OnGetData is already set at the time Initialize runs.
  if (OnGetData) tool(QStyle::SP_DialogApplyButton, "Hecho", "done", [this] { Confirm(); });
  if (lPrint) tool(QStyle::SP_FileIcon, "Imprimir Vista", "print", [this] { Print(); });
  if (lExcel) tool(QStyle::SP_DriveFDIcon, "Vista a Excel", "excel", [this] { Excel(); });
  if (lPrint || lExcel) oToolBar->addSeparator();
  tool(QStyle::SP_DialogCloseButton, "Salir", "quit", [this] { reject(); });
  layout->addWidget(oToolBar);

  layout->addWidget(oDBBrowse1, 1);
  connect(oDBBrowse1, &QAbstractItemView::doubleClicked, this, [this] { Confirm(); });
  oDBBrowse1->OnSeek = [this](TDBBrowse&, const QString& text) {
    // The search stands on the first key from the text; it beeps when no key begins with it.
    if (!BrwSeek(text) && !oDataSet->Eof()) QApplication::beep();
    // The answer tells the grid whether the data set now stands on a record.
    return !oDataSet->Eof();
  };
  oDBBrowse1->OnChange = [this](TDBBrowse&) { BrwChange(true); };

  oStatusBar1 = new TStatusBar(this);
  oStatusBar1->setObjectName(QStringLiteral("status"));
  // Three panels. The first takes the record number in BrwChange, and the second is also handed to
  // the grid as its status panel.
  oStatusBar1->AddPanel(135);
  oStatusBar1->AddPanel(470);
  oStatusBar1->AddPanel(135);
  oStPPeriod = oStatusBar1->panel(2).label;
  oStPExistencias = oStatusBar1->panel(3).label;
  oDBBrowse1->oStatusPanel = oStPPeriod;
  layout->addWidget(oStatusBar1);

  // The grid is bound before SetTag, so SetTag takes its cursor path and refreshes the grid.
  bindGrid();
  if (lChangeTag) SetTag(nTag = 1);
  oDBBrowse1->SetFilterBar(true);
  connect(oDBBrowse1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { BrwChange(true); });
  // Fills the record-number panel once for the starting position, before any row change has fired.
  BrwChange(false);
  // The window opens at least 640 by 420, whatever size the layout asked for.
  resize(std::max(width(), 640), std::max(height(), 420));
}

void zFormQuery::bindGrid() {
  // A grid that already has a cursor keeps it; ownColumns_ tells it whether NEWCOL has laid out
  // columns.
  if (oDBBrowse1->Cursor()) return;
  oDBBrowse1->SetDataSet(oDataSet, ownColumns_);
}

TDBBrwColumn& zFormQuery::NEWCOL(const QString& header, int width, const std::string& fieldName) {
  auto& columns = oDBBrowse1->Columns();
  if (!ownColumns_) {
    // The first column laid out replaces the grid's column per field.
    columns.clear();
    ownColumns_ = true;
  }
  TDBBrwColumn column;
  column.cHeader = header;
  column.cField = fieldName;
  oDBBrowse1->AddColumn(std::move(column));
  // The index of the column just added: after three NEWCOL calls it is 2. A width of 0 or less
  // keeps the grid's own width.
  const int position = static_cast<int>(columns.size()) - 1;
  if (width > 0) oDBBrowse1->setColumnWidth(position, width);
  return columns.back();
}

int zFormQuery::ShowModal() {
  // Built on first use under its own parent when the caller skipped New.
  if (!built_) New(parentWidget());
  if (!oDBBrowse1->Cursor()) {
    // Shown again after a close let go of the data set.
    bindGrid();
    if (lChangeTag) SetTag(1);
  }
  oDBBrowse1->setFocus();
  // Clearing the flag lets done run QueryClose again for this showing.
  closing_ = false;
  // Any result other than Accepted, such as Esc or the close box, maps to 0.
  nModalResult = foundation::runMsgDialog(*this, false) == QDialog::Accepted ? 1 : 0;
  return nModalResult;
}

void zFormQuery::End() {
  // Rejecting a visible window goes through done and so through QueryClose; the grid is freed
  // again afterwards in any case.
  if (isVisible()) reject();
  if (oDBBrowse1) oDBBrowse1->Free();
}

// ---- order ----

QString zFormQuery::tagCaption() const {
  if (aTags.empty()) return QStringLiteral("Sin Orden");
  // nTag is 1-based, so nTag 2 reads aTags[1].
  return QString::fromStdString(aTags[static_cast<size_t>(nTag - 1)]);
}

// Tag names are read lazily on the first call. With no tags only the button caption changes, to
// "Sin Orden".
void zFormQuery::SetTag(int tag) {
  if (aTags.empty()) aTags = oDataSet->TagNames();
  if (aTags.empty()) {
    if (oTagBtn) oTagBtn->setText(tagCaption());
    return;
  }
  // Out-of-range positions fall back to 1: with three tags, 0 or 5 both select the first.
  if (tag < 1 || tag > static_cast<int>(aTags.size())) tag = 1;
  nTag = tag;
  const std::string& name = aTags[static_cast<size_t>(tag - 1)];
  // With a bound grid the order goes to its cursor, and sort marks, header indicator and search
  // text are cleared because they belonged to the old order. Without a cursor the data set itself
  // is reordered.
  if (BrowseCursor* cursor = oDBBrowse1 ? oDBBrowse1->Cursor() : nullptr) {
    cursor->setOrder(name);
    for (auto& c : oDBBrowse1->Columns()) c.nSortMark = 0;
    oDBBrowse1->horizontalHeader()->setSortIndicatorShown(false);
    oDBBrowse1->ClearSeek();
    cursor->goTop();
    oDBBrowse1->browseModel()->reset();
    oDBBrowse1->Follow();
  } else {
    oDataSet->OrdSetFocus(name, {}, false);
    oDataSet->GoTop();
  }
  if (oTagBtn) oTagBtn->setText(tagCaption());
}

void zFormQuery::SetTag(const std::string& tag) {
  if (aTags.empty()) aTags = oDataSet->TagNames();
  int position = 1;
  for (size_t i = 0; i < aTags.size(); ++i)
    if (core::equalsIgnoringAsciiCase(aTags[i], tag)) {
      position = static_cast<int>(i) + 1;
      break;
    }
  SetTag(position);
}

void zFormQuery::nextTag() {
  if (!lChangeTag || aTags.empty()) return;
  // Cycles through the tags: with three tags, nTag 3 gives 3 % 3 + 1 = 1, and nTag 1 gives 2.
  SetTag(nTag % static_cast<int>(aTags.size()) + 1);
}

void zFormQuery::Filter() {
  if (!oFilterBtn) return;
  // Toggled by hand because F3 does not pass through the action, and setChecked does not fire
  // triggered; the mark and the bar stay in step.
  oFilterBtn->setChecked(!oFilterBtn->isChecked());
  oDBBrowse1->SetFilterBar(oFilterBtn->isChecked());
}

// ---- search ----

bool zFormQuery::BrwSeek(const QString& text) {
  core::Value wanted;
  if (OnSeek) wanted = OnSeek(*this, text);
  // A nil answer from OnSeek, or no OnSeek, falls back to the typed text.
  if (wanted.isNil()) wanted = core::Value(text.toStdString());
  if (wanted.isText()) wanted = core::Value(core::xbaseUpper(wanted.asText()));
  // Without an active order, or with empty text, nothing moves and the answer is false.
  if (oDataSet->OrdSetFocus().empty() || (wanted.isText() && wanted.asText().empty())) return false;
  try {
    // Keys sort in the Spanish order: when no key begins with the text, the soft seek stands on the
    // first key after it.
    if (oDataSet->Seek(wanted, false)) return true;
    oDataSet->Seek(wanted, true);
  } catch (const std::exception& e) {
    // A failing seek is logged and counts as not found.
    foundation::LOGDEBUG(e.what());
  }
  return false;
}

void zFormQuery::BrwForceSeek(TEdit& edit) {
  core::Value wanted;
  if (OnSeek) wanted = OnSeek(*this, edit.text());
  // A value from OnSeek is turned into its display text, because the grid's Seek takes text.
  const QString text = wanted.isNil() ? edit.text() : QString::fromStdString(wanted.toDisplay());
  oDBBrowse1->Seek(text);
  oDBBrowse1->setFocus();
}

// ---- keys, confirmation, closing ----

bool zFormQuery::QueryKeyDown(int key) {
  switch (key) {
    case Qt::Key_F2:
      // F2 is answered even when changing order is off, so it never reaches other handlers.
      if (lChangeTag) nextTag();
      return true;
    case Qt::Key_F3:
      Filter();
      return true;
    case Qt::Key_F7:
      if (OnKeyF7) OnKeyF7(*this);
      return true;
    case Qt::Key_F8:
      if (OnKeyF8) OnKeyF8(*this);
      return true;
    case Qt::Key_Escape:
      reject();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Confirm();
      return true;
    default:
      return false;
  }
}

bool zFormQuery::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter in a filter-bar edit applied the filter there; it goes no further, to choose nothing.
    if (watched == oDBBrowse1->horizontalHeader()) return enter;
    // Only plain keys on the grid are taken, and the keypad modifier is ignored, so keypad Enter
    // confirms just like Return.
    if (watched == oDBBrowse1 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        QueryKeyDown(key->key()))
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

void zFormQuery::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    event->accept();  // no default button here: Enter chooses only from the grid
    return;
  }
  // Plain keys that reach the dialog from other children get the same handling as on the grid.
  if (event->modifiers() == Qt::NoModifier && QueryKeyDown(key)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void zFormQuery::Confirm() {
  // Nothing to confirm means no data set, the data set at Eof, or a grid showing no rows; each
  // case beeps and leaves the window open.
  if (!oDataSet || oDataSet->Eof() || oDBBrowse1->browseModel()->rowsAtLeast(1) == 0) {
    QApplication::beep();
    return;
  }
  if (OnGetData) {
    try {
      OnGetData(*this, *oDataSet);
    } catch (const std::exception& e) {
      // An exception from the handler is shown to the user and the window stays open, so another
      // record can be chosen.
      foundation::ZMSGSTOP(e.what());
      return;
    }
  }
  accept();
}

void zFormQuery::QueryClose() {
  if (OnQClose) OnQClose(*this);
  if (lChangeTag && oDataSet && oDataSet->lOpen()) {
    try {
      // The caller's data set goes back to its first order, on the same record.
      const uint32_t recno = oDataSet->Eof() ? 0 : oDataSet->RecNo();
      // The grid is freed before the order changes, so it does not follow the reordering.
      if (oDBBrowse1) oDBBrowse1->Free();
      aTags = oDataSet->TagNames();
      if (!aTags.empty()) oDataSet->OrdSetFocus(aTags.front(), {}, false);
      if (recno) oDataSet->Goto(recno);
    } catch (const std::exception& e) {
      // Failures while restoring are only logged, so closing still goes ahead.
      foundation::LOGDEBUG(e.what());
    }
  } else if (oDBBrowse1) {
    oDBBrowse1->Free();
  }
}

void zFormQuery::done(int result) {
  // Guards against running QueryClose twice when done is reached again during the same showing.
  if (!closing_) {
    closing_ = true;
    QueryClose();
  }
  // Set here as well, so every way of closing leaves nModalResult as 1 or 0.
  nModalResult = result == QDialog::Accepted ? 1 : 0;
  QDialog::done(result);
}

void zFormQuery::BrwChange(bool bookmarkChanged) {
  // Calls that come before the grid and status bar exist do nothing.
  if (!oStatusBar1 || !oDBBrowse1) return;
  oStatusBar1->SetText(1, QStringLiteral("Registro: ") + QString::number(oDBBrowse1->CurrentRow()));
  if (OnBrwChange) OnBrwChange(*this, bookmarkChanged);
}

void zFormQuery::Print() {
  if (oDBBrowse1) browseToPrinter(this, *oDBBrowse1);
}

void zFormQuery::Excel() {
  if (oDBBrowse1) browseToExcel(this, *oDBBrowse1);
}

// ---------------------------------------------------------------------------------------------

std::function<core::Value(TEditBtn&, const core::Value&)> pickListLookUp(
    std::shared_ptr<data::TDBFDataSet> dataSet, std::string keyField, QString title) {
  // Each call builds a fresh pick-list on the stack under the edit's window, so nothing carries
  // over between look-ups.
  return [dataSet = std::move(dataSet), keyField = std::move(keyField), title = std::move(title)](
             TEditBtn& edit, const core::Value&) -> core::Value {
    zFormQuery query(edit.window());
    query.oDataSet = dataSet;
    query.cLabelBand = title;
    query.setWindowTitle(title);
    query.New(edit.window());
    // keyField is captured by reference from the enclosing lambda, which outlives this pick-list.
    query.OnGetData = [&keyField](zFormQuery& q, data::TDBFDataSet& ds) {
      q.xDataResult = core::Value(trimRight(ds.FieldGet(keyField)));
    };
    const int answer = query.ShowModal();
    query.End();
    // A nil Value means nothing was chosen; otherwise the confirmed key, with trailing blanks cut.
    return answer == 1 ? query.xDataResult : core::Value();
  };
}

}  // namespace noravik::ui
