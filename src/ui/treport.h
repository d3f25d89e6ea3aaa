#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/print/display_list.h"

namespace noravik::foundation {
class JobControl;
}

namespace noravik::ui {

using ReportRow = std::vector<core::Value>;

// The records a report walks: from the first, in order. `count` may answer 0 when unknown.
class ReportData {
 public:
  virtual ~ReportData() = default;
  virtual void top() = 0;
  virtual bool next(ReportRow& row) = 0;
  virtual uint64_t count() { return 0; }
};

// Records held in memory.
class ReportRows : public ReportData {
 public:
  explicit ReportRows(std::vector<ReportRow> rows) : rows_(std::move(rows)) {}
  void top() override { at_ = 0; }
  bool next(ReportRow& row) override {
    if (at_ >= rows_.size()) return false;
    row = rows_[at_++];
    return true;
  }
  uint64_t count() override { return rows_.size(); }

 private:
  std::vector<ReportRow> rows_;
  size_t at_ = 0;
};

// Alignment flags of columns and lines: 0 left, 2 right, 6 centre. Title alignments may carry the
// vertical bits of 240, which say the title's own alignment: 16 left, 32 right, 64 centre.
int ZALIGNMENT(int n);
int ZHEADALIGNMENT(int n);

// A number as a workbook reads it in text: as many decimals as the picture has "9" characters after
// its ".", rounded half away from zero, with a decimal comma when `separator` is "," and the picture
// has a "."; no blanks and no thousands separators. The separator defaults to the system's.
std::string XLSSTR(const core::Decimal& value, std::string_view picture, std::optional<char> separator = {});

class TReport;

// A header, title, footer or date line of a report. A text holding "||" prints its left part at the
// left and its right part at the right of the line.
class TRptLine {
 public:
  std::vector<std::function<std::string()>> aLines;
  int nAlign = 0;
  int nFont = 1;
  bool lSkipLine = true;  // each text on a row of its own
  bool lMaxWidth = true;  // as wide as the report at least
  print::Bgr nClrText = 0;

  TRptLine() = default;
  TRptLine(std::vector<std::function<std::string()>> lines, int align, int font = 1);
  static TRptLine texts(const std::vector<std::string>& lines, int align, int font = 1);

  std::vector<std::string> values() const;
  bool empty() const;
};

class TRptColumn {
 public:
  std::vector<std::string> aTitle;  // one text per title line
  // The data lines: each gives the value of the record for one line of the row.
  std::vector<std::function<core::Value(const ReportRow&)>> aData;
  std::vector<std::string> aPicture;  // one per data line; the last serves the lines after it
  std::string cTotalPict;             // the picture of totals ("" : the first data picture)
  int nSize = 0;                      // characters (0: the longest title or first value)
  double nWidth = 0;                  // tenths of a millimetre (0: nSize characters of "B")
  int nAlign = 0;
  int nTitleFont = 1;
  int nDataFont = 1;
  print::Bgr nClrTitle = 0;
  print::Bgr nClrData = 0;
  print::Bgr nClrTitleBack = 16777215;
  print::Bgr nClrBack = 16777215;
  bool lTotal = false;
  bool lMultiLine = false;  // a text's lines (memos) print one under the other
  // May replace a value before it is added to the totals (a number: added; anything else: not).
  std::function<core::Value(const core::Value&)> OnAddToTotal;

  // The column of one field of the record (index from 0).
  static TRptColumn field(std::string title, size_t index, std::string picture = {}, bool total = false,
                          int align = 0);

  // Running values.
  core::Decimal nTotal;      // grand total
  core::Decimal nPageTotal;  // since the page began
  double nCol = 0;           // position on the page
};

class TRptGroup {
 public:
  // The group's key of a record: a new group starts when it changes.
  std::function<core::Value(const ReportRow&)> bGroup;
  std::function<std::string(const core::Value& key)> bHeader;  // nothing: no header
  std::function<std::string(const core::Value& key)> bFooter;  // nothing: no footer
  int nFontHeader = 1;
  int nFontFooter = 1;
  double nHeaderHeightLine = 1;
  double nFooterHeightLine = 1;
  bool lEject = false;  // a new page after each group
  bool lTotal = true;

