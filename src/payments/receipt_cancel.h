#pragma once

#include <memory>
#include <string>

#include "data/datasource_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

// The local step of a receipt's cancellation, without windows: ONE transaction that gives back
// exactly what the receipt's save applied and marks the receipt "C" (never stamped) or "S" (stamped:
// the cancellation at the SAT is still to be made).
namespace noravik::payments {

inline constexpr const char* kYaCancelado = "Ya se encuentra cancelado el Documento.";

struct ReceiptCancelOptions {
  core::Date workingDate;  // empty: dFechadeTrabajo, else today
  std::string usuario;     // USUACANCEL and the action log's user; empty: nothing logged
};

// What the local step gave back.
struct ReversedReceipt {
  std::string status;      // "C" or "S"
  int documentos = 0;      // paid invoices given back
  core::Decimal devuelto;  // the amounts given back, in their invoices' currencies
};

class ReceiptCancellation {
 public:
  // Throws core::Error when the receipt is not stored.
  ReceiptCancellation(std::shared_ptr<data::TDataSource> source, const std::string& serie,
                      const std::string& folio, ReceiptCancelOptions options = {});
  ~ReceiptCancellation();

  std::string status();
  std::string uuid();

  // The first step, with the user's `motivo`: through the receivables ledger a "91" charge of what the
  // receipt paid on each invoice with a receivable (document, invoice, customer) and the invoice's
  // installments taken back; on an invoice without receivable its balance and installments alone;
  // then the receipt's status, date, time, user and motive. A receipt that is not active is refused
  // (kYaCancelado for "C"); any failure leaves nothing written and throws core::Error.
  ReversedReceipt reverse(const std::string& motivo);

 private:
  struct Impl;
  std::unique_ptr<Impl> p_;
};

}  // namespace noravik::payments
