#pragma once

#include <QTabWidget>
#include <memory>
#include <utility>
#include <vector>

#include "invoices/invoice_pages.h"

namespace noravik::invoices::testing {

// The register as the page sees it: a folder, the company's data source and the saved invoices.
class FakeRegister : public InvoiceRegisterLink {
 public:
  explicit FakeRegister(std::shared_ptr<data::TDataSource> s) : source_(std::move(s)) {}
  std::shared_ptr<data::TDataSource> source() override { return source_; }
  QTabWidget* folder() override { return &folder_; }
  void afterSave(const SavedInvoice& invoice) override { saved.push_back(invoice); }
  std::vector<SavedInvoice> saved;

 private:
  std::shared_ptr<data::TDataSource> source_;
  QTabWidget folder_;
};

}  // namespace noravik::invoices::testing
