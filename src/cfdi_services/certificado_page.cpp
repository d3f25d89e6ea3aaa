/*
 * Provides the seal certificate page and the window that hosts it. TParamCertificado copies a
 * chosen .cer or .key into the SAT folder (keys owner-only), shows the certificate's serial, RFC
 * and validity, checks the key against the certificate with the password, and saves the settings.
 * `lAnyChanged` records unsaved edits, and the `cambio` signal reports each change;
 * TSysCertificado uses it to enable "Aplicar". After a real save, TSysCertificado may offer to
 * switch on electronic invoicing by writing the SAT folder's ini file and reading that section
 * back.
 */
#include "cfdi_services/certificado_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "cfdi_services/certificado_sat.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/cfdi_windows.h"
#include "cfdi_services/pac_config.h"
#include "cfdi_services/sat_files.h"
#include "cfdi_xml/build_support.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/atomic.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/ini_file.h"
#include "foundation/settings/loaders.h"
#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/crypto.h"
#include "ui/button_row.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

QLineEdit* readOnly(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  // A certificate number (20 digits) shows whole.
  e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("300010000004000024340")) + 12);
  return e;
}

QString timestampText(const core::Timestamp& t) {
  // Formats as day/month/year hour:minute:second, each with its leading zeros; an empty timestamp
  // gives empty text.
  if (t.isEmpty()) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.date().day(), t.date().month(),
                t.date().year(), t.hour(), t.minute(), t.second());
  return QString::fromLatin1(text);
}

// A private key is its owner's alone: its copy is made 0600 from its first byte (no moment of the copy
// shows it to others), durably, over any file of that name.
void escribirLlave(const fs::path& target, std::string_view bytes) {
  fs::path built;
  // The temporary file is created exclusively in the target's own folder with mode 0600, so the
  // final replacement stays within one folder.
  const int fd = core::createExclusiveFile(target.parent_path(), ".llave", ".tmp", 0600, built);
  int err = 0;
  // Partial writes continue from where they stopped and an interrupted write is retried; the first
  // other error ends the loop with its errno.
  for (size_t done = 0; done < bytes.size() && err == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += size_t(n);
  }
  // Whatever the umask let through.
  if (err == 0 && ::fchmod(fd, 0600) != 0) err = errno;
  ::close(fd);
  try {
    if (err != 0)
      throw core::Error("No se pudo escribir " + target.string() + ": " + core::systemErrorText(err));
    core::commitReplacement(built, target);
  } catch (...) {
    std::error_code ec;
    fs::remove(built, ec);
    throw;
  }
}

// A key already in the SAT folder is kept from others too.
void llavePrivada(const fs::path& file) {
  // A failure here is only logged; the key is still used.
  if (::chmod(file.c_str(), 0600) != 0)
    foundation::LOGDEBUG("No se pudieron fijar los permisos de la llave privada " + file.string() + ": " +
                         core::systemErrorText(errno));
}

}  // namespace

