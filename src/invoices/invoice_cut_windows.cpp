/*
 * Opens the invoice register's daily cut in the documents' shared cut dialog, with the invoice
 * caption, title and format, only for users granted the invoice cut right.
 */
#include "invoices/invoice_cut_windows.h"

#include "documents/document_cut_windows.h"
#include "ui/user_rights.h"

namespace noravik::invoices {

bool OL2CorteDiarioClick(QWidget* parent, const std::shared_ptr<data::TDataSource>& source) {
  if (!ui::rightGranted(kRightInvoiceCut)) return false;
  return documents::abreCorteDiario(parent, source, {}, kCutCaption, kCutTitle, documents::cutFormatName(),
                                    true);
}

}  // namespace noravik::invoices
