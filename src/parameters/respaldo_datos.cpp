/*
 * Runs the data backup window. FormInitialize checks the backups right, then loads the
 * destination, schedule and power-off options from the [BACKUP] section of the main INI.
 * AceptarClick either runs one backup now, starts a timer that repeats it every N minutes, or only
 * saves a daily schedule; it always saves the options. MakeBackup turns the ticked boxes into
 * groups with gruposRespaldo and runs data::runBackup on a worker thread, while a local event loop
 * keeps the log painting. The company passphrase, sealed in the SAT settings file, wraps the
 * company key into each backup. A good run can end in a power-off.
 */
#include "parameters/respaldo_datos.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <optional>
#include <thread>

#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/certificado_settings.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "parameters/herramientas.h"
#include "parameters/restaura_respaldo.h"
#include "platform/core/error.h"
#include "platform/crypto/secret_store.h"
#include "shell/startup_defaults.h"
#include "shell/user_file.h"
#include "ui/rights.h"
#include "ui/user_rights.h"

namespace noravik::parameters {

namespace fs = std::filesystem;
using foundation::appdataGet;

namespace {

// The backup passphrase is the company's, kept in its SAT settings file (shared by every workstation)
// sealed under the company's key as the certificate's password is, so that a backup made on any
// workstation restores with the one phrase. Earlier versions kept it in each workstation's own main
// INI ([BACKUP] Frase): that one is still read while the company has none.
constexpr const char* kPassphraseSection = "RESPALDO";
// Each purpose travels with the phrase to protect and unprotect; storedPassphrase uses the one
// that matches where the phrase was found.
constexpr const char* kPassphrasePurpose = "SAT.VQ/RESPALDO/Frase";
constexpr const char* kDeskPassphrasePurpose = "BACKUP/Frase";
constexpr const char* kTitle = "Tolv Respaldos";
constexpr const char* kSinFraseAviso =
    "Sin Frase de Respaldo los respaldos no llevan la llave de la empresa: en otro equipo no se podrá "
    "entrar con sus usuarios ni leer las contraseñas guardadas (certificado, timbrado y correo), y el "
    "respaldo no servirá para restaurar la empresa.";

// True when folder is root or lies below it, after resolving both paths. The added slashes keep
// "/d/xml2" from counting as inside "/d/xml", because "/d/xml2/" does not start with "/d/xml/".
bool inside(const fs::path& folder, const fs::path& root) {
  const auto f = fs::weakly_canonical(folder).lexically_normal().string();
  auto r = fs::weakly_canonical(root).lexically_normal().string();
  if (!r.empty() && r.back() != '/') r += '/';
  return (f + "/").rfind(r, 0) == 0;
}

// 7 gives "07" and 12 gives "12".
std::string twoDigits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

// Builds one group for each ticked box, in a fixed order. Only the table folders (Datos and the
// other periods) set the last flag of their source, and XML, PDF, images and drivers are the
// sources whose third flag is true.
std::vector<data::BackupGroup> gruposRespaldo(const SeleccionRespaldo& s, const core::Date& fecha,
                                              const std::vector<std::string>& periodos) {
  std::vector<data::BackupGroup> groups;
  const std::vector<std::string> tables = {"*.DBF", "*.FPT", "*.CDX", "*.NVX"};
  if (s.xml) {
    data::BackupGroup g{"Archivos XML", {}};
    const fs::path xml = carpeta("DIR_XML");
    if (!xml.empty()) g.sources.push_back({xml, {"*.XML"}, true, "XML", false});
    // Stamped files may live outside the XML folder, where the provider's settings put them.
    const fs::path stamped = cfdi_services::carpetaTimbrados();
    // The stamped folder is added only when it is not already under the XML folder, so its files
    // are not copied twice.
    if (!stamped.empty() && (xml.empty() || !inside(stamped, xml)))
      g.sources.push_back({stamped, {"*.XML"}, true, "XML/Timbrados", false});
    groups.push_back(std::move(g));
  }
  if (s.pdf) groups.push_back({"Documentos PDF", {{carpeta("DIR_PDF"), {"*.PDF"}, true, "PDF", false}}});
  if (s.imagenes)
    groups.push_back(
        {"Imágenes",
         {{carpeta("DIR_Imagenes"), {"*.JPG", "*.BMP", "*.PNG", "*.GIF"}, true, "Imagenes", false}}});
  if (s.formatos)
    groups.push_back(
        {"Formatos de Impresión", {{carpeta("DIR_Formatos"), {"*.z"}, false, "Formatos", false}}});
  if (s.datos) {
    std::string target = "Datos";
    if (s.separarPorFecha)
      target += "_" + twoDigits(fecha.day()) + twoDigits(fecha.month()) + std::to_string(fecha.year());
    groups.push_back({"Archivos de Datos", {{carpeta("DIR_Datos"), tables, false, target, true}}});
  }
  if (s.periodos) {
    data::BackupGroup g{"Otros Periodos", {}};
    for (const auto& p : periodos) {
      fs::path folder(p);
      // A path ending in a slash has no filename, so the last component of its parent names the
      // target: "/x/periodo2/" gives "periodo2".
      const std::string name = (folder.has_filename() ? folder : folder.parent_path()).filename().string();
      if (!name.empty()) g.sources.push_back({folder, tables, false, name, true});
    }
    groups.push_back(std::move(g));
  }
  if (s.sistema) {
    const fs::path system = carpeta("Dir_Sistema");
    groups.push_back({"Sistema",
                      {{carpeta("DIR_Drivers"), {"*.tolv"}, true, "Drivers", false},
                       {carpeta("DIR_Usuarios"), {"*.acz", "*.reg", "*.cfg"}, false, "Usuarios", false},
                       {carpeta("DIR_SAT"), {"*.VQ", "*.cer", "*.key"}, false, "SAT", false},
                       {system, {"*.ini"}, false, "", false}}});
  }
  // A folder setting left empty names no folder: nothing of it is copied.
  for (auto& g : groups)
    std::erase_if(g.sources, [](const data::BackupSource& src) { return src.folder.empty(); });
  return groups;
}

std::vector<std::string> periodosContables(const fs::path& systemFolder) {
  std::vector<std::string> out;
  // Collects the non-empty values of every key under [Periodos] in periodos.zcf.
  foundation::TIni ini(systemFolder / "periodos.zcf");
  for (const auto& key : ini.entries("Periodos"))
    if (auto v = ini.entry("Periodos", key); v && !v->empty()) out.push_back(*v);
  return out;
}

// The window is only built here. Options are loaded by FormInitialize, and Proceder stays disabled
// until the folder text is not blank.
TRespaldoDatos::TRespaldoDatos(QWidget* parent, Hooks hooks) : ui::TForm(parent), hooks_(std::move(hooks)) {
  setWindowTitle(QStringLiteral("Respaldo Sistema"));
  resize(915, 618);
  auto* main = new QVBoxLayout(this);
  auto* banner = new QLabel(QStringLiteral("Respaldo de Datos"), this);
  main->addWidget(banner);
  main->addLayout(destinationRow());

  auto* body = new QHBoxLayout;
  body->addLayout(optionsPanel());
  oMemo = panelTexto(this, "Consolas");
  body->addWidget(oMemo, 1);
  main->addLayout(body, 1);
  main->addLayout(buttonsRow());
  oBtnProceder->setEnabled(false);
  connectControls();
}

// The backup's folder, typed or chosen, and "Destino".
QLayout* TRespaldoDatos::destinationRow() {
  auto* folderRow = new QHBoxLayout;
  // Typed or chosen with "Destino": a clerk may know the folder (a mounted drive) by heart.
  oGetDir = new QLineEdit(this);
  oGetDir->setPlaceholderText(QStringLiteral("Carpeta del Respaldo"));
  oGetDir->setToolTip(QStringLiteral("Unidad y carpeta donde se exportarán los archivos XML y PDF."));
  oBtnDestino = new QPushButton(QStringLiteral("Destino"), this);
  folderRow->addWidget(oGetDir);
  folderRow->addWidget(oBtnDestino);
  return folderRow;
}

// The groups to copy, the automatic schedule and the restoration's passphrase and button.
QLayout* TRespaldoDatos::optionsPanel() {
  auto* side = new QVBoxLayout;
  auto* info = new QGroupBox(QStringLiteral("Información de Respaldo"), this);
  auto* infoLayout = new QVBoxLayout(info);
  // Adds a checkbox to the information group with its starting state.
  auto box = [&](const char* caption, bool on) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), info);
    c->setChecked(on);
    infoLayout->addWidget(c);
    return c;
  };
  oChkXML = box("Archivos XML", true);
  oChkPDF = box("Documentos PDF", true);
  oChkImagenes = box("Imágenes", true);
  oChkFormatos = box("Formatos de Impresión", true);
  oChkDatos = box("Archivos de Datos", true);
  oChkFecha = box("Separar por Fecha", false);
  oChkPeriodos = box("Otros Periodos", false);
  oChkSistema = box("Sistema", true);
  oChkSysOff = box("Apagar al Finalizar", false);
  oChkSysOff->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  side->addWidget(info);
  auto* automatic = new QGroupBox(QStringLiteral("Automático"), this);
  auto* autoLayout = new QHBoxLayout(automatic);
  oChkDiario = new QCheckBox(QStringLiteral("Diario:"), automatic);
  oTime = new QTimeEdit(QTime(0, 0, 0), automatic);
  oTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  oTime->setEnabled(false);
  autoLayout->addWidget(oChkDiario);
  autoLayout->addWidget(oTime);
  oChkIntervalo = new QCheckBox(QStringLiteral("Intervalo (Minutos):"), automatic);
  oMinutos = new QSpinBox(automatic);
  oMinutos->setRange(0, 999999999);
  oMinutos->setEnabled(false);
  // The interval controls stay hidden unless loadOptions finds a saved interval type.
  oChkIntervalo->hide();
  oMinutos->hide();
  autoLayout->addWidget(oChkIntervalo);
  autoLayout->addWidget(oMinutos);
  side->addWidget(automatic);
  auto* frase = new QGroupBox(QStringLiteral("Restauración"), this);
  auto* fraseLayout = new QVBoxLayout(frase);
  oLblFrase = new QLabel(frase);
  oLblFrase->setWordWrap(true);
  oBtnFrase = new QPushButton(QStringLiteral("Frase de Respaldo"), frase);
  fraseLayout->addWidget(oLblFrase);
  fraseLayout->addWidget(oBtnFrase);
  oBtnRestaurar = new QPushButton(QStringLiteral("&Restaurar Respaldo"), frase);
  fraseLayout->addWidget(oBtnRestaurar);
  side->addWidget(frase);
  side->addStretch();
  return side;
}

