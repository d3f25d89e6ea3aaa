/*
 * Builds the credit note's more-data dialog on the generic saved-document dialog. The base class
 * opens the note's CFDI through NoteCfdiSource and reads its extra data from the note tables, both
 * keyed by the series and folio it was built with. The register's subclass then adds a receivable
 * page for the credited invoice and a viewer page. The receivable page is always created, but it
 * can only be used when the note records a credited invoice of type "f" sold with condition "R".
 */
#include "credit_notes/nota_credito_mas.h"

#include <utility>

#include "credit_notes/credit_note_cancel.h"
#include "credit_notes/note_rows.h"
#include "data/row_fields.h"

namespace noravik::credit_notes {

TNotaCreditoMas::TNotaCreditoMas(std::shared_ptr<data::TDataSource> source, std::string serie,
                                 std::string folio, QWidget* parent)
    : documents::TDocumentoGuardadoMas(std::move(source), cfdi_services::creditNoteKind(), std::move(serie),
                                       std::move(folio), parent) {}

std::unique_ptr<cfdi_services::CfdiSource> TNotaCreditoMas::abre() {
  return std::make_unique<NoteCfdiSource>(source_, serie_, folio_);
}

std::optional<documents::DatosDocumentoMas> TNotaCreditoMas::lee() {
  NoteTables t = NoteTables::open(source_);
  return readNoteMoreData(t, serie_, folio_);
}

TNotaCredMasDatos::TNotaCredMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie,
                                     std::string folio, QWidget* parent)
    : TNotaCreditoMas(std::move(source), std::move(serie), std::move(folio), parent) {
  tituloDeRegistro("Más Datos de Notas de Crédito");
}

void TNotaCredMasDatos::CreateForm() {
  FormInitialize();
  // The receivable page of the credited invoice, for an invoice sold on credit.
  std::string serie, folio;
  bool credito = false;
  // Without a loaded document, series and folio stay empty and the receivable page is built
  // disabled.
  if (auto doc = fuente()) {
    data::TDBFDataSet& n = *doc->documento().oDataSet;
    serie = data::storedText(n, "DOCTOSERIE");
    folio = data::storedText(n, "DOCTOFOLIO");
    // Both letters must match exactly. For example, a note of type "f" with condition "C" keeps
    // the tab and its widget disabled.
    credito = data::textField(n, "DOCTOTIPO") == "f" && data::textField(n, "DOCTOCONDI") == "R";
  }
  oCxC = new receivables::TCxCFolio(source_, serie, folio, oFolder);
  const int cxc = oFolder->addTab(oCxC, QStringLiteral("Cuenta x Cobrar"));
  oFolder->setTabEnabled(cxc, credito);
  oCxC->setEnabled(credito);
  oVisor = agregaVisor(QStringLiteral("Nota de Crédito Electrónica"));
}

}  // namespace noravik::credit_notes
