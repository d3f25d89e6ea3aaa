/*
 * Shows the installation's company list in a dialog, creates new companies and runs the chosen
 * one. The constructor builds the widgets, hides the entry row and calls FormInitialize, which
 * opens the list table once and fills the grid from it. "&Nuevo" sets lNuevo and shows the entry
 * row. "Crear" checks the typed name and folder, has CREAEMPRESA build the company, and only then
 * appends its row and reloads the grid. A double-click hands the row's location to
 * Companies::SelectEmpresa and closes the dialog with 1 when the switch succeeds.
 */
#include "shell/companies_window.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "data/dataset_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/letter_case.h"
#include "shell/user_login.h"
#include "shell/user_session.h"

namespace noravik::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Empresas";

// Trims the typed text, so surrounding spaces neither count as a name nor make a folder name
// invalid.
std::string typed(const ui::TEdit* edit) {
  return foundation::trimmed(edit->text().toStdString());
}

}  // namespace

TEmpresas::TEmpresas(Companies& companies, QWidget* parent) : ui::TForm(parent), companies_(companies) {
  setWindowTitle(QStringLiteral("Empresa"));
  resize(631, 300);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  oBanner = new QLabel(QStringLiteral("Empresas"), this);
  QFont bannerFont(QStringLiteral("Times New Roman"), 20);
  oBanner->setFont(bannerFont);
  oBanner->setStyleSheet(QStringLiteral(
      "color: white; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4a6fa5, stop:1 #00008b);"));
  oBtnNuevo = new ui::TGlassBtn(QStringLiteral("&Nuevo"), this);
  top->addWidget(oBanner, 1);
  top->addWidget(oBtnNuevo);
  layout->addLayout(top);

  oBrowse = new ui::TArrayBrowse(this);
  int position = 0;
  // nIndex counts from 1 and matches each row's element order from fillGrid: "Nombre o Razón
  // Social" gets 1 (the name) and "Ubicación" gets 2 (the location).
  for (const QString& header : {QStringLiteral("Nombre o Razón Social"), QStringLiteral("Ubicación")}) {
    ui::TArrayBrwColumn column;
    column.cHeader = header;
    column.nIndex = ++position;
    column.cType = 'C';
    oBrowse->AddColumn(column);
  }
  layout->addWidget(oBrowse, 1);

  auto* entry = new QHBoxLayout;
  oLblEmpresa = new QLabel(QStringLiteral("ID de Empresa"), this);
  oEmpresa = new ui::TEdit(this);
  oEmpresa->setMaxLength(60);
  oEmpresa->setToolTip(QStringLiteral("Nombre de la Empresa."));
  oLblCarpeta = new QLabel(QStringLiteral("Carpeta Contenedora:"), this);
  oCarpeta = new ui::TEdit(this);
  oCarpeta->setMaxLength(8);
  oCarpeta->setToolTip(
      QStringLiteral("Nombre que se asigna a la carpeta de datos, debe ser de máximo 8 caracteres y sin "
                     "espacios intermedios."));
  oBtnCrear = new ui::TGlassBtn(QStringLiteral("Crear"), this);
  oBtnCancelar = new ui::TGlassBtn(QStringLiteral("Cancelar"), this);
  for (QWidget* w :
       std::initializer_list<QWidget*>{oLblEmpresa, oEmpresa, oLblCarpeta, oCarpeta, oBtnCrear, oBtnCancelar})
    entry->addWidget(w);
  layout->addLayout(entry);

  connect(oBtnNuevo, &QPushButton::clicked, this, [this] { NuevoClick(); });
  connect(oBtnCrear, &QPushButton::clicked, this, [this] { CrearClick(); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { CancelarClick(); });
  connect(oBrowse, &QAbstractItemView::doubleClicked, this, [this] { SelectEmpresa(); });
  // The entry row stays hidden until "&Nuevo". FormInitialize runs last, after every widget
  // exists; if it fails it shows a message, and the window still opens with an empty grid.
  showEntry(false);
  FormInitialize();
}

TEmpresas::~TEmpresas() {
  // Closes the list table if FormInitialize managed to open it.
  if (oDBFEmpresas) oDBFEmpresas->Close();
}

bool TEmpresas::FormInitialize() {
  try {
    // The table is opened only once; later calls reuse it and just refill the grid.
    if (!oDBFEmpresas)
      oDBFEmpresas = openCompanies(companies_.context().installation, companies_.context().structure);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo abrir la lista de empresas:\r\n") + e.what(), kTitle);
    return false;
  }
  fillGrid();
  return true;
}

void TEmpresas::fillGrid() {
  core::Array rows;
  // With no open table, the grid is given an empty array rather than keeping old rows.
  if (oDBFEmpresas)
    for (const CompanyRow& row : readCompanies(*oDBFEmpresas))
      rows.push_back(core::Value::array({core::Value(row.name), core::Value(row.location)}));
  oBrowse->SetArray(core::Value::array(std::move(rows)));
  oBrowse->Refresh();
}

void TEmpresas::showEntry(bool on) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{oLblEmpresa, oEmpresa, oLblCarpeta, oCarpeta, oBtnCrear, oBtnCancelar})
    w->setVisible(on);
  // The enabled states come from the flags at the moment of the call, so callers set lNuevo before
  // calling showEntry.
  oEmpresa->setEnabled(lEditar || lNuevo);
  oCarpeta->setEnabled(lEditar || lNuevo);
  oBtnCrear->setEnabled(lNuevo);
  oBtnCancelar->setEnabled(lNuevo);
}

