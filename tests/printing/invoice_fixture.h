#pragma once

#include <string>

#include "printing/print_device.h"

namespace noravik::printing::testing {

// A document of numbered lines, 50 a page, with a frame, a header and column titles on every page:
// the page flow a document print asks of the drawing object.
class LinesDocument : public PrintDevice {
 public:
  explicit LinesDocument(int lines) : lines_(lines) {}
  int templatesPrinted = 0;

  void PrintTemplates() override {
    ++templatesPrinted;
    Rectangle(50, 50, 2050, 2650, 2);
  }
  void PrintHeader() override {
    nYPos = 120;
    SetFont(std::string_view("Titulo"));
    DevOut(100, core::Value("FACTURA F-1"), {}, true, 0, true);
    SetFont(std::string_view("Normal"));
    SetFontSize(8);
  }
  void PrintTitles(int) override {
    DevOut(100, core::Value("Cantidad"));
    DevOut(500, core::Value("Descripción"), {}, true, 0, true);
    Line(100, nYPos, 2000, nYPos, 2);
    nInitDataRow = nYPos + 10;
  }
  int ticketLines() const override { return lines_; }
  void Print(int) override {
    StartPage();
    PrintTemplates();
    PrintHeader();
    PrintTitles(1);
    nYPos = nInitDataRow;
    lDepart = true;
    for (int i = 1; i <= lines_; ++i) {
      DevOut(300, core::Value(i));
      DevOut(500, core::Value("Línea " + std::to_string(i)), {}, true, 0, true);
      if (nPaperSizeType != kPaperTicket && i % 50 == 0 && i < lines_) {
        Line(100, nYPos, 2000, nYPos, 2);
        NextPageBody();
      }
    }
    lDepart = false;
    EndPage();
  }

 private:
  int lines_;
};

}  // namespace noravik::printing::testing
