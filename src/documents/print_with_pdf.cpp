/*
 * Reads a register's printer and format settings from their semicolon-separated text and runs a
 * document's print, the PDF first and then the paper or preview. printWithPdf asks `request` for
 * each output in turn and turns failures and exceptions into a PdfAndPrint.
 */
#include "documents/print_with_pdf.h"

#include <algorithm>
#include <vector>

#include "foundation/logs/debug.h"

namespace noravik::documents {

// Parts are split at ';' and trimmed of spaces: "Laser,LPT1; Si; 3" gives printer "Laser", preview
// on and 3 copies. A count below 1, or one that is not a number, gives 1 copy.
RegisterPrinterSetting registerPrinterSetting(const std::string& lpt) {
  RegisterPrinterSetting s;
  if (lpt.empty()) return s;
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = lpt.find(';', start);
    std::string part = lpt.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  s.printer = parts[0].substr(0, parts[0].find(','));
  if (s.printer == "Default") s.printer.clear();
  // With only one part, preview turns off, unlike an empty setting, which keeps it on.
  s.preview = parts.size() > 1 && (parts[1] == "Sí" || parts[1] == "Si" || parts[1] == "S\xED");
  if (parts.size() > 2) {
    try {
      s.copies = std::max(1, std::stoi(parts[2]));
    } catch (...) {
      s.copies = 1;
    }
  }
  return s;
}

// Only the text before the first ';' is kept: " F1 ; F2" gives "F1".
std::string firstFormatSetting(const std::string& forms) {
  std::string first = forms.substr(0, forms.find(';'));
  while (!first.empty() && first.back() == ' ') first.pop_back();
  while (!first.empty() && first.front() == ' ') first.erase(0, 1);
  return first;
}

PdfAndPrint printWithPdf(
    printing::DocumentPrinter& printer, bool withPdf, bool preview,
    const std::function<printing::DocumentPrintRequest(printing::DocumentOutput)>& request,
    const OffThread& offThread) {
  PdfAndPrint out;
  try {
    if (withPdf) {
      const printing::DocumentPrintRequest pdfRequest = request(printing::DocumentOutput::Pdf);
      printing::DocumentPrintResult pdf;
      // The result is written inside the lambda, so it is read only after offThread or the direct
      // call has returned.
      const auto write = [&] { pdf = printer.print(pdfRequest); };
      if (offThread)
        offThread("Generando PDF.\r\n" + pdfRequest.pdfName, write);
      else
        write();
      // A failed PDF ends it before any paper, and `tell` marks the error as one to show.
      if (!pdf.ok) {
        out.error = pdf.error;
        out.tell = true;
        return out;
      }
      out.pdf = pdf.pdf;
    }
    const printing::DocumentPrintResult printed = printer.print(
        request(preview ? printing::DocumentOutput::Preview : printing::DocumentOutput::Printer));
    if (!printed.ok) {
      // The paper or the preview that was asked failed: no print, though its PDF stays written.
      out.error = printed.error;
      foundation::LOGDEBUG("Impresión de documento: " + printed.error);
      return out;
    }
  } catch (const std::exception& e) {
    out.error = e.what();
    out.tell = true;
    return out;
  }
  out.printed = true;
  return out;
}

}  // namespace noravik::documents
