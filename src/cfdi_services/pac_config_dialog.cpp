#include "cfdi_services/pac_config_dialog.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QStatusBar>
#include <QVBoxLayout>

#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/cfdi_windows.h"
#include "cfdi_xml/build_support.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/loaders.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

TPacConfigCFD::TPacConfigCFD(fs::path satDir, std::vector<PACInfo> pacs, QWidget* parent)
    : QWidget(parent), satDir_(std::move(satDir)) {
  oPAC = new QComboBox(this);
  for (const PACInfo& p : pacs) oPAC->addItem(QString::fromStdString(p.nombre), QString::fromStdString(p.id));
  oVersion = new QLineEdit(this);
  oVersion->setReadOnly(true);
  oAlerta = new QSpinBox(this);
  oAlerta->setRange(0, 99);
  oCarpeta = new QLineEdit(this);
  oCarpeta->setReadOnly(true);
  oBtnCarpeta = new ui::TButton(QStringLiteral("Carpeta"), this);
  auto* carpeta = new QHBoxLayout;
  carpeta->addWidget(oCarpeta, 1);
  carpeta->addWidget(oBtnCarpeta);
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("P.A.C.:"), oPAC);
  form->addRow(QStringLiteral("Versión XML:"), oVersion);
  form->addRow(QStringLiteral("Alerta"), oAlerta);
  form->addRow(QStringLiteral("Carpeta CFDi's:"), carpeta);

  elegirCarpeta = [this](const fs::path& root) {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Archivos XML"),
                                                          QString::fromStdString(root.string()));
    return fs::path(dir.toStdString());
  };
  auto cambio = [this] {
    if (!loading_) lAnyChanged = true;
  };
  connect(oPAC, &QComboBox::currentIndexChanged, this, cambio);
  connect(oAlerta, &QSpinBox::valueChanged, this, cambio);
  connect(oBtnCarpeta, &QPushButton::clicked, this, [this] { Carpeta(); });
  Leer();
}

void TPacConfigCFD::Leer() {
  loading_ = true;
  opciones = leerOpcionesCFD(satDir_);
  const int i = oPAC->findData(QString::fromStdString(opciones.pac), Qt::UserRole, Qt::MatchFixedString);
  oPAC->setCurrentIndex(i);
  oVersion->setText(QString::fromStdString(opciones.versionXml));
  oAlerta->setValue(opciones.alertaTimbres);
  oCarpeta->setText(QString::fromStdString(opciones.dirCfdi));
  loading_ = false;
  lAnyChanged = false;
}

void TPacConfigCFD::Carpeta() {
  const fs::path elegida =
      elegirCarpeta ? elegirCarpeta(foundation::localPath(cfdi_xml::setting("DIR_XML"))) : fs::path();
  if (elegida.empty()) return;
  std::string texto = elegida.string();
  if (!texto.ends_with('/') && !texto.ends_with('\\')) texto += '/';
  oCarpeta->setText(QString::fromStdString(texto));
  lAnyChanged = true;
}

bool TPacConfigCFD::Grabar() {
  if (!lAnyChanged) return true;
  OpcionesCFD o = opciones;
  if (oPAC->currentIndex() >= 0) o.pac = oPAC->currentData().toString().toStdString();
  o.alertaTimbres = oAlerta->value();
  o.dirCfdi = oCarpeta->text().toStdString();
  try {
    grabarOpcionesCFD(satDir_, o);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo grabar la configuración de CFD:\r\n") + e.what());
    return false;
  }
  foundation::DATAFROMINI(foundation::findFileIgnoringCase(satDir_ / kSatVq), std::string("CFD"));
  opciones = leerOpcionesCFD(satDir_);
  lAnyChanged = false;
  return true;
}

zPACConfig::zPACConfig(fs::path satDir, std::shared_ptr<const crypto::SecretStore> secrets, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Configuración de SAT-PAC-Timbrados"));
  QLabel* banner = bannerLabel(QStringLiteral("Configuración de Datos para Timbrado"), this);
  oFolder = new QTabWidget(this);
  oCFD = new TPacConfigCFD(satDir, LEEPACS(satDir, *secrets), oFolder);
  oCertificado = new TParamCertificado(satDir, secrets, oFolder);
  oFolder->addTab(oCFD, QStringLiteral("CFD Opciones"));
  oFolder->addTab(oCertificado, QStringLiteral("Certificado"));
  oFolder->setCurrentIndex(0);
  const bool electronica = core::asciiUpper(cfdi_xml::setting("CFD_FacturaElectronica")) == "SI";
  oCFD->setEnabled(electronica);
  oCertificado->setEnabled(electronica);
  oGrabar = new ui::TButton(QStringLiteral("&Grabar"), this);
  oCancelar = new ui::TButton(QStringLiteral("&Cancelar"), this);
  auto* botones = new QHBoxLayout;
  botones->addStretch();
  botones->addWidget(oGrabar);
  botones->addWidget(oCancelar);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(banner);
  layout->addWidget(oFolder, 1);
  layout->addLayout(botones);
  connect(oGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  connect(oCancelar, &QPushButton::clicked, this, [this] { reject(); });
}

void zPACConfig::Grabar() {
  oGrabar->setEnabled(false);
  if (!oCFD->Grabar() || !oCertificado->Grabar()) {
    oGrabar->setEnabled(true);
    return;
  }
  foundation::ZMSGINFO("Algunas modificaciones requieren que reinicie el programa.");
  accept();
}

TPanelTimbres::TPanelTimbres(FabricaConector conector, QWidget* parent)
    : QLabel(parent), conector_(std::move(conector)) {
  setObjectName(QStringLiteral("oStPanelTimbres"));
  setText(QStringLiteral("?"));
  setToolTip(QStringLiteral("Timbres disponibles (clic para actualizar)"));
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
  if (job_.isRunning()) return;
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
  if (!cfdi_xml::settingOn("CONFIG_ControlTimbres", true)) return;
  ZFX_ACTIVATED(cfdi_xml::setting("CFD_PAC"));
  if (!ZFX_ACTIVE()) return;
  auto secrets = std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile());
  window.statusBar()->addPermanentWidget(new TPanelTimbres(conectorConfigurado(secrets), &window));
}

}  // namespace noravik::cfdi_services