// "&Proceder", "&Detener" (hidden until an interval runs) and "&Cerrar".
QHBoxLayout* TRespaldoDatos::buttonsRow() {
  const BotonesProceso buttons = botonesProceso(this);
  oBtnProceder = buttons.proceder;
  oBtnCerrar = buttons.cerrar;
  oBtnDetener = new QPushButton(QStringLiteral("&Detener"), this);
  oBtnDetener->hide();
  // Detener takes the place just before Cerrar, which an interval run hides.
  buttons.fila->insertWidget(buttons.fila->indexOf(oBtnCerrar), oBtnDetener);
  return buttons.fila;
}

void TRespaldoDatos::connectControls() {
  // These boxes write their changes to the action log. The others only set lChanged, and
  // AceptarClick reads lChanged to decide on the power-off.
  for (QCheckBox* c : {oChkXML, oChkPDF, oChkImagenes, oChkFormatos, oChkDatos, oChkPeriodos, oChkSistema})
    registrarCambios(c, [this](const std::string& text) { log(text); });
  for (QCheckBox* c : {oChkSysOff, oChkFecha, oChkDiario, oChkIntervalo})
    connect(c, &QCheckBox::toggled, this, [this] { lChanged = true; });
  connect(oMinutos, qOverload<int>(&QSpinBox::valueChanged), this, [this] { lChanged = true; });
  connect(oChkDiario, &QCheckBox::toggled, oTime, &QWidget::setEnabled);
  connect(oChkIntervalo, &QCheckBox::toggled, oMinutos, &QWidget::setEnabled);
  // "Diario:" and "Intervalo (Minutos):" exclude each other.
  connect(oChkDiario, &QCheckBox::toggled, this, [this](bool on) {
    if (on) oChkIntervalo->setChecked(false);
  });
  connect(oChkIntervalo, &QCheckBox::toggled, this, [this](bool on) {
    if (on) oChkDiario->setChecked(false);
  });
  connect(oBtnDetener, &QPushButton::clicked, this, [this] { DetenerClick(); });
  // The restore dialog gets the same online-users, log and key-file hooks. When a folder is typed,
  // the last set backupSets lists there is filled in.
  connect(oBtnRestaurar, &QPushButton::clicked, this, [this] {
    RestauraHooks hooks;
    hooks.usersOnLine = hooks_.usersOnLine;
    hooks.actionLog = hooks_.actionLog;
    hooks.keyFile = hooks_.keyFile;
    TRestauraRespaldo restore(this, std::move(hooks));
    if (!oGetDir->text().isEmpty()) {
      const auto sets = data::backupSets(oGetDir->text().toStdString());
      if (!sets.empty()) restore.oSet->setText(QString::fromStdString(sets.back().string()));
    }
    if (restore.FormInitialize()) restore.exec();
  });
  connect(oBtnFrase, &QPushButton::clicked, this, [this] { AskPassphrase(); });
  connect(oTime, &QTimeEdit::timeChanged, this, [this] { lChanged = true; });
  // A chooseFolder hook replaces the directory dialog; an empty answer (cancelled) leaves the text
  // as it was.
  connect(oBtnDestino, &QPushButton::clicked, this, [this] {
    const QString chosen =
        hooks_.chooseFolder
            ? hooks_.chooseFolder(oGetDir->text())
            : QFileDialog::getExistingDirectory(
                  this, QStringLiteral("Seleccione la carpeta donde se grabarán los archivos:"),
                  oGetDir->text());
    if (!chosen.isEmpty()) oGetDir->setText(chosen);
  });
  connect(oGetDir, &QLineEdit::textChanged, this, [this] {
    // Blank or spaces-only text keeps Proceder disabled.
    lDir = !oGetDir->text().trimmed().isEmpty();
    oBtnProceder->setEnabled(lDir);
  });
  connect(oBtnProceder, &QPushButton::clicked, this, [this] { AceptarClick(); });
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] {
    log("Se descarta proceso de respaldo.");
    Close();
  });
}

