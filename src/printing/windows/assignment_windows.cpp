/*
 * Qt dialogs that edit printer and print-format assignments. TAsignPrinter and TAsignFormat are
 * pickers: the caller fills their inputs, calls Setup, runs Activate, then reads what Collect
 * stored; chooseRegisterPrinter and chooseRegisterFormat wrap that sequence for a document
 * register. TAssignmentWindow holds the scope checkboxes and combos; TParamsLPT and
 * TParamsFormatos build their pages in their constructors, then call startScopes, which lays out
 * the window and selects the first scope. SelectScope loads the scope's settings and calls the
 * subclass's showScope while loading_ is set, so control signals fired during that fill do not
 * count as edits; Save passes the scope file to the subclass's writeTo.
 */
#include "printing/windows/assignment_windows.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/boxes/wait_box.h"
#include "foundation/settings/ini_file.h"
#include "foundation/settings/loaders.h"
#include "platform/core/letter_case.h"
#include "printing/forms/print_forms.h"
#include "ui/button_row.h"
#include "ui/tprinter.h"
#include "ui/user_rights.h"
#include "ui/window_registry.h"

namespace noravik::printing {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// Either right 278 or supervisor status is enough to open a printer picker.
bool mayChoosePrinter() {
  return ui::rightGranted(278) || ui::currentUserIsSupervisor();
}
bool mayChooseFormat() {
  return ui::rightGranted(279) || ui::currentUserIsSupervisor();
}

// A logical entry as the settings write it (".T.") or as users type it.
bool isTrue(const std::string& value) {
  const std::string v = core::asciiUpper(value);
  return v == ".T." || v == "T" || v == "Y" || v == "S" || v == "SI" || v == "1" || v == "TRUE" ||
         value == "Sí";
}

std::string valueOr(const std::map<std::string, std::string>& values, const std::string& key,
                    const std::string& fallback) {
  // Folds the key the same way effectiveSection folds the keys it stores, so a lookup succeeds
  // whatever the letter case in the file.
  const auto it = values.find(foundation::foldCase(key));
  return it == values.end() ? fallback : it->second;
}

// Ctrl+T selects every entry of a list, Ctrl+N none.
bool selectionKeys(QKeyEvent* event, QListWidget* list) {
  // Returning false lets the caller hand the key to the base form, so Ctrl with any other key
  // keeps its usual meaning.
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  if (event->key() == Qt::Key_T) {
    list->selectAll();
    return true;
  }
  if (event->key() == Qt::Key_N) {
    list->clearSelection();
    return true;
  }
  return false;
}

// A picker: its list, the controls below it, the buttons; a double click accepts.
void layOutPicker(QDialog& dialog, QListWidget* list, QLayout* below, QPushButton* ok, QPushButton* cancel) {
  // The layout is parented to the dialog, which therefore owns it and every widget added to it.
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  if (below) layout->addLayout(below);
  layout->addLayout(ui::buttonsAtRight({ok, cancel}));
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
}

}  // namespace

// ---- TAsignPrinter ----

TAsignPrinter::TAsignPrinter(QWidget* parent, std::vector<std::string> installed)
    : ui::TForm(parent), installed_(std::move(installed)) {
  setWindowTitle(QStringLiteral("Seleccionar Impresora"));
  oPrinters = new QListWidget(this);
  oPreview = new QCheckBox(QStringLiteral("Vista Previa"), this);
  oCopies = new QSpinBox(this);
  // Allows 0 here, though parseLpt reads a stored 0 back as 1.
  oCopies->setRange(0, 99);
  oOk = new QPushButton(QStringLiteral("Aceptar"), this);
  oCancel = new QPushButton(QStringLiteral("Cancelar"), this);
  auto* options = new QHBoxLayout;
  options->addWidget(oPreview);
  options->addStretch();
  options->addWidget(new QLabel(QStringLiteral("Copias:"), this));
  options->addWidget(oCopies);
  layOutPicker(*this, oPrinters, options, oOk, oCancel);
}

