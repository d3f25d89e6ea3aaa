/*
 * Builds and saves the stamping configuration, and shows the stamp balance. TPacConfigCFD fills
 * its controls from leerOpcionesCFD and from the chosen provider's account, then tracks edits in
 * two flags: lAnyChanged for the options and lCuentaCambio for the account. While loading_ is set,
 * signal handlers leave both flags alone. zPACConfig hosts that page beside the certificate page,
 * saves them in order and reloads the provider options. TPanelTimbres queries the balance on a
 * BackgroundJob, and instalarPanelTimbres adds the panel to the status bar only when several
 * settings allow it.
 */
#include "cfdi_services/pac_config_dialog.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QStatusBar>
#include <QVBoxLayout>
#include <optional>

#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/cfdi_windows.h"
#include "cfdi_services/pac_config.h"
#include "cfdi_xml/build_support.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/loaders.h"
#include "ui/button_row.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

// A read-only box for a path with the button that chooses it at its right, in a row of their own
// (`box` and `button` are the page's guarded pointers).
template <class Box, class Button>
QHBoxLayout* pathRow(Box& box, Button& button, const QString& caption, QWidget* parent) {
  // Read-only, so the path changes only through the picker that connectControls wires to the
  // button, and that handler also raises the matching change flag.
  box = new QLineEdit(parent);
  box->setReadOnly(true);
  button = new ui::TButton(caption, parent);
  auto* row = new QHBoxLayout;
  row->addWidget(box, 1);
  row->addWidget(button);
  return row;
}

}  // namespace

// Widgets are built first, then the signals are connected, and Leer runs last. Leer's fills
// therefore reach the connected handlers, which ignore them because loading_ is set.
TPacConfigCFD::TPacConfigCFD(fs::path satDir, std::vector<PACInfo> pacs,
                             std::shared_ptr<const crypto::SecretStore> secrets, QWidget* parent)
    : QWidget(parent), satDir_(std::move(satDir)), secrets_(std::move(secrets)) {
  oPAC = new QComboBox(this);
  // Each item shows the provider's name and carries its id as data. Leer finds the item by that
  // id, and leerCuenta and the saves read it back from currentData.
  for (const PACInfo& p : pacs) oPAC->addItem(QString::fromStdString(p.nombre), QString::fromStdString(p.id));
  oVersion = new QLineEdit(this);
  oVersion->setReadOnly(true);
  oAlerta = new QSpinBox(this);
  oAlerta->setRange(0, 99);
  // pathRow stores the new box and button into oCarpeta and oBtnCarpeta through its reference
  // parameters.
  QHBoxLayout* carpeta = pathRow(oCarpeta, oBtnCarpeta, QStringLiteral("Carpeta"), this);
  cuentaGroup();
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("P.A.C.:"), oPAC);
  form->addRow(oCuenta);
  form->addRow(QStringLiteral("Versión XML:"), oVersion);
  form->addRow(QStringLiteral("Alerta"), oAlerta);
  form->addRow(QStringLiteral("Carpeta CFDi's:"), carpeta);
  // Of the controls hiddenKeys makes, only oPDF is added to this form.
  hiddenKeys(form);
  complementsGroup();
  connectControls();
  Leer();
}

// The provider's account: the service, the stamping address, the API key and the trusted certificates.
void TPacConfigCFD::cuentaGroup() {
  oCuenta = new QGroupBox(QStringLiteral("Cuenta del P.A.C."), this);
  oUrl = new QLineEdit(oCuenta);
  oUrl->setPlaceholderText(QStringLiteral("https://"));
  oPruebas = new QRadioButton(QStringLiteral("Pruebas"), oCuenta);
  oProduccion = new QRadioButton(QStringLiteral("Producción"), oCuenta);
  auto* servicio = new QHBoxLayout;
  servicio->addWidget(oPruebas);
  servicio->addWidget(oProduccion);
  servicio->addStretch();
  oApiKey = new QLineEdit(oCuenta);
  oApiKey->setEchoMode(QLineEdit::Password);
  QHBoxLayout* ca = pathRow(oArchivoCA, oBtnArchivoCA, QStringLiteral("..."), oCuenta);
  auto* cuentaForm = new QFormLayout(oCuenta);
  cuentaForm->addRow(QStringLiteral("Servicio:"), servicio);
  cuentaForm->addRow(QStringLiteral("Dirección de Timbrado:"), oUrl);
  cuentaForm->addRow(QStringLiteral("Clave de Acceso (API Key):"), oApiKey);
  cuentaForm->addRow(QStringLiteral("Certificados de Confianza:"), ca);
}

