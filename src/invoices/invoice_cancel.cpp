/*
 * Cancels a stored invoice and keeps it in line with the SAT. ValidaCancelacion runs the checks
 * and answers 0 (go on), 1 (stop) or 2 (go on without the provider). Cancelacion then picks the
 * step from the stored status: primerPaso reverses the invoice locally, and segundoPaso asks the
 * provider and finishes through marcaCancelada. CancelaConSustituto finishes an invoice left "S"
 * once its substitute is stamped, and VERIFCANCELASAT re-reads the SAT to restore the invoice or
 * put it back to "S". Every write re-seeks the invoice, rechecks its status inside oneTransaction,
 * and goes only to tables opened on `s_.source`.
 */
#include "invoices/invoice_cancel.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogs/customer_lookups.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/precfd_cancelados.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "documents/document_save.h"
#include "documents/document_substitute.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/ledger.h"
#include "sales/sales_document.h"

namespace noravik::invoices {

namespace {

const std::string kCrLf = "\r\n";
constexpr const char* kTitulo = "Cancelación de Factura";

// Cuts or space-fills `text` to the field's declared length, so that concatenated pieces match the
// index key layout: with width 3, "AB" gives "AB " and "ABCD" gives "ABC".
std::string padded(const data::TDBFDataSet& ds, const char* field, const std::string& text) {
  const size_t width = static_cast<size_t>(ds.FieldObject(field).length);
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

// Strips only spaces (not tabs) from both ends: "  A1 " gives "A1", and an all-space string gives
// an empty one.
std::string trimmed(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  const size_t begin = s.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : s.substr(begin);
}

std::shared_ptr<data::TDBFDataSet> use(const char* table, const std::shared_ptr<data::TDataSource>& source) {
  return data::useTable(table, source, kTitulo);
}

bool same(const std::string& a, const char* b) {
  return documents::estatusSatEs(a, b);
}
bool cancelable(const std::string& s) {
  return documents::estatusCancelable(s);
}
// The SAT refused the cancellation: the CFDI cannot be cancelled, or its receiver rejected it.
bool rechazada(const cfdi_services::WS_SAT& ws) {
  return same(ws.cStCancelacion, "No Cancelable") || same(ws.cStCancelacion, "Solicitud Rechazada") ||
         same(ws.cEstatusCancelacion, "Solicitud Rechazada");
}

// Fields the table does not have are skipped without error, so one list can serve tables with
// different columns. A lock that cannot be taken or a write that fails throws, which stops the
// caller's step at that point.
void editRow(data::TDBFDataSet& ds, const std::vector<std::pair<const char*, core::Value>>& fields) {
  if (!ds.Edit())
    throw core::Error("No se pudo bloquear el registro de " + ds.cName + ": otra terminal lo está usando.");
  for (const auto& [name, value] : fields)
    if (ds.IsField(name)) ds.FieldPut(name, value);
  if (!ds.Update(true)) throw core::Error("No se pudo grabar el registro de " + ds.cName + ".");
}

// Puts the invoices' data set on the invoice; it must still be there.
void seekInvoice(data::TDBFDataSet& f, const std::string& serie, const std::string& folio) {
  // The "Folios" key is SERIE and FOLIO, each padded to its field width, so the text passed to
  // Seek matches the stored key exactly.
  f.OrdSetFocus("Folios", {}, false);
  if (!f.Seek(core::Value(padded(f, "SERIE", serie) + padded(f, "FOLIO", folio))))
    throw core::Error("La factura ya no existe.", kTitulo);
}

// The tables a step writes, all on the invoice's data source, so that every write joins the step's
// transaction.
struct Tablas {
  // The ledger and the customers and invoices tables, opened together on the step's data source.
  receivables::LedgerTables t;
  receivables::ReceivablesLedger ledger;
  std::shared_ptr<data::TDBFDataSet> caja;

  Tablas(const std::shared_ptr<data::TDataSource>& source, const core::Date& workingDate)
      : t(receivables::LedgerTables::open(source)), ledger(t, workingDate), caja(use("CajaPago", source)) {}
  // The list a step hands to oneTransaction; it covers every table written through Tablas, the
  // ledger's included.
  std::vector<data::TDBFDataSet*> sets() const {
    return {t.facturas.get(), t.clientes.get(), caja.get(), t.cxcDocs.get(), t.cuenxCob.get()};
  }
  // The invoice's cash rows voided by a cancellation (`voided`), or the others.
  std::vector<uint32_t> cashRows(const std::string& serie, const std::string& folio, bool voided) {
    // The key is the document type "f" plus serie and folio, each padded to the caja field widths.
    // Deleted rows are skipped. Record numbers are collected first, and the callers edit the rows
    // afterwards with Goto, outside the key walk.
    const std::string key =
        padded(*caja, "TIPODOC", "f") + padded(*caja, "SERIE", serie) + padded(*caja, "FOLIO", folio);
    std::vector<uint32_t> rows;
    cfdi_xml::forEachKey(caja.get(), "Folios", key, [&] {
      if (!caja->Deleted() && (data::textField(*caja, "STATUS") == "C") == voided)
        rows.push_back(caja->RecNo());
    });
    return rows;
  }
};

// Rounds before formatting, for example 12.346 gives 12.35. The same text is stored in REFERENCIA,
// and reactivar parses it back.
std::string amountText(const core::Decimal& d) {
  return d.round(2).toString();
}

}  // namespace

// ---- the cancellation ----

InvoiceCancellation::InvoiceCancellation(CancelServices services, const std::string& serie,
                                         const std::string& folio)
    : StoredCancellation(std::move(services), serie, folio, kTitulo) {}

// Repositions the document first because folioTexto reads the header. marcaCancelada takes
// motivoSat ("Cancelada en el SAT") from these rules, and primerPaso takes motivoTitulo for the
// reason prompt.
documents::ReglasCancelacion InvoiceCancellation::reglas() {
  doc_.reposition();
  return {kDerechoCancelarDocumentos,
          kDerechoCancelarOtroDia,
          "No cuenta con permiso para eliminar Facturas Antiguas.",
          kTitulo,
          "Factura: " + std::string(" ") + folioTexto(),
          "Cancelada en el SAT",
          "La factura " + trimmed(serie_) + "-" + trimmed(folio_),
          true};
}

// Warehouse, serie and folio joined with every space removed: "01 ", "A " and "  15" give "01A15".
std::string InvoiceCancellation::folioTexto() {
  data::TDBFDataSet& h = doc_.header();
  std::string t = data::textField(h, "ALMACEN") + data::textField(h, "SERIE") + data::textField(h, "FOLIO");
  std::erase(t, ' ');
  return t;
}

// With no question callback installed the answer is no, so the caller stops; alto and informa
// simply show nothing when their callback is absent.
bool InvoiceCancellation::pregunta(const std::string& text, const std::string& title) {
  return s_.cfdi->dialogos.pregunta && s_.cfdi->dialogos.pregunta(text, title);
}
void InvoiceCancellation::alto(const std::string& text, const std::string& title) {
  if (s_.cfdi->dialogos.alto) s_.cfdi->dialogos.alto(text, title);
}
void InvoiceCancellation::informa(const std::string& text, const std::string& title) {
  if (s_.cfdi->dialogos.informa) s_.cfdi->dialogos.informa(text, title);
}

std::unique_ptr<cfdi_services::WS_SAT> InvoiceCancellation::consultaSat() {
  doc_.reposition();
  return documents::consultaSat(s_, doc_);
}

// The checks run in order, and the first that stops returns 1: the user's rights, credit notes, a
// payment receipt in force, and payments applied in the receivables. The SAT query follows, then
// the local "already cancelled" check.
int InvoiceCancellation::ValidaCancelacion() {
  if (!documents::derechoCancelar(s_, doc_, reglas())) return 1;
  data::TDBFDataSet& h = doc_.header();
  if (data::numberField(h, "NCRED_TOT").sign() > 0) {
    alto("El Documento tiene Relacionado Notas de Crédito.");
    return 1;
  }
  // A payment receipt in force that pays this invoice.
  {
    // Each relation row naming this invoice points to a receipt in FacPagos. Only a receipt with
    // STATUS "A" blocks the cancellation, so relations to cancelled receipts are ignored.
    auto rel = use("CFDPgRel", s_.source);
    auto pagos = use("FacPagos", s_.source);
    pagos->OrdSetFocus("Folios", {}, false);
    const std::string key = padded(*rel, "RELALMACEN", data::storedText(h, "ALMACEN")) +
                            padded(*rel, "RELSERIE", data::textField(h, "SERIE")) +
                            padded(*rel, "RELFOLIO", data::textField(h, "FOLIO"));
    bool pagada = false;
    cfdi_xml::forEachKey(rel.get(), "RelDoctos", key, [&] {
      // Once a receipt in force is found, the remaining relations are not looked up.
      if (pagada) return;
      const std::string recibo = padded(*pagos, "SERIE", data::textField(*rel, "SERIE")) +
                                 padded(*pagos, "FOLIO", data::textField(*rel, "FOLIO"));
      if (pagos->Seek(core::Value(recibo)) && data::textField(*pagos, "STATUS") == "A") pagada = true;
    });
    if (pagada) {
      alto("El Documento contiene Relacionado CFDi de Pagos.");
      return 1;
    }
  }
  const std::string st = data::textField(h, "STATUS");
  // Payments or other credits applied in the receivables are reversed first, never dropped.
  if (st == "A") {
    Tablas w(s_.source, s_.workingDate);
    const std::optional<receivables::ReceivableDocument> cxc = w.ledger.document(serie_, folio_);
    // Applied payments are the charge less its balance: monto 1000 and saldo 400 give 600, and the
    // cancellation stops. With no receivable document the figure is zero.
    const core::Decimal abonado = cxc ? cxc->monto - cxc->saldo : core::Decimal();
    if (abonado.sign() > 0) {
      alto("La Factura " + folioTexto() + " tiene pagos aplicados por " + amountText(abonado) + "." + kCrLf +
           "Cancele primero esos pagos en Cuentas por Cobrar y reintente la cancelación.");
      return 1;
    }
  }
  const std::string id = uuid();
  // The SAT is asked only about a stamped invoice in "A" or "S". An unanswered query, or an answer
  // that returns nothing here, falls through to canceladoYa below.
  if (!id.empty() && (st == "A" || st == "S")) {
    auto ws = consultaSat();
    if (ws->Respondio()) {
      const std::string folio = folioTexto();
      const std::string continuar = "¿ Desea continuar con la Cancelación ?";
      if (same(ws->cStatusCFDi, "Vigente")) {
        const std::string q = "Documento " + folio + kCrLf + "Estatus en el SAT: " + ws->cStCancelacion +
                              "." + kCrLf + continuar;
        // A cancelable status the user accepts falls through to the canceladoYa check below, not
        // straight to 0.
        if (cancelable(ws->cStCancelacion)) {
          if (!pregunta(q)) return 1;
        } else if (rechazada(*ws) || same(ws->cStCancelacion, "No Encontrado")) {
          // A refused or unknown cancellation allows going on without the provider (2), but only
          // for an invoice still "A" and only if the user agrees.
          return st == "A" && pregunta(q) ? 2 : 1;
        }
      } else if (same(ws->cStatusCFDi, "Cancelado")) {
        return pregunta("El Documento " + folio + kCrLf + " ya se encuentra Cancelado en el SAT." + kCrLf +
                        continuar)
                   ? 2
                   : 1;
      } else if (same(ws->cStatusCFDi, "No Encontrado")) {
        return pregunta("El Estatus del CFDi " + id + kCrLf + "Folio Local: " + folio + kCrLf +
                        " en el SAT es: " + ws->cStatusCFDi + kCrLf + continuar)
                   ? 2
                   : 1;
      } else {
        // Any other SAT status is only shown. It returns 0 without the canceladoYa check.
        informa("El Estatus del CFDi " + id + kCrLf + "Folio Local: " + folio + kCrLf +
                    " en el SAT es: " + ws->cStatusCFDi + kCrLf +
                    "El Estatus de la Cancelación es: " + kCrLf + ws->cStCancelacion + kCrLf,
                "Estatus CFDi");
        return 0;
      }
    }
  }
  return documents::canceladoYa(s_, doc_, kTitulo) ? 1 : 0;
}

bool InvoiceCancellation::Cancelacion(int nStatus) {
  // Cancelling several selected documents at once is refused.
  if (s_.seleccionados > 1) {
    alto("No pude cancelar documentos en bloque." + kCrLf + "Selecione sólo uno.");
    return false;
  }
  const std::string st = status();
  if (st == "C") {
    alto("La Factura ya se encuentra Cancelada.");
    return false;
  }
  try {
    // An invoice already "S" had its local reversal done in an earlier pass; only the provider's
    // part remains.
    if (st == "S") return segundoPaso(nStatus, false);
    if (st == "A") {
      if (!primerPaso()) return false;
      // A stamped invoice becomes "S" after primerPaso; any other result means the invoice has
      // been fully handled.
      if (status() != "S") return true;
      // A stamped invoice goes on to the SAT's part at once, unless the SAT's answer asked to finish
      // without the provider: that is left to a second "Cancelar", with the SAT's answer of then.
      if (nStatus == 2)
        reporta("La Factura " + folioTexto() + " quedó cancelada en el sistema; su CFDi no se canceló ante el PAC.",
                "Para terminar su cancelación vuelva a elegir Cancelar sobre la misma factura.");
      else
        segundoPaso(nStatus, true);
      // The invoice did change in primerPaso, so the answer is true whatever segundoPaso returned.
      return true;
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Cancelación de factura: ") + e.what());
    alto(std::string("No se pudo cancelar la Factura.") + kCrLf + e.what());
  }
  return false;
}

// "S" -> "C": the CFDI is cancelled at the provider (unless the SAT has it cancelled already), then
// the invoice is marked. `primeraPasada`: the first step has just reversed it in this same pass.
bool InvoiceCancellation::segundoPaso(int nStatus, bool primeraPasada) {
  const std::string hecho = primeraPasada ? "La Factura " + folioTexto() + " quedó cancelada en el sistema."
                                          : "La Factura " + folioTexto() + " sigue En cancelación.";
  const std::string id = uuid();
  std::string conSustituto;
  // With no stamp, or with answer 2 (the SAT already has it cancelled or refused), the provider is
  // not asked and the invoice is marked "C" at once.
  if (!id.empty() && nStatus != 2) {
    const std::optional<cfdi_services::PeticionCancelacion> peticion = documents::solicitudCancelacion(s_, doc_);
    // An empty request means the cancel dialog was discarded, so the invoice stays "S".
    if (!peticion) {
      reporta(hecho + kCrLf + "Su CFDi sigue vigente en el SAT: no se solicitó su cancelación.",
              "Para cancelarlo ante el SAT vuelva a elegir Cancelar sobre la misma factura.");
      return false;
    }
    // A substitute to be made here ends this pass with the invoice still "S". Once the copy is
    // stamped, CancelaConSustituto finishes the cancellation.
    if (peticion->sustitutoNuevo) {
      if (!s_.nuevoSustituto || !s_.nuevoSustituto(serie_, folio_, id)) {
        reporta(hecho + kCrLf + "No se abrió la Factura sustituta: su CFDi sigue vigente en el SAT.",
                "Para cancelarlo ante el SAT vuelva a elegir Cancelar sobre la misma factura.");
        return false;
      }
      reporta(hecho + kCrLf + "Se abrió una copia como Factura sustituta, relacionada (04) con su CFDi " + id +
                  ".",
              "Grabe la sustituta: al timbrarse se solicitará al SAT la cancelación de la Factura " +
                  folioTexto() + ". Mientras tanto su CFDi sigue vigente.");
      return false;
    }
    if (!documents::cancelaConPeticion(s_, doc_, *peticion)) {
      reporta(hecho + kCrLf + "Su CFDi sigue vigente en el SAT: el PAC no confirmó su cancelación y la "
                              "factura queda En cancelación.",
              "Consulte su Estatus en el SAT o vuelva a elegir Cancelar sobre la misma factura.");
      return false;
    }
    // The reason and the substitute are named in the final box only when the request carried a
    // substitute's folio.
    if (!peticion->folioSustitucion.empty())
      conSustituto = " con motivo " + peticion->motivo + ", sustituido por el CFDi " + peticion->folioSustitucion;
  }
  marcaCancelada(nStatus);
  const std::string factura = "La Factura " + folioTexto();
  if (nStatus == 2)
    reporta(factura + " quedó cancelada: su CFDi ya estaba cancelado en el SAT.", {});
  else if (!id.empty())
    reporta(factura + (primeraPasada ? " quedó cancelada en el sistema y su CFDi en el SAT"
                                     : " quedó cancelada: su CFDi se canceló en el SAT") +
                conSustituto + ".",
            {});
  return true;
}

bool InvoiceCancellation::CancelaConSustituto(const std::string& serieSustituta,
                                              const std::string& folioSustituta) {
  const std::string original = "La Factura " + folioTexto();
  const std::string sustituta = "La Factura sustituta " + trimmed(serieSustituta) + trimmed(folioSustituta);
  const std::string volver = "Vuelva a elegir Cancelar sobre la Factura " + folioTexto() +
                             " y elija su sustituta de la lista.";
  std::string nueva;
  try {
    // Status and stamp are read again, because the invoice may have moved on since the substitute
    // was opened.
    if (status() != "S" || uuid().empty()) {
      reporta(original + " ya no está En cancelación: no se solicitó su cancelación al SAT.", {});
      return false;
    }
    const cfdi_services::SustitutoCFDi s =
        documents::sustitutoDe(s_.source, cfdi_services::invoiceKind(), serieSustituta, folioSustituta);
    // A substitute with no UUID has not been stamped yet, so it cannot be related to this CFDI.
    if (s.uuid.empty()) {
      reporta(sustituta + " quedó grabada sin timbrar." + kCrLf + original +
                  " sigue En cancelación y su CFDi vigente en el SAT.",
              "Timbre la sustituta (Re-Emitir). " + volver);
      return false;
    }
    // The dialog offers only motive "01". tomarSustituto returns a non-empty text when the
    // substitute does not fit this CFDI.
    cfdi_services::CancelaCFDi dialogo(uuid(), {{"01", "Comprobante emitido con errores con relación"}});
    if (const std::string rechazo = dialogo.tomarSustituto(s); !rechazo.empty()) {
      alto(rechazo);
      reporta(sustituta + " quedó timbrada (" + s.uuid + "), pero no se relaciona con " + original + "." +
                  kCrLf + "Su CFDi sigue vigente en el SAT.",
              volver);
      return false;
    }
    if (!documents::cancelaConPeticion(s_, doc_, dialogo.peticion())) {
      reporta(sustituta + " quedó timbrada (" + s.uuid + ")." + kCrLf + original +
                  " sigue En cancelación: el PAC no confirmó su cancelación y su CFDi sigue vigente en el SAT.",
              "Consulte su Estatus en el SAT o vuelva a elegir Cancelar sobre ella.");
      return false;
    }
    // Passing 0 adds no SAT note to COMCANCELA.
    marcaCancelada(0);
    nueva = s.uuid;
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Cancelación de factura: ") + e.what());
    alto(std::string("No se pudo cancelar la Factura.") + kCrLf + e.what());
    return false;
  }
  // The final box is shown only after the try block has succeeded.
  reporta(sustituta + " quedó timbrada." + kCrLf + original +
              " quedó cancelada en el SAT con motivo 01, sustituida por el CFDi " +
              nueva + ".",
          {});
  return true;
}

// Writes only the invoices table, and only while the stored status is still "S". An earlier
// cancellation date and time are kept. With 2, the SAT note is added after the earlier reason, for
// example "Error de precio" becomes "Error de precio", a line break, then "Cancelada en el SAT".
void InvoiceCancellation::marcaCancelada(int nStatus) {
  // reglas() repositions doc_, so it is called before the transaction starts.
  const std::string comentario = nStatus == 2 ? reglas().motivoSat : std::string();
  receivables::LedgerTables t = receivables::LedgerTables::open(s_.source);
  data::TDBFDataSet& f = *t.facturas;
  documents::oneTransaction(*s_.source, {&f}, [&] {
    seekInvoice(f, serie_, folio_);
    if (data::textField(f, "STATUS") != "S")
      throw core::Error("La factura cambió en otra terminal.", kTitulo);
    std::vector<std::pair<const char*, core::Value>> fields{{"STATUS", "C"}};
    if (data::dateField(f, "FCANCELADA").isEmpty()) {
      fields.emplace_back("FCANCELADA", s_.workingDate);
      fields.emplace_back("HCANCELADA", core::Clock::current().now().timeText());
    }
    // The reason typed at the first step stays; the SAT's own cancellation is noted after it.
    if (!comentario.empty()) {
      const std::string razon = data::textField(f, "COMCANCELA");
      fields.emplace_back("COMCANCELA", razon.empty() ? comentario : razon + kCrLf + comentario);
    }
    editRow(f, fields);
  });
}

void InvoiceCancellation::reporta(const std::string& hecho, const std::string& pendiente) {
  // An empty `pendiente` gives "No queda nada pendiente."; otherwise the pending text follows
  // "Pendiente: ".
  informa(hecho + kCrLf + (pendiente.empty() ? std::string("No queda nada pendiente.") : "Pendiente: " + pendiente),
          kTitulo);
}

// "A" -> "S" (stamped) or "C": the local reversal.
bool InvoiceCancellation::primerPaso() {
  // Header values are read before the transaction, because the write step works on the invoices
  // table through Tablas and not on doc_.
  doc_.reposition();
  data::TDBFDataSet& h = doc_.header();
  const std::string almacen = data::storedText(h, "ALMACEN");
  const std::string cliente = data::storedText(h, "CLIENTE");
  const core::Decimal total = data::numberField(h, "TOTAL");
  const core::Date fecha = data::dateField(h, "FECHA");
  const std::string documento = data::textField(h, "DOCUMENTO");
  const core::Date fechaDocto = data::dateField(h, "FECHADOCTO");
  const bool timbrada = !uuid().empty();
  const documents::ReglasCancelacion r = reglas();
  // An unstamped invoice that the provider may still have stamped is left as it is.
  if (!timbrada && documents::timbrePendienteRehusa(s_, doc_, r)) return false;

  // Without a motive callback, or when the prompt is dismissed, nothing is written.
  std::optional<std::string> razon = s_.motivo ? s_.motivo(r.motivoTitulo) : std::nullopt;
  if (!razon) return false;
  if (!documento.empty())
    informa("La Factura tiene relación con una o más notas de ventas. " + kCrLf +
                "Folio Registrado: " + documento + kCrLf + "Fecha: " + fechaDocto.toString(),
            kTitulo);

  Tablas w(s_.source, s_.workingDate);
  receivables::ReceivablesLedger& ledger = w.ledger;
  data::TDBFDataSet& f = *w.t.facturas;
  data::TDBFDataSet& clientes = *w.t.clientes;
  data::TDBFDataSet& caja = *w.caja;
  documents::oneTransaction(*s_.source, w.sets(), [&] {
    // The receivable, by the ledger's one rule (the document's currency, the customer in pesos at
    // the rate of its opening charge). Without a receivable document nothing is posted.
    const bool cartera = ledger.document(serie_, folio_).has_value();
    ledger.cancelInvoice(serie_, folio_);
    // The customer's purchases, taken back in the period the sale was counted in.
    clientes.OrdSetFocus("Clave", {}, false);
    if (clientes.Seek(core::Value(cliente)))
      catalogs::CLIERESTAVENTA(clientes, total, data::textField(h, "CONDICION"), fecha);

    seekInvoice(f, serie_, folio_);
    // The status is checked inside the transaction, so a change made by another terminal since
    // validation aborts every write of this step.
    if (data::textField(f, "STATUS") != "A")
      throw core::Error("La factura cambió en otra terminal.", kTitulo);
    // Stamped invoices wait at "S" for the provider; unstamped ones end at "C". Profit is zeroed,
    // and reactivar recomputes it.
    std::vector<std::pair<const char*, core::Value>> fields{{"STATUS", timbrada ? "S" : "C"},
                                                            {"COMCANCELA", *razon},
                                                            {"UTILIDAD_M", core::Decimal(0)},
                                                            {"UTILIDAD_T", core::Decimal(0)}};
    if (!cartera) fields.emplace_back("SALDO", core::Decimal(0));  // else the ledger set it
    if (data::dateField(f, "FCANCELADA").isEmpty()) {
      fields.emplace_back("FCANCELADA", s_.workingDate);
      fields.emplace_back("HCANCELADA", core::Clock::current().now().timeText());
    }
    // The source document is released (the invoices of this edition are direct: only the link).
    if (!documento.empty()) {
      fields.emplace_back("DOCUMENTO", std::string());
      fields.emplace_back("FECHADOCTO", core::Date());
    }
    editRow(f, fields);

    // The cash rows are voided, their amount and change kept in REFERENCIA.
    for (const uint32_t r : w.cashRows(serie_, folio_, false)) {
      caja.Goto(r);
      // The amount and the change are kept as "<monto>-<cambio>" because MONTO and CAMBIO are set
      // to zero next. reactivar splits the text at the dash to restore them.
      const std::string referencia =
          amountText(data::numberField(caja, "MONTO")) + "-" + amountText(data::numberField(caja, "CAMBIO"));
      editRow(caja, {{"REFERENCIA", referencia},
                     {"AUTORIZA", "Cancelado"},
                     {"MONTO", core::Decimal(0)},
                     {"CAMBIO", core::Decimal(0)},
                     {"STATUS", "C"}});
    }
  });

  // Done after the transaction, so a failure in the purge record cannot undo the reversal.
  if (!timbrada) registrarSelladoSinTimbre();
  documents::registraCancelacion(
      s_, core::Value::array({core::Value("Cancela Factura"), core::Value(trimmed(cliente)),
                              core::Value(trimmed(almacen)), core::Value(trimmed(serie_)),
                              core::Value(trimmed(folio_)), core::Value(total)}));
  return true;
}

// The voucher sealed for the invoice and never stamped can no longer be stamped: its file is recorded
// for the purge. A voucher that was never sealed leaves nothing to record. The cancellation stands
// whatever happens here: a record that cannot be written only leaves the file where it is.
void InvoiceCancellation::registrarSelladoSinTimbre() {
  try {
    doc_.reposition();
    const cfdi_services::ArchivoCfdi sellado = cfdi_services::CFDXMLSINTIMBRE(doc_);
    if (sellado.found)
      cfdi_services::registrarPreCfdCancelado(cfdi_services::carpetaXml(), sellado.path.filename().string());
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Comprobante sellado de la factura cancelada ") + folioTexto() + ": " +
                         e.what());
  }
}

// The SAT refused the cancellation: the invoice is in force again, with its receivable, its cash
// rows, the customer's purchases and its profit as the save figured it.
void InvoiceCancellation::reactivar() {
  // The inverse of primerPaso within one transaction: the receivable is reinstated, the customer's
  // purchases added back, and profit recomputed from SUBTNETO and SUBTCOSTO. Unlike the other
  // steps it does not check the stored status first, and COMCANCELA keeps its reason.
  doc_.reposition();
  data::TDBFDataSet& h = doc_.header();
  const std::string cliente = data::storedText(h, "CLIENTE");
  const core::Decimal total = data::numberField(h, "TOTAL");
  const core::Date fecha = data::dateField(h, "FECHA");
  Tablas w(s_.source, s_.workingDate);
  data::TDBFDataSet& clientes = *w.t.clientes;
  documents::oneTransaction(*s_.source, w.sets(), [&] {
    w.ledger.reinstateInvoice(serie_, folio_);
    clientes.OrdSetFocus("Clave", {}, false);
    if (clientes.Seek(core::Value(cliente))) catalogs::CLIESUMAVENTA(clientes, total, fecha);
    data::TDBFDataSet& f = *w.t.facturas;
    seekInvoice(f, serie_, folio_);
    const sales::Utilidad utilidad =
        sales::UTILIDADVENTA(data::numberField(f, "SUBTNETO"), data::numberField(f, "SUBTCOSTO"));
    editRow(f, {{"STATUS", "A"},
                {"FCANCELADA", core::Date()},
                {"HCANCELADA", std::string()},
                {"UTILIDAD_M", utilidad.monto},
                {"UTILIDAD_T", utilidad.tasa}});

    for (const uint32_t r : w.cashRows(serie_, folio_, true)) {
      w.caja->Goto(r);
      const std::string referencia = data::textField(*w.caja, "REFERENCIA");
      // The dash search starts at position 1, so a leading minus sign is not taken as the
      // separator: in "-5.00-0.00" the split falls after "-5.00".
      const size_t dash = referencia.find('-', 1);
      // A row whose REFERENCIA has no separator cannot be restored and stays voided.
      if (dash == std::string::npos) continue;
      const core::Decimal monto = core::Decimal::fromText(referencia.substr(0, dash));
      const core::Decimal cambio = core::Decimal::fromText(referencia.substr(dash + 1));
      editRow(*w.caja, {{"REFERENCIA", std::string()},
                        {"AUTORIZA", std::string()},
                        {"MONTO", monto},
                        {"CAMBIO", cambio},
                        {"STATUS", "A"}});
    }
  });
}

void InvoiceCancellation::VERIFCANCELASAT() {
  const std::string st = status();
  auto ws = consultaSat();
  if (!ws->Respondio()) {
    alto(ws->cError, "Estatus CFDi");
    return;
  }
  // Only invoices already reversed locally ("S" or "C") are brought in line with the SAT; an "A"
  // invoice is only shown its status.
  const bool local = st == "S" || st == "C";
  std::string texto;
  if (same(ws->cStatusCFDi, "Vigente")) {
    texto = "El Estatus del CFDi en el SAT es: " + kCrLf + ws->cStatusCFDi + kCrLf +
            "El Estatus para Cencelación es: " + kCrLf + ws->cStCancelacion + kCrLf;
    // A refusal makes the invoice "A" again with its balance; the box is shown first, and a failed
    // restore is reported in a second box.
    if (local && rechazada(*ws)) {
      texto += "El SAT rechazó la Cancelación: se reestablece el Estatus a Activo con su Saldo.";
      informa(texto, "Estatus CFDi");
      try {
        reactivar();
      } catch (const std::exception& e) {
        alto(std::string("No se pudo restablecer la Factura.") + kCrLf + e.what(), "Estatus CFDi");
      }
      return;
    }
    // A cancellation still pending at the SAT puts a "C" invoice back to "S". Only STATUS is
    // written; the receivable stays reversed, and an invoice already "S" is not touched.
    if (local && cancelable(ws->cStCancelacion)) {
      texto += "Se reestablece el Estatus a Pendiente de Cancelación";
      informa(texto, "Estatus CFDi");
      if (st == "S") return;
      try {
        receivables::LedgerTables t = receivables::LedgerTables::open(s_.source);
        data::TDBFDataSet& f = *t.facturas;
        documents::oneTransaction(*s_.source, {&f}, [&] {
          seekInvoice(f, serie_, folio_);
          editRow(f, {{"STATUS", "S"}});
        });
      } catch (const std::exception& e) {
        alto(std::string("No se pudo restablecer la Factura.") + kCrLf + e.what(), "Estatus CFDi");
      }
      return;
    }
  } else {
    texto = "El Estatus del CFDi en el SAT es: " + kCrLf + ws->cStatusCFDi + kCrLf +
            "El Estatus de la Cancelación es: " + kCrLf + ws->cStCancelacion + kCrLf;
  }
  informa(texto, "Estatus CFDi");
}

}  // namespace noravik::invoices
