#pragma once

#include <filesystem>
#include <string>

#include "printing/forms/document_printer.h"
#include "printing/printer_assignment.h"
#include "receivables/reports.h"

namespace noravik::receivables {

// The movement receipt's format (FORMS_RECIBOCXC, "ComprobanteCuenxCob(Ticket).z" when missing) and
// printer entry (LPT_RECIBOCXC: printer, preview "Sí", copies; the default printer with preview when
// missing).
inline constexpr const char* kReceiptFormat = "ComprobanteCuenxCob(Ticket).z";
std::string receiptFormat();
printing::LptSetting receiptPrinterSetting();

// The receipt's data in the print object: the document (oDocumento), the customer (oCliente) and one
// row of grid 1 for the movement.
void fillReceipt(printing::FormatoDoctos& form, const ReceiptData& data);

// The receipt's PDF at `pdf` (its folder made), then the receipt on its printer or in the preview, job
// "Cuenta x Cobrar". Empty when both went; else what failed (nothing is printed when the PDF fails).
std::string printReceipt(printing::DocumentPrinter& printer, const std::filesystem::path& pdf,
                         const ReceiptData& data);

}  // namespace noravik::receivables
