#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "data/row_fields.h"
#include "documents/document_mail.h"
#include "foundation/text/chars.h"
#include "printing/forms/document_printer.h"

// The print of a register's stored CFDI document without windows (a credit note, a transfer): the
// stamp of one not stamped yet, the PDF and the print through a DocumentPrinter, the printed mark and
// the mail of its stamped files.
namespace noravik::documents {

// One stored document of a register's kind as the CFDI services and the print read it, positioned
// by seek(): its header, its CFDDocs row, its lines (keyed by serie and folio alone, or with the
// warehouse first) and everything the voucher builders read.
class RegisterDocument : public cfdi_services::CfdiSource {
 public:
  RegisterDocument(std::shared_ptr<data::TDataSource> source, const cfdi_services::StoredCfdiKind& kind,
                   bool linesWithWarehouse);
  // False when the document is not stored.
  bool seek(const std::string& serie, const std::string& folio);

  cfdi_xml::CfdiDocumentSource& documento() override { return src_; }
  std::string cTipoDocCFD() const override { return tipoDocCfd_; }
  bool irADocumento(uint32_t recno) override;

  data::TDBFDataSet& header() { return *src_.oDataSet; }
  std::string serie() const;
  std::string folio() const;
  std::string uuid() const;
  bool hasCfdRow() const { return cfdFound_; }
  std::optional<std::filesystem::path> stampedXml();

 protected:
  std::shared_ptr<data::TDataSource> source_;
  cfdi_xml::CfdiDocumentSource src_;

 private:
  void positionRows();

  std::string tipoDocCfd_;
  cfdi_services::StoredCfdiKind kind_;
  bool linesWithWarehouse_;
  bool cfdFound_ = false;
};

// LPT_<kind> (printer ";" preview ";" copies), FORMS_<kind>, CFD_PDF, DIR_PDF, CFD_FacturaElectronica
// and GRAL_TipoEnvio.
struct RegisterPrintSettings {
  std::string printer;
  bool preview = true;
  int copies = 1;
  std::string format;
  bool pdf = true;  // CFD_PDF, on unless "No"
  std::filesystem::path dirPdf;
  bool electronica = false;
  bool envioDirecto = false;  // GRAL_TipoEnvio "Directo": the first print mails the document
  static RegisterPrintSettings fromSettings(const std::string& lptKey, const std::string& formsKey,
                                            const std::string& defaultFormat);
};

// A request for the stored document `doc` (standing on its row of `header`) in `format`: the printer
// and copies of the settings (one copy once printed), the PDF named by the company's pattern in the
// dated folder of the document's date, the job titled `titulo` and the name, the stamp's fields empty
// and the page marked so when `sinTimbre`, and the document's own records through `fill`.
printing::DocumentPrintRequest documentRequest(cfdi_services::CfdiSource& doc, data::TDBFDataSet& header,
                                               const RegisterPrintSettings& settings,
                                               printing::DocumentOutput output, const std::string& format,
                                               const std::string& cfdDocto, const std::string& titulo,
                                               bool sinTimbre,
                                               std::function<void(printing::FormatoDoctos&)> fill);

template <class Doc>
struct RegisterPrintEnvironment {
  printing::DocumentPrinter* printer = nullptr;
  // The stamp (GENERADOCTOELECTRONICO); none: nothing is stamped.
  std::function<bool(Doc&)> stamp;
  std::function<void(const std::string&)> stop;
  // A yes/no question; none: what is asked is taken as yes.
  std::function<bool(const std::string&)> ask;
  // Sends a mail directly; none: the mail service with the program's settings.
  std::function<messaging::MailOutcome(const messaging::DocumentMail&)> sendMail;
  // The interactive mail window: the addresses the mail went to, nothing when it was not sent.
  std::function<std::optional<std::vector<std::string>>(const StoredMail&)> mailDialog;
  std::string usuario;
  std::function<core::Date()> fechaTrabajo = [] { return core::Date::today(); };
};

struct RegisterPrintResult {
  bool printed = false;
  bool stamped = false;
  bool sinTimbre = false;  // printed as no CFDI (an active document without its stamp)
  bool declined = false;   // the user said no to printing from the stamped XML
  std::filesystem::path pdf;
  std::string error;
  bool mailed = false;
};

// How a kind of document is named in the print's messages and its mail.
struct RegisterPrintTexts {
  std::string ausente;     // "No existe la Nota de Crédito "
  std::string sinTimbre;   // "La Nota de Crédito no se timbró."
  std::string bitacora;    // "nota de crédito", in the debug log
  std::string tipoCorreo;  // the mail's "CFDi.Tipo"
  std::string cuenta;      // the mail account's settings key
  // Asked before the first print from the stamped XML; empty: not asked.
  std::string preguntaXml;
};

// The shared steps of the registers' prints, as mail and print callbacks; `Doc` is the document
// class (seek, header, serie, folio, uuid, stampedXml, ArchivosPAC, documento).
namespace register_print {

// After the stamp: the PDF (asked, or a cancelled document), the print, and when `mark` the printed
// mark on the header's record `recno`.
RegisterPrintResult printAndMark(
    printing::DocumentPrinter& printer, const RegisterPrintSettings& settings, data::TDBFDataSet& header,
    uint32_t recno, bool activa, bool mark,
    const std::function<printing::DocumentPrintRequest(printing::DocumentOutput)>& request,
    const std::string& bitacora, const std::function<void(const std::string&)>& stop);

}  // namespace register_print

// A kind's printer as a register drives it, whatever its document class.
class StoredDocumentPrinter {
 public:
  virtual ~StoredDocumentPrinter() = default;
  virtual RegisterPrintResult DocPrint(const std::string& serie, const std::string& folio) = 0;
  virtual RegisterPrintResult DocPrintCFD(const std::string& serie, const std::string& folio) = 0;
  virtual bool Doc2eMail(const std::string& serie, const std::string& folio) = 0;
  // The document the printer stands on, and its PDF's request.
  virtual RegisterDocument& storedDocument() = 0;
  virtual printing::DocumentPrintRequest pdfRequest() = 0;
};

template <class Doc>
class RegisterPrinter : public StoredDocumentPrinter {
 public:
  using Document = Doc;
  RegisterPrinter(std::shared_ptr<data::TDataSource> source, RegisterPrintEnvironment<Doc> env,
                  RegisterPrintTexts texts)
      : source_(source), doc_(std::move(source)), env_(std::move(env)), texts_(std::move(texts)) {}