// cPrinter, lMultiple and lShowOptions must be set before this call. An empty installed_ falls
// back to the system's installed printers.
void TAsignPrinter::Setup() {
  oPrinters->clear();
  oPrinters->setSelectionMode(lMultiple ? QAbstractItemView::ExtendedSelection
                                        : QAbstractItemView::SingleSelection);
  for (const auto& name : printerChoices(installed_.empty() ? ui::TPrinter::installedPrinters() : installed_))
    oPrinters->addItem(q(name));
  // The first printer of the value's printers; its preview and copies stay as they are.
  const LptSetting setting = parseLpt(cPrinter);
  // Kept separately because parseLpt cannot tell a bare printer name from a full entry.
  const auto semi = cPrinter.find(';');
  // Only the first listed printer is selected: for "HP1,HP2;No;2" that is "HP1".
  const std::string printer = setting.printer.substr(0, setting.printer.find(','));
  const auto found = oPrinters->findItems(q(printer), Qt::MatchExactly);
  // Row 0 always exists, since printerChoices puts "Default" first, so an unknown printer selects
  // "Default".
  QListWidgetItem* item = found.isEmpty() ? oPrinters->item(0) : found.first();
  oPrinters->setCurrentItem(item);
  item->setSelected(true);
  // For a bare "Laser", parseLpt reports preview on, but the box stays unchecked.
  oPreview->setChecked(setting.preview && semi != std::string::npos);  // a bare name asks for none
  oCopies->setValue(setting.copies);
  oPreview->setVisible(lShowOptions);
  oCopies->setVisible(lShowOptions);
}

void TAsignPrinter::keyPressEvent(QKeyEvent* event) {
  if (!selectionKeys(event, oPrinters)) ui::TForm::keyPressEvent(event);
}

// Joins the selected rows in list order, e.g. "Default,HP2"; with no selection cPrinterSel becomes
// empty.
void TAsignPrinter::Collect() {
  std::string chosen;
  for (int i = 0; i < oPrinters->count(); ++i)
    if (oPrinters->item(i)->isSelected())
      chosen += (chosen.empty() ? "" : ",") + oPrinters->item(i)->text().toStdString();
  cPrinterSel = chosen;
}

// Collects on reject too, so callers must still check Activate's result before using cPrinterSel.
void TAsignPrinter::done(int result) {
  Collect();
  ui::TForm::done(result);
}

// Only the first chosen printer is kept, and copies come straight from the spin box, so 0 can be
// written here. E.g. selection "HP1,HP2" with preview checked and 2 copies gives "HP1;Sí;2".
std::string TAsignPrinter::registerValue() const {
  LptSetting s;
  const auto comma = cPrinterSel.find(',');
  s.printer = comma == std::string::npos ? cPrinterSel : cPrinterSel.substr(0, comma);
  s.preview = oPreview->isChecked();
  s.copies = oCopies->value();
  return formatRegisterLpt(s);
}

// ---- TAsignFormat ----

TAsignFormat::TAsignFormat(std::filesystem::path formatsFolder, QWidget* parent)
    : ui::TForm(parent), folder_(std::move(formatsFolder)) {
  setWindowTitle(QStringLiteral("Seleccionar Formato de Impresión"));
  oFormats = new QListWidget(this);
  oOk = new QPushButton(QStringLiteral("Aceptar"), this);
  oCancel = new QPushButton(QStringLiteral("Cancelar"), this);
  layOutPicker(*this, oFormats, nullptr, oOk, oCancel);
}

// Matches the part of cFileFormat before any ';', ignoring case and surrounding blanks; with no
// match no row is made current.
void TAsignFormat::Setup() {
  oFormats->clear();
  for (const auto& name : formatFiles(folder_)) oFormats->addItem(q(name));
  const std::string current = core::asciiUpper(cFileFormat.substr(0, cFileFormat.find(';')));
  for (int i = 0; i < oFormats->count(); ++i)
    if (core::asciiUpper(oFormats->item(i)->text().trimmed().toStdString()) ==
        core::asciiUpper(QString::fromStdString(current).trimmed().toStdString())) {
      oFormats->setCurrentRow(i);
      break;
    }
}

