#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cfdi_services/registro_cfdi.h"
#include "credit_notes/credit_note_model.h"
#include "data/datasource_dbf.h"
#include "documents/document_store.h"
#include "platform/core/date.h"

// Saving a credit note, apart from any window.
namespace noravik::credit_notes {

inline constexpr const char* kErrorFolio = "Error al Generar Folio de Nota de Credito";

// The steps of a save, in the order it writes, as the step observer is told of them.
enum class SaveStep {
  Bloqueo,       // the receivable and the invoice locked, the ceilings and the balance read again
  Folio,         // the folio drawn under the counter's file lock
  Encabezado,    // the NotaCred row appended
  DatosCfd,      // the CFDDocs row appended
  Caja,          // the cash-register row
  Factura,       // the invoice's credit totals, profit and balance
  CuentaCobrar,  // the receivable movement, the customer's balance
  Cabecera,      // the note's fields, with what the two steps before applied
  Mostrador,     // the walk-in customer's name
  Partidas,      // the lines, each with its tax rows
  Impuestos,     // the document's tax rows
  Confirmacion,  // about to commit
  Grabada,       // committed
};
const char* saveStepName(SaveStep step);

// A note as the editor page fills it: the model (invoice, kind, lines, totals) and the header.
struct CreditNoteDraft {
  std::string almacen;
  std::string serie, folio;  // filled by the save
  core::Date fecha;          // empty: the working date
  std::string hora;          // empty: now
  std::string cliente, vendedor, nombreMostrador, comentario;
  std::string formaPago;            // the payment form's key ("01"); empty: the model's proposal
  cfdi_services::CfdiRowData cfdi;  // CFDI use, payment method (series, folio, relation by the save)
  // The UUID of the customer's stamped note this one substitutes (relation "04", so that note can be
  // cancelled with motive "01"); empty: the note relates its invoice.
  std::string sustituye;
  CreditNoteModel model;
};

// What a save applied, as the note records it (NotaCred APLFACTURA, APLCLIENTE, APLMOVTO) so that a
// cancellation gives back exactly that.
struct AppliedCredit {
  core::Decimal factura;    // the invoice's SALDO lowered by
  core::Decimal cliente;    // the customer's SALDO lowered by, in pesos
  uint32_t movimiento = 0;  // the receivable movement's record (0: none)
};

struct SavedNote {
  std::string serie, folio;
  uint32_t recno = 0;
  core::Decimal total;
  AppliedCredit applied;
};

using CreditNoteStoreOptions = documents::SaveOptions<SaveStep>;

// The credit notes of a company's data source. A save is ONE transaction of `source`: under the
// locks of the invoice's receivable and of the invoice, the ceilings are read again; then the folio,
// the note and its CFDI row, the cash row, the invoice's credit, the receivable, the walk-in name,
// the lines with their tax rows and the document taxes all land, or none does.
class CreditNoteStore : public documents::CountedStore<SaveStep> {
 public:
  explicit CreditNoteStore(std::shared_ptr<data::TDataSource> source, CreditNoteStoreOptions options = {});
  ~CreditNoteStore();

  // The invoice as a note is made from it: lines with their taxes, tax rows, cash payment, CFDI
  // row, earlier active notes, receivable. Throws core::Error when it does not exist.
  CreditedInvoice invoice(const std::string& serie, const std::string& folio);

  // Saves the note (folio, serie and fecha written into the draft). A refusal (no line, nothing to
  // credit, a ceiling passed under the lock) or a failing step rolls everything back and throws
  // core::Error with the message to show.
  SavedNote save(CreditNoteDraft& draft);

 private:
  struct Tables;
  struct Saving;
  SavedNote write(documents::SaveRun<SaveStep>& run, CreditNoteDraft& d);

  std::unique_ptr<Tables> t_;
};

// The settings that decide whether a note lowers the balance of an invoice without receivable:
// CREDITOS_CxCFactContado / CREDITOS_CxCFactCredito, else Params CXC_FACONT / CXC_FACRED.
bool lowersInvoiceBalance(data::TDBFDataSet& params, char condicion);

}  // namespace noravik::credit_notes