void TRespaldoDatos::log(const std::string& text) const {
  registrarAccion(hooks_.actionLog, text);
}

void TRespaldoDatos::memo(const std::string& text) {
  agregarTexto(*oMemo, text);
}

fs::path TRespaldoDatos::keyFile() const {
  // An empty keyFile hook means the SecretStore default.
  return hooks_.keyFile.empty() ? crypto::SecretStore::defaultKeyFile() : hooks_.keyFile;
}

fs::path TRespaldoDatos::mainIni() const {
  // A hook can supply the path; otherwise it is the system folder joined with the cFileIni
  // setting, or shell::kMainIni when that is unset.
  if (hooks_.mainIni) return hooks_.mainIni();
  return carpeta("Dir_Sistema") / appdataGet<std::string>("cFileIni", shell::kMainIni);
}

bool TRespaldoDatos::FormInitialize() {
  // Set before the rights check, so showEvent does not call this again even after a refusal.
  initialized_ = true;
  if (!puedeIngresar(ui::kRightBackups, true)) return false;
  const int users =
      hooks_.usersOnLine ? hooks_.usersOnLine() : shell::ZUSERLOGGED(shell::UserFiles::fromSettings());
  // Tables are copied under their locks, so others may stay on line; a table they hold too long is
  // reported and the run is shown failed.
  if (users > 1 && !lAutoBackup)
    foundation::ZMSGWARNING(
        "Existen conexiones de usuario al Sistema,\r\nno se podrán copiar datos de trabajo.");
  // Automatic runs get no warning box, only a log line.
  if (lAutoBackup) log("Inicio de Respaldo automático.");
  loadOptions();
  aPeriodos = periodosContables(carpeta("Dir_Sistema"));
  // Other periods are ticked only when more than one period is listed.
  oChkPeriodos->setChecked(aPeriodos.size() > 1);
  // Loading set the boxes and fired their handlers; clearing lChanged here keeps loaded values
  // from counting as user changes.
  lChanged = false;
  log("Proceso de respaldo de datos.");
  return true;
}