void TAsignFormat::keyPressEvent(QKeyEvent* event) {
  if (!selectionKeys(event, oFormats)) ui::TForm::keyPressEvent(event);
}

void TAsignFormat::Collect() {
  // With no selected current row, cFileFormat keeps the value the caller set, so
  // chooseRegisterFormat then returns the previous format.
  if (oFormats->currentItem() && oFormats->currentItem()->isSelected())
    cFileFormat = oFormats->currentItem()->text().trimmed().toStdString();
}

void TAsignFormat::done(int result) {
  // Unlike TAsignPrinter::done, a cancelled dialog leaves cFileFormat untouched.
  if (result == QDialog::Accepted) Collect();
  ui::TForm::done(result);
}

std::optional<std::string> chooseRegisterPrinter(QWidget* parent, const std::string& current,
                                                 std::vector<std::string> installed) {
  // Gives nullopt when the right is missing, when the picker is cancelled or when nothing is
  // chosen; the caller keeps its value in each case.
  if (!mayChoosePrinter()) return std::nullopt;
  TAsignPrinter picker(parent, std::move(installed));
  picker.cPrinter = current;
  // Setup reads cPrinter, so the value must be set first.
  picker.Setup();
  if (picker.Activate() != QDialog::Accepted) return std::nullopt;
  picker.Collect();
  if (picker.cPrinterSel.empty()) return std::nullopt;
  return picker.registerValue();
}

std::optional<std::string> chooseRegisterFormat(QWidget* parent, const std::filesystem::path& formatsFolder,
                                                const std::string& current) {
  if (!mayChooseFormat()) return std::nullopt;
  TAsignFormat picker(formatsFolder, parent);
  picker.cFileFormat = current;
  picker.Setup();
  if (picker.Activate() != QDialog::Accepted) return std::nullopt;
  picker.Collect();
  if (picker.cFileFormat.empty()) return std::nullopt;
  return picker.cFileFormat;
}

// ---- scopes ----

TAssignmentWindow::TAssignmentWindow(AssignmentFolders folders, const char* section, const char* heading,
                                     QWidget* parent)
    : ui::TForm(parent), folders_(std::move(folders)), section_(section) {
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QString::fromUtf8(heading), this);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title->setFont(bold);
  layout->addWidget(title);
  oPages = new QTabWidget(this);
  oGeneral = new QCheckBox(QStringLiteral("Aplicar Cambios Globales"), this);
  oBranch = new QCheckBox(QStringLiteral("Aplicar Cambios a Sucursal:"), this);
  oBranches = new QComboBox(this);
  oUser = new QCheckBox(QStringLiteral("Aplicar Cambios a Usuario:"), this);
  oUsers = new QComboBox(this);
  oOk = new QPushButton(QStringLiteral("Aceptar"), this);
  oCancel = new QPushButton(QStringLiteral("Cancelar"), this);
}

