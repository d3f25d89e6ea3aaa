/*
 * Decides whether an invoice may print, locates it with its CFDI row, fills a print form from the
 * stored rows or from its stamped XML, and then marks the invoice and may mail it.
 * InvoicePrinter::print runs in this order: the gate (seek, gather facts, run the free FacturaOk,
 * seek again), then printWithPdf with printRequest as its callback, whose fill runs fillFromRows
 * or fillFromXml, then marking and mailNow. All of these share the cursors of the data sets held
 * by InvoiceDocument, so each reader expects a prior seek on the invoice. Both fill paths build
 * the same named records (oDocumento, oCliente, oEmisor, oXML) through the anonymous-namespace
 * helpers. The timbrando flag keeps a stamp from being started while another one is running.
 */
#include "invoices/invoice_print.h"

#include <algorithm>
#include <map>

#include "catalogs/customer_lookups.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/pac_config.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "printing/cfdi/datos_cfdi.h"
#include "printing/cfdi/xml_report.h"
#include "receivables/print_data.h"

namespace noravik::invoices {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;
using cfdi_xml::fieldLogical;
using cfdi_xml::fieldNumber;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;
using cfdi_xml::setting;
using core::Decimal;
using core::Value;

// ---------------------------------------------------------------------------------------------
// The gate

bool FacturaOk(const PrintGateFacts& facts, const PrintGateFlags& flags, bool& timbrando,
               const PrintGateHooks& hooks) {
  // Calls the stop hook, if one is set, with the message and yields false, so each refusal below
  // is a single return.
  const auto stop = [&](const char* text) {
    if (hooks.stop) hooks.stop(text);
    return false;
  };
  // Every other fact is ignored for a missing invoice; InvoicePrinter::FacturaOk leaves them at
  // their defaults when the seek misses.
  if (!facts.found) return stop(kPrintOnlyFromMainTab);
  // No UUID on the CFDI row, yet a stamped XML is filed for the invoice: printing is refused
  // rather than printing it as unstamped.
  if (facts.uuid.empty() && facts.stampedXmlFiled) return stop(kStampedXmlFiled);
  // A positive CAJAPAGO or a call from the payment window takes the stamping branch. Without
  // either, stamping requires a status other than "A" and at least one cash-register row.
  if (facts.cajaPago.sign() > 0 || flags.desdePago) {
    // The timbrando flag makes a re-entrant call skip stamping instead of stamping twice.
    if (flags.timbrar && !timbrando) {
      timbrando = true;
      bool stamped = false;
      try {
        // A missing stamp hook counts as a successful stamp.
        stamped = !hooks.stamp || hooks.stamp();
      } catch (...) {
        // The flag is cleared before rethrowing, so a failed stamp does not block every later
        // stamp.
        timbrando = false;
        throw;
      }
      timbrando = false;
      if (!stamped) return false;
    }
  } else if (flags.timbrar) {
    if (facts.status == "A") return stop(kUnpaidInvoice);
    if (!facts.cashRow) return stop(kNoPaymentRow);
  }
  // Direct printing and invoices printed before pass without a question. Otherwise the ask hook
  // must answer yes. With no ask hook the gate refuses silently, because stop is never called on
  // this path.
  if (!flags.facturaDirecta && !facts.impreso && !(hooks.ask && hooks.ask(kAskPrintInvoice))) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// List fields

std::string SERIEFOLIO(const data::TDBFDataSet& facturas, const data::TDBFDataSet* cfdDocs) {
  // The trimmed SERIE+FOLIO, followed by the UUID on a second line only when the CFDI data set
  // currently stands on the row with the same raw serie and folio.
  std::string text = fieldTrim(&facturas, "SERIE") + fieldTrim(&facturas, "FOLIO");
  try {
    if (cfdDocs && cfdDocs->lOpen() && !cfdDocs->Eof() &&
        fieldRaw(cfdDocs, "SERIE") == fieldRaw(&facturas, "SERIE") &&
        fieldRaw(cfdDocs, "FOLIO") == fieldRaw(&facturas, "FOLIO"))
      text += "\r\n" + fieldTrim(cfdDocs, "FOLFISCAL");
  } catch (const std::exception& e) {
    // A read error only costs the UUID line; the series and folio text is still returned.
    foundation::LOGDEBUG(std::string("SERIEFOLIO: ") + e.what());
  }
  return text;
}

// Formats the register row's payment concept. A row that is missing, closed or at Eof, or that has
// an empty key, gives "Sin Pago". Code "99" found in the map gives "(99)" followed directly by its
// name, with no space. A code not in the map gives "(99) No Definido".
std::string HCONCEPTOPAGO(const data::TDBFDataSet* cajaReg, const std::map<std::string, std::string>& forms) {
  const std::string code = cajaReg && cajaReg->lOpen() && !cajaReg->Eof()
                               ? cfdi_xml::catalogKey(fieldTrim(cajaReg, "CONCEPTO"))
                               : "";
  if (code.empty()) return "Sin Pago";
  const auto it = forms.find(code);
  return "(" + code + ")" + (it == forms.end() ? std::string(" No Definido") : it->second);
}

// Builds the map of payment-form codes to names from the SAT catalog, always including the blank
// two-space key mapped to an empty name.
std::map<std::string, std::string> paymentForms() {
  std::map<std::string, std::string> forms{{"  ", ""}};
  const printing::CatalogLookup lookup = printing::satCatalogLookup();
  // Codes "01" to "99" are probed one by one. Only codes whose catalog name is non-empty are kept,
  // so gaps in the catalog leave no entries.
  for (int n = 1; n <= 99; ++n) {
    char code[3];
    // The buffer is 3 bytes: two digits and the terminating NUL.
    std::snprintf(code, sizeof code, "%02d", n);
    if (const std::string name = lookup("catFormaPago", code); !name.empty()) forms[code] = name;
  }
  return forms;
}

// ---------------------------------------------------------------------------------------------
// The invoice's data sets

namespace {

// Opens a required table and turns a failed open into a core::Error. Optional tables are opened
// directly with ZDBUSE and may be null.
std::shared_ptr<data::TDBFDataSet> use(const std::shared_ptr<data::TDataSource>& source, const char* table) {
  std::shared_ptr<data::TDBFDataSet> ds = data::ZDBUSE(table, true, source);
  if (!ds) throw core::Error(std::string("No se Pudo Abrir Archivo de Datos ") + table);
  return ds;
}

// Right-pads the value with spaces to the field's declared width so it matches index keys. For
// example, "A" in a 4-wide SERIE becomes "A   ". A value that is longer, or a field that is absent
// (width 0), leaves the value unchanged; nothing is truncated.
std::string padTo(const data::TDBFDataSet& ds, std::string_view field, std::string value) {
  const int width = ds.IsField(field) ? ds.FieldObject(field).length : 0;
  if (static_cast<int>(value.size()) < width) value.append(static_cast<size_t>(width) - value.size(), ' ');
  return value;
}

// Raw, untrimmed fields keep their padding, so the result can be used directly as a seek or scope
// key.
std::string keyOf(const cfdi_xml::CfdiDocumentSource& s) {
  return fieldRaw(s.oDataSet.get(), "SERIE") + fieldRaw(s.oDataSet.get(), "FOLIO");
}

// Detail tables are keyed by warehouse first: ALMACEN+SERIE+FOLIO.
std::string linesKey(const cfdi_xml::CfdiDocumentSource& s) {
  return fieldRaw(s.oDataSet.get(), "ALMACEN") + keyOf(s);
}

// Gives "key-name", for example "01-X" when the catalog names key "01" as "X". An unknown key or a
// missing lookup gives just the key, and an empty key gives an empty string.
std::string keyWithName(const printing::CatalogLookup& lookup, const std::string& catalog,
                        const std::string& key, const std::string& separator = "-") {
  if (key.empty()) return {};
  const std::string name = lookup ? lookup(catalog, key) : std::string();
  return name.empty() ? key : key + separator + name;
}

}  // namespace

// The document sets come from documentSets for the invoice kind. CFDMail is required, so the
// constructor throws without it, while Direccns and Params may end up null.
InvoiceDocument::InvoiceDocument(std::shared_ptr<data::TDataSource> source) : source_(std::move(source)) {
  src_ = cfdi_services::documentSets(source_, cfdi_services::invoiceKind());
  const auto optional = [this](const char* table) { return data::ZDBUSE(table, true, source_); };
  cfdMail_ = use(source_, "CFDMail");
  direccns_ = optional("Direccns");
  params_ = optional("Params");
}

// Clears order, scope and filter so that a filter left by another window cannot hide the invoice,
// then seeks the padded key on the "Folios" order. Only on a hit does it look up the matching CFDI
// row and record whether it exists.
bool InvoiceDocument::seek(const std::string& serie, const std::string& folio) {
  data::TDBFDataSet& h = *src_.oDataSet;
  h.OrdSetFocus("Folios");
  h.ClearScope();
  h.ClearFilter();
  const std::string key = padTo(h, "SERIE", serie) + padTo(h, "FOLIO", folio);
  if (!h.Seek(Value(key))) return false;
  cfdFound_ =
      cfdi_services::buscaFilaCfdi(*src_.oDBFCFDDocumentos, cfdi_services::invoiceKind(), keyOf(src_));
  return true;
}

// Returns whether the CFDI row was found, not merely whether the record exists; an invoice without
// a CFDI row gives false.
bool InvoiceDocument::irADocumento(uint32_t recno) {
  src_.oDataSet->Goto(recno);
  if (src_.oDataSet->Eof()) return false;
  cfdFound_ =
      cfdi_services::buscaFilaCfdi(*src_.oDBFCFDDocumentos, cfdi_services::invoiceKind(), keyOf(src_));
  return cfdFound_;
}

std::string InvoiceDocument::serie() const {
  return fieldTrim(src_.oDataSet.get(), "SERIE");
}
std::string InvoiceDocument::folio() const {
  return fieldTrim(src_.oDataSet.get(), "FOLIO");
}
// The UUID only exists through a found CFDI row; without one it is empty.
std::string InvoiceDocument::uuid() const {
  return cfdFound_ ? fieldTrim(src_.oDBFCFDDocumentos.get(), "FOLFISCAL") : std::string();
}
// CFDTIPO "2" on either the invoice or its CFDI row counts as a CFDI.
bool InvoiceDocument::isCfdi() const {
  return fieldTrim(src_.oDataSet.get(), "CFDTIPO") == "2" ||
         (cfdFound_ && fieldTrim(src_.oDBFCFDDocumentos.get(), "CFDTIPO") == "2");
}
// Stamped means a UUID plus either a stamp date on the CFDI row or a stamped XML file on disk. The
// XML is only looked for when the date is empty.
bool InvoiceDocument::isStamped() {
  return !uuid().empty() &&
         (!fieldDate(src_.oDBFCFDDocumentos.get(), "TIMBRAFECH").isEmpty() || stampedXml().has_value());
}
uint32_t InvoiceDocument::recno() const {
  return src_.oDataSet->RecNo();
}

// The register key: "f" padded to TIPODOC's width, then the raw serie and folio.
std::string InvoiceDocument::cashKey() const {
  return padTo(*src_.oDBFCajaReg, "TIPODOC", "f") + keyOf(src_);
}

bool InvoiceDocument::hasCashRow() {
  return cfdi_xml::countKey(src_.oDBFCajaReg.get(), "Folios", cashKey()) > 0;
}

// May move the CFDI data set's cursor. Callers that read the CFDI row afterwards depend on
// cfdFound_ rather than on the cursor.
std::optional<fs::path> InvoiceDocument::stampedXml() {
  if (!cfdFound_) {
    // A CFDI row not found: the data set stands past its end and the date is the invoice's.
    src_.oDBFCFDDocumentos->GoBottom();
    src_.oDBFCFDDocumentos->Skip();
  }
  return cfdi_services::stampedXmlOf(*this);
}

// Reads whatever invoice the data set currently stands on, so a successful seek must come first.
PrintGateFacts InvoiceDocument::gateFacts() {
  PrintGateFacts f;
  data::TDBFDataSet* h = src_.oDataSet.get();
  f.found = !h->Eof();
  f.status = fieldTrim(h, "STATUS");
  f.uuid = uuid();
  // Short-circuits: the file lookup only runs when there is no UUID, which is the only case the
  // gate's check uses.
  f.stampedXmlFiled = f.uuid.empty() && stampedXml().has_value();
  f.cajaPago = fieldNumber(h, "CAJAPAGO");
  f.cashRow = hasCashRow();
  f.impreso = fieldLogical(h, "IMPRESO");
  return f;
}

// For the counter customer (CLIENTE equal to the padded CONFIG_ClaveMostrador), the name typed at
// the counter for this document is used when it is non-empty. Otherwise the catalog name is used,
// and an unknown customer gives an empty string.
std::string InvoiceDocument::customerName() {
  const std::string clave = fieldRaw(src_.oDataSet.get(), "CLIENTE");
  if (clave == padTo(*src_.oDataSet, "CLIENTE", setting("CONFIG_ClaveMostrador")) &&
      cfdi_xml::seekKey(
          src_.oDBFMostrador.get(), "Documento",
          fieldRaw(src_.oDataSet.get(), "ALMACEN") + padTo(*src_.oDBFMostrador, "TIPO", "F") + keyOf(src_)))
    if (const std::string name = fieldTrim(src_.oDBFMostrador.get(), "NOMBRE"); !name.empty()) return name;
  return src_.oDBFClientes->Seek(Value(clave)) ? fieldTrim(src_.oDBFClientes.get(), "NOMBRE") : std::string();
}

std::string InvoiceDocument::customerRfc() {
  const std::string clave = fieldRaw(src_.oDataSet.get(), "CLIENTE");
  return src_.oDBFClientes->Seek(Value(clave)) ? fieldTrim(src_.oDBFClientes.get(), "RFC") : std::string();
}

// An unknown customer yields no recipients, so mailNow stops with NotTried.
std::vector<std::string> InvoiceDocument::customerMails() {
  const std::string clave = fieldRaw(src_.oDataSet.get(), "CLIENTE");
  if (!src_.oDBFClientes->Seek(Value(clave))) return {};
  return catalogs::CLIENTECORREOS(*src_.oDBFClientes);
}

// ---------------------------------------------------------------------------------------------
// Settings

InvoicePrintSettings InvoicePrintSettings::fromSettings() {
  // Starts from the shared register settings, which also fill format. The XML format equals the
  // plain one only when FORMS_Factura names a format; otherwise formatXml keeps its default.
  InvoicePrintSettings s;
  static_cast<documents::RegisterPrintSettings&>(s) =
      documents::RegisterPrintSettings::fromSettings("LPT_Factura", "FORMS_Factura", s.format);
  if (!documents::firstFormatSetting(setting("FORMS_Factura")).empty()) s.formatXml = s.format;
  const std::string dialogo = setting("GRAL_Dialogo");
  // Only "Sí" or "Si" turn the dialog on; any other text, including an empty setting, turns it
  // off.
  s.dialogo = dialogo == "Sí" || dialogo == "Si";
  s.facturaDirecta = cfdi_xml::settingOn("CONFIG_FacturaDirecta", true);
  s.desdeXml = cfdi_xml::settingOn("DEFAULT_CFDImpresionXMLFact", false);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The printer

InvoicePrinter::InvoicePrinter(std::shared_ptr<data::TDataSource> source, InvoicePrintEnvironment env)
    : doc_(std::move(source)), env_(std::move(env)) {}

// Without an offThread hook the work runs inline on the caller's thread, and the text is not
// shown.
void InvoicePrinter::runOff(const std::string& text, const std::function<void()>& work) {
  if (env_.offThread)
    env_.offThread(text, work);
  else
    work();
}

// Adapts the gate to this document. A seek miss yields facts with found false, so the gate stops
// with its message. The stamp hook is wrapped so it receives the document.
bool InvoicePrinter::FacturaOk(const std::string& serie, const std::string& folio, bool desdePago) {
  PrintGateFacts facts;
  if (doc_.seek(serie, folio))
    facts = doc_.gateFacts();
  else
    facts.found = false;
  PrintGateFlags flags{timbrar, settings.facturaDirecta, desdePago};
  PrintGateHooks hooks;
  hooks.stop = env_.stop;
  hooks.ask = env_.ask;
  if (env_.stamp) hooks.stamp = [this] { return env_.stamp(doc_); };
  const bool ok = invoices::FacturaOk(facts, flags, timbrando, hooks);
  // The stamp moved the data sets: back on the invoice, as stored now.
  if (facts.found) doc_.seek(serie, folio);
  return ok;
}

// Appends one page with the text XMLIDENT extracts from the stamped XML; no page is added when it
// yields nothing.
void printStampedXmlPage(printing::PrintDevice& device, const fs::path& stampedXml) {
  const std::optional<std::string> text = printing::XMLIDENT(stampedXml);
  if (!text) return;
  device.NextPage();
  device.SetRow(100);
  device.SetFontSize(8);
  device.DocOut(device.nXOffSet, *text, 2000);
}

// The PDF name comes from the configured naming pattern applied to the current document.
std::string InvoicePrinter::pdfName() {
  return cfdi_services::ARCHIVOCFD(doc_, cfdi_services::patronNombrePdf());
}

// With no PDF folder configured, the temporary CFDI folder is the root. Files are organized under
// it by the invoice's FECHA.
fs::path InvoicePrinter::pdfFolder() {
  fs::path root = settings.dirPdf;
  if (root.empty()) root = cfdi_services::carpetaTemporal();
  return cfdi_services::ZDIRORGANIZA(root, fieldDate(&doc_.facturas(), "FECHA"));
}

printing::DocumentPrintRequest InvoicePrinter::printRequest(printing::DocumentOutput output, bool fromXml,
                                                            bool multiples) {
  (void)multiples;
  // The request is marked by whether the invoice lacks a stamp, which is evaluated once, when the
  // request is built.
  printing::DocumentPrintRequest r = documents::documentRequest(
      doc_, doc_.facturas(), settings, output, fromXml ? settings.formatXml : settings.format, "F",
      "Factura ", !doc_.isStamped(), nullptr);
  // Both complements are enabled on every invoice request.
  r.complements = {{"ComplementoCartaPorte31", true}, {"ComplementoINE11", true}};
  // "XML": the stamped XML follows the invoice on paper.
  if (xml && output != printing::DocumentOutput::Pdf)
    if (const std::optional<fs::path> stamped = doc_.stampedXml())
      r.after = [file = *stamped](printing::FormatoDoctos& form) { printStampedXmlPage(form, file); };
  if (fromXml) {
    // The XML path is resolved when the request is built. print() returns before this point when
    // it is missing, so the fill normally has a file.
    const std::optional<fs::path> xmlFile = doc_.stampedXml();
    r.fill = [this, xmlFile](printing::FormatoDoctos& form) {
      if (xmlFile) fillFromXml(form, *xmlFile);
    };
  } else {
    r.fill = [this](printing::FormatoDoctos& form) { fillFromRows(form); };
  }
  return r;
}

namespace {

// The customer block, the cash payment and the comment, common to both fillers.
struct CashInfo {
  // The first register row's change data, payment concept key, DOCUMENTO and MONTO. Every field
  // stays empty or zero when the invoice has no register row.
  std::optional<receivables::CashRow> row;
  std::string forma, cuenta;
  Decimal monto;
};

// Only the first register row under the cash key is taken; later rows with the same key are
// skipped by the early return.
CashInfo cashOf(InvoiceDocument& doc) {
  CashInfo c;
  data::TDBFDataSet* caja = doc.documento().oDBFCajaReg.get();
  cfdi_xml::forEachKey(caja, "Folios", doc.cashKey(), [&] {
    if (c.row) return;
    c.row = receivables::CashRow{fieldNumber(caja, "RECIBIDO"), fieldNumber(caja, "CAMBIO")};
    c.forma = cfdi_xml::catalogKey(fieldTrim(caja, "CONCEPTO"));
    c.cuenta = fieldTrim(caja, "DOCUMENTO");
    c.monto = fieldNumber(caja, "MONTO");
  });
  return c;
}

// Tax codes 001, 002 and 003 get their names; any other code prints as itself.
std::string taxName(const std::string& clave) {
  return clave == "001" ? "ISR" : clave == "002" ? "IVA" : clave == "003" ? "IEPS" : clave;
}

// Fills oCliente from REPDATOSCLIENTE, then adds the fiscal regime, the postal code, the CFDI use
// and the foreign tax data on top of it.
void customerBlock(printing::FormatoDoctos& form, InvoiceDocument& doc,
                   const printing::CatalogLookup& lookup) {
  data::TDBFDataSet& h = doc.facturas();
  receivables::CustomerSources cs;
  cs.clientes = doc.documento().oDBFClientes.get();
  cs.direccns = doc.direccns().get();
  cs.mostrado = doc.documento().oDBFMostrador.get();
  cs.params = doc.params().get();
  cs.claveMostrador = setting("CONFIG_ClaveMostrador");
  core::Object& cliente = form.record("oCliente");
  receivables::REPDATOSCLIENTE(cliente, fieldRaw(&h, "CLIENTE"), cs, "F", fieldRaw(&h, "ALMACEN"),
                               fieldRaw(&h, "SERIE"), fieldRaw(&h, "FOLIO"));
  data::TDBFDataSet* clientes = cs.clientes;
  // The regime and the fiscal postal code are set only when the customer is found in the catalog.
  if (clientes->Seek(Value(fieldRaw(&h, "CLIENTE")))) {
    cliente.set("cRegimenFiscal", keyWithName(lookup, "catRegimenFiscal",
                                              cfdi_xml::catalogKey(fieldTrim(clientes, "REGFISCAL"))));
    cliente.set("cDomicilioFiscal", fieldTrim(clientes, "CODPOSTAL"));
  }
  // The CFDI use exists only on a found CFDI row.
  if (doc.hasCfdRow())
    cliente.set("cUsoCFDI", keyWithName(lookup, "catUsoCFDi",
                                        cfdi_xml::catalogKey(fieldTrim(&doc.cfdDocs(), "USOCFDI"))));
  // A foreign customer: its country of residence and its tax id there, as the voucher will say.
  if (clientes->IsField("NREGIDTRIB") && !fieldTrim(clientes, "NREGIDTRIB").empty()) {
    cliente.set("cNumRegIdTrib", fieldTrim(clientes, "NREGIDTRIB"));
    const std::string pais = fieldTrim(clientes, "RESFISCAL");
    cliente.set("cResidenciaFiscal", keyWithName(lookup, "catPais", pais));
  }
}

// A cancelled CFDI prints its cancellation acknowledgement.
void acuseBlock(printing::FormatoDoctos& form, InvoiceDocument& doc) {
  // Only a cancelled invoice ("C") that has a UUID looks for an acknowledgement.
  if (fieldTrim(&doc.facturas(), "STATUS") != "C" || doc.uuid().empty()) return;
  try {
    if (const std::optional<fs::path> acuse = printing::acuseFileOf(doc))
      printing::LEEACUSE(form.record("oAcuse"), *acuse, setting("EMPRESA_RFC"), doc.uuid());
  } catch (const std::exception& e) {
    // A missing or unreadable acknowledgement only leaves oAcuse unfilled; the print goes on.
    foundation::LOGDEBUG(std::string("Acuse de cancelación: ") + e.what());
  }
}

void commentAndCash(printing::FormatoDoctos& form, InvoiceDocument& doc, const CashInfo& cash) {
  acuseBlock(form, doc);
  data::TDBFDataSet& h = doc.facturas();
  core::Object& d = form.record("oDocumento");
  d.set("cEstatus", fieldTrim(&h, "STATUS"));
  d.set("cCFDDocto", std::string("F"));
  // For example, serie "A" and folio "123" give "A#123]".
  d.set("cFolioInterno", fieldTrim(&h, "SERIE") + "#" + fieldTrim(&h, "FOLIO") + "]");
  // COMENTARIO and IMPCOMENTA are optional fields, so tables without them still print.
  if (h.IsField("COMENTARIO")) d.set("mComentario", fieldTrim(&h, "COMENTARIO"));
  if (h.IsField("IMPCOMENTA")) d.set("lComenta", fieldLogical(&h, "IMPCOMENTA"));
  d.set("cConcepto", cash.forma);
  d.set("cCuenta", cash.cuenta);
  d.set("nMonto", cash.monto);
}

// The voucher's issuer and the CFDI row's data, with the payment form, place and export the voucher
// will say.
void voucherBlock(printing::FormatoDoctos& form, InvoiceDocument& doc, const CashInfo& cash,
                  const printing::CfdPrintSettings& cps, const printing::CatalogLookup& lookup) {
  cfdi_xml::CfdiDocumentSource& s = doc.documento();
  data::TDBFDataSet& h = doc.facturas();
  printing::companyIssuer(form.record("oEmisor"), lookup);
  core::Object& x = form.record("oXML");
  // Cleared first, so it stays empty when there is no CFDI row to read.
  x.set("cCadenaTimbre", std::string());
  if (doc.hasCfdRow()) {
    data::TDBFDataSet* cfd = s.oDBFCFDDocumentos.get();
    // Fields absent from the CFDI table read as an empty Value instead of failing.
    const printing::RowReader reader = [cfd](std::string_view field) {
      return cfd->IsField(field) ? cfd->FieldGet(field) : Value();
    };
    printing::LEEDATOSXMLDBF(form, reader, {fieldDate(&h, "FECHA"), fieldTrim(&h, "HORA")}, cash.forma, cps,
                             lookup);
  }
  // As the voucher will say: a payment in parts or deferred (PPD) is paid in a form not known yet.
  const bool ppd =
      doc.hasCfdRow() && cfdi_xml::catalogKey(fieldTrim(s.oDBFCFDDocumentos.get(), "METODOPAGO")) == "PPD";
  // A PPD voucher always shows code "99" with its catalog name. Otherwise the register's concept
  // is used, and an empty concept gives an empty field.
  x.set("cFormadePago", keyWithName(lookup, "catFormaPago", ppd ? std::string("99") : cash.forma));
  x.set("cLugardeExpedicion", setting("EMPRESA_CodigoPostal"));
  x.set("cExportacion", std::string("01-No aplica"));
  form.record("oDocumento").set("cExportacion", std::string("01"));
  // The issuer regime from the print settings is used only when nothing earlier filled it.
  if (x.get("cEmisorRegimenFiscal").asText().empty()) x.set("cEmisorRegimenFiscal", cps.regimenFiscal);
}

// The tax rows of the invoice's lines, by PARTIDA.
using LineTaxes = std::map<std::string, std::vector<std::map<std::string, Value>>>;

// Groups the line tax rows, keyed by "F" padded to DOCUMENTO's width plus ALMACEN+SERIE+FOLIO, by
// trimmed PARTIDA. A line with no rows has no entry.
LineTaxes lineTaxes(cfdi_xml::CfdiDocumentSource& s) {
  LineTaxes taxes;
  data::TDBFDataSet* impParts = s.oDBFImpPartDoctos.get();
  cfdi_xml::forEachKey(impParts, "Folios", padTo(*impParts, "DOCUMENTO", "F") + linesKey(s), [&] {
    taxes[fieldTrim(impParts, "PARTIDA")].push_back({{"TRASLRETEN", Value(fieldTrim(impParts, "TRASLRETEN"))},
                                                     {"CLAVE", Value(fieldTrim(impParts, "CLAVE"))},
                                                     {"FACTOR", Value(fieldTrim(impParts, "FACTOR"))},
                                                     {"TASA", Value(fieldNumber(impParts, "TASA"))},
                                                     {"BASE", Value(fieldNumber(impParts, "BASE"))},
                                                     {"MONTO", Value(fieldNumber(impParts, "MONTO"))}});
  });
  return taxes;
}

// A line's tax rows into its own grid.
void lineTaxRows(printing::FormatoDoctos& form, int taxGrid,
                 const std::vector<std::map<std::string, Value>>& rows) {
  for (const auto& t : rows) {
    Value taxRow = form.AddData(18, taxGrid);
    core::Object& tr = taxRow.asObject();
    const bool retencion = t.at("TRASLRETEN").asText() == "R";
    const std::string clave = t.at("CLAVE").asText();
    // An exempt tax has no rate: its row says "Exento" and prints none.
    const bool exento = t.at("FACTOR").asText() == "E";
    tr.set("cDescripcion",
           std::string(retencion ? "Ret. " : "") + taxName(clave) + (exento ? " Exento" : ""));
    tr.set("cImpuesto", clave);
    tr.set("nBase", t.at("BASE"));
    tr.set("nTasaCuota", t.at("TASA"));
    // A quota is an amount per unit, not a percentage.
    if (t.at("FACTOR").asText() == "C")
      tr.set("cCuota", printing::quotaPerUnit(t.at("TASA").asNumber()));
    else if (!exento)
      tr.set("nPorcentaje", Value(t.at("TASA").asNumber() * Decimal(100)));
    tr.set("nImporte", t.at("MONTO"));
    tr.set("lRetencion", retencion);
  }
}

// The lines' amounts by their tax class, and their discounts.
struct LineTotals {
  // Running totals by class; the discounts total is kept separately from them.
  Decimal gravado, tasaCero, exento, ieps, descuentos;

  // The line's class ("E" exempt, "P" with IEPS, "T" at rate zero, "G" taxed), its amount counted in it.
  std::string add(data::TDBFDataSet* lines) {
    // The amount is CANTIDAD × PRECIO before discount, for example 3 × 10.50 = 31.50. The class
    // tests run in order, so a line with both IEPS and IVA counts only under IEPS.
    const Decimal importe = fieldNumber(lines, "CANTIDAD") * fieldNumber(lines, "PRECIO");
    if (fieldLogical(lines, "EXENTO")) {
      exento += importe;
      return "E";
    }
    if (fieldNumber(lines, "IEPSTASA").sign() > 0) {
      ieps += importe;
      return "P";
    }
    if (fieldNumber(lines, "IVA").sign() == 0) {
      tasaCero += importe;
      return "T";
    }
    gravado += importe;
    return "G";
  }
};

// The lines, each with its tax rows, then the discounts and the totals by tax class.
void linesBlock(printing::FormatoDoctos& form, InvoiceDocument& doc, const printing::CfdPrintSettings& cps) {
  cfdi_xml::CfdiDocumentSource& s = doc.documento();
  LineTaxes taxes = lineTaxes(s);
  // Only an explicit "N" turns the breakdown off; an empty field keeps it on.
  const bool desglosa = fieldTrim(&doc.facturas(), "DESGLOSIVA") != "N";
  data::TDBFDataSet* lines = s.oDBFPartidas.get();
  int n = 0;
  LineTotals totals;
  cfdi_xml::forEachKey(lines, "Folios", linesKey(s), [&] {
    // The voucher's discount is the sum of its lines' discounts.
    totals.descuentos += fieldNumber(lines, "DESCUENTO").round(2);
    // The tax grid is created before the line's row so its index can be stored in nImpuestos. Its
    // rows are added after the line.
    const int taxGrid = form.AddStru();
    Value row = form.AddData(1);
    core::Object& r = row.asObject();
    receivables::REPPARTIDAS(r, *lines, desglosa, cps.versionXml);
    // Lines are numbered from 1 in the order the "Folios" scope yields them.
    r.set("nPartida", ++n);
    r.set("nImpuestos", taxGrid);
    const std::string predial = fieldTrim(lines, "PREDIAL");
    if (!predial.empty()) r.set("cDescrip", r.get("cDescrip").asText() + "\r\nPredial: " + predial);
    r.set("cTipoImpuesto", totals.add(lines));
    // operator[] gives an empty list for a line without tax rows, which adds nothing to its grid.
    lineTaxRows(form, taxGrid, taxes[fieldTrim(lines, "PARTIDA")]);
  });
  form.record("oDocumento").set("nDescuentos", totals.descuentos);
  core::Object& productos = form.record("oProductos");
  productos.set("nTotalGravado", totals.gravado);
  productos.set("nTotalTasaCero", totals.tasaCero);
  productos.set("nTotalExento", totals.exento);
  productos.set("nTotalIEPS", totals.ieps);
}

// The document's federal taxes: one row per tax and rate among the totals, as the voucher will total
// them.
void federalTaxes(printing::FormatoDoctos& form, cfdi_xml::CfdiDocumentSource& s) {
  // Skips local rows ("L"). Each amount is rounded to 2 decimals before it joins the totals, so
  // the totals agree with the printed rows. Withholding rows carry no rate or base.
  Decimal traslados, retenciones;
  data::TDBFDataSet* impDoctos = s.oDBFImpuestosxDoctos.get();
  cfdi_xml::forEachKey(impDoctos, "Folios", padTo(*impDoctos, "DOCUMENTO", "F") + linesKey(s), [&] {
    if (fieldTrim(impDoctos, "FEDLOC") == "L") return;
    const bool retencion = fieldTrim(impDoctos, "TRASLRETEN") == "R";
    const Decimal monto = fieldNumber(impDoctos, "MONTO").round(2);
    (retencion ? retenciones : traslados) += monto;
    const std::string clave = fieldTrim(impDoctos, "CLAVE");
    const std::string factor = fieldTrim(impDoctos, "FACTOR");
    core::Object tax;
    tax.set("cDescripcion",
            std::string(retencion ? "Ret. " : "") + taxName(clave) + (factor == "E" ? " Exento" : ""));
    // Only "E" and "C" are named; any other factor prints as "Tasa".
    tax.set("cTipoFactor", std::string(factor == "E" ? "Exento" : factor == "C" ? "Cuota" : "Tasa"));
    if (!retencion) {
      tax.set("nTasaCuota", fieldNumber(impDoctos, "TASA"));
      tax.set("nBase", fieldNumber(impDoctos, "BASE").round(2));
    }
    Value row = form.AddData(retencion ? 9 : 8);
    core::Object& r = row.asObject();
    r.set("cImpuesto", clave);
    r.set("nMonto", monto);
    r.set("cConcepto", printing::voucherTaxLabel(tax));
  });
  core::Object& totales = form.record("oImpuestosTotales");
  totales.set("nTotaldeTraslados", traslados);
  totales.set("nTotaldeRetenciones", retenciones);
}

// The document's local taxes, transferred and withheld.
void localTaxes(printing::FormatoDoctos& form, cfdi_xml::CfdiDocumentSource& s) {
  // TIPO "R" counts as withheld and anything else as transferred. Amounts are summed unrounded,
  // under the ALMACEN+SERIE+FOLIO key with no document-type prefix.
  Decimal locTras, locRet;
  data::TDBFDataSet* rtLoc = s.oDBFCFDRetLocales.get();
  cfdi_xml::forEachKey(rtLoc, "Folios", linesKey(s), [&] {
    (fieldTrim(rtLoc, "TIPO") == "R" ? locRet : locTras) += fieldNumber(rtLoc, "MONTO");
  });
  core::Object& locales = form.record("oImpuestosLocales");
  locales.set("nTotaldeTraslados", locTras);
  locales.set("nTotaldeRetenciones", locRet);
}

}  // namespace

void InvoicePrinter::fillFromRows(printing::FormatoDoctos& form) {
  // A stamped invoice prints what its stamped XML says, whichever window prints it.
  if (!doc_.uuid().empty())
    if (const std::optional<fs::path> xmlFile = doc_.stampedXml()) {
      fillFromXml(form, *xmlFile);
      return;
    }
  // The blocks write into shared records such as oDocumento and oXML. A later block that sets a
  // field an earlier one set overwrites it, so the order of these calls decides which value
  // prints.
  const printing::CfdPrintSettings cps = printing::cfdPrintSettings();
  const printing::CatalogLookup lookup = printing::satCatalogLookup();
  const CashInfo cash = cashOf(doc_);
  receivables::REPENCABEZADO(form.record("oDocumento"), doc_.facturas(), cps.versionXml, cash.row);
  commentAndCash(form, doc_, cash);
  customerBlock(form, doc_, lookup);
  voucherBlock(form, doc_, cash, cps, lookup);
  linesBlock(form, doc_, cps);
  federalTaxes(form, doc_.documento());
  localTaxes(form, doc_.documento());
}

void InvoicePrinter::fillFromXml(printing::FormatoDoctos& form, const fs::path& xmlFile) {
  const printing::CatalogLookup lookup = printing::satCatalogLookup();
  // What only the stored rows know first (the due date, the seller, the comment, the payment at the
  // register, the customer's address, the company's address), then every figure of the voucher from
  // the stamped XML over it.
  data::TDBFDataSet& h = doc_.facturas();
  const CashInfo cash = cashOf(doc_);
  receivables::REPENCABEZADO(form.record("oDocumento"), h, printing::cfdPrintSettings().versionXml, cash.row);
  commentAndCash(form, doc_, cash);
  customerBlock(form, doc_, lookup);
  printing::companyIssuer(form.record("oEmisor"), lookup);
  // The reader without its wait box: the fill may run off the GUI thread.
  printing::XMLReport40 reader;
  reader.lookup = lookup;
  // New must run before LeeCFD; LeeCFD reads into the form New prepared.
  reader.New(xmlFile.string(), form);
  reader.LeeCFD(form);
}

// Gathers everything one mail needs: the customer's addresses, the attachments ArchivosPAC
// returns, the company logo, and the template variables.
documents::StoredMail InvoicePrinter::mailOf() {
  documents::StoredMail m;
  m.serie = doc_.serie();
  m.folio = doc_.folio();
  m.recipients = doc_.customerMails();
  m.attachments = doc_.ArchivosPAC(true, false, true);
  m.logo = documents::companyLogo();
  m.variables = documents::documentMailVariables("Factura", m.serie, m.folio, doc_.uuid(),
                                                 doc_.customerName(), doc_.customerRfc());
  return m;
}

// Returns NotTried when there are no recipients, before any other check. An unstamped or non-CFDI
// invoice is sent with whatever attachments exist.
MailResult InvoicePrinter::mailNow(InvoicePrintResult& result) {
  const documents::StoredMail mail = mailOf();
  if (mail.recipients.empty()) return MailResult::NotTried;
  // A stamped CFDI goes with its stamped XML or not at all.
  if (doc_.isCfdi() && doc_.isStamped()) {
    const std::optional<fs::path> xml = doc_.stampedXml();
    const bool adjunto =
        xml && std::any_of(mail.attachments.begin(), mail.attachments.end(), [&](const fs::path& a) {
          return core::asciiLower(a.extension().string()) == ".xml";
        });
    if (!adjunto) {
      result.error = "No se encontró el XML timbrado de la Factura " + mail.serie + mail.folio + " (" +
                     doc_.uuid() + ").\r\nNo se envió el correo; asigne o recupere su XML y reenvíelo.";
      return MailResult::Failed;
    }
  }
  std::optional<std::vector<std::string>> sentTo;
  if (settings.dialogo) {
    // Counted as sent only when the window sent it.
    if (env_.mailDialog) sentTo = env_.mailDialog(mail);
  } else {
    messaging::MailOutcome outcome;
    const messaging::DocumentMail request = documents::documentMailRequest(mail, kMailKind);
    // outcome is captured by reference and read after runOff returns.
    runOff("Enviando Correo Electrónico.\r\nFactura " + mail.serie + mail.folio, [&] {
      outcome = env_.sendMail
                    ? env_.sendMail(request)
                    : messaging::sendDocumentMail(request, messaging::MailEnvironment::fromSettings());
    });
    // On success the recipients are the mail's own list; on failure the outcome's user text
    // becomes the error.
    if (outcome.sent)
      sentTo = mail.recipients;
    else
      result.error = outcome.userText();
  }
  if (!sentTo) return MailResult::Failed;
  result.sentTo = *sentTo;
  // Failing to record the CFDMail rows is only logged; the mail still counts as Sent.
  try {
    documents::recordMailRows(doc_.cfdMail(), mail.serie, mail.folio, *sentTo, env_.usuario,
                              env_.fechaTrabajo(), core::Timestamp::now().timeText());
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("CFDMail: ") + e.what());
  }
  return MailResult::Sent;
}

// The gate runs first, and a refusal returns an empty result. printedBefore and recno are read
// before printing because printing and mailing move the cursors, and marking later goes back to
// the record by recno.
InvoicePrintResult InvoicePrinter::print(const std::string& serie, const std::string& folio, bool desdePago,
                                         bool multiples, bool fromXml) {
  InvoicePrintResult result;
  if (!FacturaOk(serie, folio, desdePago)) return result;
  if (fromXml && !doc_.stampedXml()) return result;
  const bool printedBefore = fieldLogical(&doc_.facturas(), "IMPRESO");
  const uint32_t recno = doc_.recno();
  if (!env_.printer) {
    result.error = "No hay impresora de documentos.";
    return result;
  }

  // A cancelled invoice always produces a PDF. Preview is suppressed in multiple printing.
  const documents::PdfAndPrint out = documents::printWithPdf(
      *env_.printer, settings.pdf || fieldTrim(&doc_.facturas(), "STATUS") == "C",
      settings.preview && !multiples,
      [&](printing::DocumentOutput output) { return printRequest(output, fromXml, multiples); },
      env_.offThread);
  result.pdf = out.pdf;
  if (!out.printed) {
    // A print that failed (a format with errors) is no print: nothing is marked nor mailed.
    result.error = out.error;
    if (out.tell && env_.stop) env_.stop(result.error);
    return result;
  }
  result.printed = true;
  result.sinTimbre = !doc_.isStamped();
  // An unstamped CFDI is explicitly marked as not printed, so the next print still counts as the
  // first and triggers the mail.
  if (result.sinTimbre && doc_.isCfdi()) {
    // Not the CFDI the customer is owed: nothing is mailed, and the invoice stays unprinted until it
    // prints with its stamp.
    foundation::LOGDEBUG("Factura " + serie + folio + " impresa sin timbrar (sin validez fiscal).");
    if (!documents::markDocument(doc_.facturas(), recno, false, std::nullopt))
      foundation::LOGDEBUG("No se pudo marcar la factura " + serie + folio + " como no impresa.");
    return result;
  }

  // The first print mails the invoice once.
  std::optional<bool> correo;
  // The invoice is mailed only on its first print, and only with direct sending configured. The
  // seek puts the cursors back on the invoice. NotTried leaves correo empty, which markDocument
  // receives as nullopt.
  if (settings.envioDirecto && !printedBefore) {
    doc_.seek(serie, folio);
    result.mail = mailNow(result);
    if (result.mail == MailResult::Sent) correo = true;
    if (result.mail == MailResult::Failed) {
      correo = false;
      if (!result.error.empty() && env_.stop) env_.stop(result.error);
    }
  }
  if (!documents::markDocument(doc_.facturas(), recno, true, correo))
    foundation::LOGDEBUG("No se pudo marcar la factura " + serie + folio + " como impresa.");
  return result;
}

InvoicePrintResult InvoicePrinter::DocPrint(const std::string& serie, const std::string& folio,
                                            bool desdePago, bool multiples) {
  return print(serie, folio, desdePago, multiples, false);
}

InvoicePrintResult InvoicePrinter::DocPrintCFD(const std::string& serie, const std::string& folio,
                                               bool desdePago, bool multiples) {
  return print(serie, folio, desdePago, multiples, true);
}

// Mails outside printing. The dialog setting is swapped for whether a dialog hook exists and then
// restored. Only a Sent mail marks the record, with its printed state passed as nullopt.
MailResult InvoicePrinter::Doc2eMail(const std::string& serie, const std::string& folio) {
  if (!doc_.seek(serie, folio)) return MailResult::NotTried;
  const uint32_t recno = doc_.recno();
  InvoicePrintResult result;
  const bool dialogo = settings.dialogo;
  settings.dialogo = static_cast<bool>(env_.mailDialog);
  const MailResult mail = mailNow(result);
  settings.dialogo = dialogo;
  if (mail == MailResult::Sent) documents::markDocument(doc_.facturas(), recno, std::nullopt, true);
  if (mail == MailResult::Failed && !result.error.empty() && env_.stop) env_.stop(result.error);
  return mail;
}

}  // namespace noravik::invoices