// The keys the page keeps without showing them (but the PDF's switch, placed in `form`).
void TPacConfigCFD::hiddenKeys(QFormLayout* form) {
  // Hidden boxes are still filled by Leer and read back by grabarOpciones. Keys the user cannot
  // see therefore keep their stored values across a save.
  auto casilla = [this](const char* texto) {
    auto* c = new QCheckBox(QString::fromUtf8(texto), this);
    c->setVisible(false);
    return c;
  };
  oCrearXML = casilla("Crear Siempre XML");
  oCancelaCFD = casilla("Cancelar CFD's");
  oNotasCredito = casilla("Generar CFD para Notas de Crédito");
  oFoliosSAT = casilla("Folios Autorizados por SAT");
  oFoliosPAC = casilla("Folios Generados por PAC");
  oTest = casilla("Archivos de Prueba");
  oReintentar = casilla("Reintentar en Caso de Error");
  oCBB = casilla("Generar C.B.B.");
  oPDF = casilla("Generar PDF");
  // The mail's text promises the PDF: its switch is the user's.
  oPDF->setVisible(true);
  form->addRow(oPDF);
  oOrganizaCFD = casilla("Organizar CFDi's");
  // Disabled as well as hidden, so the value Leer loads is the value written back.
  oOrganizaCFD->setEnabled(false);
  oReintentos = new QSpinBox(this);
  oReintentos->setRange(0, 999);
  oReintentos->setVisible(false);
  oNombreCFD = new QLineEdit(this);
  oNombreCFD->setVisible(false);
  oNombrePDF = new QLineEdit(this);
  oNombrePDF->setVisible(false);
}

// The complements' versions, kept hidden.
void TPacConfigCFD::complementsGroup() {
  oComplementos = new QGroupBox(QStringLiteral("Complementos:"), this);
  auto* versiones = new QFormLayout(oComplementos);
  auto version = [&](const QString& etiqueta, const QStringList& items) {
    auto* combo = new QComboBox(oComplementos);
    combo->addItems(items);
    // Selects the last version listed; for Carta Porte's {"2.0", "3.0"} that is index 1, "3.0".
    combo->setCurrentIndex(static_cast<int>(items.size()) - 1);
    combo->setEnabled(false);
    versiones->addRow(etiqueta, combo);
    return combo;
  };
  oCartaPorte = version(QStringLiteral("Carta Porte:"), {QStringLiteral("2.0"), QStringLiteral("3.0")});
  oPagos = version(QStringLiteral("Pagos:"), {QStringLiteral("2.0")});
  oTimbre = version(QStringLiteral("Timbre Fiscal:"), {QStringLiteral("1.1")});
  oINE = version(QStringLiteral("I.NE.:"), {QStringLiteral("1.1")});
  oComplementos->setVisible(false);
}

void TPacConfigCFD::connectControls() {
  // Default picker. QFileDialog returns an empty string on cancel, which becomes the empty path
  // that Carpeta treats as no choice.
  elegirCarpeta = [this](const fs::path& root) {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Archivos XML"),
                                                          QString::fromStdString(root.string()));
    return fs::path(dir.toStdString());
  };
  auto cambio = [this] {
    if (!loading_) lAnyChanged = true;
  };
  connect(oPAC, &QComboBox::currentIndexChanged, this, cambio);
  // A second handler on the same signal. Choosing another provider reloads its stored account, and
  // leerCuenta clears lCuentaCambio, so account text typed but not yet saved is dropped.
  connect(oPAC, &QComboBox::currentIndexChanged, this, [this] {
    if (!loading_) leerCuenta();
  });
  auto cuentaCambio = [this] {
    if (!loading_) lCuentaCambio = true;
  };
  connect(oUrl, &QLineEdit::textEdited, this, cuentaCambio);
  connect(oApiKey, &QLineEdit::textEdited, this, cuentaCambio);
  // Only oPruebas is connected. The two radio buttons share a parent and are auto-exclusive, so
  // checking either one toggles oPruebas.
  connect(oPruebas, &QRadioButton::toggled, this, cuentaCambio);
  elegirArchivoCA = [this] {
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Certificados de Confianza"), {},
                                     QStringLiteral("Certificados (*.pem *.crt);;Todos (*)"));
    return fs::path(file.toStdString());
  };
  connect(oBtnArchivoCA, &QPushButton::clicked, this, [this] {
    // An unset elegirArchivoCA gives an empty path, which is handled as a cancel.
    const fs::path f = elegirArchivoCA ? elegirArchivoCA() : fs::path();
    if (f.empty()) return;
    oArchivoCA->setText(QString::fromStdString(f.string()));
    lCuentaCambio = true;
  });
  // This handler is not guarded by loading_. Leer also sets the same enabled state directly from
  // the stored provider id.
  connect(oPAC, &QComboBox::currentIndexChanged, this, [this] {
    oFoliosPAC->setEnabled(
        oPAC->currentData().toString().compare(QStringLiteral("FEL"), Qt::CaseInsensitive) == 0);
  });
  connect(oAlerta, &QSpinBox::valueChanged, this, cambio);
  connect(oReintentos, &QSpinBox::valueChanged, this, cambio);
  // textChanged fires on programmatic sets as well, which is why cambio checks loading_.
  for (QLineEdit* e : {oNombreCFD.data(), oNombrePDF.data()})
    connect(e, &QLineEdit::textChanged, this, cambio);
  for (QCheckBox* c :
       {oCrearXML.data(), oCancelaCFD.data(), oNotasCredito.data(), oFoliosSAT.data(), oFoliosPAC.data(),
        oTest.data(), oReintentar.data(), oCBB.data(), oPDF.data(), oOrganizaCFD.data()})
    connect(c, &QCheckBox::toggled, this, cambio);
  // Unchecking the other box emits its own toggled signal, which reaches cambio and marks the
  // options changed.
  connect(oFoliosSAT, &QCheckBox::toggled, this, [this](bool on) {
    if (on) oFoliosPAC->setChecked(false);
  });
  connect(oFoliosPAC, &QCheckBox::toggled, this, [this](bool on) {
    if (on) oFoliosSAT->setChecked(false);
  });
  connect(oBtnCarpeta, &QPushButton::clicked, this, [this] { Carpeta(); });
}