void TRespaldoDatos::loadOptions() {
  const foundation::TIni ini(mainIni());
  const std::string target = ini.entry("BACKUP", "Target").value_or("");
  oGetDir->setText(QString::fromStdString(target));
  lDir = !target.empty();
  oChkSysOff->setChecked(ini.get("BACKUP", "SysOff", false).asLogical());
  const QTime t =
      QTime::fromString(QString::fromStdString(ini.entry("BACKUP", "Timer").value_or("")), "HH:mm:ss");
  oTime->setTime(t.isValid() ? t : QTime(0, 0, 0));
  const std::string type = ini.entry("BACKUP", "Type").value_or("");
  // Type "0#1" or "1" means daily, and "0#2" or "2" means interval. The minutes come from
  // Interval, with an optional "0#" prefix, so "0#45" gives 45.
  oChkDiario->setChecked(type == "0#1" || type == "1");
  if (type == "0#2" || type == "2") {
    std::string minutes = ini.entry("BACKUP", "Interval").value_or("");
    if (minutes.rfind("0#", 0) == 0) minutes = minutes.substr(2);
    oMinutos->setValue(std::atoi(minutes.c_str()));
    oChkIntervalo->setChecked(true);
    oChkIntervalo->show();
    oMinutos->show();
  }
  // The label shows whether a phrase is readable now.
  showPassphraseState();
  oChkFecha->setChecked(ini.get("BACKUP", "Diary", false).asLogical());
  oBtnProceder->setEnabled(lDir);
}

