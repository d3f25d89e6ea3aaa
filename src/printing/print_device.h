#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace noravik::ui {
class TPrinter;
}

namespace noravik::print {
class DisplayList;
}

namespace noravik::printing {

// A font as the print formats name it. `size` is in points; `width` is the average character width
// the settings give ("Ancho"), 0 for the face's own.
struct DeviceFont {
  std::string name = "Arial";
  double size = 10;
  double width = 0;
  bool bold = false;
  bool underline = false;
  bool operator==(const DeviceFont&) const = default;
  // The same font in another size, in the same proportions: a width given against the height grows
  // and shrinks with it (a 10 by 10 font at 6 points is 6 by 6, not 6 high and 10 wide).
  DeviceFont resized(double points) const {
    DeviceFont f = *this;
    if (f.width > 0 && f.size > 0 && points > 0) f.width = f.width * points / f.size;
    f.size = points;
    return f;
  }
};

// Paper types (`nPaperSizeType`).
enum PaperType : int { kPaperLetter = 0, kPaperTicket = 2, kPaperHalfLetter = 6, kPaperHalfLegal = 256 };

// The drawing side of a document print: page cursor, fonts, paper, text, graphics, bar codes, PDF
// and ticket-printer commands. Every position and size is in tenths of a millimetre. The operations
// record pages into a device-independent list; preview, PDF and printer replay the same pages, and
// every line break is decided here once, so all outputs agree and a ticket's length is known before
// any output.
//
// The document engine derives from it and supplies the page-flow hooks (templates, header, titles,
// the body print and the grid facts a ticket needs).
class PrintDevice {
 public:
  PrintDevice();
  virtual ~PrintDevice();
  PrintDevice(const PrintDevice&) = delete;
  PrintDevice& operator=(const PrintDevice&) = delete;

  // ---- state the formats and the engine read and set ----
  int nPaperSizeType = kPaperLetter;
  int nMapMode = 1;
  bool lIsPrinting = false;
  int nColorDefault = 0;  // text colour, a Windows BGR integer
  int nOrientation = 1;   // 1 portrait, 2 landscape
  bool lPreView = false;
  int nCopies = 1;
  bool lToPDF = false;
  bool lPrint = true;
  bool lDepart = false;  // true while grid 1 prints
  double nYPos = 100;
  double nSaveRow = 0;
  double nInitDataRow = 0;
  double nPageHeight = 0;
  int nRowsxDeparts = 50;
  int nRowEndDatas = 50;
  double nHeightRow = 1;
  double nWidthCol = 1;
  double nCurrCol = 0;
  double nBottomDeparts = 0;
  // Lowest row of grid 1's lines on a page that does not print the footer (0: the page height).
  // `nBottomDeparts` limits them only on the page the footer follows.
  double nPageBottom = 0;
  int nPage = 0;  // the page being drawn, from 1
  double nWidth = 0;
  double nXOffSet = 1;
  std::string cJobTitle = "reporte noravik";
  std::string cSealFile;     // image stamped on every page (images folder)
  std::string cSealText;     // text stamped across every page, in red (a document without validity)
  std::string cPrinterName;  // empty: the default printer
  std::string cPDFFile;      // PDF path without extension
  std::vector<std::string> aAttached;
  std::vector<std::string> aSendTo;

  // ---- start, pages and end ----
  PrintDevice& Begin(std::optional<int> copies = {});
  void StartPage();
  void EndPage();
  void NextPage(bool templates = false, bool header = false);
  void NextPageBody();
  void End();
  void Skip(double n = 1, bool ticketBlank = true, bool newPageTemplates = true);
  void SkipLine(double n);
  double GetRow() const { return nYPos; }
  void SetRow(double row) { nYPos = row; }
  void SetCopies(int copies) { nCopies = copies; }
  void SetInterline(double height) { nHeightRow = height; }
  void SetPrinter(std::string_view name) { cPrinterName = std::string(name); }
  void SetTexto() { lSoloTexto_ = true; }
  void SetPageWidth(double width) { nWidth = width; }
  void SetPageOrient(int orientation) { nOrientation = orientation; }
  void SetPaperSize(std::string_view name);
  std::pair<double, double> SetTicketPage() const;  // (width, length)

  // ---- text ----
  int DevOut(std::optional<double> col, const core::Value& value, std::string_view picture = {},
             bool print = true, int align = 0, bool skip = false, double width = 0, bool box = false,
             const core::Value& color = {}, const core::Value& backColor = {}, std::string_view style = {});
  void DevCenter(std::optional<double> col, const core::Value& value, std::optional<double> width = {});
  int TextOut(std::optional<double> col, std::string_view text, double width = 0, double height = 0,
              double ignored = 0, bool multiLine = false, bool print = true, bool skip = true,
              bool newPageTemplates = true, bool box = false);
  int MemoOut(std::optional<double> col, std::string_view text, double width = 0, double height = 0,
              int charsPerLine = 1, bool multiLine = false, bool print = true, bool skip = true,
              bool newPageTemplates = true, bool box = false);
  void DocOut(double col, std::string_view text, double width, bool wordWrap = true);
  // A field in its box of `width` from `col` at the current row, kept inside it by `rule`:
  //  "Reduce": in the lines the box's `height` holds (one line of the current font when 0), at the
  //    current size or, when it needs more room, smaller by half points down to `floor` points
  //    (kMinimumFitPoints when 0); at the floor the lines beyond the box are left out and the last
  //    one shown ends in "…". The row does not move.
  //  "Divide": in as many lines of the current size as it needs within the width; the row moves below
  //    them.
  // Any other rule, or no width, prints as TextOut does (one line, not skipping). The lines drawn.
  int FitOut(std::optional<double> col, std::string_view text, double width, double height = 0,
             std::string_view rule = {}, double floor = 0);
  static constexpr double kMinimumFitPoints = 5;
  // The text in lines that fit `width` (broken after blanks, or inside a word longer than the
  // width) from `col`, aligned as DevOut's `align` says; the rows of `nHeightRow` they take. The
  // row does not move.
  int WrapOut(double col, std::string_view text, double width, int align = 0);
  // A text with the page number and the page count: "{n}" becomes this page's number and "{m}" the
  // number of pages of the document, known when it ends (the text is settled then). `align` as
  // DevOut's: 0 starts at `col`, 2 ends there, 6 is centred on it.
  void PageText(std::string_view text, double col, std::optional<double> row = {}, int align = 0);
  void PrintLine(double col = 1, std::optional<double> row = {}, int length = 80);

