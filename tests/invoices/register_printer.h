#pragma once

#include <vector>

#include "printing/forms/document_printer.h"

namespace noravik::invoices::testing {

// The print formats on paper have no printer here: paper and preview requests are only counted;
// PDF requests go to the real format printer.
class PaperlessPrinter : public printing::DocumentPrinter {
 public:
  explicit PaperlessPrinter(printing::FormatFolders folders) : real_(std::move(folders)) {}
  printing::DocumentPrintResult print(const printing::DocumentPrintRequest& r) override {
    outputs.push_back(r.output);
    if (r.output == printing::DocumentOutput::Pdf) return real_.print(r);
    return {true, {}, {}};
  }
  std::vector<printing::DocumentOutput> outputs;

 private:
  printing::FormatDocumentPrinter real_;
};

}  // namespace noravik::invoices::testing
