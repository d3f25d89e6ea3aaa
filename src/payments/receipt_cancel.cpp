#include "payments/receipt_cancel.h"

#include <map>
#include <vector>

#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "payments/receipt_store.h"
#include "platform/core/error.h"
#include "receivables/ledger.h"

namespace noravik::payments {

using core::Decimal;
using core::Value;
using credit_notes::editRow;
using credit_notes::padded;
using credit_notes::trimmed;
using data::numberField;
using data::storedText;
using data::TDBFDataSet;
using data::textField;

namespace {
constexpr const char* kTitulo = "Cancelación de Recibo de Pago";
}

struct ReceiptCancellation::Impl {
  std::shared_ptr<data::TDataSource> source;
  ReceiptTables t;
  std::unique_ptr<receivables::ReceivablesLedger> ledger;
  std::string serie, folio;
  uint32_t recno = 0;
  ReceiptCancelOptions options;

  std::string key() const {
    return padded(*t.facPagos, "SERIE", serie) + padded(*t.facPagos, "FOLIO", folio);
  }
};

ReceiptCancellation::ReceiptCancellation(std::shared_ptr<data::TDataSource> source, const std::string& serie,
                                         const std::string& folio, ReceiptCancelOptions options)
    : p_(std::make_unique<Impl>()) {
  p_->source = std::move(source);
  p_->t = ReceiptTables::open(p_->source);
  p_->ledger = std::make_unique<receivables::ReceivablesLedger>(p_->t.rows.ledgerTables());
  p_->serie = serie;
  p_->folio = folio;
  p_->options = std::move(options);
  if (p_->options.workingDate.isEmpty())
    p_->options.workingDate =
        foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Clock::current().now().date());
  const auto found = data::rowsUnder(*p_->t.facPagos, "Folios", p_->key());
  if (found.empty())
    throw core::Error("No existe el Recibo de Pago " + trimmed(serie) + trimmed(folio) + ".", kTitulo);
  p_->recno = found.front();
}

ReceiptCancellation::~ReceiptCancellation() = default;

std::string ReceiptCancellation::status() {
  TDBFDataSet& h = *p_->t.facPagos;
  data::ScopedDataSetState keep(h);
  h.Goto(p_->recno);
  return textField(h, "STATUS");
}

std::string ReceiptCancellation::uuid() {
  for (uint32_t r : data::rowsUnder(*p_->t.rows.cfdDocs, "Folios", p_->key())) {
    TDBFDataSet& c = *p_->t.rows.cfdDocs;
    data::ScopedDataSetState keep(c);
    c.Goto(r);
    if (textField(c, "COMPROBANT") == "P" && !textField(c, "FOLFISCAL").empty())
      return textField(c, "FOLFISCAL");
  }
  TDBFDataSet& h = *p_->t.facPagos;
  data::ScopedDataSetState keep(h);
  h.Goto(p_->recno);
  return textField(h, "FOLFISCAL");
}

ReversedReceipt ReceiptCancellation::reverse(const std::string& motivo) {
  Impl& p = *p_;
  const std::string documento = trimmed(p.serie) + trimmed(p.folio);
  ReversedReceipt out;
  p.source->BeginTrans();
  try {
    data::runStep(kTitulo, [&] {
      TDBFDataSet& h = *p.t.facPagos;
      if (!p.t.rows.lock(h, p.recno))
        throw core::Error("No se pudo bloquear el Recibo de Pago: otra terminal lo está usando.");
      const std::string st = textField(h, "STATUS");
      if (st == "C") throw core::Error(kYaCancelado);
      if (st != "A") throw core::Error("El Recibo de Pago " + documento + " ya fue cancelado en el sistema.");

      // What each paid invoice received from the receipt, from its paid-document rows.
      struct Paid {
        std::string serie, folio;
        Decimal monto;
        int pagos = 0;
      };
      std::map<std::string, Paid> paid;
      for (uint32_t r : data::rowsUnder(*p.t.cfdPgRel, "Folios", p.key())) {
        TDBFDataSet& rel = *p.t.cfdPgRel;
        rel.Goto(r);
        Paid& x = paid[storedText(rel, "RELSERIE") + storedText(rel, "RELFOLIO")];
        x.serie = textField(rel, "RELSERIE");
        x.folio = textField(rel, "RELFOLIO");
        x.monto += numberField(rel, "PAGADO");
        ++x.pagos;
      }
      // Invoices the save posted through the ledger get the ledger's reversal; the others had only
      // their own balance and installments moved.
      p.ledger->setWorkingDate(p.options.workingDate);
      bool throughLedger = false;
      for (auto& [k, x] : paid) {
        bool posted = false;
        for (const receivables::LedgerMovement& m : p.ledger->movements(x.serie, x.folio))
          posted = posted || (m.movto == 'A' && m.concepto != "91" && trimmed(m.documento) == documento);
        throughLedger = throughLedger || posted;
        out.devuelto += x.monto;
        ++out.documentos;
        if (posted) continue;
        const uint32_t recno = credit_notes::invoiceRecno(p.t.rows, x.serie, x.folio);
        if (recno == 0) throw core::Error("La factura " + x.serie + x.folio + " ya no existe.");
        TDBFDataSet& f = *p.t.rows.facturas;
        if (!p.t.rows.lock(f, recno))
          throw core::Error("No se pudo bloquear la factura " + x.serie + x.folio +
                            ": otra terminal la está usando.");
        editRow(f, recno,
                {{"SALDO", numberField(f, "SALDO") + x.monto},
                 {"PAGONUM", std::max(Decimal(0), numberField(f, "PAGONUM") - Decimal(x.pagos))},
                 {"FSALDO", core::Date()}});
      }
      if (throughLedger) p.ledger->cancelReceiptPayments(documento);

      out.status = uuid().empty() ? "C" : "S";
      editRow(h, p.recno,
              {{"STATUS", out.status},
               {"FCANCELADA", p.options.workingDate},
               {"HCANCELADA", core::Clock::current().now().timeText()},
               {"USUACANCEL", p.options.usuario},
               {"COMCANCELA", motivo}});
    });
    p.source->CommitTrans();
  } catch (...) {
    data::abandonTransaction(*p.source, p.t.all());
    p.t.rows.releaseLocks();
    throw;
  }
  p.t.rows.releaseLocks();
  if (!p.options.usuario.empty()) {
    try {
      foundation::zBitacora(p.options.usuario)
          .Action(Value::array({Value("Cancelación de Recibo de Pago"), Value(trimmed(p.serie)),
                                Value(trimmed(p.folio)), Value(motivo)}));
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Bitácora de cancelación de recibo: ") + e.what());
    }
  }
  return out;
}

}  // namespace noravik::payments
