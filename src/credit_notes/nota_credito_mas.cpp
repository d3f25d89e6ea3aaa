#include "credit_notes/nota_credito_mas.h"

#include <exception>
#include <utility>

#include "credit_notes/credit_note_cancel.h"
#include "credit_notes/note_rows.h"
#include "data/row_fields.h"
#include "foundation/logs/debug.h"

namespace noravik::credit_notes {

TNotaCreditoMas::TNotaCreditoMas(std::shared_ptr<data::TDataSource> source, std::string serie,
                                 std::string folio, QWidget* parent)
    : documents::TDocumentoMas(parent),
      source_(std::move(source)),
      serie_(std::move(serie)),
      folio_(std::move(folio)) {}

std::unique_ptr<cfdi_services::CfdiSource> TNotaCreditoMas::fuente() {
  try {
    return std::make_unique<NoteCfdiSource>(source_, serie_, folio_);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Nota de crédito: ") + e.what());
    return nullptr;
  }
}

void TNotaCreditoMas::FormInitialize() {
  try {
    NoteTables t = NoteTables::open(source_);
    datos = readNoteMoreData(t, serie_, folio_);
  } catch (const std::exception& e) {
    // The lists stay empty when the tables cannot be read.
    foundation::LOGDEBUG(std::string("Más datos de la nota de crédito: ") + e.what());
  }
  Muestra(datos ? &*datos : nullptr, trimmed(serie_) + trimmed(folio_));
}

TNotaCredMasDatos::TNotaCredMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie,
                                     std::string folio, QWidget* parent)
    : TNotaCreditoMas(std::move(source), std::move(serie), std::move(folio), parent) {
  setWindowTitle(QStringLiteral("Más Información..."));
  setProperty("XHtmlHelp", QStringLiteral("Más Datos de Notas de Crédito"));
}

void TNotaCredMasDatos::CreateForm() {
  FormInitialize();
  // The receivable page of the credited invoice, for an invoice sold on credit.
  std::string serie, folio;
  bool credito = false;
  if (auto doc = fuente()) {
    data::TDBFDataSet& n = *doc->documento().oDataSet;
    serie = data::storedText(n, "DOCTOSERIE");
    folio = data::storedText(n, "DOCTOFOLIO");
    credito = data::textField(n, "DOCTOTIPO") == "f" && data::textField(n, "DOCTOCONDI") == "R";
  }
  oCxC = new receivables::TCxCFolio(source_, serie, folio, oFolder);
  const int cxc = oFolder->addTab(oCxC, QStringLiteral("Cuenta x Cobrar"));
  oFolder->setTabEnabled(cxc, credito);
  oCxC->setEnabled(credito);
  oVisor = new cfdi_services::zCFDVisor(ArchivosPAC(), oFolder);
  oFolder->addTab(oVisor, QStringLiteral("Nota de Crédito Electrónica"));
  oFolder->setCurrentIndex(0);
}

int MasDatosNotaCredito(QWidget* parent, std::shared_ptr<data::TDataSource> source, const std::string& serie,
                        const std::string& folio) {
  TNotaCredMasDatos dialog(std::move(source), serie, folio, parent);
  dialog.CreateForm();
  return dialog.Activate();
}

}  // namespace noravik::credit_notes
