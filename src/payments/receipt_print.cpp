/*
 * Builds the print data of a payment receipt and lists a customer's stamped receipts for a picker.
 * fill first writes the document, customer, use and issuer from the stored receipt header, the
 * customer table and settings. It then reads the stamped XML over them (Pagos 2.0 or 1.0, as
 * pagos20 decides), and falls back to fillFromRows, which rebuilds the concept, the payments and
 * the paid documents from the stored payment rows whenever no XML was read. A cancelled stamped
 * receipt also reads its cancellation acknowledgement. recibosTimbrados scans the receipts table
 * and sorts what it finds by status rank, then date.
 */
#include "payments/receipt_print.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogs/customer_lookups.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/row_reading.h"
#include "documents/document_rows.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "printing/cfdi/datos_cfdi.h"
#include "receivables/print_data.h"

namespace noravik::payments {

namespace fs = std::filesystem;
using cfdi_xml::setting;
using namespace data::row_reading;
using documents::trimmed;

namespace {

// Pagos 2.0 goes with CFDI 4.0: a receipt of Pagos 1.0 (or, with no version stored, one issued under
// a CFDI before 4.0) is an old one.
bool pagos20(TDBFDataSet& recibo) {
  // A stored version wins, and anything but "1.0" counts as 2.0. Without one, an empty
  // CFD_VersionXML or one containing '4' counts as 2.0, so "3.3" gives Pagos 1.0 and "4.0" gives
  // Pagos 2.0.
  const std::string version = textField(recibo, "CFDVERSION");
  if (!version.empty()) return version != "1.0";
  const std::string cfdi = setting("CFD_VersionXML");
  return cfdi.empty() || cfdi.find('4') != std::string::npos;
}

}  // namespace

// ---- the receipt as a CFDI ----

bool LEEDATOSXMLPAGOS10(printing::FormatoDoctos& form, const fs::path& stampedFile,
                        const printing::CatalogLookup& lookup) {
  std::error_code ec;
  // The error_code overload makes an unreachable path answer false rather than throw.
  if (stampedFile.empty() || !fs::is_regular_file(stampedFile, ec)) return false;
  // The 3.3 voucher's reader reads its Pagos 1.0 complement (pago10:Pagos) as well.
  printing::XMLReport40 reader;
  reader.lookup = lookup;
  reader.New(stampedFile.string(), form);
  // An unparsable file is logged and answers false, which makes fill use the stored rows instead.
  if (!reader.parsed()) {
    foundation::LOGDEBUG("XML de pagos ilegible: " + stampedFile.string());
    return false;
  }
  reader.LeeCFD(form);
  reader.End();
  return true;
}

// ---- the print ----

const documents::RegisterPrintKind& ReceiptDocument::printKind() {
  // Built once on the first call and returned by reference, so every caller shares the same
  // object.
  static const documents::RegisterPrintKind kind{
      "LPT_CFDPagos", "FORMS_CFDPagos", kReceiptFormat, nullptr, "P", "Recibo: ",
      documents::UnstampedMark::Active, true,
      {"No existe el Recibo de Pago ", "El Recibo de Pago no se timbró.", "el recibo de pago", "Pago",
       kReceiptMailKind, kAskPrintReceipt}};
  return kind;
}

void ReceiptPrinter::fillFromRows(printing::FormatoDoctos& form) {
  cfdi_xml::CfdiDocumentSource& s = doc_.documento();
  TDBFDataSet& h = doc_.recibo();
  const printing::CatalogLookup lookup = printing::satCatalogLookup();
  core::Object& x = form.record("oXML");
  // The emission stamp joins FECHA in ISO form and HORA with "T".
  x.set("cEmisionFecha", data::dateField(h, "FECHA").toIso() + "T" + textField(h, "HORA"));
  if (doc_.hasCfdRow()) {
    TDBFDataSet* cfd = s.oDBFCFDDocumentos.get();
    // Fields missing from the CFD table read as an empty Value, so DATOSCFDDBF works on tables
    // that lack some columns.
    const printing::RowReader reader = [cfd](std::string_view field) {
      return cfd->IsField(field) ? cfd->FieldGet(field) : Value();
    };
    printing::DATOSCFDDBF(form, reader, {data::dateField(h, "FECHA"), textField(h, "HORA")},
                          printing::cfdPrintSettings(), lookup);
  }
  // The voucher's one concept, then each payment and the documents it pays, as the stamped XML's
  // readers leave them.
  Value line = form.AddData(1);
  core::Object& l = line.asObject();
  l.set("nPartida", Decimal(1));
  l.set("cClaveProdServicio", std::string("84111506"));
  l.set("cClaveUniMedida", std::string("ACT"));
  l.set("cDescrip", std::string("Pago"));
  l.set("nCantidad", Decimal(1));
  // Payments are found by the receipt's stored serie+folio under the "Folios" order, and each
  // payment's paid documents by that key plus the payment's PAGO field.
  const std::string key = storedText(h, "SERIE") + storedText(h, "FOLIO");
  TDBFDataSet* pagos = s.oDBFCFDPagos.get();
  TDBFDataSet* rel = s.oDBFCFDPagoRelacionados.get();
  Decimal total;
  // Each payment's documents go to their own data band: the first payment's rows to 3, the
  // second's to 4, and so on, since target grows once per payment.
  int target = 3;
  cfdi_xml::forEachKey(pagos, "Folios", key, [&] {
    const std::vector<Value> args = {form.records().get("oPago")};
    // Each payment object comes from the form's ADDPAGO operation, applied to the oPago record.
    Value pago = *form.ZPrintDocs::operation("ADDPAGO", args, true);
    core::Object& p = pago.asObject();
    const std::string forma = textField(*pagos, "FORMAPAGOP");
    const std::string nombre = lookup ? lookup("catFormaPago", forma) : std::string();
    p.set("cFechaHora", data::dateField(*pagos, "FECHA").toIso() + "T" + textField(*pagos, "HORA"));
    // The catalog name is appended as "key - name" when the lookup finds one; otherwise the bare
    // key is shown.
    p.set("cFormaPago", nombre.empty() ? forma : forma + " - " + nombre);
    p.set("cMoneda", textField(*pagos, "MONEDAP"));
    p.set("nTipoCambio", numberField(*pagos, "TIPCAMBIOP"));
    p.set("nTotalPago", numberField(*pagos, "MONTO"));
    p.set("cNumOperacion", textField(*pagos, "NUMOPER"));
    // Summed over all payments and written to nMontoTotalPagos once the loop ends.
    total += numberField(*pagos, "MONTO");
    cfdi_xml::forEachKey(rel, "Folios", key + storedText(*pagos, "PAGO"), [&] {
      Value row = form.AddData(10, target);
      core::Object& r = row.asObject();
      r.set("cIdDocto", textField(*rel, "FOLFISCAL"));
      r.set("cSerie", textField(*rel, "RELSERIE"));
      r.set("cFolio", textField(*rel, "RELFOLIO"));
      r.set("cMoneda", textField(*rel, "MONEDA"));
      // The equivalence of the document's currency to the payment's, where the complement will carry
      // one: for a document in another currency than the payment's.
      const auto pesosPerUnit = [](const std::string& moneda, const Decimal& tc) {
        // Unlike the model's rule, a blank currency or a zero rate also counts as pesos. E.g. an
        // MXN payment of a USD document at 17.5 gives 1 / 17.5 = 0.0571428571.
        return moneda.empty() || moneda == "MXN" || tc.isZero() ? Decimal(1) : tc;
      };
      const std::string monedaP = textField(*pagos, "MONEDAP"), monedaDR = textField(*rel, "MONEDA");
      // Documents in the payment's own currency carry no nEquivalencia at all.
      if (monedaDR != monedaP)
        r.set("nEquivalencia", Decimal::divide(pesosPerUnit(monedaP, numberField(*pagos, "TIPCAMBIOP")),
                                               pesosPerUnit(monedaDR, numberField(*rel, "TIPOCAMBIO")), 10));
      r.set("cMetodoPago", textField(*rel, "METODOPAGO"));
      r.set("nParcialidad", numberField(*rel, "PARCIALIDD"));
      r.set("nSaldoAnterior", numberField(*rel, "SALDOANT"));
      r.set("nMontoPago", numberField(*rel, "PAGADO"));
      r.set("nSaldoNuevo", numberField(*rel, "SALDOINSOL"));
    });
    ++target;
  });
  form.record("oPago").set("nMontoTotalPagos", total);
}

void ReceiptPrinter::fill(printing::FormatoDoctos& form) {
  TDBFDataSet& h = doc_.recibo();
  cfdi_xml::CfdiDocumentSource& s = doc_.documento();
  const printing::CatalogLookup lookup = printing::satCatalogLookup();
  // What only the stored rows know first; a stamped receipt's figures, its customer and its issuer
  // then come from its stamped XML, over them.
  // The first payment's form is the receipt's concept.
  std::string forma;
  // The value kept is that of the first payment, in key order, whose form is nonempty; later
  // payments are visited but ignored.
  cfdi_xml::forEachKey(s.oDBFCFDPagos.get(), "Folios", storedText(h, "SERIE") + storedText(h, "FOLIO"), [&] {
    if (forma.empty()) forma = textField(*s.oDBFCFDPagos, "FORMAPAGOP");
  });
  core::Object& d = form.record("oDocumento");
  const core::Date fecha = data::dateField(h, "FECHA");
  d.set("cEstatus", textField(h, "STATUS"));
  // Without a CFD row the document type defaults to "P".
  d.set("cCFDDocto", doc_.hasCfdRow() ? textField(*s.oDBFCFDDocumentos, "CFDDOCTO") : std::string("P"));
  d.set("cTipoDocumento", std::string("FACTURA PAGO"));
  // True unless the setting is empty or exactly "No".
  d.set("lSucursal", !setting("SUCURSAL_Datos").empty() && setting("SUCURSAL_Datos") != "No");
  d.set("cSerie", textField(h, "SERIE"));
  d.set("cFolio", textField(h, "FOLIO"));
  d.set("dFecha", Value(fecha));
  d.set("cHora", textField(h, "HORA"));
  d.set("cFechaHora", fecha.toIso() + "T" + textField(h, "HORA"));
  d.set("cMoneda", textField(h, "MONEDA"));
  d.set("nTipoCambio", numberField(h, "TIPOCAMBIO"));
  d.set("nSubtotal", numberField(h, "SUBTOTAL"));
  d.set("nTotal", numberField(h, "TOTAL"));
  d.set("mComentario", textField(h, "COMENTARIO"));
  d.set("lComenta", data::logicalField(h, "IMPCOMENTA"));
  d.set("cConcepto", forma);
  d.set("cConcepDescrip", trimmed(lookup ? lookup("catFormaPago", forma) : std::string()));
  // printCustomer answers the customer record, which the following lines overwrite in part.
  core::Object& cliente = documents::printCustomer(form, doc_, "F", claveMostrador_);
  // The receiver's regime, postal code and use as the voucher will carry them (a receipt's use is
  // always "CP01").
  TDBFDataSet* clientes = s.oDBFClientes.get();
  // When the stored CLIENTE is not found, the regime and postal code stay as printCustomer left
  // them.
  if (clientes && clientes->Seek(Value(storedText(h, "CLIENTE")))) {
    const std::string regimen = cfdi_xml::catalogKey(textField(*clientes, "REGFISCAL"));
    const std::string nombre =
        regimen.empty() || !lookup ? std::string() : lookup("catRegimenFiscal", regimen);
    // Printed as "key-name" when the regime catalog has a name for the key, else as the bare key.
    cliente.set("cRegimenFiscal", nombre.empty() ? regimen : regimen + "-" + nombre);
    cliente.set("cDomicilioFiscal", textField(*clientes, "CODPOSTAL"));
  }
  const std::string uso = lookup ? lookup("catUsoCFDi", "CP01") : std::string();
  form.record("oXML").set("cUsoCFDi", uso.empty() ? std::string("CP01") : "CP01-" + uso);
  form.record("oXML").set("cEmisorRegimenFiscal", setting("EMPRESA_RegimenFiscal"));
  form.record("oXML").set("cLugardeExpedicion", setting("EMPRESA_CodigoPostal"));
  printing::companyIssuer(form.record("oEmisor"), lookup);

  // Only a receipt with a UUID looks for its stamped XML.
  const std::optional<fs::path> xml = doc_.uuid().empty() ? std::nullopt : doc_.stampedXml();
  bool read = false;
  // An exception from either reader is logged and leaves `read` false, so the print still fills
  // from the rows.
  try {
    if (xml)
      read = pagos20(h) ? printing::LEEDATOSXMLPAGOS20(form, *xml, lookup)
                        : LEEDATOSXMLPAGOS10(form, *xml, lookup);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("XML del recibo de pago: ") + e.what());
  }
  if (!read) fillFromRows(form);
  // A cancelled CFDI prints its cancellation acknowledgement.
  if (textField(h, "STATUS") == "C" && !doc_.uuid().empty()) {
    try {
      if (const std::optional<fs::path> acuse = printing::acuseFileOf(doc_))
        printing::LEEACUSE(form.record("oAcuse"), *acuse, setting("EMPRESA_RFC"), doc_.uuid());
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Acuse de cancelación: ") + e.what());
    }
  }
}