TParamCertificado::TParamCertificado(fs::path satDir, std::shared_ptr<const crypto::SecretStore> secrets,
                                     QWidget* parent)
    : QWidget(parent), satDir_(std::move(satDir)), secrets_(std::move(secrets)) {
  auto* cert = new QGroupBox(QStringLiteral("Certificado"), this);
  oCertificado = readOnly(cert);
  auto* browseCert = new ui::TButton(QStringLiteral("..."), cert);
  oSerie = readOnly(cert);
  oRFC = readOnly(cert);
  oDesde = readOnly(cert);
  oHasta = readOnly(cert);
  auto* certGrid = new QGridLayout(cert);
  certGrid->addWidget(new QLabel(QStringLiteral("Archivo:"), cert), 0, 0);
  certGrid->addWidget(oCertificado, 0, 1);
  certGrid->addWidget(browseCert, 0, 2);
  // Rows 1 to 4 of the grid hold the caption and its field, under the file row.
  int row = 1;
  for (const auto& [caption, field] :
       {std::pair{"Serie", oSerie.data()}, std::pair{"R.F.C.", oRFC.data()},
        std::pair{"Desde", oDesde.data()}, std::pair{"Hasta", oHasta.data()}}) {
    certGrid->addWidget(new QLabel(QString::fromUtf8(caption), cert), row, 0);
    certGrid->addWidget(field, row++, 1);
  }

  auto* key = new QGroupBox(QStringLiteral("Llave Privada:"), this);
  oLlave = readOnly(key);
  auto* browseKey = new ui::TButton(QStringLiteral("..."), key);
  oClave = new QLineEdit(key);
  oClave->setEchoMode(QLineEdit::Password);
  oValidar = new ui::TButton(QStringLiteral("&Validar"), key);
  oMarca = new QLabel(key);
  auto* keyGrid = new QGridLayout(key);
  keyGrid->addWidget(oLlave, 0, 0, 1, 2);
  keyGrid->addWidget(browseKey, 0, 2);
  keyGrid->addWidget(new QLabel(QStringLiteral("Contraseña"), key), 1, 0);
  keyGrid->addWidget(oClave, 1, 1);
  keyGrid->addWidget(oValidar, 1, 2);
  keyGrid->addWidget(oMarca, 1, 3);

  oDias = new QSpinBox(this);
  oDias->setRange(1, 99);
  oDias->setValue(30);
  auto* days = new QHBoxLayout;
  days->addWidget(new QLabel(QStringLiteral("Dar Aviso Antes de Vencimiento:"), this));
  days->addWidget(oDias);
  days->addWidget(new QLabel(QStringLiteral("días."), this));
  days->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cert);
  layout->addWidget(key);
  layout->addLayout(days);
  layout->addStretch();

  // Kept in a member, so whatever it holds decides how both browse buttons pick a file. The
  // "|"-separated filter becomes Qt's ";;" form, and a cancelled dialog gives an empty path, which
  // the callers ignore.
  abrirArchivo = [this](const QString& caption, const QString& filter, const fs::path& folder) {
    QString qtFilter = filter;
    qtFilter.replace(QLatin1Char('|'), QStringLiteral(";;"));
    const QString chosen =
        QFileDialog::getOpenFileName(this, caption, QString::fromStdString(folder.string()), qtFilter);
    return fs::path(chosen.toStdString());
  };
  connect(browseCert, &QPushButton::clicked, this, [this] {
    const fs::path f =
        abrirArchivo(QStringLiteral("Abrir Certificado SAT"),
                     QStringLiteral("Certificados del SAT(*.cer)|Todos los archivos (*.*)"), satDir_);
    if (!f.empty()) tomarCertificado(f);
  });
  connect(browseKey, &QPushButton::clicked, this, [this] {
    const fs::path f =
        abrirArchivo(QStringLiteral("Abrir Llave SAT"),
                     QStringLiteral("Llaves privadas del SAT (*.key)|Todos los archivos (*.*)"), satDir_);
    if (!f.empty()) tomarLlave(f);
  });
  connect(oValidar, &QPushButton::clicked, this, [this] { Validar(); });
  connect(oClave, &QLineEdit::textEdited, this, [this] { changed(); });
  // Finishing a password edit clears the mark, so a tick earned by an earlier password never
  // stands for the new one.
  connect(oClave, &QLineEdit::editingFinished, this, [this] { marcar(Validacion::Ninguna); });
  connect(oDias, &QSpinBox::valueChanged, this, [this] { changed(); });
}

void TParamCertificado::changed() {
  // Ignored while Leer() fills the fields, so loading never marks the page as changed.
  if (loading_) return;
  lAnyChanged = true;
  emit cambio();
}

void TParamCertificado::Leer() {
  loading_ = true;
  const CertificadoSettings s = leerCertificadoSettings(satDir_, *secrets_);
  oCertificado->setText(QString::fromStdString(s.certificado));
  oLlave->setText(QString::fromStdString(s.llave));
  oClave->setText(QString::fromStdString(s.clave.reveal()));
  // A stored day count outside 1 to 99 keeps the spin box's current value (30 at construction).
  if (s.dias >= 1 && s.dias <= 99) oDias->setValue(static_cast<int>(s.dias));
  mostrarCertificado();
  marcar(Validacion::Ninguna);
  loading_ = false;
  // Reset after loading_ is cleared, so the page starts clean even if a signal slipped through.
  lAnyChanged = false;
}

void TParamCertificado::mostrarCertificado() {
  // Cleared first, so an empty name or a certificate that fails to load leaves every detail blank.
  oSerie->clear();
  oRFC->clear();
  oDesde->clear();
  oHasta->clear();
  if (oCertificado->text().isEmpty()) return;
  const TCertificadoSAT cert(satDir_, oCertificado->text().toStdString());
  if (cert.nError != 0) return;
  oSerie->setText(QString::fromStdString(cert.cSerie));
  oRFC->setText(QString::fromStdString(cert.cRFC));
  oDesde->setText(timestampText(cert.tNotBefore));
  oHasta->setText(timestampText(cert.tNotAfter));
}

