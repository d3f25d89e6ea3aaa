/*
 * Builds and runs the purge window. The constructor lays out the year-bound cash removal, the
 * three purge choices and a text panel that records progress, and showEvent queues FormInitialize
 * so the right and on-line checks run once the window is on screen. AceptarClick checks again that
 * no other user is on line and offers a backup first; a failed backup stops everything. It then
 * disables both buttons and runs each checked step in a fixed order: cash of the chosen year,
 * packing the tables of papeleras(), the users' logs, the pre-stamped files and the temporary
 * folder. Each step writes its outcome to oMemo, and user actions go to the log hook through log.
 */
#include "parameters/sistema_depura.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "cfdi_services/carpetas_cfdi.h"
#include "data/backup_engine.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "parameters/depuracion.h"
#include "parameters/herramientas.h"
#include "shell/user_file.h"
#include "ui/banner_label.h"
#include "ui/rights.h"

namespace noravik::parameters {

namespace fs = std::filesystem;
using foundation::appdataGet;

namespace {

// Title of the purge's message boxes, so the confirmations and failures read as one process.
constexpr const char* kTitle = "Depuración de Datos";

// The shared tables whose deleted rows "Vaciar papeleras" removes for good, with the line the log
// shows before them.
const std::vector<std::pair<std::string, std::vector<std::string>>>& papeleras() {
  // Built on the first call and kept afterwards. The order here is the order in which the tables
  // are packed and their lines shown. Each line ends in CR-LF, like the other texts this window
  // writes to its panel.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> list = {
      {"Depurando Clientes..\r\n", {"Clientes"}},
      {"Depurando Cuentas por Cobrar\r\n", {"CxCDocs", "CuenxCob"}},
      {"Depurando Caja de Pagos..\r\n", {"CajaPago"}},
      {"Depurando Impuestos por documentos..\r\n", {"ImpDoctos", "ImpParts"}},
      {"Depurando Control de correos..\r\n", {"CFDMail"}}};
  return list;
}

}  // namespace

TSistemaDepura::TSistemaDepura(QWidget* parent, DepuraHooks hooks)
    : ui::TForm(parent), hooks_(std::move(hooks)) {
  setWindowTitle(QStringLiteral("Depuración Sistema"));
  setFixedSize(823, 599);
  auto* main = new QVBoxLayout(this);
  // The banner of the maintenance tools, so that the window reads as one of its own over the main one.
  main->addWidget(ui::bannerLabel(QStringLiteral("Depuración de datos..."), this));
  auto* body = new QHBoxLayout;
  auto* side = new QVBoxLayout;
  auto* eliminar = new QGroupBox(QStringLiteral("Eliminar"), this);
  auto* el = new QVBoxLayout(eliminar);
  // Quotes, sales notes and the kardex have no tables in this edition: only the cash payments.
  oChkCaja = new QCheckBox(QStringLiteral("Caja"), eliminar);
  el->addWidget(oChkCaja);
  auto* yearRow = new QHBoxLayout;
  yearRow->addWidget(new QLabel(QStringLiteral("Año:"), eliminar));
  oYear = new QSpinBox(eliminar);
  // The newest year that may be purged is computed from today's date, and the spin box cannot go
  // past it. 0 means no year; it is the minimum, so the special value text shows it as "0".
  const int newest = ultimoAnioDepurable(core::Date::today());
  oYear->setRange(0, newest);
  oYear->setSpecialValueText(QStringLiteral("0"));
  oYear->setValue(0);
  yearRow->addWidget(oYear);
  el->addLayout(yearRow);
  side->addWidget(eliminar);
  auto* depurar = new QGroupBox(QStringLiteral("Depurar:"), this);
  auto* dl = new QVBoxLayout(depurar);
  oChkPapeleras = new QCheckBox(QStringLiteral("Vaciar papeleras"), depurar);
  oChkBitacoras = new QCheckBox(QStringLiteral("Bitácoras"), depurar);
  oChkPreCfd = new QCheckBox(QStringLiteral("Eliminar Pre-CFD´s"), depurar);
  // Each purge choice is handed to registrarCambios with this window's log as the writer, so
  // toggling it is recorded before Proceder.
  for (QCheckBox* c : {oChkPapeleras, oChkBitacoras, oChkPreCfd}) {
    dl->addWidget(c);
    registrarCambios(c, [this](const std::string& text) { log(text); });
  }
  side->addWidget(depurar);
  side->addStretch();
  body->addLayout(side);
  oMemo = panelTexto(this);
  oMemo->setPlainText(QStringLiteral(
      "Éste proceso puede eliminar información importante para sus procesos. \r\nRealice respaldo "
      "antes de proceder.\r\n"));
  body->addWidget(oMemo, 1);
  main->addLayout(body, 1);
  const BotonesProceso buttons = botonesProceso(this);
  oBtnProceder = buttons.proceder;
  oBtnCerrar = buttons.cerrar;
  main->addLayout(buttons.fila);

  // Ticking Caja with no year picks the newest purgeable year, and unticking it resets the year to
  // 0. The cash removal in AceptarClick needs both the box and a nonzero year.
  connect(oChkCaja, &QCheckBox::toggled, this, [this, newest](bool on) {
    if (on && oYear->value() == 0) oYear->setValue(newest);
    if (!on) oYear->setValue(0);
  });
  connect(oBtnProceder, &QPushButton::clicked, this, [this] { AceptarClick(); });
  // Closing without proceeding is logged as well, so the log shows that the process was dropped.
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] {
    log("Se descarta proceso de depuración.");
    Close();
  });
}