ReceiptPrinter::Result ReceiptPrinter::DocPrintCFD(const std::string& serie, const std::string& folio) {
  // An empty Result is answered both when the folio is not found and when the receipt has no UUID.
  if (!doc_.seek(serie, folio) || doc_.uuid().empty()) return {};
  return RegisterPrinter::DocPrintCFD(serie, folio);
}

bool ReceiptPrinter::mailsOnPrint(bool) {
  // The flag is ignored. An empty counter key makes no customer count as the counter customer, so
  // the mail then depends only on the CORREO mark.
  const bool mostrador = !claveMostrador_.empty() &&
                         trimmed(textField(doc_.recibo(), "CLIENTE")) == trimmed(claveMostrador_);
  return !data::logicalField(doc_.recibo(), "CORREO") && !mostrador;
}

core::Value recibosTimbrados(const std::shared_ptr<data::TDataSource>& source, const std::string& cliente,
                             const std::string& serie, const std::string& folio) {
  core::Value rows = core::Value::array();
  // If FacPagos cannot be opened, the answer is an empty array.
  auto recibos = data::ZDBUSE("FacPagos", true, source);
  if (!recibos) return rows;
  ReceiptDocument doc(source);
  struct Recibo {
    int orden;  // cancelled, being cancelled, in force
    core::Date fecha;
    std::string clave;
    core::Value row;
  };
  std::vector<Recibo> found;
  // A receipt's total is what its payments add up to (the voucher's own total is 0).
  auto pagos = data::ZDBUSE("CFDPagos", true, source);
  // Sums the MONTO of the receipt's payment rows; if CFDPagos did not open, every total is 0.
  const auto pagado = [&pagos](data::TDBFDataSet& h) {
    Decimal total;
    if (pagos)
      cfdi_xml::forEachKey(pagos.get(), "Folios", storedText(h, "SERIE") + storedText(h, "FOLIO"),
                           [&] { total += numberField(*pagos, "MONTO"); });
    return total;
  };
  recibos->OrdSetFocus("Folios", {}, false);
  for (recibos->GoTop(); !recibos->Eof(); recibos->Skip()) {
    // Skips other customers' receipts, the one being edited, those the document cannot seek and
    // those without a UUID.
    if (trimmed(data::textField(*recibos, "CLIENTE")) != trimmed(cliente)) continue;
    const std::string s = data::textField(*recibos, "SERIE"), f = data::textField(*recibos, "FOLIO");
    if (trimmed(s) == trimmed(serie) && trimmed(f) == trimmed(folio)) continue;
    if (!doc.seek(s, f) || trimmed(doc.uuid()).empty()) continue;
    const std::string st = data::textField(*recibos, "STATUS");
    const core::Date fecha = data::dateField(*recibos, "FECHA");
    // Rank 0 for "C", 1 for "S" and 2 for any other status drive the sort; the shown date uses the
    // field's display form.
    found.push_back({st == "C" ? 0 : st == "S" ? 1 : 2, fecha, trimmed(s) + trimmed(f),
                     core::Value::array({core::Value(trimmed(s) + trimmed(f)),
                                         core::Value(recibos->FieldGet("FECHA").toDisplay()),
                                         core::Value(pagado(*recibos)),
                                         core::Value(st == "C"   ? "Cancelado"
                                                     : st == "S" ? "En cancelación"
                                                                 : "Vigente"),
                                         core::Value(trimmed(doc.uuid()))})});
  }
  // The cancelled first (those a substitute usually replaces), then those being cancelled, then those
  // in force; the newest first within each.
  std::stable_sort(found.begin(), found.end(), [](const Recibo& a, const Recibo& b) {
    // Rank ascending, then date descending, then key descending; stable_sort keeps the scan order
    // for equal keys.
    if (a.orden != b.orden) return a.orden < b.orden;
    if (!(a.fecha == b.fecha)) return b.fecha < a.fecha;
    return b.clave < a.clave;
  });
  for (Recibo& r : found) rows.asArray().push_back(std::move(r.row));
  return rows;
}

}  // namespace noravik::payments
