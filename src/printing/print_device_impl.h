#pragma once

// The drawing object's inner state, shared by its source files and its tests.

#include <QImage>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/print/display_list.h"
#include "platform/print/pdf_file.h"
#include "printing/print_device.h"
#include "ui/tprinter.h"

namespace noravik::printing {

using Bgr = print::Bgr;

print::Font drawnFont(const DeviceFont& font);

// The PDF file of `GenPDF`'s arguments: ".pdf" and ".PDF" taken out of the name and put back at the
// end; the folder dropped when the name already carries it. Nothing (and `error`) when the name
// could leave its folder.
std::optional<std::filesystem::path> pdfTarget(std::string_view file, std::string_view dir,
                                               std::string* error);

// The text of a setting; nothing when it is not a text.
std::optional<std::string> settingText(std::string_view name);

// "1D,56,30" as bytes; nothing when an element is not one or two hexadecimal digits.
std::optional<std::string> parseHexList(std::string_view list);

struct PrintDevice::Impl {
  DeviceFont body, standard, bold, title, current;
  bool bodyDefined = false;
  std::optional<double> standardSize;
  Bgr textColor = 0, lineColor = 0;
  int align = 0;

  double paperWidth = 2159, paperHeight = 2794, offsetLeft = 0, offsetTop = 0;
  print::Page page;
  bool pageOpen = false;
  print::DisplayList pages;
  std::unique_ptr<print::PdfFile> pdf;
  std::unique_ptr<ui::TPrinter> printer;
  std::map<std::string, QImage> images;
  // Texts that name the page count, settled when the document ends; pages with such texts (and every
  // page after the first of them) wait in `held` until then.
  struct PageCountText {
    int page = 0;
    size_t op = 0;
    std::string text;
    double col = 0;
    int align = 0;
  };
  std::vector<PageCountText> countTexts;
  std::vector<print::Page> held;
  void flushHeld(print::PageSink& sink, int pages);

  void buildFonts(bool ticket);
  double charWidth() const;
  double charHeight() const;
  void addText(double x, double top, const std::string& text, Bgr color);
  void addLines(double left, double top, double width, const std::vector<std::string>& lines, int align,
                Bgr color);
  void makeRoom(PrintDevice& self, double height, bool newPageTemplates);
  static Bgr colorOf(const core::Value& color, Bgr fallback);
  std::optional<std::filesystem::path> imagePath(std::string_view name);
  QImage loadImage(std::string_view name);
  void stampSeal(const std::string& file);
  void stampText(const std::string& text);
  bool ticketPage = false;  // the page being ended is a ticket's
};

}  // namespace noravik::printing