void TSistemaDepura::memo(const std::string& text) {
  agregarTexto(*oMemo, text);
}

void TSistemaDepura::log(const std::string& text) const {
  registrarAccion(hooks_.actionLog, text);
}

// The count comes from the hook when one is set, else from the user files named in the settings. A
// count of 1 is this user alone, so only 2 or more shows the box and answers true.
bool TSistemaDepura::othersOnLine() const {
  const int users =
      hooks_.usersOnLine ? hooks_.usersOnLine() : shell::ZUSERLOGGED(shell::UserFiles::fromSettings());
  if (users <= 1) return false;
  foundation::ZMSGSTOP(
      "Existen conexiones de usuario al Sistema,\r\nno puede continuar con el proceso en curso.\r\nCierre la "
      "ventana y vuelva a intentar.");
  return true;
}

// The window is marked initialised before any check, so a queued call from showEvent does not run
// this again. Without the purge right it answers false and the caller closes the window. With
// others on line the window stays open but Proceder is disabled. The year is reset, so each
// opening starts with none.
bool TSistemaDepura::FormInitialize() {
  initialized_ = true;
  if (!puedeIngresar(ui::kRightPurge, true)) return false;
  if (othersOnLine()) oBtnProceder->setEnabled(false);
  log("Proceso depuración de datos.");
  oYear->setValue(0);
  return true;
}