  // DocPrint: with electronic invoicing on, an active document not stamped yet is stamped first (a
  // failure ends the print); then the PDF (CFD_PDF, or a cancelled document) and the print, the
  // document marked printed, and the first print mails it when the settings say so.
  RegisterPrintResult DocPrint(const std::string& serie, const std::string& folio) override {
    return print(serie, folio, false);
  }
  // DocPrintCFD: the same print from the stamped XML; nothing is printed when it is not filed.
  RegisterPrintResult DocPrintCFD(const std::string& serie, const std::string& folio) override {
    if (!doc_.seek(serie, folio) || !doc_.stampedXml()) return {};
    if (!texts_.preguntaXml.empty() && !data::logicalField(doc_.header(), "IMPRESO") && env_.ask &&
        !env_.ask(texts_.preguntaXml)) {
      RegisterPrintResult declined;
      declined.declined = true;
      return declined;
    }
    return print(serie, folio, true);
  }
  // Doc2eMail of an active document: its stamped files to the customer's addresses, through the
  // mail window when the environment has one, else directly. True when it was sent.
  bool Doc2eMail(const std::string& serie, const std::string& folio) override {
    if (!doc_.seek(serie, folio) || data::textField(doc_.header(), "STATUS") != "A") return false;
    std::string error;
    const bool sent = mail(static_cast<bool>(env_.mailDialog), error);
    if (!sent && !error.empty() && env_.stop) env_.stop(error);
    return sent;
  }
  StoredMail mailOf() {
    return storedDocumentMail(doc_, *doc_.documento().oDBFClientes,
                              data::storedText(doc_.header(), "CLIENTE"), doc_.serie(), doc_.folio(),
                              doc_.uuid(), texts_.tipoCorreo);
  }
  Doc& document() { return doc_; }
  RegisterDocument& storedDocument() override { return doc_; }
  printing::DocumentPrintRequest pdfRequest() override {
    return request(printing::DocumentOutput::Pdf, false);
  }

