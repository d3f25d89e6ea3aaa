#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <optional>

#include "cfdi_services/cancelacion_cfdi.h"
#include "ui/buttons.h"

namespace noravik::cfdi_services {

// The cancellation request: the SAT motive and, for substitution, the substitute CFDI picked from the
// register and checked to relate to the one cancelled, or (when the caller offers it) made now.
// Closes with 2 on "&Descartar", with kNuevoSustituto on "&Nueva Sustituta"; any other result hands
// `peticion()` to the cancellation.
class TCancelaCFDi : public QDialog {
  Q_OBJECT
 public:
  // `titulo`: "Folio: " + branch + series + folio; `folioFiscal`: the UUID cancelled.
  TCancelaCFDi(const std::string& titulo, const std::string& folioFiscal,
               std::vector<MotivoCancelacion> motivos, QWidget* parent = nullptr);
  // The document `doc` stands on, with the catalog's motives.
  explicit TCancelaCFDi(CfdiSource& doc, QWidget* parent = nullptr);

  std::string cRFC;  // the customer's RFC, set by the caller
  // The register's document picker ("C.F.D.i."): the chosen invoice as a substitute; nothing when
  // the user closed it. Unset: the button does nothing.
  std::function<std::optional<SustitutoCFDi>()> elegirSustituto;

  // The dialog's result when the clerk chose to make the substitute now.
  static constexpr int kNuevoSustituto = 3;
  // Shows "&Nueva Sustituta" beside "C.F.D.i.": with motive "01" it closes the dialog with
  // kNuevoSustituto.
  void ofreceNuevoSustituto();

  void ElegirSustituto();
  void Solicitar();
  PeticionCancelacion peticion() const { return oModelo.peticion(); }

  CancelaCFDi oModelo;
  QPointer<QLabel> oBanner;
  QPointer<QLineEdit> oFolioFiscal, oSustituto;
  QPointer<QComboBox> oMotivo;
  QPointer<ui::TButton> oCFDi, oNuevoSustituto, oSolicitar, oDescartar;

 private:
  void estados();
};

}  // namespace noravik::cfdi_services