void TSistemaDepura::AceptarClick() {
  // Someone may have logged in since the window opened.
  if (othersOnLine()) return;
  // The cash table, the packed tables and the pre-stamped search all use this data folder.
  const fs::path datos = carpeta("DIR_Datos");
  // Yes makes a dated backup of the data folder first, using the stored working date or today when
  // none is stored. No goes on without a backup.
  if (foundation::ZMSGYESNO("Este Proceso puede Eliminar Toda o Parte de su información Actual.\r\n¿ Desea "
                            "generar un respaldo ?",
                            kTitle)) {
    memo("Generando respaldo de datos...\r\n");
    const auto copy =
        data::BACKUPDATAFILES(datos, appdataGet<core::Date>("dFechadeTrabajo", core::Date::today()));
    // A failed backup stops before anything is touched, and the failure is reported both in the
    // panel and in a box.
    if (!copy.ok()) {
      memo("El respaldo falló: " + copy.error + "\r\nNo se depuró nada.\r\n");
      foundation::ZMSGSTOP("El respaldo no se pudo completar; no se depuró nada.\r\n" + copy.error, kTitle);
      return;
    }
    memo("Respaldo en " + copy.folder.string() + "\r\n");
  }
  // Both buttons stay disabled while the steps run, so neither a second purge nor closing can
  // start midway.
  oBtnProceder->setEnabled(false);
  oBtnCerrar->setEnabled(false);
  log("Se procede con depuración.");

  const int year = oYear->value();
  // depurarAnio gets the table, its date field, the year and a callback that receives the row
  // count. The user therefore sees how many rows of that year would go before any is removed.
  // lockSeconds comes from the hooks and is 5 by default.
  if (year != 0 && oChkCaja->isChecked()) {
    memo("Depurando CajaPago... \r\n");
    const auto r = depurarAnio(
        datos, {"CajaPago", "FECHA", {}}, year, core::Date::today(),
        [&](int rows, int) {
          return foundation::ZMSGYESNO("Se eliminarán " + std::to_string(rows) +
                                           " registros de Caja del año " + std::to_string(year) +
                                           ".\r\n¿ Desea continuar ?",
                                       kTitle, 2);
        },
        hooks_.lockSeconds);
    // The first line counts the cash rows alone and the second adds their dependents: 40 rows and
    // 12 dependents show 40 and then 52. When the purge is not done, the reason depurarAnio gave
    // is shown instead.
    if (r.done) {
      memo(" " + std::to_string(r.rows) + " registros eliminados. \r\n");
      memo(" " + std::to_string(r.rows + r.dependents) + " registros totales eliminados. \r\n");
    } else {
      memo(r.message + "\r\n");
    }
  }
  // Packing a table answers empty text on success and a reason otherwise. A failure is shown, and
  // the next table is still packed.
  if (oChkPapeleras->isChecked()) {
    for (const auto& [line, tables] : papeleras()) {
      memo(line);
      for (const auto& t : tables) {
        const std::string why = empacarTablaDelPrograma(datos, t);
        if (!why.empty()) memo(why + "\r\n");
      }
    }
  }
  // The action logs are in the users' folder; borrarBitacoras answers how many it deleted.
  if (oChkBitacoras->isChecked()) {
    memo("Depurando Bitácoras...\r\n");
    memo(" " + std::to_string(borrarBitacoras(carpeta("DIR_Usuarios"))) + " bitácoras eliminadas.\r\n");
  }
  // This choice runs two steps. First the pre-stamped files of documents already stamped are
  // removed, searching the data and XML folders with the multi-warehouse setting passed on. Then
  // the temporary folder is emptied.
  if (oChkPreCfd->isChecked()) {
    memo("Depurando CFDi pre-timbrado...\r\n");
    const int n =
        borrarPreCfdTimbrados(datos, cfdi_services::carpetaXml(), appdataGet<bool>("MultiAlmacenes", false));
    memo(" " + std::to_string(n) + " archivos pre-timbrados de documentos ya timbrados eliminados.\r\n");
    memo("Depurando carpeta temporal..\r\n");
    int deleted = 0;
    // vaciarTemporal also receives the data, system, XML, stamped and users' folders. The count of
    // deleted files comes back through the pointer, and a non-empty answer replaces the count line
    // with the reason.
    const std::string why = vaciarTemporal(carpeta("DIR_Temp"),
                                           {datos, carpeta("Dir_Sistema"), cfdi_services::carpetaXml(),
                                            cfdi_services::carpetaTimbrados(), carpeta("DIR_Usuarios")},
                                           &deleted);
    memo(why.empty() ? " " + std::to_string(deleted) + " archivos temporales eliminados.\r\n" : why + "\r\n");
  }
  // The buttons come back only here, after every checked step, whatever each step answered.
  memo("Procesos finalizados.\r\n");
  oBtnProceder->setEnabled(true);
  oBtnCerrar->setEnabled(true);
}

// The first show queues FormInitialize to run after the window is displayed, so its boxes appear
// over it; a false answer closes the window. initialized_ stops later shows, and a queued call
// that finds it already set, from running the checks again.
void TSistemaDepura::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  if (initialized_) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!initialized_ && !FormInitialize()) Close();
      },
      Qt::QueuedConnection);
}

}  // namespace noravik::parameters
