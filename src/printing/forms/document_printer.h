#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "printing/forms/print_forms.h"

namespace noravik::printing {

// What a document without its stamp carries across every page: it is no CFDI and has no fiscal
// validity.
inline constexpr const char* kMarcaSinTimbre = "SIN TIMBRAR / SIN VALIDEZ FISCAL";

// Where one document print goes.
enum class DocumentOutput { Printer, Preview, Pdf };

// One document to print: its format, where it goes, and the filler of its print records.
struct DocumentPrintRequest {
  std::string format;                      // format file in the formats folder ("FacturaCFDi40.z")
  std::vector<IncludeSwitch> complements;  // include switches (Carta Porte, INE)
  DocumentOutput output = DocumentOutput::Pdf;
  std::string printer;  // empty: the default printer
  int copies = 1;       // 0 counts as 1
  std::filesystem::path pdfFolder;
  std::string pdfName;  // without extension
  std::string jobTitle;
  std::string cfdDocto;  // oDocumento:cCFDDocto
  // The document has no stamp: every page carries kMarcaSinTimbre, and the CFDI's verification code
  // and seals are left out, whatever the format prints.
  bool sinTimbre = false;
  // Fills the records and the grids (document modules or the stamped-XML readers).
  std::function<void(FormatoDoctos&)> fill;
  // More pages of the same job after the document, on paper and in the preview (not in a PDF).
  std::function<void(FormatoDoctos&)> after;
};

struct DocumentPrintResult {
  bool ok = false;
  std::filesystem::path pdf;  // the PDF made, when the output was a PDF
  std::string error;
};

// Prints, previews or makes the PDF of one document. The registers hold one and hand it every
// document they print.
class DocumentPrinter {
 public:
  virtual ~DocumentPrinter() = default;
  virtual DocumentPrintResult print(const DocumentPrintRequest& request) = 0;
};

// Runs a print object of the formats for `request`: loads its format (a shipped one the formats
// folder lacks is copied there first) through `cached`, calls `prepare` before the definition pass
// and `fill` after it, then prints, previews or writes the PDF; on paper and in the preview `after`
// runs before the job ends. `request.fill` and `request.after` are not called: they are the document
// print object's.
DocumentPrintResult runFormatForm(ZPrintDocsForm& form, const FormatFolders& folders,
                                  const DocumentPrintRequest& request,
                                  std::shared_ptr<const zProgram>& cached,
                                  const std::function<void()>& prepare, const std::function<void()>& fill,
                                  const std::function<void()>& after = {});

// The printer of the print formats: a format is compiled once for the life of this object (a
// register window) and reused for every later print.
class FormatDocumentPrinter : public DocumentPrinter {
 public:
  explicit FormatDocumentPrinter(FormatFolders folders = settingsFormatFolders());
  DocumentPrintResult print(const DocumentPrintRequest& request) override;

 private:
  FormatFolders folders_;
  std::map<std::string, std::shared_ptr<const zProgram>> programs_;
};

}  // namespace noravik::printing