SeleccionRespaldo TRespaldoDatos::seleccion() const {
  SeleccionRespaldo s;
  s.xml = oChkXML->isChecked();
  s.pdf = oChkPDF->isChecked();
  s.imagenes = oChkImagenes->isChecked();
  s.formatos = oChkFormatos->isChecked();
  s.datos = oChkDatos->isChecked();
  s.periodos = oChkPeriodos->isChecked();
  s.sistema = oChkSistema->isChecked();
  s.separarPorFecha = oChkFecha->isChecked();
  return s;
}

void TRespaldoDatos::setControlsEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           oBtnDestino, oChkXML, oChkPDF, oChkImagenes, oChkFormatos, oChkDatos, oChkFecha, oChkPeriodos,
           oChkSistema, oChkSysOff, oChkDiario, oChkIntervalo, oBtnFrase, oBtnProceder, oBtnCerrar})
    w->setEnabled(on);
  // The time and minutes fields follow their own box even when everything else is enabled.
  oTime->setEnabled(on && oChkDiario->isChecked());
  oMinutos->setEnabled(on && oChkIntervalo->isChecked());
}

bool TRespaldoDatos::MakeBackup() {
  std::string folder = oGetDir->text().toStdString();
  // "/mnt/usb" becomes "/mnt/usb/" and is shown that way in the field.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  oGetDir->setText(QString::fromStdString(folder));
  log("Se procede con respaldo a " + folder);
  const auto now = core::Clock::current().now();
  memo("Iniciando Proceso. " + now.timeText() + "\r\n");

  data::BackupOptions options;
  options.destination = folder;
  options.started = now;
  // keepSets comes from nAutoBackups, or 7 when that is unset.
  options.keepSets = appdataGet<int>("nAutoBackups", 7);
  options.holders = hooks_.whoIsOnLine;
  options.lockWait.timeout = hooks_.lockWait;
  // With a readable phrase the company key is exported wrapped by it. A failed export, or no
  // phrase, is written to the log and the backup goes on without the key.
  if (const std::string phrase = storedPassphrase(); !phrase.empty()) {
    try {
      options.wrappedKey = crypto::SecretStore(keyFile()).exportKey(phrase);
    } catch (const core::Error& e) {
      memo("La llave de la empresa no va en este respaldo: " + e.description() + "\r\n");
    }
  } else {
    memo("Este respaldo no lleva la llave de la empresa: no se podrá restaurar en otro equipo.\r\n");
  }
  QPointer<TRespaldoDatos> self(this);
  // The callback runs on the worker thread. Each line is posted to this window's thread, and the
  // QPointer drops lines once the window is gone.
  options.log = [self](const std::string& line) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, line] {
          if (self) self->memo(line);
        },
        Qt::QueuedConnection);
  };
  const auto groups =
      gruposRespaldo(seleccion(), appdataGet<core::Date>("dFechadeTrabajo", now.date()), aPeriodos);
  // The copy runs beside the window, which keeps painting its log meanwhile.
  QEventLoop loop;
  data::BackupResult result;
  // The worker fills `result` by reference and posts quit to the local loop. join comes after
  // exec, so `result` is complete before it is read.
  std::thread worker([&] {
    result = data::runBackup(groups, options);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Clicks are still delivered here, so Detener can run during a copy.
  loop.exec();
  worker.join();
  // Log lines still queued for this window are delivered before the totals below, keeping the memo
  // in order.
  QCoreApplication::sendPostedEvents(this);
  last_ = result;
  // The counters add up across runs, for example across each tick of an interval.
  nCopiados += result.copied;
  nNoCopiados += result.failed;
  const auto end = core::Clock::current().now();
  const std::string copied = "Archivos Copiados o Actualizados: " + std::to_string(result.copied);
  const std::string failed = "Error al ser Copiados: " + std::to_string(result.failed);
  memo(copied + "\r\n" + failed + "\r\n");
  for (const auto& e : result.errors) memo(e + "\r\n");
  if (result.ok())
    memo("Respaldo completo en " + result.set.string() + "\r\n");
  else
    memo("El respaldo falló: los respaldos anteriores se conservan.\r\n");
  memo("Proceso finalizado. " + end.timeText() + "\r\n");
  if (lAutoBackup)
    log(copied + " " + failed + " Respaldo finalizado. " + end.timeText() +
        (result.ok() ? "" : " (fallido)"));
  // Only a run whose ok() is true records its end date as Ultimo in the INI and in the app data; a
  // write failure goes to the memo and does not change the result.
  if (result.ok()) {
    try {
      foundation::TIni(mainIni()).set("BACKUP", "Ultimo", core::Value(end.date()));
      foundation::ZSETAPPDATA("BACKUP_Ultimo", core::Value(end.date()));
    } catch (const core::Error& e) {
      memo(e.description() + "\r\n");
    }
  }
  return result.ok();
}

// Writes nothing without a folder. Daily at 00:00:00, or an interval of 0 minutes, writes no Type
// or Timer/Interval, so the INI keeps its previous schedule. Neither box ticked writes Type "0#0".
void TRespaldoDatos::SaveOptions() {
  const std::string folder = oGetDir->text().toStdString();
  if (folder.empty()) return;
  std::vector<std::pair<std::string, core::Value>> values = {{"Target", core::Value(folder)},
                                                             {"Diary", core::Value(oChkFecha->isChecked())}};
  const QString time = oTime->time().toString(QStringLiteral("HH:mm:ss"));
  if (oChkDiario->isChecked()) {
    if (time != QStringLiteral("00:00:00")) {
      values.emplace_back("Type", core::Value("0#1"));
      values.emplace_back("Timer", core::Value(time.toStdString()));
    }
  } else if (oChkIntervalo->isChecked()) {
    // The minutes decide, not the daily time (which has nothing to do with the interval).
    if (oMinutos->value() > 0) {
      values.emplace_back("Type", core::Value("0#2"));
      values.emplace_back("Interval", core::Value("0#" + std::to_string(oMinutos->value())));
    }
  } else {
    values.emplace_back("Type", core::Value("0#0"));
  }
  values.emplace_back("SysOff", core::Value(oChkSysOff->isChecked()));
  try {
    foundation::TIni(mainIni()).set("BACKUP", values);
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description(), kTitle);
  }
}