void TAssignmentWindow::startScopes() {
  auto* scopes = new QHBoxLayout;
  scopes->addWidget(oGeneral);
  scopes->addWidget(oBranch);
  scopes->addWidget(oBranches);
  scopes->addWidget(oUser);
  scopes->addWidget(oUsers);
  scopes->addStretch();
  // Relies on the constructor having set a QVBoxLayout as this window's layout.
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  layout->addWidget(oPages);
  layout->addLayout(scopes);
  layout->addLayout(ui::buttonsAtRight({oOk, oCancel}));

  // The branch combo only ever holds the configured branch.
  if (!folders_.branch.empty()) oBranches->addItem(q(folders_.branch));
  for (const auto& name : userNames(folders_.usersFolder)) oUsers->addItem(q(name));
  // The logged-in user is selected even without a user file, appended after the listed users if
  // needed; the comparison ignores case.
  if (!folders_.user.empty()) {
    int at = -1;
    for (int i = 0; i < oUsers->count(); ++i)
      if (core::asciiUpper(oUsers->itemText(i).toStdString()) == core::asciiUpper(folders_.user)) at = i;
    if (at < 0) {
      oUsers->addItem(q(folders_.user));
      at = oUsers->count() - 1;
    }
    oUsers->setCurrentIndex(at);
  }
  // Without multiple warehouses only the user checkbox remains, so the scope is either the user or
  // general.
  if (!folders_.multiWarehouse) {
    oGeneral->hide();
    oBranch->hide();
    oBranches->hide();
  }

  // Unchecking "general" does nothing; the only other way out is checking another scope, which
  // then selects that scope.
  connect(oGeneral, &QCheckBox::toggled, this, [this](bool on) {
    if (!loading_ && on) SelectScope(Scope::General);
  });
  connect(oBranch, &QCheckBox::toggled, this, [this](bool on) {
    if (!loading_) SelectScope(on ? Scope::Branch : Scope::General);
  });
  connect(oUser, &QCheckBox::toggled, this, [this](bool on) {
    if (!loading_) SelectScope(on ? Scope::User : Scope::General);
  });
  // Another user's file is loaded only while the user scope is active; in other scopes the combo
  // just waits.
  connect(oUsers, &QComboBox::currentIndexChanged, this, [this] {
    if (!loading_ && scope_ == Scope::User) SelectScope(Scope::User);
  });
  connect(oOk, &QPushButton::clicked, this, &TAssignmentWindow::Save);
  connect(oCancel, &QPushButton::clicked, this, &QDialog::reject);

  // A user file beats a branch file, which beats the general scope: with both files present the
  // window opens on the user.
  Scope start = Scope::General;
  if (folders_.multiWarehouse && !folders_.branch.empty() && std::filesystem::exists(folders_.branchFile()))
    start = Scope::Branch;
  if (!scopeUser().empty() && std::filesystem::exists(folders_.userFile(scopeUser()))) start = Scope::User;
  SelectScope(start);
}

std::string TAssignmentWindow::scopeUser() const {
  return oUsers->currentText().trimmed().toStdString();
}

// General and any other value map to the main INI.
std::filesystem::path TAssignmentWindow::scopeFile() const {
  switch (scope_) {
    case Scope::Branch:
      return folders_.branchFile();
    case Scope::User:
      return folders_.userFile(scopeUser());
    default:
      return folders_.mainIni;
  }
}

// User without a user name and Branch without a branch both fall back to General. changed_ is left
// as it is, so edits made before a switch are written by Save to the newly selected scope's file.
void TAssignmentWindow::SelectScope(Scope scope) {
  if (scope == Scope::User && scopeUser().empty()) scope = Scope::General;
  if (scope == Scope::Branch && folders_.branch.empty()) scope = Scope::General;
  scope_ = scope;
  // Set before the checkboxes change, because their toggled handlers would otherwise call
  // SelectScope again, and the edit handlers would mark the freshly loaded values as changed.
  loading_ = true;
  oGeneral->setChecked(scope == Scope::General);
  oBranch->setChecked(scope == Scope::Branch);
  oUser->setChecked(scope == Scope::User);
  // The settings get the main file's section with the scope's own over it.
  foundation::DATAFROMINI(folders_.mainIni, std::string(section_));
  if (scope != Scope::General) foundation::DATAFROMINI(scopeFile(), std::string(section_));
  showScope();
  loading_ = false;
}

// Nothing is written unless an edit set changed_. After writing, SelectScope reloads the settings
// and the controls from the files before the window closes.
void TAssignmentWindow::Save() {
  if (changed_) {
    writeTo(scopeFile());
    changed_ = false;
    SelectScope(scope_);
  }
  accept();
}

// ---- TParamsLPT ----

