#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/sheet/template_book.h"

namespace noravik::ui {

// A workbook report filled from a template sheet: cells holding "{name}" take the value of a
// variable, and a row holding "{partidas}" and a detail's name opens that detail's section, whose rows
// (up to the row holding "{fin partida}") are written once per record. Values are always values: a
// text starting with "=" is written as that text; only the template's own formulas stay formulas.
class zExcelForm {
 public:
  using Block = std::function<core::Value()>;
  using Test = std::function<bool()>;
  using Step = std::function<void()>;

  // A variable or a detail field: its name in braces, its value, its running total.
  struct Entry {
    std::string name;  // "{name}"
    Block value;
    std::optional<core::Decimal> total;  // kept when the entry totals
    bool add = false;                    // each value read is added to the total
  };
  struct Detail {
    std::string name;  // "{name}"
    Test bWhile;
    Step bSkip;
    Step bData;
    std::vector<Entry> fields;
    Test bFor;
  };

  zExcelForm();

  std::string cBook;        // the template workbook
  bool lGrabar = false;     // setting EXCEL_Grabar: save instead of showing
  std::string cRuta;        // setting EXCEL_Directorio: folder to save in
  std::string cTargetFile;  // the workbook's name (the program's by default)
  std::vector<Entry> aVars;
  std::vector<Detail> aDetails;
  int nCurrDetail = 0;  // 1-based; 0 none

  void AddField(const std::string& name, Block value, bool lTotal = false);
  void AddDetail(const std::string& name, Test bWhile, Step bSkip, Step bData = {}, Test bFor = {});
  void AddDetailField(const std::string& name, Block value, bool lTotal = false, bool lAdd = false);

  static bool IsVar(const core::Value& x);
  // The text with each "{name}" replaced by its entry's value ("VariableNoExiste" for a name with no
  // entry). A text that is one variable whose value is a number or a date answers that value, or with
  // `lTotal` the entry's running total.
  core::Value GetVar(const std::string& text, std::vector<Entry>& list, bool lTotal = false);
  core::Decimal GetTotal(const std::string& detail, const std::string& field) const;

  // Opens the template, keeps only `templateSheet` (renamed `newSheet`), writes the company name in
  // A1 and fills every row from row 2 on.
  void CopyTo(const std::string& templateSheet, const std::string& newSheet);
  // Saves the book: with lGrabar into cRuta (telling the user where), otherwise to a private file
  // handed to the spreadsheet program. Answers the file written.
  std::filesystem::path End();
  // The cells between "{inicia partida}" and "{fin partida}" of a template sheet, one "B7=text" each.
  std::vector<std::string> FormLoad(const std::string& sheet) const;

  // The book being filled (after CopyTo).
  sheet::TemplateBook* book() { return book_.get(); }
  const std::string& sheetName() const { return sheet_; }

 private:
  void fillRow(int row, std::vector<Entry>& list);
  int writeDetail(Detail& detail, int markerRow);
  std::unique_ptr<sheet::TemplateBook> book_;
  std::string sheet_;
};

}  // namespace noravik::ui
