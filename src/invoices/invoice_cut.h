#pragma once

// What the invoice register's daily cut ("Corte Diario") has of its own: its right, the dialog's
// caption and title. The cut itself is the documents' (documents/document_cut.h), over the invoices by
// default; invoice_cut_windows.h opens it from the register.
namespace noravik::invoices {

inline constexpr int kRightInvoiceCut = 233;
inline constexpr const char* kCutCaption = "Corte Diario de Facturación";
inline constexpr const char* kCutTitle = "Corte de Facturas";

}  // namespace noravik::invoices