 protected:
  virtual printing::DocumentPrintRequest request(printing::DocumentOutput output, bool fromXml) = 0;
  // A request for the current document in `format`: the printer and copies of the settings (one copy
  // once printed), the PDF named by the company's pattern in the dated folder of the document's date,
  // the job titled `titulo` and the name, and the document's own records through `fill`.
  printing::DocumentPrintRequest baseRequest(printing::DocumentOutput output, const std::string& format,
                                             const std::string& cfdDocto, const std::string& titulo,
                                             std::function<void(printing::FormatoDoctos&)> fill) {
    // A document without its stamp prints marked so, with the stamp's fields empty.
    return documentRequest(doc_, doc_.header(), printSettings(), output, format, cfdDocto, titulo,
                           doc_.uuid().empty(), std::move(fill));
  }
  virtual const RegisterPrintSettings& printSettings() const = 0;
  // The rules where a kind differs. An active document printed without its stamp is no CFDI: by
  // default it is marked printed all the same.
  virtual bool unstampedIsNoPrint() const { return false; }
  // Whether this print mails the document (sending being direct): by default its first print.
  virtual bool mailsOnPrint(bool printedBefore) { return !printedBefore; }

  std::shared_ptr<data::TDataSource> source_;
  Doc doc_;
  RegisterPrintEnvironment<Doc> env_;

 private:
  bool mail(bool dialogo, std::string& error) {
    return mailStoredDocument(mailOf(), texts_.cuenta, dialogo,
                              {env_.sendMail, env_.mailDialog, env_.usuario, env_.fechaTrabajo}, source_,
                              doc_.header(), doc_.header().RecNo(), error);
  }
  RegisterPrintResult print(const std::string& serie, const std::string& folio, bool fromXml) {
    RegisterPrintResult result;
    const auto fail = [&](const std::string& text) {
      result.error = text;
      if (env_.stop) env_.stop(text);
      return result;
    };
    if (!doc_.seek(serie, folio))
      return fail(texts_.ausente + std::string(foundation::trimBlanks(serie)) +
                  std::string(foundation::trimBlanks(folio)) + ".");
    if (!env_.printer) return fail("No hay impresora de documentos.");
    const bool activa = data::textField(doc_.header(), "STATUS") == "A";
    if (printSettings().electronica && activa && doc_.uuid().empty()) {
      if (!env_.stamp || !env_.stamp(doc_)) {
        result.error = texts_.sinTimbre;
        return result;
      }
      result.stamped = true;
      doc_.seek(serie, folio);
    }
    const bool printedBefore = data::logicalField(doc_.header(), "IMPRESO");
    const bool sinTimbre = activa && doc_.uuid().empty();
    const bool noPrint = sinTimbre && unstampedIsNoPrint();
    RegisterPrintResult printed = register_print::printAndMark(
        *env_.printer, printSettings(), doc_.header(), doc_.header().RecNo(), activa, !noPrint,
        [&](printing::DocumentOutput output) { return request(output, fromXml); }, texts_.bitacora,
        env_.stop);
    printed.stamped = result.stamped;
    printed.sinTimbre = sinTimbre;
    // A print that is no CFDI mails nothing; the first print (by the kind's rule) mails it once.
    if (printed.printed && !noPrint && printSettings().envioDirecto && activa &&
        mailsOnPrint(printedBefore) && doc_.seek(serie, folio)) {
      std::string error;
      printed.mailed = mail(false, error);
      if (!printed.mailed && !error.empty() && env_.stop) env_.stop(error);
    }
    return printed;
  }

  RegisterPrintTexts texts_;
};

}  // namespace noravik::documents
