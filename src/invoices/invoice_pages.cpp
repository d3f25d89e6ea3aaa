/*
 * Keeps the one editor-page factory that the editor module sets and the register reads.
 */
#include "invoices/invoice_pages.h"

namespace noravik::invoices {

namespace {
InvoicePageFactory& factorySlot() {
  // A function-local static, empty until set; each later set replaces the earlier factory.
  static InvoicePageFactory factory;
  return factory;
}
}  // namespace

void setInvoicePageFactory(InvoicePageFactory factory) {
  factorySlot() = std::move(factory);
}
const InvoicePageFactory& invoicePageFactory() {
  return factorySlot();
}

}  // namespace noravik::invoices
