#pragma once

#include <string>

// The last step of a PDF file: the document drawn by the painter is rewritten with its information
// (producer, title), compressed and, with an owner password, encrypted. Kept apart from the rest of
// the printing code because the PDF library's headers build only as C++17 with some compilers.
namespace noravik::print::detail {

struct PdfFinishing {
  std::string producer;
  std::string title;
  std::string ownerPassword;  // empty: not encrypted
  bool allowPrint = true;
  bool allowCopy = true;
  bool allowEdit = true;
};

// Rewrites the PDF file `drawn` as `finished`. Throws std::exception (the PDF library's) on failure.
void finishPdf(const std::string& drawn, const std::string& finished, const PdfFinishing& finishing);

}  // namespace noravik::print::detail
