#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "cfdi_services/certificado_page.h"
#include "cfdi_services/pac_config.h"
#include "foundation/jobs/background_job.h"
#include "ui/buttons.h"

namespace noravik::cfdi_services {

// "CFD Opciones": section [CFD] of SAT.VQ. The provider, the alert threshold and the folder of the
// stamped files are shown and edited; every other key has its control too, kept hidden (the
// versions of the complements in use among them, which are never saved), holding what the file
// holds, under the rules every save forces. Under the provider, its account ("Cuenta del P.A.C."):
// the service's address, test or production, the API key (masked, never shown back: only whether one
// is stored) and the certificates trusted for a test service; saved into the provider's section.
class TPacConfigCFD : public QWidget {
  Q_OBJECT
 public:
  TPacConfigCFD(std::filesystem::path satDir, std::vector<PACInfo> pacs,
                std::shared_ptr<const crypto::SecretStore> secrets, QWidget* parent = nullptr);

  void Leer();
  // Writes [CFD] and the provider's account, each when it changed, and loads them again into the
  // settings; false, with the reason shown, when the account is not valid or a file could not be
  // written (nothing of the account is then written).
  bool Grabar();
  // "Carpeta": the folder picker; an empty path is a cancel. Tests replace it.
  std::function<std::filesystem::path(const std::filesystem::path& root)> elegirCarpeta;
  void Carpeta();
  // The file picker of the trusted certificates; an empty path is a cancel. Tests replace it.
  std::function<std::filesystem::path()> elegirArchivoCA;

  bool lAnyChanged = false;
  bool lCuentaCambio = false;  // the account was edited
  OpcionesCFD opciones;
  CuentaPAC cuenta;  // the chosen provider's account as stored
  QPointer<QGroupBox> oCuenta;
  QPointer<QLineEdit> oUrl, oApiKey, oArchivoCA;
  QPointer<QRadioButton> oPruebas, oProduccion;
  QPointer<ui::TButton> oBtnArchivoCA;
  QPointer<QComboBox> oPAC;
  QPointer<QLineEdit> oVersion, oCarpeta;
  QPointer<QSpinBox> oAlerta;
  QPointer<ui::TButton> oBtnCarpeta;
  // Hidden. "Folios Autorizados por SAT" and "Folios Generados por PAC" exclude each other; the
  // latter is enabled only for the provider "FEL", "Organizar CFDi's" never.
  QPointer<QCheckBox> oCrearXML, oCancelaCFD, oNotasCredito, oFoliosSAT, oFoliosPAC, oTest, oReintentar, oCBB,
      oPDF, oOrganizaCFD;
  QPointer<QSpinBox> oReintentos;
  QPointer<QLineEdit> oNombreCFD, oNombrePDF;
  // Hidden "Complementos:": the versions in use, shown disabled.
  QPointer<QGroupBox> oComplementos;
  QPointer<QComboBox> oCartaPorte, oPagos, oTimbre, oINE;

 private:
  // The page's construction, by its groups.
  void cuentaGroup();
  void hiddenKeys(QFormLayout* form);
  void complementsGroup();
  void connectControls();
  void leerCuenta();
  bool grabarOpciones();
  std::filesystem::path satDir_;
  std::shared_ptr<const crypto::SecretStore> secrets_;
  bool loading_ = false;
};

// "Configuración de SAT-PAC-Timbrados": the pages "CFD Opciones" and "Certificado", saved together.
class zPACConfig : public QDialog {
  Q_OBJECT
 public:
  zPACConfig(std::filesystem::path satDir, std::shared_ptr<const crypto::SecretStore> secrets,
             QWidget* parent = nullptr);

  // "&Grabar": every page saves, then the dialog closes.
  void Grabar();

  QPointer<QTabWidget> oFolder;
  QPointer<TPacConfigCFD> oCFD;
  QPointer<TParamCertificado> oCertificado;
  QPointer<ui::TButton> oGrabar, oCancelar;
};

// The stamp balance in the main window's status bar: asked off the GUI thread when it is made and on
// every click; "?" while unknown (a failed query raises no alert).
class TPanelTimbres : public QLabel {
  Q_OBJECT
 public:
  explicit TPanelTimbres(FabricaConector conector, QWidget* parent = nullptr);

  // Starts a query unless one is running.
  void Actualizar();
  foundation::BackgroundJob& job() { return job_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  FabricaConector conector_;
  std::atomic<bool> cancelar_{false};
  foundation::BackgroundJob job_;  // last: stopped and joined before the flag goes
};

// Balance control at start: with electronic invoicing on and CONFIG_ControlTimbres on (or missing),
// for a provider that reports balances, the panel joins the window's status bar.
void instalarPanelTimbres(QMainWindow& window);

}  // namespace noravik::cfdi_services