void TPacConfigCFD::Leer() {
  loading_ = true;
  opciones = leerOpcionesCFD(satDir_);
  // MatchFixedString compares strings case-insensitively. If the stored id is not found, i is -1,
  // the combo has no current item, and leerCuenta then gets an empty id.
  const int i = oPAC->findData(QString::fromStdString(opciones.pac), Qt::UserRole, Qt::MatchFixedString);
  oPAC->setCurrentIndex(i);
  oVersion->setText(QString::fromStdString(opciones.versionXml));
  oAlerta->setValue(opciones.alertaTimbres);
  oCarpeta->setText(QString::fromStdString(opciones.dirCfdi));
  oCrearXML->setChecked(opciones.crearXml);
  oCancelaCFD->setChecked(opciones.cancelaCfd);
  oNotasCredito->setChecked(opciones.notasCredito);
  oFoliosSAT->setChecked(opciones.foliosSat);
  oFoliosPAC->setChecked(opciones.foliosPac);
  oTest->setChecked(opciones.test);
  oReintentar->setChecked(opciones.reintentar);
  oReintentos->setValue(opciones.reintentos);
  oNombreCFD->setText(QString::fromStdString(opciones.nombreCfd));
  oNombrePDF->setText(QString::fromStdString(opciones.nombrePdf));
  oCBB->setChecked(opciones.cbb);
  oPDF->setChecked(opciones.pdf);
  oOrganizaCFD->setChecked(opciones.organizaCfd);
  oFoliosPAC->setEnabled(core::asciiUpper(opciones.pac) == "FEL");
  loading_ = false;
  // Cleared after every fill, because oPAC's currentIndexChanged handlers may have run during
  // loading.
  lAnyChanged = false;
  // Runs after loading_ is cleared; leerCuenta sets and clears loading_ itself.
  leerCuenta();
}

void TPacConfigCFD::leerCuenta() {
  loading_ = true;
  // An empty id means no provider is selected: the account falls back to a default CuentaPAC and
  // its group is disabled.
  const std::string id = oPAC->currentIndex() >= 0 ? oPAC->currentData().toString().toStdString() : "";
  cuenta = id.empty() ? CuentaPAC{} : leerCuentaPAC(satDir_, id);
  oCuenta->setEnabled(!id.empty());
  oUrl->setText(QString::fromStdString(cuenta.url));
  (cuenta.pruebas ? oPruebas : oProduccion)->setChecked(true);
  // The stored key is never put back in the field; only the placeholder says whether one exists.
  oApiKey->clear();
  oApiKey->setPlaceholderText(cuenta.conClave ? QStringLiteral("(guardada; escriba otra para cambiarla)")
                                              : QStringLiteral("(sin capturar)"));
  oArchivoCA->setText(QString::fromStdString(cuenta.archivoCA));
  loading_ = false;
  lCuentaCambio = false;
}