  // ---- graphics ----
  void Line(std::optional<double> fromCol = {}, std::optional<double> row = {},
            std::optional<double> toCol = {}, std::optional<double> toRow = {}, double pen = 1);
  void Rectangle(double col, double row, double width, double height, double pen = 1,
                 std::string_view fillColor = {});
  void ImgPaint(std::string_view file, double col, std::optional<double> row = {},
                std::optional<double> height = {}, std::optional<double> width = {}, bool transparent = false,
                bool advance = true, bool box = false);
  void SheetStamp(std::string_view file);
  // Kinds: 1 EAN-13, 2 EAN-8, 3 UPC-A, 4 UPC-E, 5 Code 128, 6 Code 93, 7 Code 39, 8 Code 11,
  // 9 Codabar, 10 ITF, 11 MSI, 100 EAN-2, 101 EAN-5, 257 PDF417, 258 Data Matrix, 259 QR code.
  // An empty text draws nothing and is no error (a document without the data of its code).
  bool PrintBarCode(std::string_view text, double col, std::optional<double> row = {}, double width = 0,
                    double height = 0, double ignored = 0, int kind = 7);

  // ---- fonts and colours ----
  // "Comprimido", "Normal", "Negrita", "Titulo" name the four fonts of `Begin`.
  void SetFont(std::string_view role);
  void SetFont(const DeviceFont& font);
  std::string SetStyle(const core::Value& style);
  void SetFontSize(std::optional<double> size = {});
  void DefineFont(std::string_view name = "Arial", double size = 12, bool bold = false,
                  bool underline = false);
  void DefineFontTitle(std::string_view name, double size);
  void DefineFontBold(std::string_view name, double size);
  void DefineFontStd(std::string_view name, double height, double width);
  void DefineFontParts();
  int SetTextColor(const core::Value& color);  // -> previous colour
  void SetLineColor(const core::Value& color);
  const DeviceFont& currentFont() const;
  // Width of a text in the current font, in tenths of a millimetre.
  double TextWidth(std::string_view text) const;

  // ---- PDF and ticket printers ----
  // Makes the PDF `file` (".pdf" added; `dir` is its folder unless the name carries one) by running
  // Begin, Print and End into it. False with `lastError()` set when the name is refused or the file
  // cannot be written.
  bool GenPDF(std::optional<std::string> file = {}, std::string_view dir = {});
  bool PrintCommand(std::string_view hexList);
  bool POSCutter();
  bool CashDrawer();
  const std::string& lastError() const { return lastError_; }

  // The pages of the last print that went to the printer or the preview (kept for the preview and
  // for checks).
  const print::DisplayList& pages() const;

  // ---- hooks the document engine supplies ----
  virtual void Print(int grid = 1) {}
  virtual void PrintTemplates() {}
  virtual void PrintHeader() {}
  virtual void PrintTitles(int grid = 1) {}
  virtual void AdjustData(int grid = 1) {}
  // Grid 1 ran past the page or its bottom limit (`nBottomDeparts`): a page with templates, header
  // and the grid's titles, the row at `nInitDataRow` when set.
  virtual void NewBodyPage() { NextPageBody(); }
  // Text lines grid 1 will print (rows x lines per row), for the first length of ticket paper.
  virtual int ticketLines() const { return 0; }
  // Ticket paper was chosen by `Begin`: grid 1 prints without pages.
  virtual void onTicketPaper() {}

  struct Impl;
  Impl& impl() { return *d_; }

 protected:
  // While set, rows and boxes never start a page of their own: the engine prints a grid row whole
  // and then decides whether it stays on this page (see `pageMark` and `rollBack`).
  bool lKeepRow = false;
  // Where the current page's drawing stands now, and the page brought back to such a mark.
  size_t pageMark() const;
  void rollBack(size_t mark);
  std::string lastError_;

 private:
  std::unique_ptr<Impl> d_;
  bool lSoloTexto_ = false;
};

// Opens a cash drawer hung on a printer whose "control" font drives it: prints "A" at the top left
// corner, in that font at size 10, as a job of its own on `printer` (the default printer when none).
// False with `error` set when the printer cannot be opened.
bool ABRIRCAJON(ui::TPrinter* printer = nullptr, std::string* error = nullptr);

}  // namespace noravik::printing