// An interval starts the timer without running now. No schedule runs once now. Daily with a time
// only announces the saved schedule. In every case the options are saved.
void TRespaldoDatos::AceptarClick() {
  if (oGetDir->text().isEmpty()) return;
  AskPassphraseFirst();
  bool ran = false, good = false;
  const bool daily = oChkDiario->isChecked() && oTime->time() != QTime(0, 0, 0);
  if (oChkIntervalo->isChecked()) {
    // Every N minutes while the window stays open; no backup at the click itself.
    if (oMinutos->value() > 0 && !timer_) {
      setControlsEnabled(false);
      oBtnCerrar->hide();
      oBtnDetener->show();
      oBtnDetener->setEnabled(true);
      timer_ = new QTimer(this);
      // 30 minutes gives a timer of 1 800 000 ms.
      timer_->setInterval(std::chrono::minutes(oMinutos->value()));
      connect(timer_, &QTimer::timeout, this, [this] {
        timer_->stop();  // runs never overlap
        MakeBackup();
        // DetenerClick may have cleared timer_ during the run, through MakeBackup's local loop;
        // then the timer is not restarted.
        if (timer_) timer_->start();
      });
      timer_->start();
      log("Respaldo por intervalo cada " + std::to_string(oMinutos->value()) + " minutos.");
    }
  } else if (!oChkDiario->isChecked()) {
    setControlsEnabled(false);
    ran = true;
    good = MakeBackup();
    setControlsEnabled(true);
    if (!good) foundation::ZMSGSTOP("El respaldo no se completó. Revise el detalle en la ventana.", kTitle);
  } else if (daily) {
    foundation::ZMSGINFO("Opciones de Respaldo Diario Guardado.", kTitle);
  }
  SaveOptions();
  // Only a backup that ran now and finished whole turns the computer off.
  if (!lChanged && oChkSysOff->isChecked() && ran && good) shutDownAfterGoodRun();
  // What was shown is now saved, so later runs compare against it.
  lChanged = false;
}

