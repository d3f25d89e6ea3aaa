#pragma once

#include <QTabWidget>
#include <functional>
#include <memory>
#include <string>

#include "data/datasource_dbf.h"
#include "invoices/invoice_draft.h"
#include "platform/core/date.h"

// What the invoice register and the invoice editor page know of each other, so that each is built
// and tested on its own.
namespace noravik::invoices {

// What the editor page needs of the register that opened it.
class InvoiceRegisterLink {
 public:
  virtual ~InvoiceRegisterLink() = default;
  // The company's data source, on which the page opens its own data sets.
  virtual std::shared_ptr<data::TDataSource> source() = 0;
  // The register's folder, where the page opens as a further tab.
  virtual QTabWidget* folder() = 0;
  // The save has committed: the register refreshes its list, stands on the invoice and, when the
  // settings ask for it, prints it (which stamps and mails it).
  virtual void afterSave(const SavedInvoice& invoice) = 0;
  // Before the save draws a folio: whether the invoice's currency rate may go into its voucher (a rate
  // nothing vouches for is asked about, once a session); false leaves the invoice unsaved.
  virtual bool confirmaTipoCambio(const InvoiceDraft&) { return true; }
};

// Opens the editor page: a new invoice (serie and folio empty), or the stored invoice in the given
// mode. The editor's module sets it when the windows are registered; the register calls it.
using InvoicePageFactory = std::function<void(InvoiceRegisterLink& link, InvoiceMode mode,
                                              const std::string& serie, const std::string& folio)>;
void setInvoicePageFactory(InvoicePageFactory factory);
const InvoicePageFactory& invoicePageFactory();

}  // namespace noravik::invoices