TParamsLPT::TParamsLPT(AssignmentFolders folders, QWidget* parent, std::vector<std::string> installedPrinters)
    : TAssignmentWindow(std::move(folders), "LPT", "Asignación de Impresoras", parent),
      installed_(std::move(installedPrinters)) {
  setWindowTitle(QStringLiteral("Impresoras"));
  resize(760, 520);

  // The CierreVentas row appears only when right 272 is granted, so row indexes can differ between
  // users.
  for (const auto& row : printerRows())
    if (std::string_view(row.key) != "CierreVentas" || ui::rightGranted(272)) rows_.push_back(row);
  // Column order is fixed: the accessors find the printer cell in column 1, the preview combo in 2
  // and copies in 3.
  oGrid = new QTableWidget(static_cast<int>(rows_.size()), 5, this);
  oGrid->setHorizontalHeaderLabels({QStringLiteral("Documento"), QStringLiteral("Impresora Asignada"),
                                    QStringLiteral("V.Previa"), QStringLiteral("Copias"),
                                    QStringLiteral("Imp./Grab.")});
  oGrid->verticalHeader()->hide();
  oGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    auto* description = new QTableWidgetItem(QString::fromUtf8(rows_[r].description));
    description->setFlags(Qt::ItemIsEnabled);
    oGrid->setItem(r, 0, description);
    // Column 1 holds a container widget, so printerEdit and printerButton find the line edit and
    // button by child type.
    auto* cell = new QWidget(oGrid);
    auto* edit = new QLineEdit(cell);
    auto* button = new QToolButton(cell);
    button->setText(QStringLiteral("..."));
    auto* box = new QHBoxLayout(cell);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(edit);
    box->addWidget(button);
    oGrid->setCellWidget(r, 1, cell);
    auto* preview = new QComboBox(oGrid);
    // Index 0 means preview on; showScope and writeTo both rely on this order.
    preview->addItems({QStringLiteral("Sí"), QStringLiteral("No")});
    oGrid->setCellWidget(r, 2, preview);
    auto* copies = new QSpinBox(oGrid);
    copies->setRange(0, 99);
    // "Cortes" always prints one copy: its spin box is disabled and showScope forces it to 1.
    copies->setEnabled(std::string_view(rows_[r].key) != "Cortes");
    oGrid->setCellWidget(r, 3, copies);
    auto* shortName = new QTableWidgetItem(QString::fromUtf8(rows_[r].shortName));
    shortName->setFlags(Qt::ItemIsEnabled);
    oGrid->setItem(r, 4, shortName);
    // r is captured by value; it stays valid because rows_ does not change after the constructor.
    connect(button, &QToolButton::clicked, this, [this, r] { ChoosePrinter(r); });
    // textEdited fires only on typing, not on setText, so this needs no loading_ check.
    connect(edit, &QLineEdit::textEdited, this, [this] { markChanged(); });
    connect(preview, &QComboBox::currentIndexChanged, this, [this] {
      if (!loading_) markChanged();
    });
    connect(copies, &QSpinBox::valueChanged, this, [this] {
      if (!loading_) markChanged();
    });
  }
  oPages->addTab(oGrid, QStringLiteral("Impresoras"));
  oPages->addTab(fontPage(false), QStringLiteral("Fuentes"));
  auto* tickets = fontPage(true);
  oCutTicket = new QCheckBox(QStringLiteral("Cortar Ticket al Finalizar"), tickets);
  oOpenDrawer = new QCheckBox(QStringLiteral("Abrir Cajón de Dinero"), tickets);
  qobject_cast<QFormLayout*>(tickets->layout())->addRow(oCutTicket);
  qobject_cast<QFormLayout*>(tickets->layout())->addRow(oOpenDrawer);
  for (auto* check : {oCutTicket, oOpenDrawer})
    connect(check, &QCheckBox::toggled, this, [this] {
      if (!loading_) markChanged();
    });
  oPages->addTab(tickets, QStringLiteral("Tickets"));
  // Called last so that every control exists before the first showScope runs.
  startScopes();
}

