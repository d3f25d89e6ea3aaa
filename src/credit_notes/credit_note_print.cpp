#include "credit_notes/credit_note_print.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogs/customer_lookups.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/pac_config.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "credit_notes/note_rows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "invoices/invoice_print.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/print_forms.h"
#include "receivables/print_data.h"

namespace noravik::credit_notes {

namespace fs = std::filesystem;
using cfdi_xml::setting;
using core::Decimal;
using core::Value;
using data::numberField;
using data::storedText;
using data::TDBFDataSet;
using data::textField;

NoteDocument::NoteDocument(std::shared_ptr<data::TDataSource> source) : source_(std::move(source)) {
  src_ = cfdi_services::documentSets(source_, cfdi_services::creditNoteKind());
  direccns_ = data::ZDBUSE("Direccns", true, source_);
  params_ = data::ZDBUSE("Params", true, source_);
}

void NoteDocument::positionRows() {
  TDBFDataSet& h = *src_.oDataSet;
  const std::string key = storedText(h, "SERIE") + storedText(h, "FOLIO");
  // The note's lines are keyed by series and folio alone.
  src_.cLlavePartidas = key;
  cfdFound_ = src_.oDBFCFDDocumentos->Seek(Value(key));
  if (!cfdFound_) {
    src_.oDBFCFDDocumentos->GoBottom();
    src_.oDBFCFDDocumentos->Skip();
  }
}

bool NoteDocument::seek(const std::string& serie, const std::string& folio) {
  TDBFDataSet& h = *src_.oDataSet;
  h.OrdSetFocus("Folios");
  h.ClearScope();
  h.ClearFilter();
  if (!h.Seek(Value(padded(h, "SERIE", serie) + padded(h, "FOLIO", folio)))) return false;
  positionRows();
  return true;
}

bool NoteDocument::irADocumento(uint32_t recno) {
  src_.oDataSet->Goto(recno);
  if (src_.oDataSet->Eof()) return false;
  positionRows();
  return cfdFound_;
}

std::string NoteDocument::serie() const {
  return textField(*src_.oDataSet, "SERIE");
}
std::string NoteDocument::folio() const {
  return textField(*src_.oDataSet, "FOLIO");
}
std::string NoteDocument::uuid() const {
  return cfdFound_ ? textField(*src_.oDBFCFDDocumentos, "FOLFISCAL") : std::string();
}
std::optional<fs::path> NoteDocument::stampedXml() {
  return cfdi_services::stampedXmlOf(*this);
}

NotePrintSettings NotePrintSettings::fromSettings() {
  NotePrintSettings s;
  const invoices::RegisterPrinterSetting lpt = invoices::registerPrinterSetting(setting("LPT_NotaCredito"));
  s.printer = lpt.printer;
  s.preview = lpt.preview;
  s.copies = lpt.copies;
  if (const std::string first = invoices::firstFormatSetting(setting("FORMS_NotaCredito")); !first.empty())
    s.format = first;
  s.pdf = cfdi_services::generarPdf();
  const std::string dir = setting("DIR_PDF");
  if (!dir.empty()) s.dirPdf = foundation::localPath(dir);
  s.electronica = setting("CFD_FacturaElectronica") == "Si";
  s.envioDirecto = setting("GRAL_TipoEnvio") == "Directo";
  return s;
}

CreditNotePrinter::CreditNotePrinter(std::shared_ptr<data::TDataSource> source, NotePrintEnvironment env)
    : source_(source), doc_(std::move(source)), env_(std::move(env)) {}

void CreditNotePrinter::fill(printing::FormatoDoctos& form) {
  TDBFDataSet& n = doc_.nota();
  cfdi_xml::CfdiDocumentSource& s = doc_.documento();
  const std::string version = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV4.0");
  core::Object& d = form.record("oDocumento");
  if (const std::optional<fs::path> xml = doc_.stampedXml()) {
    printing::XMLReport40 reader;
    reader.New(xml->string(), form);
    reader.LeeCFD(form);
  } else {
    receivables::REPENCABEZADO(d, n, version);
    TDBFDataSet* lines = s.oDBFPartidas.get();
    int number = 0;
    cfdi_xml::forEachKey(lines, "Folios", s.cLlavePartidas, [&] {
      Value row = form.AddData(1);
      core::Object& r = row.asObject();
      receivables::REPPARTIDAS(r, *lines, true, version);
      r.set("nPartida", ++number);
    });
  }
  // What the note's formats print besides the voucher.
  const std::string tipo = textField(n, "TIPO");
  d.set("cSerie", textField(n, "SERIE"));
  d.set("cFolio", textField(n, "FOLIO"));
  d.set("dFecha", Value(data::dateField(n, "FECHA")));
  d.set("cEstatus", textField(n, "STATUS"));
  d.set("cCFDDocto", std::string("N"));
  d.set("cOtroDoctoTipo", std::string("Factura"));
  d.set("cOtroDoctoFolio", textField(n, "DOCTOSERIE") + textField(n, "DOCTOFOLIO"));
  d.set("cCondicion", std::string(textField(n, "DOCTOCONDI") == "C" ? "Contado" : "Crédito"));
  d.set("cVendedor", textField(n, "VENDEDOR"));
  d.set("mComentario", textField(n, "COMENTARIO"));
  d.set("cTipoNota", std::string(tipo == "D" ? "Devolución" : "Descuento:"));
  d.set("nDescuentos", numberField(n, "DESCUENTO"));
  d.set("cMoneda", textField(n, "MONEDA"));
  d.set("nTipoCambio", numberField(n, "TIPOCAMBIO"));
  d.set("nSubtotal", numberField(n, "SUBTOTAL"));
  d.set("nIVA", numberField(n, "IVA"));
  d.set("nTasaIVA", numberField(n, "IVATASA"));
  d.set("nPorcientoIVA", numberField(n, "IVATASA") * Decimal(100));
  d.set("nTotal", numberField(n, "TOTAL"));
  receivables::CustomerSources cs;
  cs.clientes = s.oDBFClientes.get();
  cs.mostrado = s.oDBFMostrador.get();
  cs.claveMostrador = setting("CONFIG_ClaveMostrador");
  receivables::REPDATOSCLIENTE(form.record("oCliente"), storedText(n, "CLIENTE"), cs, "R",
                               storedText(n, "ALMACEN"), storedText(n, "SERIE"), storedText(n, "FOLIO"));
  core::Object& emisor = form.record("oEmisor");
  emisor.set("cNombre", setting("EMPRESA_Nombre"));
  emisor.set("cRFC", setting("EMPRESA_RFC"));
  emisor.set("cRegimenFiscal", setting("EMPRESA_RegimenFiscal"));
}

printing::DocumentPrintRequest CreditNotePrinter::printRequest(printing::DocumentOutput output,
                                                               bool fromXml) {
  printing::DocumentPrintRequest r;
  r.format = fromXml ? settings.formatXml : settings.format;
  r.output = output;
  r.printer = settings.printer;
  r.copies = data::logicalField(doc_.nota(), "IMPRESO") ? 1 : settings.copies;
  r.cfdDocto = "N";
  // A note without its stamp prints marked so, with the stamp's fields empty (the formats print them).
  r.sinTimbre = doc_.uuid().empty();
  r.pdfName = cfdi_services::ARCHIVOCFD(doc_, cfdi_services::patronNombrePdf());
  r.jobTitle = "Nota Crédito " + r.pdfName;
  if (output == printing::DocumentOutput::Pdf)
    r.pdfFolder = cfdi_services::ZDIRORGANIZA(
        settings.dirPdf.empty() ? cfdi_services::carpetaTemporal() : settings.dirPdf,
        data::dateField(doc_.nota(), "FECHA"));
  r.fill = [this](printing::FormatoDoctos& form) { fill(form); };
  return r;
}

NotePrintResult CreditNotePrinter::DocPrint(const std::string& serie, const std::string& folio) {
  return print(serie, folio, false);
}

NotePrintResult CreditNotePrinter::DocPrintCFD(const std::string& serie, const std::string& folio) {
  if (!doc_.seek(serie, folio) || !doc_.stampedXml()) return {};
  return print(serie, folio, true);
}

NotePrintResult CreditNotePrinter::print(const std::string& serie, const std::string& folio, bool fromXml) {
  NotePrintResult result;
  const auto fail = [&](const std::string& text) {
    result.error = text;
    if (env_.stop) env_.stop(text);
    return result;
  };
  if (!doc_.seek(serie, folio))
    return fail("No existe la Nota de Crédito " + trimmed(serie) + trimmed(folio) + ".");
  if (!env_.printer) return fail("No hay impresora de documentos.");
  const bool activa = textField(doc_.nota(), "STATUS") == "A";
  if (settings.electronica && activa && doc_.uuid().empty()) {
    if (!env_.stamp || !env_.stamp(doc_)) {
      result.error = "La Nota de Crédito no se timbró.";
      return result;
    }
    result.stamped = true;
    doc_.seek(serie, folio);
  }
  const uint32_t recno = doc_.nota().RecNo();
  const invoices::PdfAndPrint out =
      invoices::printWithPdf(*env_.printer, settings.pdf || !activa, settings.preview,
                             [&](printing::DocumentOutput output) { return printRequest(output, fromXml); });
  result.pdf = out.pdf;
  if (!out.printed) {
    if (out.tell) return fail(out.error);
    result.error = out.error;
    return result;
  }
  result.printed = true;
  const bool printedBefore = data::logicalField(doc_.nota(), "IMPRESO");
  if (!invoices::markInvoice(doc_.nota(), recno, true, std::nullopt))
    foundation::LOGDEBUG("No se pudo marcar la nota de crédito " + serie + folio + " como impresa.");
  // The first print mails the note once.
  if (settings.envioDirecto && !printedBefore && activa && doc_.seek(serie, folio)) {
    std::string error;
    result.mailed = mail(false, error);
    if (!result.mailed && !error.empty() && env_.stop) env_.stop(error);
  }
  return result;
}

invoices::InvoiceMail CreditNotePrinter::mailOf() {
  return invoices::storedDocumentMail(doc_, *doc_.documento().oDBFClientes,
                                      storedText(doc_.nota(), "CLIENTE"), doc_.serie(), doc_.folio(),
                                      doc_.uuid(), "NotaCrédito");
}

bool CreditNotePrinter::mail(bool dialogo, std::string& error) {
  return invoices::mailStoredDocument(mailOf(), kNoteMailKind, dialogo,
                                      {env_.sendMail, env_.mailDialog, env_.usuario, env_.fechaTrabajo},
                                      source_, doc_.nota(), doc_.nota().RecNo(), error);
}

bool CreditNotePrinter::Doc2eMail(const std::string& serie, const std::string& folio) {
  if (!doc_.seek(serie, folio) || textField(doc_.nota(), "STATUS") != "A") return false;
  std::string error;
  const bool sent = mail(static_cast<bool>(env_.mailDialog), error);
  if (!sent && !error.empty() && env_.stop) env_.stop(error);
  return sent;
}

}  // namespace noravik::credit_notes
