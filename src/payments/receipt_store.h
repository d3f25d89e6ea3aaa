#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/datasource_dbf.h"
#include "documents/document_rows.h"
#include "documents/document_store.h"
#include "payments/receipt_model.h"
#include "platform/core/date.h"

namespace noravik::receivables {
class ReceivablesLedger;
}

// Saving a payment receipt, apart from any window.
namespace noravik::payments {

inline constexpr const char* kErrorFolio = "Error al Generar Folio de Recibo de Pago";
inline constexpr const char* kSinFoliosPago = "No hay Folios Disponibles para Recibo de Pago";
inline constexpr const char* kReciboTimbrado = "No se puede Editar Recibo Timbrado.";
inline constexpr const char* kReciboCancelado = "No se puede Editar un Recibo Cancelado.";
inline constexpr const char* kReciboPorTimbrar =
    "No se puede Editar Recibo con Timbrado Pendiente del PAC. Imprímalo primero para concluir su Timbrado.";

// The steps of a save, in the order it writes, as the step observer is told of them.
enum class SaveStep {
  Bloqueo,       // the paid invoices' receivables and rows locked, balances and installments read again
  Reverso,       // an edit: the stored receipt's payments given back and its rows removed
  Folio,         // FOLCFDPAGO drawn under the counter's file lock (a new receipt)
  Encabezado,    // the FacPagos row (written anew, or rewritten by an edit)
  DatosCfd,      // the CFDDocs row
  Pagos,         // a CFDPagos row (told once per payment)
  Relacionados,  // a paid invoice's CFDPgRel row and its CFDPRImp rows (once per row)
  Saldos,        // that invoice's balance and installment, its receivable movement and customer
  Confirmacion,  // about to commit
  Grabada,       // committed
};
const char* saveStepName(SaveStep step);

// A payment's number as the receipt's rows store it: right-aligned in two characters (" 1").
std::string paymentKey(size_t n);

// The tables of the receipts on one data source: the credit notes' set (invoices, CFDI rows,
// receivables, customers, parameters) and the receipt's own.
struct ReceiptTables {
  documents::DocumentTables rows;
  std::shared_ptr<data::TDBFDataSet> facPagos, cfdPagos, cfdPgRel, cfdPRImp;

  static ReceiptTables open(const std::shared_ptr<data::TDataSource>& source);
  std::vector<data::TDBFDataSet*> all() const;
};

// The invoice A-`folio` as a payment reads it. Throws core::Error when it does not exist.
InvoiceForPayment readInvoiceForPayment(ReceiptTables& t, const std::string& serie, const std::string& folio);

// The receivable concept (CLAVE) of a SAT payment form, "10" when none has it.
std::string movementConcept(ReceiptTables& t, const std::string& formaPago);

// True for the relation of a substitute, "04" (as the page shows it, "04 - ...", or its key alone).
bool substitutes(const std::string& tipoRelacion);

// The stored receipt stamped with a UUID, as its substitute reads it.
struct ReplacedReceipt {
  std::string serie, folio, cliente, status;
  uint32_t recno = 0;
  std::vector<Payment> payments;  // as stored, each with the documents it paid
  // Its first installment and previous balance of each invoice it paid, by the invoice's UUID.
  std::map<std::string, ReplacedInstallment> installments;

  // In force: what it paid still counts, and its substitute applies nothing until it is cancelled.
  bool inForce() const { return status == "A"; }
};
// The receipt stamped `uuid`; nothing when no receipt carries that stamp.
std::optional<ReplacedReceipt> replacedReceipt(ReceiptTables& t, const std::string& uuid);

// The stored receipt `serie` `folio` is in force, relates 04 to a receipt still in force, and so has
// applied none of its payments yet.
bool waitsForReplaced(ReceiptTables& t, const std::string& serie, const std::string& folio);

// The receipt stamped `uuid` is being cancelled: the substitute in force that waits for it (when there
// is one) applies its payments now, each paid invoice as a save applies it (through the receivables
// ledger where the invoice has a receivable). Runs inside the cancellation's transaction. Answers the
// substitute's serie and folio, empty when none waits.
std::string takeOverPayments(ReceiptTables& t, receivables::ReceivablesLedger& ledger, const std::string& uuid,
                             const core::Date& working);

// The receipt's header as the page fills it besides the model.
struct ReceiptDraft {
  std::string almacen;
  std::string serie, folio;  // filled by the save of a new receipt; the stored one's in an edit
  core::Date fecha;          // empty: the working date
  std::string hora;          // empty: now
  ReceiptModel model;
  // An edit of the stored receipt `serie` `folio`: the save gives back what it applied and rewrites it
  // under its folio.
  bool edicion = false;
  // As stored (load): "A", "C", "S", and the stamp's UUID.
  std::string status, uuid;
};

struct SavedReceipt {
  std::string serie, folio;
  uint32_t recno = 0;
  core::Decimal monto;
};

using ReceiptStoreOptions = documents::SaveOptions<SaveStep>;

// The payment receipts of a company's data source. A save is ONE transaction of `source`: the paid
// invoices' receivables and rows are locked and read again (an amount above what is now owed is
// refused), then the folio, the receipt and its CFDI row, one CFDPagos row per payment, one CFDPgRel
// row per paid invoice with its prorated tax rows, and the balances through the receivables ledger
// all land, or none does.
class ReceiptStore : public documents::CountedStore<SaveStep> {
 public:
  explicit ReceiptStore(std::shared_ptr<data::TDataSource> source, ReceiptStoreOptions options = {});
  ~ReceiptStore();

  InvoiceForPayment invoice(const std::string& serie, const std::string& folio);
  ReceiptTables& tables();

  // Saves the receipt (serie, folio and fecha written into the draft). A refusal or a failing step
  // rolls everything back, leaves the draft as it was and throws core::Error with the message to show.
  // An edit (`edicion`) is refused for a stamped receipt (kReciboTimbrado), one not active
  // (kReciboCancelado) or one whose stamp is pending (kReciboPorTimbrar); otherwise, in the same one
  // transaction, the stored receipt's payments are given back (movements removed, balances,
  // installments and the planned payments it took restored), its payment rows removed, and the
  // receipt rewritten under its folio.
  SavedReceipt save(ReceiptDraft& draft);

  // The receipt stamped `uuid`, for a substitute being made (see replacedReceipt).
  std::optional<ReplacedReceipt> replaced(const std::string& uuid);

  // The stored receipt has no stamp recorded but the provider may have stamped it
  // (cfdi_services::timbrePendiente): its next print settles the stamp, and until then it is not
  // edited. False for a receipt not stored.
  bool stampPending(const std::string& serie, const std::string& folio);

  // The stored receipt, as the editor shows it (edicion set): its header, customer, relation and
  // payments with the documents they pay as stored. Each row's invoice is read as it stands without
  // this receipt's payments while the receipt is active, so the amounts can be edited against what
  // the invoice owed; installments keep the numbers the receipt gave. Throws core::Error when the
  // receipt is not stored.
  ReceiptDraft load(const std::string& serie, const std::string& folio);

 private:
  struct Tables;
  struct Saving;

  std::unique_ptr<Tables> t_;
};

}  // namespace noravik::payments