void TParamCertificado::marcar(Validacion v) {
  validacion = v;
  switch (v) {
    case Validacion::Ninguna:
      oMarca->clear();
      oValidar->setStyleSheet({});
      break;
    case Validacion::Correcta:
      oMarca->setText(QStringLiteral("✔"));
      oValidar->setStyleSheet(QStringLiteral("background-color: #2e9e3e; color: white;"));
      break;
    case Validacion::Fallida:
      oMarca->setText(QStringLiteral("✘"));
      oValidar->setStyleSheet(QStringLiteral("background-color: #c62828; color: white;"));
      break;
  }
}

bool TParamCertificado::Validar() {
  int error = 0;
  std::string why;
  const crypto::Secret password(oClave->text().toStdString());
  bool ok = ZVALIDKEYCERT(satDir_, oCertificado->text().toStdString(), oLlave->text().toStdString(), password,
                          error, &why);
  if (ok) {
    // The key opens: the certificate must still be one that seals (one not valid yet may be set ahead).
    const TCertificadoSAT cert(satDir_, oCertificado->text().toStdString());
    if (!cert.EsValido() && !cert.AunNoVigente()) {
      ok = false;
      why = mensajeCertificadoNoUsable(cert);
    }
  }
  if (!ok) {
    foundation::ZMSGSTOP(why);
    lAnyChanged = false;  // nothing of what failed is saved
    // Emitted so the hosting window sees `lAnyChanged` false and disables "Aplicar".
    emit cambio();
  }
  marcar(ok ? Validacion::Correcta : Validacion::Fallida);
  return ok;
}

bool TParamCertificado::tomar(const fs::path& file, QLineEdit* field, bool llave) {
  const std::string name = file.filename().string();
  std::error_code ec;
  // A file already in the SAT folder is used in place, with no copy; only a key has its
  // permissions narrowed.
  if (fs::equivalent(file.parent_path(), satDir_, ec)) {
    if (llave) llavePrivada(file);
  } else {
    std::string bytes;
    if (!readFileBytes(file, bytes)) {
      foundation::ZMSGSTOP("No se pudo leer el archivo:\r\n" + file.string());
      return false;
    }
    const fs::path existing = fileInFolder(satDir_, name);
    std::string old;
    // A key's bytes leave memory with this call.
    struct Wipe {
      std::string &a, &b;
      bool on;
      ~Wipe() {
        if (on) crypto::cleanse(a), crypto::cleanse(b);
      }
    } wipe{bytes, old, llave};
    // Only a readable same-named file with identical bytes counts as the same; its copy is then
    // not rewritten.
    const bool same = !existing.empty() && readFileBytes(existing, old) && old == bytes;
    if (!existing.empty() && !same &&
        !foundation::ZMSGYESNO("Ya existe el archivo " + existing.filename().string() +
                                   " en la carpeta del SAT y es distinto.\r\n¿ Desea reemplazarlo ?",
                               "Certificado de Sello Digital", 2))
      return false;
    // Reuses the existing file's path, keeping its spelling, when one was found ignoring case.
    const fs::path target = existing.empty() ? satDir_ / name : existing;
    try {
      if (llave && !same)
        escribirLlave(target, bytes);
      else if (llave)
        llavePrivada(target);
      else if (!same)
        core::replaceFileDurably(target, bytes);
    } catch (const std::exception& e) {
      foundation::ZMSGSTOP(std::string("No se pudo copiar el archivo:\r\n") + e.what());
      return false;
    }
  }
  field->setText(QString::fromStdString(name));
  marcar(Validacion::Ninguna);
  changed();
  return true;
}

bool TParamCertificado::tomarCertificado(const fs::path& file) {
  const bool taken = tomar(file, oCertificado, false);
  if (taken) mostrarCertificado();
  return taken;
}

bool TParamCertificado::tomarLlave(const fs::path& file) {
  return tomar(file, oLlave, true);
}

bool TParamCertificado::Grabar() {
  // Nothing changed means nothing to save, which counts as success.
  if (!lAnyChanged) return true;
  CertificadoSettings s;
  s.certificado = oCertificado->text().toStdString();
  // A certificate that can never seal (an e.firma, or one past its end) would stop every invoice from
  // the next one on: it is not saved in place of the one in use.
  if (!s.certificado.empty()) {
    const TCertificadoSAT cert(satDir_, s.certificado);
    // A certificate that fails to load is not checked here and is saved as it stands.
    if (cert.nError == 0 && (!cert.lCSD || cert.Vencido())) {
      foundation::ZMSGSTOP(mensajeCertificadoNoUsable(cert) +
                           "\r\nNo se grabó la configuración del certificado.");
      marcar(Validacion::Fallida);
      return false;
    }
  }
  s.llave = oLlave->text().toStdString();
  s.clave = crypto::Secret(oClave->text().toStdString());
  s.dias = oDias->value();
  try {
    // On failure the page stays changed, so "Aplicar" stays enabled and the save can be tried
    // again.
    grabarCertificadoSettings(satDir_, s, *secrets_);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo grabar la configuración del certificado:\r\n") + e.what());
    return false;
  }
  foundation::DATAFROMINI(foundation::findFileIgnoringCase(satDir_ / kSatVq));
  lAnyChanged = false;
  emit cambio();
  return true;
}

