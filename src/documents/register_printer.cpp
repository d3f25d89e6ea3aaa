/*
 * Positions a register's current document and builds its print. RegisterDocument holds the kind's
 * data sets: seek and irADocumento move the header, then positionRows derives the lines key and
 * finds the CFDI row whose found flag uuid relies on. RegisterPrintSettings reads the printer,
 * format and PDF settings, documentRequest turns them into one print request per output, and
 * printAndMark prints through printWithPdf, then marks the header printed.
 */
#include "documents/register_printer.h"

#include <algorithm>

#include "catalogs/customer_lookups.h"
#include "cfdi_services/pac_config.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "documents/document_rows.h"
#include "documents/print_with_pdf.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/text/numbers.h"
#include "messaging/mail_service.h"
#include "platform/core/check.h"
#include "receivables/print_data.h"

namespace noravik::documents {

using cfdi_xml::setting;
using core::Value;
using data::textField;

namespace {

std::string trim(const std::string& s) {
  return std::string(foundation::trimBlanks(s));
}

}  // namespace

RegisterDocument::RegisterDocument(std::shared_ptr<data::TDataSource> source,
                                   const cfdi_services::StoredCfdiKind& kind, bool linesWithWarehouse)
    : source_(std::move(source)),
      src_(cfdi_services::documentSets(source_, kind)),
      tipoDocCfd_(kind.tipoDocCfd),
      kind_(kind),
      linesWithWarehouse_(linesWithWarehouse) {}

// Must run after every header move; with warehouse lines the key is ALMACEN, SERIE and FOLIO as
// stored, otherwise SERIE and FOLIO.
void RegisterDocument::positionRows() {
  data::TDBFDataSet& h = *src_.oDataSet;
  const std::string key = data::storedText(h, "SERIE") + data::storedText(h, "FOLIO");
  src_.cLlavePartidas = linesWithWarehouse_ ? data::storedText(h, "ALMACEN") + key : key;
  // The CFDI row by the kind's own tag, whatever order another reader of the table left.
  src_.oDBFCFDDocumentos->OrdSetFocus(kind_.cfdTag, {}, false);
  // When no CFDI row is found, uuid answers empty.
  cfdFound_ = cfdi_services::buscaFilaCfdi(*src_.oDBFCFDDocumentos, kind_, key);
  NORAVIK_CHECK(!cfdFound_ || cfdi_services::filaCfdiDeClase(*src_.oDBFCFDDocumentos, kind_),
                "a document's CFDI row is one of its own kind");
}

bool RegisterDocument::seek(const std::string& serie, const std::string& folio) {
  data::TDBFDataSet& h = *src_.oDataSet;
  // Scope and filter are cleared so that the seek sees every row; series and folio are padded to
  // their field widths to match the "Folios" key.
  h.OrdSetFocus("Folios", {}, false);
  h.ClearScope();
  h.ClearFilter();
  if (!h.Seek(Value(padded(h, "SERIE", serie) + padded(h, "FOLIO", folio)))) return false;
  positionRows();
  return true;
}

bool RegisterDocument::irADocumento(uint32_t recno) {
  src_.oDataSet->Goto(recno);
  // Eof after Goto means there is no such record.
  if (src_.oDataSet->Eof()) return false;
  positionRows();
  // A document without a CFDI row is positioned but answers false.
  return cfdFound_;
}

std::string RegisterDocument::serie() const {
  return textField(*src_.oDataSet, "SERIE");
}
std::string RegisterDocument::folio() const {
  return textField(*src_.oDataSet, "FOLIO");
}
std::string RegisterDocument::uuid() const {
  return cfdFound_ ? textField(*src_.oDBFCFDDocumentos, "FOLFISCAL") : std::string();
}
std::optional<std::filesystem::path> RegisterDocument::stampedXml() {
  return cfdi_services::stampedXmlOf(*this);
}

RegisterPrintSettings RegisterPrintSettings::fromSettings(const std::string& lptKey,
                                                          const std::string& formsKey,
                                                          const std::string& defaultFormat) {
  RegisterPrintSettings s;
  // The default format stays unless FORMS names one.
  s.format = defaultFormat;
  const RegisterPrinterSetting lpt = registerPrinterSetting(setting(lptKey.c_str()));
  s.printer = lpt.printer;
  s.preview = lpt.preview;
  s.copies = lpt.copies;
  if (const std::string first = firstFormatSetting(setting(formsKey.c_str())); !first.empty())
    s.format = first;
  s.pdf = cfdi_services::generarPdf();
  const std::string dir = setting("DIR_PDF");
  if (!dir.empty()) s.dirPdf = foundation::localPath(dir);
  // Only the exact texts "Si" and "Directo" turn these on.
  s.electronica = setting("CFD_FacturaElectronica") == "Si";
  s.envioDirecto = setting("GRAL_TipoEnvio") == "Directo";
  return s;
}

printing::DocumentPrintRequest documentRequest(cfdi_services::CfdiSource& doc, data::TDBFDataSet& header,
                                               const RegisterPrintSettings& settings,
                                               printing::DocumentOutput output, const std::string& format,
                                               const std::string& cfdDocto, const std::string& titulo,
                                               bool sinTimbre,
                                               std::function<void(printing::FormatoDoctos&)> fill) {
  printing::DocumentPrintRequest r;
  r.format = format;
  r.output = output;
  r.printer = settings.printer;
  // A document already marked IMPRESO prints one copy; otherwise the configured count is used.
  r.copies = data::logicalField(header, "IMPRESO") ? 1 : settings.copies;
  r.cfdDocto = cfdDocto;
  r.sinTimbre = sinTimbre;
  r.pdfName = cfdi_services::ARCHIVOCFD(doc, cfdi_services::patronNombrePdf());
  r.jobTitle = titulo + r.pdfName;
  // Only PDF output gets a folder: DIR_PDF, or the temporary folder when it is unset, organised by
  // the document's date.
  if (output == printing::DocumentOutput::Pdf)
    r.pdfFolder = cfdi_services::ZDIRORGANIZA(
        settings.dirPdf.empty() ? cfdi_services::carpetaTemporal() : settings.dirPdf,
        data::dateField(header, "FECHA"));
  r.fill = std::move(fill);
  return r;
}

core::Object& printCustomer(printing::FormatoDoctos& form, RegisterDocument& doc, const std::string& tipo,
                            const std::string& claveMostrador) {
  const cfdi_xml::CfdiDocumentSource& s = doc.documento();
  const data::TDBFDataSet& h = doc.header();
  receivables::CustomerSources cs;
  cs.clientes = s.oDBFClientes.get();
  cs.mostrado = s.oDBFMostrador.get();
  cs.claveMostrador = claveMostrador;
  core::Object& cliente = form.record("oCliente");
  // The customer's print data comes from the header's CLIENTE, looked up in the customer or
  // counter table, together with the warehouse, series and folio.
  receivables::REPDATOSCLIENTE(cliente, data::storedText(h, "CLIENTE"), cs, tipo,
                               data::storedText(h, "ALMACEN"), data::storedText(h, "SERIE"),
                               data::storedText(h, "FOLIO"));
  return cliente;
}

namespace register_print {

RegisterPrintResult printAndMark(
    printing::DocumentPrinter& printer, const RegisterPrintSettings& settings, data::TDBFDataSet& header,
    uint32_t recno, bool activa, bool mark,
    const std::function<printing::DocumentPrintRequest(printing::DocumentOutput)>& request,
    const std::string& bitacora, const std::function<void(const std::string&)>& stop) {
  RegisterPrintResult result;
  const auto fail = [&](const std::string& text) {
    result.error = text;
    if (stop) stop(text);
    return result;
  };
  // The PDF is written when the settings ask for it, and for any document that is not active.
  const PdfAndPrint out = printWithPdf(printer, settings.pdf || !activa, settings.preview, request);
  result.pdf = out.pdf;
  // Only errors flagged `tell` reach `stop`; a failed paper print or preview just returns its
  // error, and the PDF path is still given.
  if (!out.printed) {
    if (out.tell) return fail(out.error);
    result.error = out.error;
    return result;
  }
  result.printed = true;
  // Marking happens only after a successful print, and a failure to mark is only logged, so the
  // result still counts as printed.
  if (mark && !markDocument(header, recno, true, std::nullopt))
    foundation::LOGDEBUG("No se pudo marcar " + bitacora + " " + trim(textField(header, "SERIE")) +
                         trim(textField(header, "FOLIO")) + " como impreso.");
  return result;
}

}  // namespace register_print

}  // namespace noravik::documents