void TPacConfigCFD::Carpeta() {
  const fs::path elegida =
      elegirCarpeta ? elegirCarpeta(foundation::localPath(cfdi_xml::setting("DIR_XML"))) : fs::path();
  if (elegida.empty()) return;
  std::string texto = elegida.string();
  // Adds a trailing separator, so "/home/x/cfdi" is stored as "/home/x/cfdi/".
  if (!texto.ends_with('/') && !texto.ends_with('\\')) texto += '/';
  oCarpeta->setText(QString::fromStdString(texto));
  lAnyChanged = true;
}

bool TPacConfigCFD::Grabar() {
  // With nothing edited, nothing is written and the save counts as successful.
  if (!lAnyChanged && !lCuentaCambio) return true;
  // Starts from the account as stored, so fields without controls, such as a stored nombre, keep
  // their values.
  CuentaPAC c = cuenta;
  if (lCuentaCambio) {
    c.id = oPAC->currentIndex() >= 0 ? oPAC->currentData().toString().toStdString() : "";
    if (c.nombre.empty()) c.nombre = oPAC->currentText().toStdString();
    c.url = oUrl->text().trimmed().toStdString();
    c.archivoCA = oArchivoCA->text().toStdString();
    c.pruebas = oPruebas->isChecked();
    // The account is validated before anything is written. A problem stops the save before the
    // options are written too.
    if (const auto problema = revisarCuentaPAC(c)) {
      foundation::ZMSGSTOP(*problema);
      return false;
    }
  }
  // Options are written before the account. If they fail, the account is not written.
  if (lAnyChanged && !grabarOpciones()) return false;
  if (!lCuentaCambio) return true;
  try {
    const crypto::Secret clave(oApiKey->text().toStdString());
    grabarCuentaPAC(satDir_, c, &clave, *secrets_);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo grabar la cuenta del P.A.C.:\r\n") + e.what());
    return false;
  }
  // The key leaves the field once stored.
  oApiKey->clear();
  // Reloads the provider's section into the loaded settings, from the file found with case
  // ignored, so later reads use what was just written.
  foundation::DATAFROMINI(foundation::findFileIgnoringCase(satDir_ / kSatVq), c.id);
  leerCuenta();
  return true;
}

bool TPacConfigCFD::grabarOpciones() {
  // Starts from the last read options, so fields without a control keep their values.
  OpcionesCFD o = opciones;
  // With no provider selected, the stored provider id is kept.
  if (oPAC->currentIndex() >= 0) o.pac = oPAC->currentData().toString().toStdString();
  o.alertaTimbres = oAlerta->value();
  o.dirCfdi = oCarpeta->text().toStdString();
  o.crearXml = oCrearXML->isChecked();
  o.cancelaCfd = oCancelaCFD->isChecked();
  o.notasCredito = oNotasCredito->isChecked();
  o.foliosSat = oFoliosSAT->isChecked();
  o.foliosPac = oFoliosPAC->isChecked();
  o.test = oTest->isChecked();
  o.reintentar = oReintentar->isChecked();
  o.reintentos = oReintentos->value();
  o.nombreCfd = oNombreCFD->text().toStdString();
  o.nombrePdf = oNombrePDF->text().toStdString();
  o.cbb = oCBB->isChecked();
  o.pdf = oPDF->isChecked();
  o.organizaCfd = oOrganizaCFD->isChecked();
  try {
    grabarOpcionesCFD(satDir_, o);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo grabar la configuración de CFD:\r\n") + e.what());
    return false;
  }
  foundation::DATAFROMINI(foundation::findFileIgnoringCase(satDir_ / kSatVq), std::string("CFD"));
  // Re-read after writing, so the next grabarOpciones starts from the file's contents.
  opciones = leerOpcionesCFD(satDir_);
  lAnyChanged = false;
  return true;
}

