#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/print/display_list.h"

namespace noravik::print {

struct PdfOptions {
  std::string title;
  std::string producer = "Noravik";
  // With an owner password the file is encrypted (AES-256); opening needs no password, and what the
  // reader may do follows the switches below.
  std::string ownerPassword;
  bool allowEdit = false;
  bool allowCopy = false;
  bool allowPrint = true;
};

// A PDF written page by page as pages arrive, so a long document never sits in memory. The pages go
// to a fresh file beside the target; `finish` sets the document information, encrypts when asked
// and only then puts the file in the target's place, so a failed or abandoned print leaves the
// earlier file as it was. Each face drawn is embedded once, with only the glyphs the document uses;
// text is placed glyph by glyph where the painter places it, so the file shows what the preview
// shows and its text reads back as it was written.
class PdfFile : public PageSink {
 public:
  // Throws core::Error (Spanish text) when the fresh file cannot be made.
  PdfFile(std::filesystem::path target, PdfOptions options);
  ~PdfFile() override;  // removes the fresh file unless `finish` succeeded
  void addPage(Page&& page) override;
  // Throws core::Error when the document cannot be completed; the target is untouched then.
  void finish();
  int pageCount() const { return pages_; }

  struct State;  // the file being written

 private:
  std::unique_ptr<State> s_;
  std::filesystem::path target_;
  PdfOptions options_;
  int pages_ = 0;
};

// Writes every page of `list` to `target` (see PdfFile).
void writePdf(const DisplayList& list, const std::filesystem::path& target, const PdfOptions& options);

}  // namespace noravik::print