  // Running values.
  bool lNeedStart = true;
  core::Value xValue;
  std::string cHeaderValue;
  std::string cFooterValue;
  std::vector<core::Decimal> aTotals;  // one per report column
  uint64_t nCounter = 0;
};

// A line of the summary page: a group's header and footer with its totals.
struct ReportSummary {
  std::string cHeader;
  std::string cFooter;
  std::vector<core::Decimal> aTotals;
};

// A listing printed from records: columns in blocks that each fit the paper (the records print once
// per block), landscape when asked and needed, coloured column backgrounds, grid lines, page and
// grand totals, groups with headers, footers and totals, and a summary page of the groups. Pages are
// recorded in tenths of a millimetre and go to a page sink (a preview's pages or a PDF file); the run
// needs no window and may go on a worker thread, reporting its pages to and stopping at the request
// of a job control.
class TReport {
 public:
  TReport();  // header: the company's name (setting EMPRESA_Nombre)

  std::string cName = "Reporte";  // the job's name
  std::vector<std::string> aHeader;
  std::vector<std::string> aTitle;
  std::vector<std::string> aFooter;  // beside "Pág.: n"
  bool lDateHeader = true;
  std::vector<TRptColumn> aColumns;
  std::vector<TRptGroup> aGroups;
  std::vector<print::Font> aFonts;  // font 1 ... ; empty: FUENTES_StdNombre/StdAlto, "Arial" 10
  std::function<bool(const ReportRow&)> bWhile;
  std::function<bool(const ReportRow&)> bFor;

  // Paper in tenths of a millimetre, upright.
  double nPaperWidth = 2159;
  double nPaperHeight = 2794;
  bool lLandscape = false;
  bool lAutoLand = false;
  double nTopMargin = 100, nLeftMargin = 100, nBottomMargin = 100;
  double nSeparator = 0;   // between columns; 0: the width of "B"
  double nLineHeight = 0;  // 0: the height of "B" x 1.2
  // 0 none; 1 outline and vertical lines; 2 a line between records; 3 both.
  int nGridStyle = 0;
  print::Bgr nClrGrid = 0;  // colour of the grid's lines (a Windows BGR integer)
  bool lPageTotal = true;
  std::string cPageTotalText = "Total Página";
  std::string cGrandTotalText = "Total General";
  bool lGrandTotal = true;  // false: no total of all the records (they are totalled by group only)
  bool lPrintSummaryGroup = false;
  int nFontSummary = 1;
  bool lBlankWhenZero = false;
  std::vector<std::pair<int, int>> aPages;  // column blocks (first, last; from 1); empty: worked out
  int nCurrBlock = 1;

  std::function<void(TReport&)> OnChangeBlock;
  std::function<void(TReport&)> OnPreInit;
  std::function<bool(TReport&, int block)> OnBeforeEnd;  // true ends the block

  // Prints every block into `out`; false when there are no columns or the run was stopped.
  bool Run(ReportData& data, print::PageSink& out, foundation::JobControl* control = nullptr);
  // The report to a PDF file (replaced only once complete). False when stopped.
  bool ToPdf(ReportData& data, const std::filesystem::path& file, foundation::JobControl* control = nullptr);
  // The report to a workbook: headers and titles merged over the columns, the column titles, one row
  // per record, the grand totals, the footer. With `lNumeric` numbers are numbers with their picture's
  // decimals; otherwise the texts printed. The file is replaced only once complete. False when stopped
  // or there are no columns.
  bool ToExcel(ReportData& data, const std::filesystem::path& file, bool lNumeric = true,
               foundation::JobControl* control = nullptr);

  // What the run left.
  int nPage = 0;  // pages printed
  bool lTurnedLandscape = false;
  const std::vector<ReportSummary>& summary() const { return aSummary_; }
  // After a preview closes: a report turned to landscape goes back to portrait.
  void restoreOrientation();

  // Texts of a value as the columns print them.
  static std::string formatValue(const core::Value& value, const std::string& picture, bool blankWhenZero);

 private:
  class Engine;
  std::vector<ReportSummary> aSummary_;
};

}  // namespace noravik::ui