void TEmpresas::NuevoClick() {
  lNuevo = true;
  oEmpresa->clear();
  oCarpeta->clear();
  showEntry(true);
  oEmpresa->setFocus();
}

void TEmpresas::CancelarClick() {
  lNuevo = false;
  showEntry(false);
}

bool TEmpresas::CrearClick() {
  // Nothing happens unless "&Nuevo" was pressed and the list is open.
  if (!lNuevo || !oDBFEmpresas) return false;
  const std::string name = typed(oEmpresa);
  const std::string folder = typed(oCarpeta);
  const fs::path installation = companies_.context().installation;
  // The name is checked first; the folder is checked only when a name was typed.
  std::string error = name.empty() ? "Indique el nombre de la empresa." : companyFolderError(folder);
  if (error.empty()) {
    // The trailing separator plus normalisation give the same form that is stored in UBICACION:
    // installation "/inst" and folder "ABC" give "/inst/ABC/".
    const std::string location = (installation / folder / "").lexically_normal().string();
    // A folder clashes when it matches an existing CARPETA ignoring ASCII case ("abc" against
    // "ABC") or an existing normalised location. When several rows clash, the message names the
    // last one.
    for (const CompanyRow& row : readCompanies(*oDBFEmpresas))
      if (core::asciiUpper(row.folder) == core::asciiUpper(folder) ||
          fs::path(row.location).lexically_normal() == fs::path(location))
        error = "La carpeta \"" + folder + "\" ya es de la empresa " + row.name + ".";
  }
  if (!error.empty()) {
    foundation::ZMSGSTOP(error + "\r\nVerifique y Reintente.", kTitle);
    return false;
  }

  CreateCompanyOptions options;
  options.structure = companies_.context().structure;
  // Shows the first-supervisor dialog modally on the new company's session. If the session still
  // has no users afterwards, it reports failure.
  options.firstSupervisor = [this](UserSession& session) -> std::string {
    TFirstSupervisor first(session, this);
    foundation::runMsgDialog(first, false);
    return session.hasNoUsers() ? std::string("no se creó el supervisor.") : std::string();
  };
  const CreateCompanyResult created = CREAEMPRESA(installation, folder, options);
  if (!created.ok) {
    foundation::ZMSGSTOP(created.message, kTitle);
    return false;
  }
  // A success can still carry a message, which is shown as information before the row is added.
  if (!created.message.empty()) foundation::ZMSGINFO(created.message, kTitle);
  // The row goes in once the company exists, so the list never names a company that failed.
  if (!oDBFEmpresas->AddNew()) return false;
  oDBFEmpresas->FieldPut("EMPRESA", name);
  oDBFEmpresas->FieldPut("CARPETA", folder);
  oDBFEmpresas->FieldPut("UBICACION", (installation / folder / "").lexically_normal().string());
  if (!oDBFEmpresas->Update()) return false;
  // Leaves entry mode and rereads the table so the new company appears in the grid.
  lNuevo = false;
  showEntry(false);
  fillGrid();
  return true;
}

bool TEmpresas::SelectEmpresa() {
  const int row = oBrowse->CurrentRow();
  // Does nothing when the grid has no current row.
  if (row <= 0) return false;
  const core::Value location = oBrowse->GetValue(2, 0);
  // A location that is not text, or is blank after trimming, runs nothing.
  const std::string folder = location.isText() ? foundation::trimmed(location.asText()) : "";
  if (folder.empty()) return false;
  const std::string error = companies_.SelectEmpresa(fs::path(folder));
  if (!error.empty()) {
    foundation::ZMSGSTOP(error, kTitle);
    return false;
  }
  // Closes the dialog with result 1 only after the switch reported no error.
  done(1);
  return true;
}

}  // namespace noravik::shell