void TRespaldoDatos::DetenerClick() {
  if (timer_) {
    timer_->stop();
    // deleteLater defers the deletion, since this can run from inside the timer's own timeout
    // handler during a backup.
    timer_->deleteLater();
    timer_ = nullptr;
  }
  oBtnDetener->hide();
  oBtnDetener->setEnabled(false);
  oBtnCerrar->show();
  setControlsEnabled(true);
  // setControlsEnabled(true) enables Proceder unconditionally; this sets it back to whether a
  // folder is set.
  oBtnProceder->setEnabled(lDir);
}

fs::path TRespaldoDatos::companySettings() const {
  // An empty DIR_SAT yields an empty path, and then the phrase can be neither read from nor saved
  // to the company file.
  const fs::path sat = carpeta("DIR_SAT");
  return sat.empty() ? fs::path() : sat / cfdi_services::kSatVq;
}

// The company phrase comes first. Only when it is absent is the workstation's [BACKUP] Frase read,
// unsealed with its own purpose. A failure to unseal is logged and gives empty text, the same as
// having no phrase.
std::string TRespaldoDatos::storedPassphrase() const {
  const fs::path company = companySettings();
  std::string stored = company.empty()
                           ? std::string()
                           : foundation::TIni(company).entry(kPassphraseSection, "Frase").value_or("");
  const char* purpose = kPassphrasePurpose;
  if (stored.empty()) {
    stored = foundation::TIni(mainIni()).entry("BACKUP", "Frase").value_or("");
    purpose = kDeskPassphrasePurpose;
  }
  if (stored.empty()) return {};
  try {
    return crypto::SecretStore(keyFile()).unprotect(stored, purpose).reveal();
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("La frase de respaldo no se puede leer: " + e.description());
    return {};
  }
}

bool TRespaldoDatos::AskPassphrase() {
  const auto ask = [](const std::string& prompt) -> std::optional<std::string> {
    core::Value typed{std::string()};
    foundation::MsgEditOptions o;
    o.title = "Frase de Respaldo";
    o.prompt = prompt;
    o.password = true;
    // A non-text result counts as cancelled.
    if (!foundation::MSGEDIT(typed, o) || !typed.isText()) return std::nullopt;
    return typed.asText();
  };
  // Three tries, each refusal told; then the window's button is there for another time.
  for (int tries = 0; tries < 3; ++tries) {
    const auto first = ask("Frase de respaldo (al menos 12 caracteres):");
    if (!first) return false;
    const auto second = ask("Confirme la frase de respaldo:");
    if (!second) return false;
    const std::string error = SetPassphrase(*first, *second);
    if (error.empty()) return true;
    foundation::ZMSGSTOP(error, kTitle);
  }
  return false;
}

void TRespaldoDatos::AskPassphraseFirst() {
  const foundation::TIni ini(mainIni());
  // Asks only when no phrase is readable and SinFrase is not set. Declining or failing to set one
  // records SinFrase below, so later runs do not ask again.
  if (!storedPassphrase().empty() || ini.get("BACKUP", "SinFrase", false).asLogical()) return;
  if (foundation::ZMSGYESNO(kSinFraseAviso + std::string("\r\n¿ Desea escribir ahora la Frase de Respaldo ?"),
                            "Frase de Respaldo", 1) &&
      AskPassphrase())
    return;
  // Said once, plainly; the window keeps saying it beside the button.
  foundation::ZMSGWARNING(
      std::string(kSinFraseAviso) + "\r\nPuede escribir la frase después con el botón \"Frase de Respaldo\".",
      "Frase de Respaldo");
  try {
    foundation::TIni(mainIni()).set("BACKUP", "SinFrase", core::Value(true));
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Respaldo sin frase: " + e.description());
  }
  log("Respaldos sin frase de respaldo.");
}

