#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/print/display_list.h"
#include "platform/print/pdf_file.h"

class QWidget;

namespace noravik::ui {

// The printer of a print: the selected queue, its paper and margins, the recorded pages, and the
// ways out (printer, preview, raw bytes). Positions are tenths of a millimetre.
class TPrinter {
 public:
  TPrinter();  // the default printer

  static std::vector<std::string> installedPrinters();
  // How PDF files are made: `title`, and the owner password (setting PDF_Clave, kept protected) with
  // what readers may do (PDF_PermiteEditar, PDF_PermiteCopiar, PDF_PermiteImprimir).
  static print::PdfOptions pdfOptions(const std::string& title);
  static std::string defaultPrinterName();

  // True when a printer of exactly that name is installed; it becomes the selected one. Any other
  // name ("Default" among them) keeps the current printer.
  bool PrinterName(std::string_view name);
  // The printer's position in the installed list, from 1; 0 when not found.
  int PrinterbyName(std::string_view name) const;
  const std::string& printerName() const { return name_; }

  // The selected printer's paper and the unprintable margins at its left and top.
  double paperWidth() const { return paperWidth_; }
  double paperHeight() const { return paperHeight_; }
  double offsetLeft() const { return offsetLeft_; }
  double offsetTop() const { return offsetTop_; }

  int copies = 1;
  std::string title;
  std::vector<std::string> aAttached;
  std::vector<std::string> aSendTo;
  print::DisplayList pages;

  // Plays pages `from` to `to` (1-based, inclusive; 0 and 0 for all) on the selected printer, one
  // device page per page. False with `error` set when the printer cannot be opened.
  bool printPages(int from, int to, std::string* error = nullptr);
  // Shows the pages in the preview window. False when there is no page.
  bool Preview(bool modal = true, QWidget* parent = nullptr);
  // Bytes sent untouched to the selected printer.
  bool sendRaw(std::string_view bytes, std::string* error = nullptr);

 private:
  void readPaper();
  std::string name_;
  double paperWidth_ = 2159, paperHeight_ = 2794, offsetLeft_ = 0, offsetTop_ = 0;
};

}  // namespace noravik::ui
