#include "credit_notes/credit_note_cancel.h"

#include <utility>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_xml/build_support.h"
#include "credit_notes/credit_note_store.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/ledger.h"
#include "sales/sales_document.h"

namespace noravik::credit_notes {

using core::Decimal;
using core::Value;
using data::numberField;
using data::TDBFDataSet;
using data::textField;

namespace {

const std::string kCrLf = "\r\n";
constexpr const char* kTitulo = "Cancelación de Nota de Crédito";

bool same(const std::string& a, const char* b) {
  return invoices::estatusSatEs(a, b);
}

}  // namespace

namespace {

// What the SAT says of a stamped document in force: 0 go on, 1 stop (the reason was shown), 2 go on
// without the provider (the SAT has it cancelled and the user chose to finish here).
int estatusSat(invoices::CancelServices& s, cfdi_services::StoredCfdiSource& doc, const std::string& titulo) {
  const auto alto = [&](const std::string& text) {
    if (s.cfdi->dialogos.alto) s.cfdi->dialogos.alto(text, titulo);
  };
  const auto pregunta = [&](const std::string& text) {
    return s.cfdi->dialogos.pregunta && s.cfdi->dialogos.pregunta(text, titulo);
  };
  doc.reposition();
  auto ws = invoices::consultaSat(s, doc);
  doc.reposition();
  if (!ws->Respondio()) return 0;
  const std::string cancelacion = ws->cStCancelacion;
  if (same(ws->cStatusCFDi, "Vigente")) {
    if (same(cancelacion, "No Encontrado") || same(cancelacion, "No Cancelable")) {
      alto("Documento " + cancelacion + "." + kCrLf +
           "Consulte con su Área de Contabilidad y Reintente más tarde.");
      return 1;
    }
    if (invoices::estatusCancelable(cancelacion) &&
        !pregunta("Documento " + cancelacion + "." + kCrLf + "¿ Desea continuar con la Cancelación ?"))
      return 1;
    return 0;
  }
  if (s.cfdi->dialogos.informa)
    s.cfdi->dialogos.informa("El Estatus del CFDi en el SAT es: " + kCrLf + ws->cStatusCFDi + kCrLf +
                                 "El Estatus de la Cancelaación es: " + kCrLf + cancelacion + kCrLf,
                             "Estatus CFDi");
  // Cancelled at the SAT and in force here: the cancellation may be finished here alone.
  if (same(ws->cStatusCFDi, "Cancelado") && pregunta("El CFDi ya está Cancelado en el SAT." + kCrLf +
                                                     "¿ Desea terminar la Cancelación en el Sistema ?"))
    return 2;
  return 1;
}

}  // namespace

std::optional<std::string> cancelacionPrevia(invoices::CancelServices& s,
                                             cfdi_services::StoredCfdiSource& doc,
                                             const ReglasCancelacion& reglas) {
  const auto alto = [&](const std::string& text) {
    if (s.cfdi->dialogos.alto) s.cfdi->dialogos.alto(text, reglas.titulo);
  };
  const invoices::CancelUser& u = s.user;
  if (!(u.derecho && u.derecho(reglas.derecho)) || u.general) {
    alto("No cuenta con permiso a esta opción." + kCrLf + "Consulte a su Administrador de Sistema.");
    return std::nullopt;
  }
  doc.reposition();
  if (data::dateField(doc.header(), "FECHA") != s.workingDate && !u.derecho(reglas.derechoAntiguos)) {
    alto(reglas.textoAntiguos + kCrLf + "Consulte a su Administrador de Sistema.");
    return std::nullopt;
  }
  const std::string st = textField(doc.header(), "STATUS");
  const std::string id = cfdi_xml::fieldTrim(doc.documento().oDBFCFDDocumentos.get(), "FOLFISCAL");
  const int sat = !id.empty() && st == "A" ? estatusSat(s, doc, reglas.titulo) : 0;
  if (sat == 1) return std::nullopt;
  doc.reposition();
  if (!id.empty() && st == "C") {
    cfdi_services::ACUSEOK(doc, *s.cfdi);
    return std::nullopt;
  }
  if (st == "C") {
    alto("Ya se encuentra cancelado el Documento.");
    return std::nullopt;
  }
  if (sat == 2) return reglas.motivoSat;
  if (id.empty()) {
    // Not stamped here, but perhaps at the provider: cancelled here, that stamp would stay in force.
    if (cfdi_services::timbrePendiente(doc)) {
      alto(cfdi_services::cancelacionTimbrePendiente(reglas.documento, reglas.femenino));
      return std::nullopt;
    }
    return s.motivo ? s.motivo(reglas.motivoTitulo) : std::nullopt;
  }
  // A stamped document always goes through the SAT's cancel dialog, and its motive is what the
  // document keeps.
  std::optional<cfdi_services::PeticionCancelacion> peticion;
  if (s.solicitud) {
    std::string rfc;
    TDBFDataSet& c = *doc.documento().oDBFClientes;
    c.OrdSetFocus("Clave", {}, false);
    if (c.Seek(Value(data::storedText(doc.header(), "CLIENTE")))) rfc = textField(c, "RFC");
    peticion = s.solicitud(doc, rfc);
  }
  if (!peticion) return std::nullopt;
  doc.reposition();
  if (!cfdi_services::CANCELAOK(doc, true, &*peticion, *s.cfdi)) return std::nullopt;
  return peticion->motivo;
}

bool cancelaLocalmente(invoices::CancelServices& s, const std::string& titulo,
                       const std::function<void()>& local, const core::Value& bitacora) {
  try {
    local();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(titulo + ": " + e.what());
    if (s.cfdi->dialogos.alto)
      s.cfdi->dialogos.alto("Se Registró un Error: " + kCrLf + e.what() + kCrLf +
                                "Reportelo a su Administrador de Sistema." + kCrLf + "Proceso Abortado.",
                            titulo);
    return false;
  }
  if (!s.user.nombre.empty()) {
    try {
      foundation::zBitacora(s.user.nombre).Action(bitacora);
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Bitácora de cancelación: ") + e.what());
    }
  }
  return true;
}

// ---- the note as a CFDI ----

NoteCfdiSource::NoteCfdiSource(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                               const std::string& folio)
    : StoredCfdiSource(source, cfdi_services::creditNoteKind(), serie, folio) {
  src_.cTipoDoctoImpuestos = "N";
  src_.cTipoDocCaja = "R";
}

// ---- the cancellation ----

CreditNoteCancellation::CreditNoteCancellation(invoices::CancelServices services, const std::string& serie,
                                               const std::string& folio)
    : s_(std::move(services)), serie_(serie), folio_(folio), doc_(s_.source, serie, folio) {
  if (!s_.cfdi) throw core::Error("Falta el contexto de CFDi de la cancelación.", kTitulo);
}

std::string CreditNoteCancellation::status() {
  doc_.reposition();
  return textField(doc_.header(), "STATUS");
}

std::string CreditNoteCancellation::uuid() {
  doc_.reposition();
  return cfdi_xml::fieldTrim(doc_.documento().oDBFCFDDocumentos.get(), "FOLFISCAL");
}

std::string CreditNoteCancellation::folioTexto() {
  TDBFDataSet& h = doc_.header();
  return trimmed(textField(h, "ALMACEN")) + trimmed(textField(h, "SERIE")) + trimmed(textField(h, "FOLIO"));
}

bool CreditNoteCancellation::Cancelacion() {
  const ReglasCancelacion reglas{kDerechoCancelarNotas,
                                 kDerechoNotasAntiguas,
                                 "No cuenta con permiso para eliminar Notas de Crédito Antiguas.",
                                 kTitulo,
                                 "Nota de Crédito: " + std::string(" ") + folioTexto(),
                                 "Cancelada en el SAT",
                                 "La nota de crédito " + trimmed(serie_) + "-" + trimmed(folio_),
                                 true};
  const std::optional<std::string> motivo = cancelacionPrevia(s_, doc_, reglas);
  if (!motivo) return false;
  const std::string cliente = trimmed(textField(doc_.header(), "CLIENTE"));
  const Decimal total = numberField(doc_.header(), "TOTAL");
  return cancelaLocalmente(
      s_, kTitulo, [&] { reverse(*motivo); },
      Value::array({Value("Cancela Nota de Crédito"), Value(cliente), Value(trimmed(serie_)),
                    Value(trimmed(folio_)), Value(total)}));
}

ReversedCredit CreditNoteCancellation::reverse(const std::string& motivo) {
  NoteTables t = NoteTables::open(s_.source);
  receivables::ReceivablesLedger ledger(t.ledgerTables(), s_.workingDate);
  TDBFDataSet& n = *t.notaCred;
  ReversedCredit out;
  s_.source->BeginTrans();
  try {
    const auto found = data::rowsUnder(n, "Folios", padded(n, "SERIE", serie_) + padded(n, "FOLIO", folio_));
    if (found.empty()) throw core::Error("La Nota de Crédito ya no existe.", kTitulo);
    const uint32_t nota = found.front();
    if (!t.lock(n, nota))
      throw core::Error("No se pudo bloquear la Nota de Crédito: otra terminal la está usando.");
    if (textField(n, "STATUS") != "A")
      throw core::Error("La Nota de Crédito cambió en otra terminal.", kTitulo);
    const std::string ds = data::storedText(n, "DOCTOSERIE");
    const std::string df = data::storedText(n, "DOCTOFOLIO");
    const Decimal costo = numberField(n, "SUBTCOST"), subtotal = numberField(n, "SUBTOTAL");
    const Decimal iva = numberField(n, "IVA"), total = numberField(n, "TOTAL");
    const bool recorded = n.IsField("APLFACTURA");
    const Decimal aplicado = numberField(n, "APLFACTURA");

    if (textField(n, "DOCTOTIPO") == "f") {
      const uint32_t factura = invoiceRecno(t, ds, df);
      if (factura != 0) {
        const auto doc = ledger.document(ds, df);
        if (doc && !t.lock(*t.cxcDocs, doc->recno))
          throw core::Error("No se pudo bloquear el documento por cobrar: otra terminal lo está usando.");
        if (!t.lock(*t.facturas, factura))
          throw core::Error("No se pudo bloquear la factura: otra terminal la está usando.");
        // The receivable's "65" gives back exactly what the note's credit posted, to the document, the
        // invoice and the customer at once.
        out.movimiento = ledger.cancelCreditNote(ds, df, trimmed(serie_) + trimmed(folio_)).posted;
        if (!out.movimiento)
          out.factura =
              recorded
                  ? aplicado
                  : (!doc && lowersInvoiceBalance(*t.params, textField(n, "DOCTOCONDI") == "R" ? 'R' : 'C')
                         ? total
                         : Decimal());
        // The invoice names its last note still in force.
        std::string ultima;
        uint32_t ultimaRecno = 0;
        for (uint32_t r :
             data::rowsUnder(n, "Factura", padded(n, "DOCTOSERIE", ds) + padded(n, "DOCTOFOLIO", df))) {
          if (r == nota || r < ultimaRecno) continue;
          data::ScopedDataSetState keep(n);
          n.Goto(r);
          if (textField(n, "STATUS") != "A") continue;
          ultimaRecno = r;
          ultima = trimmed(textField(n, "SERIE")) + trimmed(textField(n, "FOLIO"));
        }
        TDBFDataSet& f = *t.facturas;
        f.Goto(factura);
        const Decimal ncCosto = numberField(f, "NCRED_COST") - costo;
        const Decimal ncSubt = numberField(f, "NCRED_SUBT") - subtotal;
        const sales::Utilidad u =
            sales::UTILIDADVENTA(numberField(f, "SUBTNETO") - ncSubt, numberField(f, "SUBTCOSTO") - ncCosto);
        Fields fields{{"NOTACREDIT", ultima},
                      {"NCRED_COST", ncCosto},
                      {"NCRED_SUBT", ncSubt},
                      {"NCRED_IVA", numberField(f, "NCRED_IVA") - iva},
                      {"NCRED_TOT", numberField(f, "NCRED_TOT") - total},
                      {"UTILIDAD_M", u.monto},
                      {"UTILIDAD_T", u.tasa}};
        if (!out.factura.isZero()) fields.emplace_back("SALDO", numberField(f, "SALDO") + out.factura);
        editRow(f, factura, fields);
        if (out.movimiento) out.factura = aplicado;
      }
    }

    // The note's cash row is voided, its amount kept in REFERENCIA.
    TDBFDataSet& caja = *t.cajaPago;
    for (uint32_t r : data::rowsUnder(
             caja, "Folios",
             padded(caja, "TIPODOC", "R") + padded(caja, "SERIE", serie_) + padded(caja, "FOLIO", folio_))) {
      caja.Goto(r);
      if (textField(caja, "STATUS") == "C") continue;
      editRow(caja, r,
              {{"REFERENCIA", numberField(caja, "MONTO").round(2).toString() + "-0"},
               {"AUTORIZA", "Cancelado"},
               {"MONTO", Decimal()},
               {"STATUS", "C"}});
    }
    editRow(n, nota,
            {{"STATUS", "C"},
             {"FCANCELADA", s_.workingDate},
             {"HCANCELADA", core::Clock::current().now().timeText()},
             {"USUACANCEL", s_.user.nombre},
             {"COMCANCELA", motivo}});
    s_.source->CommitTrans();
  } catch (...) {
    data::abandonTransaction(*s_.source, t.all());
    t.releaseLocks();
    throw;
  }
  t.releaseLocks();
  return out;
}

}  // namespace noravik::credit_notes