std::string TRespaldoDatos::SetPassphrase(const std::string& passphrase, const std::string& confirm) {
  // Length is checked before the match, so a matching pair of 11 characters still gets the length
  // message.
  if (passphrase.size() < 12) return "La frase de respaldo debe tener al menos 12 caracteres.";
  if (passphrase != confirm) return "La frase de respaldo y su confirmación no coinciden.";
  const fs::path company = companySettings();
  if (company.empty()) return "No se pudo guardar la frase de respaldo: no hay carpeta SAT de la empresa.";
  try {
    foundation::TIni(company).set(
        kPassphraseSection, "Frase",
        core::Value(crypto::SecretStore(keyFile()).protect(passphrase, kPassphrasePurpose)));
  } catch (const core::Error& e) {
    return "No se pudo guardar la frase de respaldo: " + e.description();
  }
  // This workstation's phrase of an earlier version gives way to the company's.
  try {
    // Removed only after the company entry was saved; failing to remove it is only logged, since
    // storedPassphrase prefers the company entry anyway.
    foundation::TIni(mainIni()).remove("BACKUP", "Frase");
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Frase de respaldo anterior de esta estación: " + e.description());
  }
  log("Se cambió la frase de respaldo.");
  showPassphraseState();
  return {};
}

void TRespaldoDatos::showPassphraseState() {
  oLblFrase->setText(QString::fromUtf8(
      storedPassphrase().empty()
          ? "Sin frase de respaldo: los respaldos no llevan la llave de la empresa y no se podrán restaurar "
            "en "
            "otro equipo."
          : "Los respaldos llevan la llave de la empresa protegida con la frase de respaldo."));
}

void TRespaldoDatos::shutDownAfterGoodRun() {
  // Uses the hook's PowerOff when given, otherwise the desktop one. A cancelled countdown or a
  // refused power-off is noted in the memo and nothing more happens.
  auto power = hooks_.powerOff ? hooks_.powerOff : desktopPowerOff();
  if (!power->countdown(30)) {
    memo("Apagado cancelado.\r\n");
    return;
  }
  const std::string refused = power->powerOff();
  if (!refused.empty()) memo(refused + "\r\n");
}

void TRespaldoDatos::FormShow() {
  // Runs only in automatic mode with the backups right; without a folder it just logs that the run
  // was skipped.
  if (!lAutoBackup || !ui::rightGranted(ui::kRightBackups)) return;
  if (oGetDir->text().isEmpty()) {
    log("Respaldo automático omitido: no hay carpeta de respaldo.");
    return;
  }
  const bool good = MakeBackup();
  if (good)
    foundation::ZMSGINFO("Respaldo Finalizado.", kTitle, 10);
  else
    foundation::ZMSGSTOP("El respaldo automático no se completó. Revise el detalle en la ventana.", kTitle);
  // Only a good run powers off. lChanged is not consulted here, unlike in AceptarClick.
  if (good && oChkSysOff->isChecked()) shutDownAfterGoodRun();
}

void TRespaldoDatos::closeEvent(QCloseEvent* event) {
  // While an interval runs the close is ignored, so Detener has to stop it first.
  if (intervalRunning()) return event->ignore();
  ui::TForm::closeEvent(event);
}

void TRespaldoDatos::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // The queued work below runs once per window, on the first show only.
  if (shown_) return;
  shown_ = true;
  // After the launcher has had its say: the main window's clock marks its window as automatic.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (property("autoBackup").toBool()) AutoBackup();
        // FormInitialize is skipped when it already ran; a refused initialization closes the
        // window before any automatic run.
        if (!initialized_ && !FormInitialize()) {
          Close();
          return;
        }
        if (lAutoBackup) FormShow();
      },
      Qt::QueuedConnection);
}

}  // namespace noravik::parameters