// The grouped keys must match fontKeys, because showScope and writeTo dereference fontName and
// fontSize without a null check. Keys ending in "Nombre" get an editable family combo, the others
// a size from 1 to 99; both maps are indexed by the ticket flag.
QWidget* TParamsLPT::fontPage(bool ticket) {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  const QStringList families = QFontDatabase::families();
  const std::vector<std::pair<const char*, std::vector<const char*>>> groups = {
      {"Titulos", {"TituloNombre", "TituloAlto"}},
      {"Estandar (Normal)", {"StdNombre", "StdAlto", "StdAncho"}},
      {"Partidas:", {"PartNombre", "PartAlto", "PartAncho"}},
      {"Encabezados", {"BldNombre", "BldAlto"}},
  };
  for (const auto& [caption, keys] : groups) {
    auto* line = new QHBoxLayout;
    for (const char* key : keys) {
      const bool isName = std::string_view(key).ends_with("Nombre");
      if (isName) {
        auto* names = new QComboBox(page);
        names->setEditable(true);
        names->addItems(families);
        fontNames_[ticket][key] = names;
        line->addWidget(names, 1);
        connect(names, &QComboBox::currentTextChanged, this, [this] {
          if (!loading_) markChanged();
        });
      } else {
        auto* size = new QSpinBox(page);
        size->setRange(1, 99);
        fontSizes_[ticket][key] = size;
        line->addWidget(size);
        connect(size, &QSpinBox::valueChanged, this, [this] {
          if (!loading_) markChanged();
        });
      }
    }
    form->addRow(QString::fromUtf8(caption), line);
  }
  return page;
}

// Gives -1 when no row has the key.
int TParamsLPT::rowOf(const std::string& key) const {
  for (size_t r = 0; r < rows_.size(); ++r)
    if (rows_[r].key == key) return static_cast<int>(r);
  return -1;
}

QLineEdit* TParamsLPT::printerEdit(int row) const {
  return oGrid->cellWidget(row, 1)->findChild<QLineEdit*>();
}
QToolButton* TParamsLPT::printerButton(int row) const {
  return oGrid->cellWidget(row, 1)->findChild<QToolButton*>();
}
QComboBox* TParamsLPT::previewList(int row) const {
  return qobject_cast<QComboBox*>(oGrid->cellWidget(row, 2));
}
QSpinBox* TParamsLPT::copiesField(int row) const {
  return qobject_cast<QSpinBox*>(oGrid->cellWidget(row, 3));
}

QComboBox* TParamsLPT::fontName(bool ticket, const std::string& key) const {
  const auto it = fontNames_[ticket].find(key);
  return it == fontNames_[ticket].end() ? nullptr : it->second;
}
QSpinBox* TParamsLPT::fontSize(bool ticket, const std::string& key) const {
  const auto it = fontSizes_[ticket].find(key);
  return it == fontSizes_[ticket].end() ? nullptr : it->second;
}

void TParamsLPT::showScope() {
  const auto lpt = effectiveSection(folders_, scope(), scopeUser(), "LPT");
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    // A missing key is read from "", giving "Default", preview on and 1 copy.
    const LptSetting s = parseLpt(valueOr(lpt, rows_[r].key, ""));
    printerEdit(r)->setText(q(s.printer));
    previewList(r)->setCurrentIndex(s.preview ? 0 : 1);
    copiesField(r)->setValue(std::string_view(rows_[r].key) == "Cortes" ? 1 : s.copies);
  }
  for (bool ticket : {false, true}) {
    const auto fonts = effectiveSection(folders_, scope(), scopeUser(), ticket ? "FTICKET" : "FUENTES");
    for (const auto& k : fontKeys()) {
      const std::string value = valueOr(fonts, k.key, ticket ? k.ticketDefault : k.sheetDefault);
      if (k.isName) {
        fontName(ticket, k.key)->setCurrentText(q(value));
      } else {
        // Text that is not a number, or a size of 0 or less, falls back to the page default: "abc"
        // gives n = 0, so StdAlto shows 10.
        int n = 0;
        try {
          n = std::stoi(value);
        } catch (const std::exception&) {
        }
        fontSize(ticket, k.key)->setValue(n > 0 ? n : std::stoi(ticket ? k.ticketDefault : k.sheetDefault));
      }
    }
  }
  const auto pos = effectiveSection(folders_, scope(), scopeUser(), "POS");
  // A missing POS entry reads as an empty string, which isTrue treats as false.
  oCutTicket->setChecked(isTrue(valueOr(pos, "CortarHoja", "")));
  oOpenDrawer->setChecked(isTrue(valueOr(pos, "AbreCajon", "")));
}