zPACConfig::zPACConfig(fs::path satDir, std::shared_ptr<const crypto::SecretStore> secrets, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Configuración de SAT-PAC-Timbrados"));
  // Room for a service's address and a file's path.
  setMinimumWidth(660);
  QLabel* banner = bannerLabel(QStringLiteral("Configuración de Datos para Timbrado"), this);
  oFolder = new QTabWidget(this);
  // The provider list comes from PACSOFRECIDOS. The CFD page reads itself in its constructor,
  // while the certificate page is read explicitly just below.
  oCFD = new TPacConfigCFD(satDir, PACSOFRECIDOS(satDir, *secrets), secrets, oFolder);
  oCertificado = new TParamCertificado(satDir, secrets, oFolder);
  oCertificado->Leer();
  oFolder->addTab(oCFD, QStringLiteral("CFD Opciones"));
  oFolder->addTab(oCertificado, QStringLiteral("Certificado"));
  oFolder->setCurrentIndex(0);
  // The value is compared in ASCII upper case, so "si" also counts. The buttons stay enabled, and
  // Grabar on an untouched CFD page returns true without writing.
  const bool electronica = core::asciiUpper(cfdi_xml::setting("CFD_FacturaElectronica")) == "SI";
  oCFD->setEnabled(electronica);
  oCertificado->setEnabled(electronica);
  oGrabar = new ui::TButton(QStringLiteral("&Grabar"), this);
  oCancelar = new ui::TButton(QStringLiteral("&Cancelar"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(banner);
  layout->addWidget(oFolder, 1);
  layout->addLayout(ui::buttonsAtRight({oGrabar, oCancelar}));
  connect(oGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  connect(oCancelar, &QPushButton::clicked, this, [this] { reject(); });
}

void zPACConfig::Grabar() {
  // Disabled while saving so a second click cannot start another save. It is re-enabled only on
  // failure.
  oGrabar->setEnabled(false);
  // The CFD page saves first and short-circuits: if it fails, the certificate is not saved; if the
  // certificate fails, the CFD changes are already written.
  if (!oCFD->Grabar() || !oCertificado->Grabar()) {
    oGrabar->setEnabled(true);
    return;
  }
  // The provider's options are made again at once: the next stamp already goes to the provider chosen.
  std::optional<std::string> aviso;
  // cargarOpcionesPAC yields a warning text when there is one; with electronic invoicing off,
  // nothing is reloaded and the info message is shown.
  if (core::asciiUpper(cfdi_xml::setting("CFD_FacturaElectronica")) == "SI") aviso = cargarOpcionesPAC();
  if (aviso)
    foundation::ZMSGWARNING(*aviso);
  else
    foundation::ZMSGINFO("La configuración de timbrado se grabó y ya está en uso.");
  accept();
}

TPanelTimbres::TPanelTimbres(FabricaConector conector, QWidget* parent)
    : QLabel(parent), conector_(std::move(conector)) {
  setObjectName(QStringLiteral("oStPanelTimbres"));
  setText(QStringLiteral("?"));
  setToolTip(QStringLiteral("Timbres disponibles (clic para actualizar)"));
  // The finished flag is ignored. The panel shows a balance only when the job's value is a number,
  // so a failed or cancelled query leaves "?".
  connect(&job_, &foundation::BackgroundJob::finished, this, [this](bool) {
    const core::Value r = job_.wait();
    if (r.isNumber()) {
      setText(QString::fromStdString(formatoSaldo(r.asNumber().toInt64())));
      setToolTip(QStringLiteral("Timbres disponibles (clic para actualizar)"));
    } else {
      setText(QStringLiteral("?"));
      setToolTip(QStringLiteral("Saldo de timbres desconocido (clic para reintentar)"));
    }
  });
  Actualizar();
}

void TPanelTimbres::Actualizar() {
  // Only one query runs at a time; clicks made during a query are ignored.
  if (job_.isRunning()) return;
  // Cleared before each run, since the previous job's cancel callback may have set it.
  cancelar_ = false;
  job_.start(
      [this, conector = conector_](foundation::JobControl&) {
        const std::optional<long long> saldo = SALDOTIMBRES(conector, &cancelar_);
        return saldo ? core::Value(*saldo) : core::Value();
      },
      [this] { cancelar_ = true; });
}

void TPanelTimbres::mousePressEvent(QMouseEvent* event) {
  Actualizar();
  QLabel::mousePressEvent(event);
}

void instalarPanelTimbres(QMainWindow& window) {
  if (core::asciiUpper(cfdi_xml::setting("CFD_FacturaElectronica")) != "SI") return;
  // CONFIG_ControlTimbres counts as on when it is missing.
  if (!cfdi_xml::settingOn("CONFIG_ControlTimbres", true)) return;
  ZFX_ACTIVATED(cfdi_xml::setting("CFD_PAC"));
  // No panel unless ZFX_ACTIVE reports true after ZFX_ACTIVATED is given the configured provider.
  if (!ZFX_ACTIVE()) return;
  // The secret store, read from its default key file, is shared with the connector factory the
  // panel keeps.
  auto secrets = std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile());
  window.statusBar()->addPermanentWidget(new TPanelTimbres(conectorConfigurado(secrets), &window));
}

}  // namespace noravik::cfdi_services
