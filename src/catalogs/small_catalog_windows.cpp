/*
 * Maintains several small catalogs. Concepts and students each get a ZCatMaintenance browse whose
 * CreateEditor builds a form over the data set's current row; a place-of-issue form edits one
 * branch record through the SAT address lists; and three pick-lists are declared only by their
 * columns. The editors read fields in Load, which OnPostNew runs again, and write them with
 * FieldPut only in Grabar before done(1). Duplicate keys are sought on a clone whose scope and
 * filter are cleared. The user level decides whether editing, deleting and the Control menu are
 * offered, and registerSmallCatalogWindows builds each window from clones of tables opened at
 * startup.
 */
#include "catalogs/small_catalog_windows.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "data/catsat_readers.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "ui/dialog_buttons.h"
#include "ui/form_rows.h"
#include "ui/user_rights.h"

namespace noravik::catalogs {

using core::Value;
using data::TDBFDataSet;
using data::textField;
using ui::formRow;

// True when no rights are known or the level is at most 1; such users get lDocEdit off, have
// deletes refused by OnPreDelete and get only the base context menu in the concepts catalog.
bool generalUser() {
  const auto rights = ui::currentUserRights();
  return !rights || rights->level() <= 1;
}

namespace {

// Stop-box text shared by the concept key check on leaving the field and by the one in Grabar.
constexpr const char* kKeyTaken = "Clave ya Existente.\r\nVerifique.";

ui::TEdit* edit(QWidget* parent, int maxLength) {
  auto* e = new ui::TEdit(parent);
  e->setMaxLength(maxLength);
  return e;
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// Trimmed text of a line edit, so leading and trailing blanks typed in these edits are dropped
// before comparing or storing.
std::string text(const QLineEdit* e) {
  return e->text().trimmed().toStdString();
}

// The trimmed text passed through core::upperLetters; names, the CURP and similar fields are
// stored and compared this way.
std::string capitals(const QLineEdit* e) {
  return core::upperLetters(text(e));
}

// Whether `key` (padded to the field) is a live row of the data set's clone in `tag`.
bool keyTaken(const TDBFDataSet& ds, const std::string& tag, const std::string& field,
              const std::string& key) {
  // A clone with scope and filter cleared, so a key hidden from the grid by its tab or filter
  // still counts as taken.
  auto probe = ds.Clone();
  probe->ClearScope();
  probe->ClearFilter();
  // The caller passes a tag whose key is the checked field: "CURP" for students, the catalog's
  // current order for concepts.
  probe->OrdSetFocus(tag, {}, false);
  std::string padded = key;
  // The key is blank-padded to the field length before Seek: "A" in a 2-wide CLAVE is sought as "A
  // ", and a longer key is cut to the width.
  padded.resize(static_cast<size_t>(ds.FieldObject(field).length), ' ');
  return probe->Seek(Value(padded));
}

// A browse column from header, field and optional tags; the catalogs below clear the base columns
// and add these instead.
ui::TDBBrwColumn column(const char* header, const char* field, std::vector<std::string> tags = {}) {
  ui::TDBBrwColumn c;
  c.cHeader = QString::fromUtf8(header);
  c.cField = field;
  c.cTagName = std::move(tags);
  return c;
}

// Fills a combo of the SAT address lists ({keys, names}) and selects the item of that key, or else
// of that name.
void fillPairs(ui::TComboBox* combo, const Value& pairs, const std::string& selectName,
               const std::string& selectKey) {
  // Blocks the combo's signals while it is cleared and refilled, so listeners see no intermediate
  // index changes.
  const QSignalBlocker block(combo);
  combo->clear();
  // aId holds each item's key alongside the texts, so it is cleared together with them to keep
  // items and keys aligned.
  combo->aId.clear();
  // Anything but a two-element array leaves the combo empty, with no current item.
  if (!pairs.isArray() || pairs.asArray().size() != 2) return;
  const auto& keys = pairs.asArray()[0].asArray();
  const auto& names = pairs.asArray()[1].asArray();
  int chosen = -1;
  // Pairs beyond the shorter of the two lists are ignored.
  for (size_t i = 0; i < keys.size() && i < names.size(); ++i) {
    combo->AddItem(q(names[i].asText()), keys[i]);
    // A key match is tested on every item and overrides a name match found earlier; a name match
    // (compared in capitals) counts only while nothing is chosen. With keys {"01","02"}, names
    // {"JALISCO","SONORA"}, selectName "jalisco" and selectKey "02", index 0 is chosen first and
    // then replaced by 1.
    if (!selectKey.empty() && keys[i].asText() == selectKey) chosen = static_cast<int>(i);
    if (chosen < 0 && !selectName.empty() &&
        core::upperLetters(names[i].asText()) == core::upperLetters(selectName))
      chosen = static_cast<int>(i);
  }
  // Stays -1 when nothing matched, leaving no current item so a stored text can be placed in the
  // combo's edit.
  combo->setCurrentIndex(chosen);
}

// Key of the current item when that key is text; empty with no current item or a non-text key.
std::string chosenKey(const ui::TComboBox* combo) {
  const Value id = combo->currentIndex() >= 0 ? combo->ItemId() : Value();
  return id.isText() ? id.asText() : std::string();
}

// Looks among the tables opened at startup for a DBF data set whose alias equals the name in ASCII
// capitals; nullptr when none matches, and the factories below then create no window.
std::shared_ptr<TDBFDataSet> startupTable(const char* alias) {
  for (const auto& t : foundation::APPDATA().openTables)
    if (auto ds = std::dynamic_pointer_cast<TDBFDataSet>(t); ds && ds->alias() == core::asciiUpper(alias))
      return ds;
  return nullptr;
}

}  // namespace

// ---- concepts ----

TConcepEdit::TConcepEdit(TDBFDataSet& concepts, std::string order, bool isNew, QWidget* parent)
    : ui::TForm(parent), ds_(concepts), order_(std::move(order)), isNew_(isNew) {
  // The concept kind is derived from the order the catalog browses; "I" and "C" add the inventory
  // or receivable caption to the title, any other kind leaves it plain.
  cTipo = conceptKind(order_);
  setWindowTitle(QStringLiteral("Concepto") + (cTipo == "I"   ? QStringLiteral("  - Inventario")
                                               : cTipo == "C" ? QStringLiteral("  - Cuentas por Cobrar")
                                                              : QString()));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Edición Concepto"), this));
  auto* form = new QFormLayout;
  oClave = formRow(form, "Clave:", edit(this, 2));
  oDescrip = formRow(form, "Descripción:", edit(this, 20));
  oMovto = formRow(form, "Movimiento:", new ui::TComboBox(this));
  // The movements offered depend on the order; Load selects among them by the stored MOVTO prefix.
  for (const std::string& w : ListaMovtos(order_)) oMovto->AddItem(q(w));
  oSAT = formRow(form, "SAT:", new ui::TComboBox(this));
  layout->addLayout(form);
  auto* status = new QGroupBox(this);
  auto* statusRow = new QHBoxLayout(status);
  oActivo = new QRadioButton(QStringLiteral("Activo"), status);
  oBaja = new QRadioButton(QStringLiteral("Baja"), status);
  oSuspendido = new QRadioButton(QStringLiteral("Suspendido"), status);
  for (QRadioButton* r : {oActivo, oBaja, oSuspendido}) statusRow->addWidget(r);
  layout->addWidget(status);
  oNoModificable = new QLabel(QStringLiteral("No Modificable"), this);
  layout->addWidget(oNoModificable);
  std::tie(oBtnGrabar, oBtnCancelar) =
      ui::dialogButtons(this, layout, "Grabar", "Cancelar", [this] { Grabar(); });
  // The key is checked when its edit finishes only for new concepts, and not when focus moved to
  // Cancelar, so cancelling is not held up by the box; Grabar checks again.
  connect(oClave, &QLineEdit::editingFinished, this, [this] {
    if (isNew_ && !text(oClave).empty() && QApplication::focusWidget() != oBtnCancelar &&
        keyTaken(ds_, order_, "CLAVE", text(oClave))) {
      QApplication::beep();
      foundation::ZMSGSTOP(kKeyTaken);
      oClave->setFocus();
    }
  });
  // OnPostNew runs Load again, refreshing both the shown fields and the new-row flag.
  OnPostNew = [this](ui::TForm&, QWidget*) { Load(); };
  Load();
}

void TConcepEdit::Load() {
  // The catalog window appends the row after making the editor: it says whether the row is new.
  if (auto* catalog = qobject_cast<ui::ZCatMaintenance*>(oParent2.data())) isNew_ = catalog->lOnAppend;
  // An existing concept is editable only when its MODIFICA field is true; a new one always is, and
  // Grabar sets MODIFICA on it.
  lModifica = isNew_ || data::logicalField(ds_, "MODIFICA");
  oNoModificable->setVisible(!lModifica);
  oClave->setText(q(textField(ds_, "CLAVE")));
  oDescrip->setText(q(textField(ds_, "DESCRIP")));
  const std::string movto = textField(ds_, "MOVTO");
  oMovto->setCurrentIndex(-1);
  for (int i = 0; i < oMovto->count(); ++i)
    if (!movto.empty() && oMovto->itemText(i).startsWith(q(movto))) oMovto->setCurrentIndex(i);
  const bool receivable = cTipo == "C";
  // The SAT payment form applies only to receivable concepts.
  oSAT->setVisible(receivable);
  if (receivable) {
    oSAT->clear();
    // The payment forms are reloaded on each Load; a non-array result leaves the list empty.
    const Value forms = data::SQLFORMAPAGOCARGA(false);
    if (forms.isArray())
      for (const Value& f : forms.asArray()) oSAT->AddItem(q(f.asText()));
    const QString stored = q(textField(ds_, "CLAVESAT"));
    int at = oSAT->findText(stored);
    // A stored payment form missing from the list is inserted at the top and selected so saving
    // keeps it; an empty stored value leaves nothing chosen.
    if (at < 0 && !stored.isEmpty()) {
      oSAT->insertItem(0, stored);
      at = 0;
    }
    oSAT->setCurrentIndex(at);
  }
  const std::string st = textField(ds_, "STATUS");
  (st == "B" ? oBaja : st == "S" ? oSuspendido : oActivo)->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{oClave, oDescrip, oMovto, oActivo, oBaja, oSuspendido})
    w->setEnabled(lModifica);
  // Comes after the lModifica loop so the key is editable only on new rows, even when the concept
  // is modifiable.
  oClave->setEnabled(isNew_);
}

void TConcepEdit::Grabar() {
  // On a new concept an empty key is refused with the same taken-key box.
  if (isNew_ && (text(oClave).empty() || keyTaken(ds_, order_, "CLAVE", text(oClave)))) {
    QApplication::beep();
    foundation::ZMSGSTOP(kKeyTaken);
    oClave->setFocus();
    return;
  }
  // A non-modifiable concept keeps key, description, movement and status; only CLAVESAT can still
  // be written below.
  if (lModifica) {
    ds_.FieldPut("CLAVE", text(oClave));
    ds_.FieldPut("DESCRIP", capitals(oDescrip));
    // conceptMovement turns the chosen movement text, under this order, into the value MOVTO
    // stores.
    ds_.FieldPut("MOVTO", conceptMovement(order_, oMovto->currentText().toStdString()));
    ds_.FieldPut("STATUS", std::string(oBaja->isChecked() ? "B" : oSuspendido->isChecked() ? "S" : "A"));
  }
  if (isNew_) {
    ds_.FieldPut("TIPO", cTipo);
    ds_.FieldPut("MODIFICA", true);
  }
  // CLAVESAT is written for every receivable concept, modifiable or not; an empty combo writes an
  // empty text.
  if (cTipo == "C") ds_.FieldPut("CLAVESAT", oSAT->currentText().toStdString());
  done(1);
}

TConceptos::TConceptos(std::shared_ptr<TDBFDataSet> concepts, QWidget* parent) : ui::ZCatMaintenance(parent) {
  setWindowTitle(QStringLiteral("Conceptos"));
  oDataSet = std::move(concepts);
  // The computed column cMovto is added once per data set: it shows the first movement of the
  // current order whose initial equals MOVTO's, or the raw MOVTO when none matches or it is empty.
  if (!oDataSet->IsField("cMovto"))
    oDataSet->AddUserField("cMovto", [](TDBFDataSet& ds) {
      const std::string letter = textField(ds, "MOVTO");
      for (const std::string& w : ListaMovtos(ds.OrdSetFocus()))
        if (!letter.empty() && w.front() == letter.front()) return Value(w);
      return Value(letter);
    });
  lDocEdit = !generalUser();
  OnPreDelete = [](ui::ZCatMaintenance&) { return !generalUser(); };
}

void TConceptos::Initialize(QWidget* parent) {
  ui::ZCatMaintenance::Initialize(parent);
  // The base columns are replaced; cMovto is the computed column added in the constructor.
  oDBBrowse1->Columns().clear();
  oDBBrowse1->AddColumn(column("st", "STATUS"));
  oDBBrowse1->AddColumn(column("Tipo", "TIPO"));
  oDBBrowse1->AddColumn(column("Clave", "CLAVE"));
  oDBBrowse1->AddColumn(column("F.Pago", "CLAVESAT"));
  oDBBrowse1->AddColumn(column("Descripción del Movimiento", "DESCRIP"));
  oDBBrowse1->AddColumn(column("Movimiento", "cMovto"));
  oDBBrowse1->AddColumn(column("Público", "PUBLICO"));
}

std::unique_ptr<ui::TForm> TConceptos::CreateEditor() {
  // The editor gets the data set by reference, its current order (which decides the concept kind)
  // and whether the catalog is appending.
  return std::make_unique<TConcepEdit>(*oDataSet, oDataSet->OrdSetFocus(), lOnAppend, this);
}

QMenu* TConceptos::BrowseContextMenu(ui::TDBBrowse& grid, const QPoint& pos) {
  // Only non-general users on an active concept get the Control menu; at end of file, with another
  // status or for general users the base menu is shown.
  if (generalUser() || oDataSet->Eof() || textField(*oDataSet, "STATUS") != "A")
    return ui::ZCatMaintenance::BrowseContextMenu(grid, pos);
  auto* menu = new QMenu(this);
  QMenu* control = menu->addMenu(QStringLiteral("Control"));
  QAction* publico = control->addAction(QStringLiteral("Concepto Público"));
  publico->setCheckable(true);
  // The check mirrors the current PUBLICO value.
  publico->setChecked(data::logicalField(*oDataSet, "PUBLICO"));
  connect(publico, &QAction::triggered, this, [this, publico] {
    // The flip goes through BrowseCellChange, which is handed a function negating PUBLICO on the
    // data set it passes.
    BrowseCellChange(publico, [](QAction*, TDBFDataSet& ds) {
      ds.FieldPut("PUBLICO", !data::logicalField(ds, "PUBLICO"));
    });
  });
  return menu;
}

// ---- students ----

TAlumnoEdit::TAlumnoEdit(TDBFDataSet& students, std::shared_ptr<TDBFDataSet> tutors, bool isNew,
                         QWidget* parent)
    : ui::TForm(parent), ds_(students), isNew_(isNew) {
  setWindowTitle(QStringLiteral("Alumno"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Edición de Datos del Alumno"), this));
  auto* group = new QGroupBox(QStringLiteral("Alumno:"), this);
  auto* form = new QFormLayout(group);
  // The CURP edit is as wide as the CURP field, so a longer text cannot be typed.
  oCURP = formRow(form, "C.U.R.P.:", edit(this, students.FieldObject("CURP").length));
  oNombre = formRow(form, "Nombre:", edit(this, 40));
  oGrado = formRow(form, "Grado:", edit(this, 40));
  oGrupo = formRow(form, "Grupo:", edit(this, 40));
  oNivel = formRow(form, "Nivel:", new ui::TComboBox(this));
  for (const std::string& n : nivelesEducativos()) oNivel->AddItem(q(n));
  oRVOE = formRow(form, "R.V.O.E.:", edit(this, 40));
  oTutor = formRow(form, "R.F.C. Tutor:", new ui::TComboBox(this));
  // With a customers table, its RFC-ordered rows are scanned under a ScopedDataSetState; empty and
  // repeated RFCs are skipped, so each RFC is offered once.
  if (tutors) {
    data::ScopedDataSetState keep(*tutors);
    tutors->OrdSetFocus("RFC", {}, false);
    for (tutors->GoTop(); !tutors->Eof(); tutors->Skip())
      if (const std::string rfc = textField(*tutors, "RFC"); !rfc.empty() && oTutor->findText(q(rfc)) < 0)
        oTutor->AddItem(q(rfc));
  }
  layout->addWidget(group);
  std::tie(oBtnGrabar, oBtnCancelar) =
      ui::dialogButtons(this, layout, "Grabar", "Cancelar", [this] { Grabar(); });
  OnPostNew = [this](ui::TForm&, QWidget*) { Load(); };
  Load();
}

void TAlumnoEdit::Load() {
  if (auto* catalog = qobject_cast<ui::ZCatMaintenance*>(oParent2.data())) isNew_ = catalog->lOnAppend;
  oCURP->setText(q(textField(ds_, "CURP")));
  // The CURP, the student's key, is editable only on new rows.
  oCURP->setEnabled(isNew_);
  oNombre->setText(q(textField(ds_, "NOMBRE")));
  oGrado->setText(q(textField(ds_, "GRADO")));
  oGrupo->setText(q(textField(ds_, "GRUPO")));
  oRVOE->setText(q(textField(ds_, "RVOE")));
  // NIVEL is matched by prefix: a stored level starting with an offered text selects it, the last
  // such winning, and an empty level selects none.
  const std::string nivel = data::storedText(ds_, "NIVEL");
  oNivel->setCurrentIndex(-1);
  for (int i = 0; i < oNivel->count(); ++i)
    if (!nivel.empty() && nivel.rfind(oNivel->itemText(i).toStdString(), 0) == 0) oNivel->setCurrentIndex(i);
  // A tutor RFC not among the offered ones leaves no tutor selected.
  oTutor->setCurrentIndex(oTutor->findText(q(textField(ds_, "RFCTUTOR"))));
}

void TAlumnoEdit::Grabar() {
  // saving_ refuses a second Grabar while one is still running, for instance while the stop box is
  // open; every exit resets it.
  if (saving_) return;
  saving_ = true;
  const std::string curp = capitals(oCURP);
  if (isNew_) {
    // Structure is checked before uniqueness, so a malformed CURP is refused without a lookup.
    const char* refusal = !curpValida(curp) ? "La Estructura de la CURP es Inválida.\r\nVerifique."
                          : keyTaken(ds_, "CURP", "CURP", curp) ? "Alumno ya Existente.\r\nVerifique."
                                                                : nullptr;
    if (refusal) {
      QApplication::beep();
      foundation::ZMSGSTOP(refusal);
      oCURP->setFocus();
      saving_ = false;
      return;
    }
    ds_.FieldPut("CURP", curp);
    // CURP and STATUS are written only for new students, which start as "A"; an existing student's
    // CURP is never rewritten here.
    ds_.FieldPut("STATUS", std::string("A"));
  }
  ds_.FieldPut("NOMBRE", capitals(oNombre));
  ds_.FieldPut("GRADO", text(oGrado));
  ds_.FieldPut("GRUPO", capitals(oGrupo));
  // The level is stored as offered, trailing blank included.
  ds_.FieldPut("NIVEL", oNivel->currentIndex() >= 0
                            ? nivelesEducativos()[static_cast<size_t>(oNivel->currentIndex())]
                            : std::string());
  ds_.FieldPut("RVOE", capitals(oRVOE));
  ds_.FieldPut("RFCTUTOR", oTutor->currentText().toStdString());
  saving_ = false;
  done(1);
}

TAlumnos::TAlumnos(std::shared_ptr<TDBFDataSet> students, std::shared_ptr<TDBFDataSet> customers,
                   QWidget* parent)
    : ui::ZCatMaintenance(parent), tutors_(std::move(customers)) {
  setWindowTitle(QStringLiteral("Alumnos"));
  oDataSet = std::move(students);
  lDocEdit = !generalUser();
  OnPreDelete = [](ui::ZCatMaintenance&) { return !generalUser(); };
}

void TAlumnos::Initialize(QWidget* parent) {
  ui::ZCatMaintenance::Initialize(parent);
  oDBBrowse1->Columns().clear();
  // Only the CURP column carries a tag, the CURP order.
  oDBBrowse1->AddColumn(column("CURP", "CURP", {"CURP"}));
  oDBBrowse1->AddColumn(column("Nombre", "NOMBRE"));
  oDBBrowse1->AddColumn(column("Grado", "GRADO"));
  oDBBrowse1->AddColumn(column("Grupo", "GRUPO"));
  oDBBrowse1->AddColumn(column("Nivel", "NIVEL"));
  oDBBrowse1->AddColumn(column("Tutor", "RFCTUTOR"));
}

std::unique_ptr<ui::TForm> TAlumnos::CreateEditor() {
  return std::make_unique<TAlumnoEdit>(*oDataSet, tutors_, lOnAppend, this);
}

TQAlumnos::TQAlumnos(QWidget* parent)
    : PickList(QStringLiteral("Consulta de Alumnos"),
               {{"CURP", 170, "CURP"}, {"Nombre del Alumno", 300, "NOMBRE"}, {"Nivel", 160, "NIVEL"}},
               parent) {}

// ---- place of issue ----

TSucursal::TSucursal(std::shared_ptr<TDBFDataSet> branches, QWidget* parent)
    : ui::TForm(parent), branches_(std::move(branches)) {
  setWindowTitle(QStringLiteral("Sucursal"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Lugar de Expedición"), this));
  auto* group = new QGroupBox(QStringLiteral("Datos Sucursal:"), this);
  auto* form = new QFormLayout(group);
  // The branch name is shown read-only; Grabar keeps the name read into lugar_.
  oNombre = formRow(form, "Nombre:", new ui::TNoEdit(this));
  oCalle = formRow(form, "Calle:", edit(this, 50));
  oNoExt = formRow(form, "No. Ext.:", edit(this, 10));
  oNoInt = formRow(form, "No. Int.:", edit(this, 10));
  oCodPostal = edit(this, 8);
  oBtnBuscar = new ui::TButton(QStringLiteral("..."), this);
  auto* cp = formRow(form, "C. Postal:", new QHBoxLayout);
  cp->addWidget(oCodPostal);
  cp->addWidget(oBtnBuscar);
  oColonia = formRow(form, "Colonia:", new ui::TComboBox(this));
  oLocalidad = formRow(form, "Localidad:", new ui::TComboBox(this));
  oCiudad = formRow(form, "Ciudad.:", new ui::TComboBox(this));
  oEstado = formRow(form, "Estado:", new ui::TComboBox(this));
  oPais = formRow(form, "País:", new ui::TComboBox(this));
  for (ui::TComboBox* c : {oColonia, oLocalidad, oCiudad, oEstado, oPais}) c->setEditable(true);
  oTelefonos = formRow(form, "Teléfonos:", edit(this, 30));
  layout->addWidget(group);
  std::tie(oBtnGrabar, oBtnCerrar) =
      ui::dialogButtons(this, layout, "&Grabar", "&Cerrar", [this] { Grabar(); });
  connect(oBtnBuscar, &QPushButton::clicked, this, [this] { CodPostalBuscar(); });
  // The search button is enabled only while the postal code holds non-blank text.
  connect(oCodPostal, &QLineEdit::textChanged, this,
          [this] { oBtnBuscar->setEnabled(!text(oCodPostal).empty()); });

  // lugar_ keeps the record as read; Grabar starts from a copy of it, so fields without a control
  // are saved as they were.
  lugar_ = leerLugarExpedicion(*branches_);
  oNombre->setText(q(lugar_.nombre));
  oCalle->setText(q(lugar_.direccion));
  oNoExt->setText(q(lugar_.noExterior));
  oNoInt->setText(q(lugar_.noInterior));
  oCodPostal->setText(q(lugar_.codPostal));
  oBtnBuscar->setEnabled(!lugar_.codPostal.empty());
  oTelefonos->setText(q(lugar_.telefonos));
  // The SAT address lists are loaded only when the XML version setting is CFDV4.0 or CFDV3.3;
  // otherwise, the default CFDV2 included, the editable combos stay empty and take typed text.
  const std::string version = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV2");
  satCombos_ = version == "CFDV4.0" || version == "CFDV3.3";
  if (satCombos_) {
    // Order matters: municipalities and localities are read for the state loadStates selected, and
    // colonias for the postal code already in its edit.
    loadCountries(lugar_.pais, lugar_.idPais);
    loadStates(lugar_.estado, lugar_.idEstado);
    loadStateLists(lugar_.ciudad, lugar_.idCiudad, lugar_.localidad, lugar_.idLocalidad);
    loadColonias(lugar_.colonia, lugar_.idColonia);
    // Choosing a country reloads the states with none selected; choosing a state reloads its
    // municipalities and localities, leaving the colonias as they are.
    connect(oPais, qOverload<int>(&QComboBox::activated), this, [this] { loadStates({}, {}); });
    connect(oEstado, qOverload<int>(&QComboBox::activated), this, [this] { loadStateLists({}, {}, {}, {}); });
  }
  // Stored texts the catalogs do not offer stay as they are.
  const std::pair<ui::TComboBox*, const std::string*> stored[] = {{oColonia, &lugar_.colonia},
                                                                  {oLocalidad, &lugar_.localidad},
                                                                  {oCiudad, &lugar_.ciudad},
                                                                  {oEstado, &lugar_.estado},
                                                                  {oPais, &lugar_.pais}};
  // Each combo with no current item, all of them when the SAT lists are off, shows the stored text
  // in its edit.
  for (const auto& [combo, value] : stored)
    if (combo->currentIndex() < 0) combo->setEditText(q(*value));
  // A typed colonia loses line breaks, runs of blanks become one and the ends are trimmed: "LAS
  // \r\nFLORES " becomes "LAS FLORES".
  connect(oColonia->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    QString t = oColonia->currentText();
    t.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QString());
    while (t.contains(QStringLiteral("  "))) t.replace(QStringLiteral("  "), QStringLiteral(" "));
    oColonia->setEditText(t.trimmed());
  });
}

void TSucursal::loadCountries(const std::string& selectName, const std::string& selectKey) {
  fillPairs(oPais, data::SQLPAISCARGA(false, false, true), selectName, selectKey);
}

void TSucursal::loadStates(const std::string& selectName, const std::string& selectKey) {
  fillPairs(oEstado, data::SQLESTADOCARGA(false, true), selectName, selectKey);
}

void TSucursal::loadStateLists(const std::string& municipio, const std::string& municipioKey,
                               const std::string& localidad, const std::string& localidadKey) {
  // The state is its item's key; a typed state name with no item is looked up with SQLESTADOIDLEE,
  // and with neither the lists are read for an empty state.
  std::string state = chosenKey(oEstado);
  if (state.empty() && !oEstado->currentText().isEmpty())
    state = data::SQLESTADOIDLEE(Value(oEstado->currentText().toStdString()));
  fillPairs(oCiudad, data::SQLMUNICIPIOCARGA(Value(state), false, true), municipio, municipioKey);
  fillPairs(oLocalidad, data::SQLLOCALIDADCARGA(Value(state), false, false, true), localidad, localidadKey);
}

void TSucursal::loadColonias(const std::string& selectName, const std::string& selectKey) {
  // Colonias are read for the postal code in its edit, not for the state.
  fillPairs(oColonia, data::SQLCOLONIACARGA(Value(text(oCodPostal)), false, false, true), selectName,
            selectKey);
}

void TSucursal::CodPostalBuscar() {
  try {
    // The lookup gives the state, municipality and locality keys as its first three elements; a
    // shorter or non-array result changes nothing.
    const Value found = data::SQLCODPOSTALLEE(Value(text(oCodPostal)));
    if (!found.isArray() || found.asArray().size() < 3) return;
    const std::string estado = found.asArray()[0].asText(), municipio = found.asArray()[1].asText(),
                      localidad = found.asArray()[2].asText();
    // Mexico by its key, whatever its place in the country list.
    loadCountries({}, "MEX");
    loadStates({}, estado);
    // Municipality and locality are selected by key only, so any typed names are replaced by the
    // catalog's.
    loadStateLists({}, municipio, {}, localidad);
    // The colonias of the postal code are loaded with none preselected.
    loadColonias({}, {});
  } catch (const std::exception&) {
    // A catalog that cannot be read leaves the combos as they were.
  }
}

void TSucursal::Grabar() {
  // Starts from the record as read, so the name and any field without a control are saved
  // unchanged.
  LugarExpedicion l = lugar_;
  l.direccion = text(oCalle);
  l.noExterior = text(oNoExt);
  l.noInterior = text(oNoInt);
  l.codPostal = text(oCodPostal);
  l.telefonos = text(oTelefonos);
  l.colonia = oColonia->currentText().trimmed().toStdString();
  l.localidad = oLocalidad->currentText().trimmed().toStdString();
  l.ciudad = oCiudad->currentText().trimmed().toStdString();
  l.estado = oEstado->currentText().trimmed().toStdString();
  l.pais = oPais->currentText().trimmed().toStdString();
  // A key follows its combo's choice; with none the stored key stays.
  l.idColonia = chosenKey(oColonia);
  l.idLocalidad = chosenKey(oLocalidad);
  l.idCiudad = chosenKey(oCiudad);
  l.idEstado = chosenKey(oEstado);
  l.idPais = chosenKey(oPais);
  try {
    // grabarLugarExpedicion signals failure with core::Error; its description is shown and the
    // form stays open without a result.
    grabarLugarExpedicion(*branches_, l);
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description(), "Sucursal");
    return;
  }
  done(1);
}

// ---- pick-lists ----

TQConceptos::TQConceptos(QWidget* parent)
    : PickList(QStringLiteral("Consulta de Conceptos"),
               {{"Descripción", 320, "DESCRIP"},
                {"U.Medida", 90, "UNIMEDIDA"},
                {"% IV.A", 60, "IVA", false},
                {"%IEPS", 60, "IEPS", false},
                {"%ISH", 60, "ISH", false},
                {"Precio", 110, "PRECIO", false, {}, "99,999,999.99"}},
               parent) {}

// Nombre searches the bar's text in NOMBRE and REPRESENTA, Dirección searches it in RFC, and Clave
// is left out of the filter bar.
TQAlmacenes::TQAlmacenes(QWidget* parent)
    : PickList(QStringLiteral("Consulta de Almacenes"),
               {{"Id", 50, "CLAVE"},
                {"Clave", 90, "ALMACEN", false},
                {"Nombre del Almacén", 260, "NOMBRE", true, {"NOMBRE", "REPRESENTA"}},
                {"Dirección", 260, "DIRECCION", true, {"RFC"}}},
               parent) {}

// ---- registration ----

void registerSmallCatalogWindows(ui::WindowRegistry& registry) {
  registry.Register({"TConceptos",
                     [](QWidget*) -> QWidget* {
                       auto concepts = startupTable("Concepto");
                       if (!concepts) return nullptr;
                       // The catalog works on a clone of the startup table; without the table the
                       // factory returns nullptr and no window opens.
                       auto* w = new TConceptos(concepts->Clone());
                       w->New();
                       // The tab's order, the CuenxCob tag, is the order TConcepEdit derives the
                       // concept kind from.
                       w->AddTab(QStringLiteral("Ctas x Cobrar"), {"CuenxCob", {}, {}});
                       w->TabIndexsChange(0);
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     104,
                     {"Concepto"}});
  registry.Register({"TAlumnos",
                     [](QWidget*) -> QWidget* {
                       auto students = startupTable("Alumnos");
                       auto customers = startupTable("Clientes");
                       // Students also need the customers table as the source of tutor RFCs; if
                       // either table is missing nothing opens.
                       if (!students || !customers) return nullptr;
                       auto* w = new TAlumnos(students->Clone(), customers->Clone());
                       w->New();
                       w->AddTab(QStringLiteral("Todos"), {"CURP", {}, {}});
                       w->TabIndexsChange(0);
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     110,
                     {"Alumnos", "Clientes"}});
  registry.Register({"TSucursal",
                     [](QWidget* parent) -> QWidget* {
                       // The branch form is modal, takes the parent and works on a clone of the
                       // Almacens table.
                       auto branches = startupTable("Almacens");
                       return branches ? new TSucursal(branches->Clone(), parent) : nullptr;
                     },
                     ui::WindowKind::Modal,
                     0,
                     {"Almacens"}});
}

}  // namespace noravik::catalogs