// Writes every row, edited or not, into the scope's file, so saving a user scope copies all
// current values into the user file. An empty printer cell is written as "Default": e.g.
// "HP1,HP2", preview "No" and 2 copies become "HP1,HP2;No;2;Si".
void TParamsLPT::writeTo(const std::filesystem::path& file) {
  foundation::TIni ini(file);
  std::vector<std::pair<std::string, core::Value>> lpt;
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    LptSetting s;
    s.printer = printerEdit(r)->text().trimmed().toStdString();
    if (s.printer.empty()) s.printer = "Default";
    s.preview = previewList(r)->currentIndex() == 0;
    s.copies = copiesField(r)->value();
    lpt.emplace_back(rows_[r].key, core::Value(formatLpt(s)));
  }
  ini.set("LPT", lpt);
  for (bool ticket : {false, true}) {
    std::vector<std::pair<std::string, core::Value>> fonts;
    for (const auto& k : fontKeys())
      fonts.emplace_back(
          k.key, k.isName ? core::Value(fontName(ticket, k.key)->currentText().trimmed().toStdString())
                          : core::Value(core::Decimal(fontSize(ticket, k.key)->value())));
    ini.set(ticket ? "FTICKET" : "FUENTES", fonts);
  }
  std::vector<std::pair<std::string, core::Value>> pos = {
      {"CortarHoja", core::Value(oCutTicket->isChecked())},
      {"AbreCajon", core::Value(oOpenDrawer->isChecked())}};
  // The printer's command bytes are the user's once written: only the first save puts them.
  if (!ini.entry("POS", "Cortador")) pos.emplace_back("Cortador", core::Value("1D,56,30"));
  if (!ini.entry("POS", "Cajon")) pos.emplace_back("Cajon", core::Value("1B,70,30,14,14"));
  ini.set("POS", pos);
}

// The grid has its own preview and copies columns, so the picker hides them; the row's multi flag
// decides whether several printers may be chosen.
void TParamsLPT::ChoosePrinter(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !mayChoosePrinter()) return;
  TAsignPrinter picker(this, installed_);
  picker.cPrinter = printerEdit(row)->text().toStdString();
  picker.lMultiple = rows_[row].multi;
  picker.lShowOptions = false;
  picker.Setup();
  if (picker.Activate() != QDialog::Accepted) return;
  picker.Collect();
  if (picker.cPrinterSel.empty()) return;
  // Replaces the whole cell text with the chosen list; the row's preview and copies cells are left
  // as they are.
  printerEdit(row)->setText(q(picker.cPrinterSel));
  markChanged();
}

// ---- TParamsFormatos ----

