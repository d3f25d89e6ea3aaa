#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/value.h"
#include "platform/expr/expression.h"
#include "printing/format/format_compiler.h"
#include "printing/print_device.h"

namespace noravik::printing {

inline constexpr int kGrids = 19;
// A "Mientras" block stops after this many turns: a format cannot freeze the program.
inline constexpr int kMaxLoopTurns = 100000;
// Blocks, bodies and procedures that call each other deeper than this stop: a format that calls
// itself cannot exhaust the stack.
inline constexpr int kMaxNesting = 64;
inline constexpr std::string_view kCommandError = "command error";
inline constexpr std::string_view kFixFormat = "Corrija su archivo Formato y reintente.";

// One column of a detail grid.
struct GridColumn {
  int nPos = 0;
  std::string cHeader;  // may begin with "@I", "@C" or "@D"
  std::string cField;   // row member, or "CR", "FN", "ST", "SZ", "LN", "OffSet"
  std::string cFont;
  std::string cStyle;
  std::string cType = "C";  // "C", "T", "TX", "M", "I", "R"
  double nLeft = 0;         // right edge for right-aligned columns
  double nSize = 0;         // characters
  double nWidth = 0;        // page units
  int nAlign = 0;           // 0 left, 2 right, 6 centre
  std::string cPicture;
  int nRows = 1;
  int nColor = 0;
  bool lBlankZero = false;
  bool lFix = true;
  bool lTotal = true;
  core::Decimal nTotal;
  std::string bWhen = ".t.";
};

// A detail grid: columns from the format, rows (records) from the document.
struct Grid {
  std::vector<core::Value> rows;
  std::vector<GridColumn> columns;
  int lines = 1;
  int rowsPerPage = 50;  // 0: no limit
  double headerPos = 1;
  std::string headerText;
  std::string headerFont;
  bool titlesRuled = false;
  double ruleFrom = 0;
  double ruleTo = 0;
  bool printTotals = true;
  double titlesRow = 0;
  double firstDataRow = 0;
  double lastDataRow = 0;
  std::string font;
  std::string style;
  double size = 0;
};

// The document print engine: detail grids, report variables, iterators, blocks and the page flow,
// on the drawing object. Print formats speak to it through the operations it lists (`operation`);
// nothing else of the program is reachable from a format.
class ZPrintDocs : public PrintDevice {
 public:
  ZPrintDocs();
  ~ZPrintDocs() override;

  // ---- compiled program and evaluation ----
  std::shared_ptr<const zProgram> oProgram;
  // Evaluates one expression of the print language with this object as oSelf; a failure gives the
  // text "command error" and a debug-output entry.
  core::Value ZDOCOMMAND(std::string_view expression);
  // Evaluates each statement; a failure is gathered (see aErrors) and the next statement runs.
  void RunList(const Statements& statements);
  // The problems of this print, each with its statement; shown once by ShowErrors.
  std::vector<std::string> aErrors;
  // Shows the gathered problems in one message ending in "Corrija su archivo Formato y reintente."
  // and forgets them. Nothing is shown when there were none.
  void ShowErrors();
  // The problems ShowErrors has shown since the object was made (the first of them kept), so that a
  // caller can tell a run with errors from a sound one.
  size_t nErroresMostrados = 0;
  std::string cPrimerError;

  // ---- records the formats read (oDocumento, oPartida, oPago, ...): members of oSelf ----
  core::Object& records() { return *self_; }
  const core::Value& selfValue() const { return selfValue_; }

  // ---- grids ----
  int AddStru();
  std::vector<GridColumn>& GetStru(int nGrid);
  Grid& grid(int nGrid);
  int gridCount() const { return static_cast<int>(grids_.size()); }
  GridColumn& AddCol(int nGrid = 1);
  void DelCol(std::string_view field);
  core::Value AddData(int nGrid = 1, std::optional<int> target = {});
  void ClearDatas(std::optional<int> nGrid = {});
  int NumDatas(int nGrid = 1) const;
  core::Decimal SumDatas(std::string_view expression, int nGrid = 1);
  void Adjust(int nGrid = 1);
  void AdjustData(int nGrid = 1) override;

  // ---- report variables ----
  void VarDefine(std::string_view name, std::optional<core::Value> value = {});
  void VarSet(std::string_view name, core::Value value);
  core::Value VarGet(std::string_view name) const;
  core::Value VarAdd(std::string_view name, const core::Decimal& n);
  core::Value VarSubstrac(std::string_view name, const core::Decimal& n);

  // ---- blocks ----
  void RunIf(int k);
  void RunWhile(int k);
  void RunBody(int n);
  // The statements of a procedure ("Procedimiento Totales" is " Totales"; the name is also found
  // without its blanks and ignoring case).
  void CallProcedure(std::string_view name);

  // ---- print run ----
  void Print(int nGrid = 1) override;
  void PrintHeader() override;
  void PrintHeaders(int nGrid = 1);
  void PrintTitles(int nGrid = 1) override;
  void PrintBody(int nGrid = 1, bool skipEmpty = false);
  void PrintTaxs(int nGrid) { PrintBody(nGrid, true); }
  void PrintTotals(int nGrid);
  void PrintFooter();
  void PrintTemplates() override;
  void NewBodyPage() override;
  // A text kept whole above `bottom` (a row of the page; 0: the page's end) in the lines it needs
  // within `width`, from the current row; when it would pass the bottom, on a new page with the
  // templates and the header. The row moves below it. The lines drawn.
  int BlockOut(double col, std::string_view text, double width, double bottom);
  int ticketLines() const override;
  void onTicketPaper() override;

