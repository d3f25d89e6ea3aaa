#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "printing/forms/document_printer.h"

// The print of a stored document on its register's settings: the printer and format settings read,
// and the PDF first, then the paper or the preview.
namespace noravik::documents {

// A register's printer setting (LPT_<kind>: printer ";" preview ";" copies, "Default" being the
// default printer); an empty setting keeps the defaults.
struct RegisterPrinterSetting {
  std::string printer;  // empty: the default printer
  bool preview = true;
  int copies = 1;
};
RegisterPrinterSetting registerPrinterSetting(const std::string& lpt);
// The first format a FORMS_<kind> setting names, trimmed; empty when it names none.
std::string firstFormatSetting(const std::string& forms);

// Runs long work (the PDF, a mail) off the GUI thread behind a busy box showing `text`.
using OffThread = std::function<void(const std::string& text, const std::function<void()>& work)>;

// A stored document's print through `printer`: its PDF first when `withPdf` (off the GUI thread when
// `offThread` is given), then the paper or the preview. A PDF that fails ends it (`tell`: the error is
// to be shown); a paper print or preview that fails is no print (the PDF written before it is still
// given in `pdf`), so the document is neither marked printed nor mailed.
struct PdfAndPrint {
  bool printed = false;
  bool tell = false;
  std::filesystem::path pdf;
  std::string error;
};
PdfAndPrint printWithPdf(
    printing::DocumentPrinter& printer, bool withPdf, bool preview,
    const std::function<printing::DocumentPrintRequest(printing::DocumentOutput)>& request,
    const OffThread& offThread = {});

}  // namespace noravik::documents
