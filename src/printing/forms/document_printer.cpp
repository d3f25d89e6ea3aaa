/*
 * Prints one document through a print object driven by a format file. runFormatForm copies the
 * request's settings onto the form and loads the format through a shared program cache. It then
 * runs the definition pass and refuses the document if any errors were shown. Otherwise it writes
 * a PDF, or calls Begin, Print and End for paper and preview, and checks for errors again after
 * the output. FormatDocumentPrinter::print builds a new FormatoDoctos for each request, picks a
 * cache slot from the format and its include switches, and supplies callbacks that set
 * oDocumento:cCFDDocto and empty the stamp members.
 */
#include "printing/forms/document_printer.h"

#include <algorithm>

#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "printing/forms/shipped_formats.h"

namespace noravik::printing {

FormatDocumentPrinter::FormatDocumentPrinter(FormatFolders folders) : folders_(std::move(folders)) {}

DocumentPrintResult runFormatForm(ZPrintDocsForm& form, const FormatFolders& folders,
                                  const DocumentPrintRequest& request,
                                  std::shared_ptr<const zProgram>& cached,
                                  const std::function<void()>& prepare, const std::function<void()>& fill,
                                  const std::function<void()>& after) {
  DocumentPrintResult result;
  form.aComplement = request.complements;
  if (!request.printer.empty()) form.SetPrinter(request.printer);
  form.SetCopies(std::max(request.copies, 1));
  form.lPreView = request.output == DocumentOutput::Preview;
  form.lToPDF = request.output == DocumentOutput::Pdf;

  bool loaded = form.LoadForm(request.format, cached);
  // The retry happens only when the format file is missing from the folder. A format that is
  // present but fails to compile is reported, not replaced.
  if (!loaded && !fileInFolder(folders.formats, request.format)) {
    // A shipped format the folder lacks is copied there (a user's own file is never replaced), then
    // the load is tried again.
    const std::string images = foundation::appdataGet<std::string>("DIR_IMAGENES", "");
    installShippedFormats(folders, images.empty() ? std::filesystem::path() : foundation::localPath(images));
    // LoadForm keeps a failed compiler in oProgram and treats any program it already holds as
    // loaded. Without this reset, the second attempt would report success.
    form.oProgram.reset();
    loaded = form.LoadForm(request.format, cached);
  }
  if (!loaded) {
    result.error = "No se pudo leer el formato \"" + request.format + "\".";
    for (const auto& e : form.aLoadErrors) result.error += "\n" + e;
    return result;
  }
  if (prepare) prepare();
  form.CompileForm();
  // A format with errors prints nothing: a defective document must not be printed, kept or mailed.
  auto conErrores = [&] {
    form.ShowErrors();
    if (form.nError == 0 && form.nErroresMostrados == 0) return false;
    result.error = "El formato \"" + request.format + "\" tiene errores.";
    if (!form.cPrimerError.empty()) result.error += "\n" + form.cPrimerError;
    return true;
  };
  if (conErrores()) return result;
  if (fill) fill();
  if (!request.jobTitle.empty()) form.cJobTitle = request.jobTitle;

  if (request.output == DocumentOutput::Pdf) {
    // With no pdfName the file is named documento, and result.pdf becomes pdfFolder/documento.pdf.
    const std::string name = request.pdfName.empty() ? std::string("documento") : request.pdfName;
    form.cPDFFile = (request.pdfFolder / name).string();
    if (!form.GenPDF(name, request.pdfFolder.string() + "/")) {
      result.error = form.lastError();
      return result;
    }
    result.pdf = request.pdfFolder / (name + ".pdf");
    if (conErrores()) {
      // The error_code overload keeps a missing file from throwing while the defective PDF is
      // removed.
      std::error_code ec;
      std::filesystem::remove(result.pdf, ec);
      result.pdf.clear();
      return result;
    }
  } else {
    // after runs between Print and End, so its pages belong to the same job.
    form.Begin();
    form.Print();
    if (after) after();
    form.End();
    if (!form.lastError().empty()) {
      result.error = form.lastError();
      return result;
    }
    if (conErrores()) return result;
  }
  result.ok = true;
  return result;
}

DocumentPrintResult FormatDocumentPrinter::print(const DocumentPrintRequest& request) {
  FormatoDoctos form(folders_);
  std::string key = request.format;
  // Includes are switched at compile time, so each set of switches needs its own program. For
  // example, "FacturaCFDi40.z" with ComplementoCartaPorte31 on gets the key
  // "FacturaCFDi40.z|ComplementoCartaPorte31+". programs_[key] creates an empty slot on first use,
  // and LoadForm fills it only on success.
  for (const auto& s : request.complements) key += "|" + s.name + (s.enabled ? "+" : "-");
  return runFormatForm(
      form, folders_, request, programs_[key],
      [&] { form.record("oDocumento").set("cCFDDocto", request.cfdDocto); },
      [&] {
        // A document read without its stamp (electronic invoicing off, no XML yet) still gives the
        // format every stamp member, empty.
        const auto clearStamp = [&form] {
          core::Object& x = form.record("oXML");
          for (const char* member :
               {"cFolioFiscal", "cCertificadoSAT", "cTimbradoFecha", "cRFCProvCertificado",
                "cNombreProvCertificado", "cSellodigitalSAT", "cSelloDigital", "cCadenaTimbre", "cCBBInfo"})
            x.set(member, std::string());
        };
        // The stamp is cleared before request.fill so every stamp member exists. For sinTimbre it
        // is cleared again afterwards, so anything fill wrote there is dropped.
        clearStamp();
        if (request.fill) request.fill(form);
        if (request.sinTimbre) {
          form.cSealText = kMarcaSinTimbre;
          clearStamp();
        }
      },
      [&] {
        if (request.after) request.after(form);
      });
}

}  // namespace noravik::printing