  // ---- events: the format's lists, set by the form that loads the format ----
  std::function<void(ZPrintDocs&)> OnCreate;
  std::function<void(ZPrintDocs&)> OnPrintHeader;
  std::function<void(ZPrintDocs&)> OnPrintFooter;
  std::function<void(ZPrintDocs&)> OnPrintTemplates;

  // ---- state ----
  int nError = 0;
  bool lValDocument = true;
  bool lCompile = false;
  int nOrderDatas = 0;
  bool lSoloTexto = false;
  std::string cFontPartidas;
  std::string cStylePartidas;
  double nSizePartidas = 0;
  double nTopDeparts = 600;
  // The row of the company's name at the top of each page. A format that lays its heading out for
  // the name sets it ("NombreEmpresa n"); any other keeps the name where formats always had it.
  // A format that prints the name in a box of its own ("SinNombreEmpresa") has no heading copy.
  double nCompanyRow = 10;
  bool lCompanyHeading = true;
  // The images folder (DIR_IMAGENES); image columns name files inside it only.
  std::filesystem::path imagesFolder;

  // Iterators: current index and count of payments, lines, locations, operators, lessees, owners
  // and notified parties.
  struct Iterator {
    int current = 1;
    int count = 1;
  };
  Iterator pagos, partidas, ubicaciones, operadores, arrendadores, propietarios, notificados;
  std::vector<core::Value> aPagos;

  // The operation a format names (names in any case): the result, or nothing when this object has
  // no such operation. Subclasses add theirs and fall back on this one.
  virtual std::optional<core::Value> operation(const std::string& upperName,
                                               std::span<const core::Value> args, bool message);

 protected:
  // The last field a body print read, for its error message.
  std::string lastField_;

 private:
  class Scope;
  const expr::Expression& compiled(std::string_view text);
  core::Value evaluate(std::string_view text, const core::Value& line = {});
  bool condition(std::string_view text);
  void runStatement(const std::string& statement);
  core::Value iteratorRow(int nGrid, int index, const char* templateMember) const;
  core::Value newRow(int nGrid) const;
  void applyGridFont(int nGrid);
  // The steps of a body print: the grid's headers, titles, first row, font and totals from zero; its
  // rows page by page; a new page for it (grid 1's with its titles, any other's with the templates,
  // the header and the grid's titles, in the grid's font); and a row that passed the bottom taken
  // back and printed again on a new page (from the row it started at when `fromTop`).
  struct RowStart;
  void startBody(int nGrid, bool nested);
  void printBodyRows(int nGrid, bool nested);
  void turnBodyPage(int nGrid, const DeviceFont& bodyFont);
  void rowOnNewPage(int nGrid, const core::Value& row, const RowStart& start, const DeviceFont& bodyFont,
                    bool fromTop);
  // One row of a grid, its nested grids and its row advance.
  void printRow(int nGrid, const core::Value& row);
  struct RowPrint;
  void printCell(GridColumn& c, const core::Value& v, RowPrint& r);
  void printFigureCell(GridColumn& c, const core::Value& v, double col, RowPrint& r);
  void printPictureCell(const GridColumn& c, const core::Value& v, double col, RowPrint& r);
  // The lowest row grid 1's lines may reach on a page without the footer.
  double linesPageBottom() const;
  // A text of a row in its cell, wrapped inside it when it is wider (see RowPrint).
  void textCell(double col, const std::string& shown, double width, int align, RowPrint& r);
  // A text in its cell (a figure, a key, a title); one wider than the cell prints whole in a smaller size.
  void cellOut(double col, const std::string& shown, int align, double width);
  // The operations a format may name, each a function of the object and the arguments, by name.
  using Operation = std::function<core::Value(ZPrintDocs&, std::span<const core::Value>)>;
  using Operations = std::map<std::string, Operation, std::less<>>;
  static const Operations& propertyOperations();
  static const Operations& methodOperations();
  static void addGridOperations(Operations& ops);
  static void addPaymentOperations(Operations& ops);
  static void addVariableOperations(Operations& ops);
  static void addBlockOperations(Operations& ops);
  static void addDrawingOperations(Operations& ops);
  static void addFontAndPageOperations(Operations& ops);

  std::vector<Grid> grids_;
  std::shared_ptr<core::Object> self_;
  core::Value selfValue_;
  std::shared_ptr<core::Object> vars_;
  core::Value varsValue_;
  std::unique_ptr<Scope> scope_;
  std::unordered_map<std::string, expr::Expression> cache_;
  std::vector<double> remembered_;
  double pushedRow_ = -1;
  int impuestos_ = 0;
  int nesting_ = 0;
  bool tooDeep_ = false;  // the current evaluation passed kMaxNesting: everything inside it stops
  int bodyPages_ = 0;     // pages grid 1 went on to
  int loopDepth_ = 0;     // "Mientras" blocks running inside each other
  int loopTurns_ = 0;     // turns of the outermost one and everything it runs
  bool loopStopped_ = false;
};

// One expression of the print language evaluated against a print object.
core::Value ZDOCOMMAND(std::string_view expression, ZPrintDocs& printObject);

}  // namespace noravik::printing
