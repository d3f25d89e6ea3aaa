#pragma once

// The desktop's side of the substitute of a cancellation with motive "01": the picker the cancel
// dialog's "C.F.D.i." opens over the customer's stamped documents of the same kind.

#include <QDialog>
#include <QPointer>
#include <QTableWidget>
#include <memory>
#include <optional>
#include <vector>

#include "cfdi_services/cancela_cfdi_dialog.h"
#include "documents/document_substitute.h"

namespace noravik::documents {

// The substitute picker: the candidates, the chosen one once accepted.
class TEligeSustituto : public QDialog {
  Q_OBJECT
 public:
  TEligeSustituto(std::vector<CandidatoSustituto> candidatos, QWidget* parent = nullptr);
  // The chosen row, once accepted.
  std::optional<CandidatoSustituto> elegido() const;

  QPointer<QTableWidget> oLista;

 private:
  std::vector<CandidatoSustituto> candidatos_;
};

// "C.F.D.i." of an editor page's relation, for a new document that substitutes an earlier one: the
// picker over the customer's stamped documents of `kind` that may be substituted (cancelled, being
// cancelled or in force, each marked); the one chosen, nothing when none was (a box
// says so when the customer has none).
std::optional<CandidatoSustituto> eligeSustituido(QWidget* owner,
                                                  const std::shared_ptr<data::TDataSource>& source,
                                                  const cfdi_services::StoredCfdiKind& kind,
                                                  const std::string& cliente);

// The picker over `candidatos` (each with its status: "Vigente", "En cancelación", "Cancelado"); the
// one chosen, nothing when none was. With no candidate a box says `ninguno` and no picker opens.
std::optional<CandidatoSustituto> eligeDeLista(QWidget* owner, std::vector<CandidatoSustituto> candidatos,
                                               const std::string& ninguno);

// How the picker shows a document's STATUS.
std::string estatusMostrado(const std::string& estatus);

// Gives the cancel dialog of the document `doc` stands on (of `kind`) its "C.F.D.i.": the picker over
// the customer's other stamped documents of the kind; the one chosen is handed to the dialog's check.
void ofreceSustitutos(cfdi_services::TCancelaCFDi& dialogo, cfdi_services::CfdiSource& doc,
                      std::shared_ptr<data::TDataSource> source, cfdi_services::StoredCfdiKind kind);

}  // namespace noravik::documents
