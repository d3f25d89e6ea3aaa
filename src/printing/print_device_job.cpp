/*
 * Begin chooses the paper and page measures, builds the fonts and colours, and empties whatever
 * the last job recorded. StartPage and EndPage then open and close pages one at a time in the
 * Impl. Each closed page goes to the PDF file that GenPDF opened or to the in-memory list, unless
 * page-count texts make it wait in `held`. End settles the held pages, hands the list to the
 * TPrinter to be written as a PDF, previewed or printed, and then sends the ticket printer's
 * commands. Skip and makeRoom move the row, starting new pages or lengthening a ticket.
 */
#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "platform/print/display_list.h"
#include "platform/print/pdf_file.h"
#include "printing/print_device.h"
#include "printing/print_device_impl.h"
#include "ui/tprinter.h"

// The print job of the drawing object: the paper, the pages from the start to the end of a document,
// and where they go (the printer, the preview, a PDF file) with the ticket printer's own commands.
namespace noravik::printing {

namespace fs = std::filesystem;
using foundation::appdataGet;

namespace {

constexpr double kLetterWidth = 2159, kLetterHeight = 2794;

// A setting read as a switch: a logical as it is, a number when not zero, a text when, uppercased,
// it is one of the yes words (so "si" is true, "no" is false); any other value, a missing setting
// included, is false.
bool settingSwitch(std::string_view name) {
  const core::Value v = appdataGet<core::Value>(name, core::Value());
  if (v.isLogical()) return v.asLogical();
  if (v.isNumber()) return v.asNumber().toDouble() != 0;
  if (v.isText()) {
    const std::string t = core::upperLetters(v.asText());
    return t == ".T." || t == "T" || t == "S" || t == "SI" || t == "SÍ" || t == "Y" || t == "1" ||
           t == "TRUE";
  }
  return false;
}

}  // namespace

// ---- paper, pages, start and end ----

void PrintDevice::SetPaperSize(std::string_view name) {
  // Names are compared ignoring ASCII case; any other name, an empty one included, means letter
  // paper.
  if (core::equalsIgnoringAsciiCase(name, "MediaCarta"))
    nPaperSizeType = kPaperHalfLetter;
  else if (core::equalsIgnoringAsciiCase(name, "MediaOficio"))
    nPaperSizeType = kPaperHalfLegal;
  else if (core::equalsIgnoringAsciiCase(name, "Ticket"))
    nPaperSizeType = kPaperTicket;
  else
    nPaperSizeType = kPaperLetter;
}

std::pair<double, double> PrintDevice::SetTicketPage() const {
  // Begin zeroes nRowEndDatas for a ticket, so the current row is returned as the ticket's length
  // only after Begin; before it the paper's measures come back.
  if (nPaperSizeType == kPaperTicket && nRowEndDatas == 0) return {nWidth, nYPos};
  return {d_->paperWidth, d_->paperHeight};
}

PrintDevice& PrintDevice::Begin(std::optional<int> copies) {
  lIsPrinting = true;
  const bool toPdf = d_->pdf != nullptr;
  // The width and height the caller set are kept before the paper's measures overwrite them,
  // because ticket paper uses the width and half legal uses the height.
  const double widthSet = nWidth;
  const double heightSet = nPageHeight;
  if (toPdf) {
    d_->printer.reset();
    d_->paperWidth = kLetterWidth;
    d_->paperHeight = kLetterHeight;
    d_->offsetLeft = d_->offsetTop = 0;
  } else {
    d_->printer = std::make_unique<ui::TPrinter>();
    // The printer name is applied before the paper measures are read, so they are the named
    // printer's.
    if (!cPrinterName.empty()) d_->printer->PrinterName(cPrinterName);
    d_->paperWidth = d_->printer->paperWidth();
    d_->paperHeight = d_->printer->paperHeight();
    d_->offsetLeft = d_->printer->offsetLeft();
    d_->offsetTop = d_->printer->offsetTop();
  }
  nWidth = d_->paperWidth;
  nPageHeight = d_->paperHeight;
  nXOffSet = d_->offsetLeft;
  nYPos = d_->offsetTop;
  nCurrCol = nXOffSet;
  d_->buildFonts(nPaperSizeType == kPaperTicket);
  SetFont(std::string_view("Normal"));
  AdjustData(1);
  if (copies) nCopies = *copies;
  if (d_->printer) {
    // A preview is always one copy; a print is at least one, so nCopies 0 prints once.
    d_->printer->copies = lPreView ? 1 : std::max(1, nCopies);
    d_->printer->title = cJobTitle;
  }
  switch (nPaperSizeType) {
    case kPaperHalfLetter:
      nWidth = 2159;
      d_->paperHeight = 1397;
      nPageHeight = d_->paperHeight;
      break;
    case kPaperHalfLegal:
      nWidth = 2165;
      nPageHeight = heightSet > 0 ? heightSet : 2160;
      d_->paperHeight = 1760;
      nRowEndDatas = 0;
      break;
    case kPaperTicket:
      if (widthSet > 0) d_->paperWidth = widthSet;
      // A first guess at the ticket's length, e.g. 20 lines give (20 + 80) * 38 = 3800; EndPage
      // later sets the real length from the last row.
      nPageHeight = (ticketLines() + 80) * 38.0;
      d_->paperHeight = nPageHeight;
      nRowEndDatas = 0;
      nRowsxDeparts = 0;
      onTicketPaper();
      break;
    default:
      break;
  }
  // Half letter and half legal keep the widths set above; every other paper, a ticket included,
  // takes the paper's width.
  if (nPaperSizeType != kPaperHalfLetter && nPaperSizeType != kPaperHalfLegal) nWidth = d_->paperWidth;
  nXOffSet = d_->offsetLeft;
  d_->textColor = static_cast<Bgr>(nColorDefault);
  // Colours from the settings win; the line colour falls back to 0, the text colour to
  // nColorDefault.
  d_->lineColor = Impl::colorOf(appdataGet<core::Value>("REPORTES_LineaColor", core::Value()), 0);
  d_->textColor = Impl::colorOf(appdataGet<core::Value>("REPORTES_TextoColor", core::Value()), d_->textColor);
  // Pages, held pages and page-count texts are emptied so a second job starts clean; nPage 0 makes
  // the first StartPage page 1.
  d_->pages.pages.clear();
  d_->pages.title = cJobTitle;
  d_->held.clear();
  d_->countTexts.clear();
  nPage = 0;
  return *this;
}

void PrintDevice::StartPage() {
  // Opening a page closes any open one first, so pages never overlap.
  if (d_->pageOpen) EndPage();
  d_->page = print::Page{d_->paperWidth, d_->paperHeight, {}};
  d_->pageOpen = true;
  d_->align = 0;
  ++nPage;
  nYPos = 100;
}

void PrintDevice::EndPage() {
  if (!d_->pageOpen) return;
  if (!cSealFile.empty()) d_->stampSeal(cSealFile);
  // A ticket is as long as what was printed on it.
  if (nPaperSizeType == kPaperTicket) {
    d_->paperHeight = nYPos;
    d_->page.height = nYPos;
  }
  d_->ticketPage = nPaperSizeType == kPaperTicket;
  if (!cSealText.empty()) d_->stampText(cSealText);
  d_->pageOpen = false;
  // A page that names the page count waits for the end, and so does every page after it.
  if (!d_->held.empty() || (!d_->countTexts.empty() && d_->countTexts.back().page == nPage)) {
    d_->held.push_back(std::move(d_->page));
  } else {
    // The PDF file when GenPDF opened one, otherwise the list kept for the printer or preview.
    print::PageSink& sink = d_->pdf ? static_cast<print::PageSink&>(*d_->pdf) : d_->pages;
    sink.addPage(std::move(d_->page));
  }
  d_->page = {};
}

void PrintDevice::Impl::flushHeld(print::PageSink& sink, int pages) {
  // Held pages are always the last ones, so the first held page is pages - held + 1: with 5 pages
  // and 3 held, page 3; a text on page 4 is then at index 1.
  const int firstHeld = pages - static_cast<int>(held.size()) + 1;
  for (const PageCountText& t : countTexts) {
    const int at = t.page - firstHeld;
    if (at < 0 || at >= static_cast<int>(held.size())) continue;
    auto& ops = held[static_cast<size_t>(at)].ops;
    // An operation index past the page, or one that is no longer text, is skipped rather than
    // patched.
    if (t.op >= ops.size()) continue;
    auto* op = std::get_if<print::TextOp>(&ops[t.op]);
    if (!op) continue;
    std::string text = t.text;
    for (size_t p; (p = text.find("{m}")) != std::string::npos;) text.replace(p, 3, std::to_string(pages));
    const double w = print::TextMetrics::width(op->font, text);
    // The position is worked out again for the settled text's width: at col 1000 with width 200,
    // align 2 gives 800, align 6 gives 900, others 1000.
    op->x = t.align == 2 ? t.col - w : t.align == 6 ? t.col - w / 2 : t.col;
    op->text = std::move(text);
  }
  for (print::Page& page : held) sink.addPage(std::move(page));
  held.clear();
  countTexts.clear();
}

size_t PrintDevice::pageMark() const {
  // The mark is the count of operations drawn on the current page so far.
  return d_->page.ops.size();
}

void PrintDevice::rollBack(size_t mark) {
  if (mark < d_->page.ops.size()) d_->page.ops.resize(mark);
  // Count texts recorded on this page at or after the mark are dropped, so flushHeld never patches
  // operations that were cut off or drawn since.
  std::erase_if(d_->countTexts,
                [&](const Impl::PageCountText& t) { return t.page == nPage && t.op >= mark; });
}

void PrintDevice::NextPage(bool templates, bool header) {
  d_->align = 0;
  EndPage();
  StartPage();
  if (templates) PrintTemplates();
  if (header) PrintHeader();
  // Alignment is reset again because the templates and header hooks may change it; the row then
  // moves to nInitDataRow when set.
  d_->align = 0;
  if (nInitDataRow > 0) nYPos = nInitDataRow;
}

void PrintDevice::NextPageBody() {
  EndPage();
  StartPage();
  PrintTemplates();
  PrintHeader();
  PrintTitles(1);
  // Unlike NextPage, every body page gets templates, header and grid 1's titles.
  if (nInitDataRow > 0) nYPos = nInitDataRow;
}

void PrintDevice::End() {
  // The last page is closed first, so nPage is the final count when the held pages' "{m}" is
  // settled.
  if (d_->pageOpen) EndPage();
  if (!d_->held.empty()) {
    print::PageSink& sink = d_->pdf ? static_cast<print::PageSink&>(*d_->pdf) : d_->pages;
    d_->flushHeld(sink, nPage);
  }
  const bool toPdf = d_->pdf != nullptr;
  if (!toPdf && d_->printer) {
    // The pages go to the printer for output and come back afterwards, so pages() still shows them
    // after the job.
    d_->printer->pages = std::move(d_->pages);
    d_->pages = {};
    d_->printer->aAttached = aAttached;
    d_->printer->aSendTo = aSendTo;
    if (lToPDF) {
      // The preview asked for a PDF instead: written now, no window shown.
      std::string error;
      // The PDF is named by cPDFFile with no separate folder; a refused name leaves no target and
      // pdfTarget's message is logged.
      auto target = pdfTarget(cPDFFile, {}, &error);
      try {
        if (target) print::writePdf(d_->printer->pages, *target, ui::TPrinter::pdfOptions(cJobTitle));
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (!error.empty()) {
        lastError_ = error;
        foundation::LOGDEBUG(error);
      }
    } else if (lPreView) {
      d_->printer->Preview(true);
    } else if (lPrint) {
      std::string error;
      // An error is kept only when printing fails and gives a message.
      if (!d_->printer->printPages(0, 0, &error) && !error.empty()) {
        lastError_ = error;
        foundation::LOGDEBUG(error);
      }
    }
    d_->pages = std::move(d_->printer->pages);
  }
  // The paper cut and the drawer belong to a ticket that went to the printer, not to a PDF of it.
  if (nPaperSizeType == kPaperTicket && !toPdf && !lPreView) {
    if (settingSwitch("POS_AbreCajon")) CashDrawer();
    if (settingSwitch("POS_CortarHoja")) POSCutter();
  }
  lIsPrinting = false;
  // The printer is released; a PrintCommand after End opens a printer of its own.
  d_->printer.reset();
}

void PrintDevice::Skip(double n, bool ticketBlank, bool newPageTemplates) {
  const bool ticket = nPaperSizeType == kPaperTicket;
  if (ticket && ticketBlank) {
    // On a ticket, lines are skipped one at a time: 2.5 becomes two skips of 1 and one of 0.5.
    const double whole = std::floor(n);
    for (int i = 0; i < static_cast<int>(whole); ++i) Skip(1, false, newPageTemplates);
    if (n > whole) Skip(n - whole, false, newPageTemplates);
    nCurrCol = nXOffSet;
    return;
  }
  nYPos += nHeightRow * n;
  // A page breaks past the page height, or, while grid 1 prints, past nBottomDeparts when that is
  // set.
  const bool pastPage = nYPos > nPageHeight;
  const bool pastGrid = lDepart && nBottomDeparts > 0 && nYPos > nBottomDeparts;
  if (pastPage || pastGrid) {
    if (lKeepRow && !ticket) {
      // The engine places the whole row itself.
    } else if (ticket) {
      // A ticket never breaks: its page and paper grow to the row.
      nPageHeight = nYPos;
      d_->paperHeight = nYPos;
    } else if (lDepart) {
      NewBodyPage();
    } else {
      NextPage(newPageTemplates);
    }
  }
  nCurrCol = nXOffSet;
}

void PrintDevice::SkipLine(double n) {
  // Moves the row by n tenths of a millimetre with no page check.
  nYPos += n;
}

// Makes room for a box of `height` at the current row: a ticket grows, a sheet goes on to a new page.
void PrintDevice::Impl::makeRoom(PrintDevice& self, double height, bool newPageTemplates) {
  if (self.nYPos + height <= self.nPageHeight) return;
  if (self.lKeepRow && self.nPaperSizeType != kPaperTicket) return;
  if (self.nPaperSizeType == kPaperTicket) {
    // The ticket grows by the row plus the box: height 3800, row 3790 and box 40 give 7630; the
    // page's height never shrinks.
    self.nPageHeight += self.nYPos + height;
    paperHeight = self.nPageHeight;
    page.height = std::max(page.height, self.nPageHeight);
  } else {
    self.NextPage(newPageTemplates);
    if (self.nInitDataRow > 0) self.nYPos = self.nInitDataRow;
  }
}
// ---- PDF and ticket printers ----

std::optional<fs::path> pdfTarget(std::string_view file, std::string_view dir, std::string* error) {
  std::string name(file);
  std::string folder(dir);
  // A name that already carries the folder needs no separate one.
  if (!folder.empty() && name.find(folder) != std::string::npos) folder.clear();
  for (const char* ext : {".pdf", ".PDF"}) {
    // Only the first ".pdf" and first ".PDF" are removed; "a.pdf" becomes "a" and gets ".pdf" back
    // below.
    if (auto at = name.find(ext); at != std::string::npos) name.erase(at, 4);
  }
  fs::path full = folder.empty() ? foundation::localPath(name) : foundation::localPath(folder) / name;
  const std::string leaf = full.filename().string();
  // The name is refused when its last part is not a plain file name, any folder part is "..", or,
  // with a separate folder, the name itself is not plain.
  bool plain = foundation::isPlainFileName(leaf);
  for (const auto& part : full.parent_path())
    if (part == "..") plain = false;
  if (!folder.empty() && !foundation::isPlainFileName(name)) plain = false;
  if (!plain) {
    if (error) *error = "Nombre de archivo PDF no válido: " + std::string(file);
    return std::nullopt;
  }
  full.replace_filename(leaf + ".pdf");
  return full;
}

bool PrintDevice::GenPDF(std::optional<std::string> file, std::string_view dir) {
  // Cleared first, so the result speaks of this call only.
  lastError_.clear();
  auto target = pdfTarget(file.value_or(cPDFFile), dir, &lastError_);
  if (!target) {
    foundation::LOGDEBUG(lastError_);
    return false;
  }
  const print::PdfOptions options = ui::TPrinter::pdfOptions(cJobTitle);
  const bool savedPreview = lPreView;
  try {
    d_->pdf = std::make_unique<print::PdfFile>(*target, options);
    // The caller's preview switch is saved here and restored below, whatever happens.
    lPreView = true;
    Begin();
    Print(1);
    End();
    d_->pdf->finish();
  } catch (const std::exception& e) {
    lastError_ = e.what();
    foundation::LOGDEBUG(lastError_);
  }
  // The PDF is dropped even after an error, so the next Begin goes to a printer; lIsPrinting is
  // cleared in case End never ran.
  d_->pdf.reset();
  lPreView = savedPreview;
  lIsPrinting = false;
  return lastError_.empty();
}

std::optional<std::string> parseHexList(std::string_view list) {
  std::string bytes;
  size_t start = 0;
  // Each comma-separated item is trimmed of blanks and tabs: "1D, 56,30" gives three bytes. An
  // empty item fails, so an empty list or a trailing comma gives nothing; after the last item
  // start passes the size and the loop ends.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string item(list.substr(start, comma - start));
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item.empty() || item.size() > 2 || !std::all_of(item.begin(), item.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        }))
      return std::nullopt;
    bytes.push_back(static_cast<char>(std::stoi(item, nullptr, 16)));
    start = comma + 1;
  }
  return bytes;
}

