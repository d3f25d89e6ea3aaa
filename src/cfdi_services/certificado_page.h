#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/crypto/secret_store.h"
#include "ui/buttons.h"
#include "ui/tform.h"

namespace noravik::cfdi_services {

// The certificate page of the CFDI settings ([SAT] of "SAT.VQ"): the certificate and key files of the
// SAT folder, the key password (masked; kept only protected in the file) and the days of warning
// before expiry. "&Validar" checks that the key opens with the password and belongs to the
// certificate. The provider configuration dialog holds it as its "Certificado" page and saves it with
// its own save.
class TParamCertificado : public QWidget {
  Q_OBJECT
 public:
  enum class Validacion { Ninguna, Correcta, Fallida };

  TParamCertificado(std::filesystem::path satDir, std::shared_ptr<const crypto::SecretStore> secrets,
                    QWidget* parent = nullptr);

  // Reads the settings into the fields (and shows the certificate's serial and validity).
  void Leer();
  // Writes the settings when something changed, then loads them again into the program's settings.
  // False, with the reason shown, when the file could not be written.
  bool Grabar();
  // "&Validar".
  bool Validar();
  // A file picked for the certificate or the key: copied into the SAT folder when it is elsewhere (a
  // different file of that name there is replaced only when the user says so), then named in the
  // field. A key in the SAT folder is readable by its owner only (0600). False when it was not taken.
  bool tomarCertificado(const std::filesystem::path& file);
  bool tomarLlave(const std::filesystem::path& file);

  bool lAnyChanged = false;
  Validacion validacion = Validacion::Ninguna;
  // The file dialog (caption, filter, starting folder); an empty path is a cancel. Tests replace it.
  std::function<std::filesystem::path(const QString& caption, const QString& filter,
                                      const std::filesystem::path& folder)>
      abrirArchivo;

  QPointer<QLineEdit> oCertificado, oSerie, oRFC, oDesde, oHasta, oLlave, oClave;
  QPointer<QSpinBox> oDias;
  QPointer<ui::TButton> oValidar;
  QPointer<QLabel> oMarca;

 signals:
  void cambio();

 private:
  bool tomar(const std::filesystem::path& file, QLineEdit* field, bool llave);
  void mostrarCertificado();
  void marcar(Validacion v);
  void changed();

  std::filesystem::path satDir_;
  std::shared_ptr<const crypto::SecretStore> secrets_;
  bool loading_ = false;
};

// "Certificado de Sello Digital": the page in a window of its own (the parameters' "Cert. Sello
// Digital"), with "Aplicar" enabled while something changed.
class TSysCertificado : public ui::TForm {
  Q_OBJECT
 public:
  TSysCertificado(std::filesystem::path satDir, std::shared_ptr<const crypto::SecretStore> secrets,
                  QWidget* parent = nullptr);

  // "Aplicar": saves and clears the change flag. A company that does not invoice electronically yet
  // and now has a certificate in force whose key opens is asked, once, whether to switch it on.
  void Aplicar();
  // That question; true when electronic invoicing was switched on.
  bool ofrecerFacturacionElectronica();

  QPointer<TParamCertificado> oPage;
  QPointer<ui::TButton> oAplicar, oCerrar;

 private:
  std::filesystem::path satDir_;
};

}  // namespace noravik::cfdi_services
