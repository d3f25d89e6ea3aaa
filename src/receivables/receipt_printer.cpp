/*
 * Reads the receivables receipt's format name and printer entry from the application settings,
 * copies a receipt's document, customer and movement into a print form, and prints it in two
 * passes over one request. The first pass writes the PDF at the caller's path; only when it
 * succeeds does the second send the same format and fill to the printer or the preview. The fill
 * callback holds a reference to the caller's data, so that data must outlive printReceipt.
 */
#include "receivables/receipt_printer.h"

#include "foundation/settings/appdata.h"

namespace noravik::receivables {

std::string receiptFormat() {
  const std::string name = foundation::appdataGet<std::string>("FORMS_RECIBOCXC", "");
  // A name that is empty or made only of spaces falls back to kReceiptFormat.
  return name.find_first_not_of(' ') == std::string::npos ? std::string(kReceiptFormat) : name;
}

printing::LptSetting receiptPrinterSetting() {
  return printing::parseLpt(foundation::appdataGet<std::string>("LPT_RECIBOCXC", ""));
}

void fillReceipt(printing::FormatoDoctos& form, const ReceiptData& data) {
  // Each member of the document and the customer is copied under its own name into the form's
  // record of the same name.
  for (const auto& [record, from] : {std::pair{"oDocumento", &data.documento}, {"oCliente", &data.cliente}}) {
    core::Object& to = form.record(record);
    for (const auto& name : from->names()) to.set(name, from->get(name));
  }
  core::Value row = form.AddData(1);
  // When the grid yields no row object the movement is not copied, but the two records are already
  // filled.
  if (!row.isObject()) return;
  for (const auto& name : data.movimiento.names()) row.asObject().set(name, data.movimiento.get(name));
}

std::string printReceipt(printing::DocumentPrinter& printer, const std::filesystem::path& pdf,
                         const ReceiptData& data) {
  const printing::LptSetting lpt = receiptPrinterSetting();
  printing::DocumentPrintRequest request;
  request.format = receiptFormat();
  request.jobTitle = "Cuenta x Cobrar";
  request.fill = [&data](printing::FormatoDoctos& form) { fillReceipt(form, data); };
  request.output = printing::DocumentOutput::Pdf;
  request.pdfFolder = pdf.parent_path();
  request.pdfName = pdf.stem().string();
  std::error_code ec;
  // The folder's failure lands in `ec` and is not checked; the PDF pass then answers its own
  // result.
  std::filesystem::create_directories(request.pdfFolder, ec);
  const printing::DocumentPrintResult made = printer.print(request);
  if (!made.ok) return made.error;
  // The PDF keeps the receipt's own name (its extension in capitals, as the WhatsApp hand-over looks
  // for it).
  if (!made.pdf.empty() && made.pdf != pdf) {
    std::filesystem::rename(made.pdf, pdf, ec);
    if (ec) return "No se pudo guardar el comprobante " + pdf.string() + ": " + ec.message();
  }
  // Only the output, printer and copies change, so the second pass runs the same format and fill
  // again; "Default" becomes an empty printer name.
  request.output = lpt.preview ? printing::DocumentOutput::Preview : printing::DocumentOutput::Printer;
  request.printer = lpt.printer == "Default" ? std::string() : lpt.printer;
  request.copies = lpt.copies;
  const printing::DocumentPrintResult printed = printer.print(request);
  return printed.ok ? std::string() : printed.error;
}

}  // namespace noravik::receivables