TParamsFormatos::TParamsFormatos(AssignmentFolders folders, QWidget* parent)
    : TAssignmentWindow(std::move(folders), "FORMS", "Asignación de Formatos de Impresión", parent) {
  setWindowTitle(QStringLiteral("Formatos"));
  resize(640, 480);
  for (const auto& row : formatRows())
    if (std::string_view(row.key) != "CierreVentas" || ui::rightGranted(272)) rows_.push_back(row);
  // Marks rows whose value came from the files or from a choice here; only those rows are written.
  explicit_.assign(rows_.size(), false);
  oGrid = new QTableWidget(static_cast<int>(rows_.size()), 2, this);
  oGrid->setHorizontalHeaderLabels({QStringLiteral("Documento"), QStringLiteral("Formato")});
  oGrid->verticalHeader()->hide();
  oGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // The format folder is read once, so files added later appear only when the window is opened
  // again.
  const auto files = formatFiles(folders_.formatsFolder);
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    auto* description = new QTableWidgetItem(QString::fromUtf8(rows_[r].description));
    description->setFlags(Qt::ItemIsEnabled);
    oGrid->setItem(r, 0, description);
    auto* list = new QComboBox(oGrid);
    for (const auto& f : files) list->addItem(q(f));
    oGrid->setCellWidget(r, 1, list);
    // A user choice marks the row explicit, so writeTo saves it even if the key was missing
    // before.
    connect(list, &QComboBox::currentIndexChanged, this, [this, r] {
      if (loading_) return;
      explicit_[r] = true;
      markChanged();
    });
  }
  oPages->addTab(oGrid, QStringLiteral("Formatos"));
  startScopes();
}

int TParamsFormatos::rowOf(const std::string& key) const {
  for (size_t r = 0; r < rows_.size(); ++r)
    if (rows_[r].key == key) return static_cast<int>(r);
  return -1;
}

QComboBox* TParamsFormatos::formatList(int row) const {
  return qobject_cast<QComboBox*>(oGrid->cellWidget(row, 1));
}

void TParamsFormatos::showScope() {
  const auto forms = effectiveSection(folders_, scope(), scopeUser(), "FORMS");
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const auto it = forms.find(foundation::foldCase(rows_[r].key));
    explicit_[r] = it != forms.end();
    // A missing key shows the row's shownDefault, which stays non-explicit.
    const QString name = explicit_[r] ? q(it->second).trimmed() : QString::fromUtf8(rows_[r].shownDefault);
    QComboBox* list = formatList(r);
    // MatchFixedString ignores case; a stored name not found in the folder is appended so it still
    // shows.
    int at = list->findText(name, Qt::MatchFixedString);
    // An empty name with no match leaves index -1, a blank combo.
    if (at < 0 && !name.isEmpty()) {
      list->addItem(name);
      at = list->count() - 1;
    }
    list->setCurrentIndex(at);
  }
}

void TParamsFormatos::writeTo(const std::filesystem::path& file) {
  // Only the names read from the files or chosen here: a name shown for a missing key would
  // otherwise override the document's own default format.
  std::vector<std::pair<std::string, core::Value>> forms;
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const std::string name = formatList(r)->currentText().trimmed().toStdString();
    if (explicit_[r] && !name.empty()) forms.emplace_back(rows_[r].key, core::Value(name));
  }
  // With no explicit row the file is not touched at all.
  if (!forms.empty()) foundation::TIni(file).set("FORMS", forms);
}

// Both windows open modally; 278 and 279 are the same rights that mayChoosePrinter and
// mayChooseFormat check.
void registerPrintingWindows(ui::WindowRegistry& registry) {
  registry.Register({"TParamsLPT",
                     [](QWidget* parent) { return new TParamsLPT(AssignmentFolders::current(), parent); },
                     ui::WindowKind::Modal,
                     278,
                     {}});
  registry.Register(
      {"TParamsFormatos",
       [](QWidget* parent) { return new TParamsFormatos(AssignmentFolders::current(), parent); },
       ui::WindowKind::Modal,
       279,
       {}});
}

// Print-format code shows and clears its wait box through these two callbacks, which forward to
// WAITON and WAITOFF.
void installFormatWaitBox() {
  setFormatWaitBox(
      {[](const std::string& title, const std::string& text) { foundation::WAITON(title, text); },
       [] { foundation::WAITOFF(); }});
}

}  // namespace noravik::printing