bool PrintDevice::PrintCommand(std::string_view hexList) {
  const std::string bytes = parseHexList(hexList).value_or(std::string());
  std::string error;
  bool ok = false;
  // During a job the open printer takes the bytes; otherwise a printer of its own, named by
  // cPrinterName when set.
  if (d_->printer) {
    ok = d_->printer->sendRaw(bytes, &error);
  } else {
    ui::TPrinter printer;
    if (!cPrinterName.empty()) printer.PrinterName(cPrinterName);
    printer.title = cJobTitle;
    ok = printer.sendRaw(bytes, &error);
  }
  if (!ok) {
    lastError_ = error;
    foundation::LOGDEBUG(error);
  }
  return ok;
}

bool PrintDevice::POSCutter() {
  auto list = settingText("POS_Cortador");
  // False without sending when the setting is not a text.
  return list && PrintCommand(*list);
}

bool PrintDevice::CashDrawer() {
  auto list = settingText("POS_Cajon");
  return list && PrintCommand(*list);
}

bool ABRIRCAJON(ui::TPrinter* printer, std::string* error) {
  ui::TPrinter defaultPrinter;
  ui::TPrinter& target = printer ? *printer : defaultPrinter;
  print::TextOp mark;
  mark.font.family = "control";
  mark.font.points = 10;
  // The baseline at the ascent puts the mark's top at the page's top.
  mark.baseline = print::TextMetrics::ascent(mark.font);
  mark.text = "A";
  print::Page page;
  page.width = target.paperWidth();
  page.height = target.paperHeight();
  page.ops.emplace_back(std::move(mark));
  // The job holds this page alone; whatever the printer had recorded is kept for it.
  print::DisplayList recorded = std::move(target.pages);
  target.pages = print::DisplayList();
  target.pages.addPage(std::move(page));
  const bool ok = target.printPages(0, 0, error);
  // The recorded pages come back whether or not the job printed.
  target.pages = std::move(recorded);
  return ok;
}

const print::DisplayList& PrintDevice::pages() const {
  return d_->pages;
}

}  // namespace noravik::printing