TSysCertificado::TSysCertificado(fs::path satDir, std::shared_ptr<const crypto::SecretStore> secrets,
                                 QWidget* parent)
    : ui::TForm(parent), satDir_(satDir) {
  setWindowTitle(QStringLiteral("Certificado de Sello Digital"));
  QLabel* banner = bannerLabel(QStringLiteral("Certificado de Sello Digital"), this);
  oPage = new TParamCertificado(std::move(satDir), std::move(secrets), this);
  oAplicar = new ui::TButton(QStringLiteral("Aplicar"), this);
  oCerrar = new ui::TButton(QStringLiteral("Cerrar"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(banner);
  layout->addWidget(oPage, 1);
  layout->addLayout(ui::buttonsAtRight({oAplicar, oCerrar}));
  // Reads before the `cambio` connection is made, and "Aplicar" starts disabled.
  oPage->Leer();
  oAplicar->setEnabled(false);
  connect(oPage, &TParamCertificado::cambio, this, [this] { oAplicar->setEnabled(oPage->lAnyChanged); });
  connect(oAplicar, &QPushButton::clicked, this, [this] { Aplicar(); });
  connect(oCerrar, &QPushButton::clicked, this, [this] { Close(); });
}

void TSysCertificado::Aplicar() {
  // Captured before Grabar(), because Grabar() clears `lAnyChanged`; the offer follows only a save
  // that really wrote something.
  const bool changed = oPage->lAnyChanged;
  const bool saved = oPage->Grabar();
  oAplicar->setEnabled(oPage->lAnyChanged);
  if (changed && saved) ofrecerFacturacionElectronica();
}

bool TSysCertificado::ofrecerFacturacionElectronica() {
  // Returns true only when the user switched invoicing on. Already active, the offer turned off in
  // the ini, a missing file name, a certificate with a "high" warning, or a key that does not open
  // all return false without asking.
  if (core::asciiUpper(cfdi_xml::setting("CFD_FacturaElectronica")) == "SI") return false;
  const fs::path file = foundation::findFileIgnoringCase(satDir_ / kSatVq);
  foundation::TIni sat(file);
  if (core::asciiUpper(sat.entry("CFD", "OfrecerCFDi").value_or("")) == "NO") return false;
  const std::string certificado = oPage->oCertificado->text().toStdString();
  const std::string llave = oPage->oLlave->text().toStdString();
  if (certificado.empty() || llave.empty()) return false;
  // Only a certificate in force whose key opens with the password saved.
  if (VALIDACERTIFICADO(true, satDir_, certificado, "0").tipo == AvisoCertificado::Tipo::Alto) return false;
  int error = 0;
  if (!ZVALIDKEYCERT(satDir_, certificado, llave, crypto::Secret(oPage->oClave->text().toStdString()), error))
    return false;
  const bool activar = foundation::ZMSGYESNO(
      "El certificado y su llave privada son válidos, pero la facturación electrónica (CFDi) de esta "
      "empresa está desactivada.\r\n¿ Desea activarla ahora ?\r\n(Es la casilla «Folios Electrónicos "
      "Digitales CFDi» de Parámetros > General Ventas.)",
      "Facturación Electrónica");
  // Both answers write OfrecerCFDi "No", which the check above reads back as "NO", so the question
  // is never repeated.
  std::vector<std::pair<std::string, core::Value>> values = {{"OfrecerCFDi", core::Value("No")}};
  if (activar) values.emplace_back("FacturaElectronica", core::Value("Si"));
  try {
    sat.set("CFD", values);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo grabar la configuración de CFDi:\r\n") + e.what());
    return false;
  }
  // Only the CFD section is read back, so the new values count from now on.
  foundation::DATAFROMINI(file, std::string("CFD"));
  if (!activar) return false;
  // In force at once: the provider's options are made as the program's start makes them.
  const std::optional<std::string> aviso =
      cfdi_xml::setting("CFD_PAC").empty() ? std::nullopt : cargarOpcionesPAC();
  foundation::ZMSGINFO("La facturación electrónica está activa." +
                           std::string(aviso ? "\r\n" + *aviso : std::string()) +
                           "\r\nElija su proveedor de timbrado en el menú P.A.C. > Configuración.",
                       "Facturación Electrónica");
  return true;
}

}  // namespace noravik::cfdi_services
